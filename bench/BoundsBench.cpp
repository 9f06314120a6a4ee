// SPDX-License-Identifier: Apache-2.0
// The box text form: parsing BOX2D, BOX3D and Bounds from text in place, and
// printing each to an ostringstream, in boxes per second. The inputs are
// what the printers write for survey-sized coordinates (16 significant
// digits), plus a tightly written 2-D box, so that both the number
// conversion and the punctuation steps are measured. Bounds parses a 3-D
// text directly and a 2-D text after its 3-D attempt fails.
#include <velk/Bounds.hpp>

#include "kernels/BoundsKernels.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ios>
#include <locale>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using velk::Bounds;
using velk::BOX2D;
using velk::BOX3D;

constexpr int kBoxes = 256;

std::vector<BOX3D> randomBoxes() {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> easting(400000, 700000);
  std::uniform_real_distribution<double> northing(5000000, 6000000);
  std::uniform_real_distribution<double> height(-50, 3000);
  std::vector<BOX3D> boxes;
  for (int i = 0; i < kBoxes; ++i) {
    const double x = easting(rng), y = northing(rng), z = height(rng);
    boxes.emplace_back(x, x + 1000 * (i % 7 + 1) / 3.0, y, y + 777.7, z, z + 12.34);
  }
  return boxes;
}

template <typename T> std::vector<std::string> printedAll(const std::vector<T>& values) {
  std::vector<std::string> texts;
  for (const T& v : values) {
    std::ostringstream out;
    out << v;
    texts.push_back(out.str());
  }
  return texts;
}

std::vector<BOX2D> boxes2d() {
  std::vector<BOX2D> out;
  for (const BOX3D& b : randomBoxes())
    out.push_back(b.to2d());
  return out;
}

const std::vector<std::string>& texts2d() {
  static const std::vector<std::string> texts = printedAll(boxes2d());
  return texts;
}

const std::vector<std::string>& texts3d() {
  static const std::vector<std::string> texts = printedAll(randomBoxes());
  return texts;
}

template <typename Parsed>
void parseAll(benchmark::State& state, const std::vector<std::string>& texts) {
  Parsed parsed;
  std::size_t i = 0;
  for (auto _ : state) {
    unsigned long pos = 0;
    parsed.parse(texts[i], pos);
    benchmark::DoNotOptimize(parsed);
    i = (i + 1) % texts.size();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Parse2D(benchmark::State& state) { parseAll<BOX2D>(state, texts2d()); }
void BM_Parse2D_Short(benchmark::State& state) {
  static const std::vector<std::string> texts = {"([0,10],[0,5])", "([1,2],[-3,4])",
                                                 "([0.5,1.5],[2,3])"};
  parseAll<BOX2D>(state, texts);
}
void BM_Parse3D(benchmark::State& state) { parseAll<BOX3D>(state, texts3d()); }
void BM_ParseBounds3D(benchmark::State& state) { parseAll<Bounds>(state, texts3d()); }
void BM_ParseBounds2D(benchmark::State& state) { parseAll<Bounds>(state, texts2d()); }

template <typename Printed>
void printAll(benchmark::State& state, const std::vector<Printed>& values) {
  std::ostringstream out;
  std::size_t i = 0;
  for (auto _ : state) {
    out.seekp(0);
    out << values[i];
    benchmark::DoNotOptimize(out);
    i = (i + 1) % values.size();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Print2D(benchmark::State& state) {
  static const std::vector<BOX2D> values = boxes2d();
  printAll(state, values);
}
void BM_Print3D(benchmark::State& state) {
  static const std::vector<BOX3D> values = randomBoxes();
  printAll(state, values);
}
void BM_PrintBounds3D(benchmark::State& state) {
  static const std::vector<BOX3D> boxes = randomBoxes();
  static const std::vector<Bounds> values(boxes.begin(), boxes.end());
  printAll(state, values);
}

BENCHMARK(BM_Parse2D);
BENCHMARK(BM_Parse2D_Short);
BENCHMARK(BM_Parse3D);
BENCHMARK(BM_ParseBounds3D);
BENCHMARK(BM_ParseBounds2D);
BENCHMARK(BM_Print2D);
BENCHMARK(BM_Print3D);
BENCHMARK(BM_PrintBounds3D);

// The printers of release 1.0 beside today's, in one run: 1.0's were inline,
// so a program built against 1.0 still runs them, each number through the
// stream's num_put in the classic locale. Today's rows write through
// to_chars. Each pair on a reused ostringstream (the rows above) and on a
// fresh ostringstream whose string is taken, as a caller wanting one box's
// text does.

class ClassicNumbers10 {
public:
  explicit ClassicNumbers10(std::ostream& out)
      : m_out(out), m_locale(static_cast<std::ios_base&>(out).imbue(std::locale::classic())),
        m_precision(out.precision(16)) {}
  ~ClassicNumbers10() {
    static_cast<std::ios_base&>(m_out).imbue(m_locale);
    m_out.precision(m_precision);
  }
  ClassicNumbers10(const ClassicNumbers10&) = delete;
  ClassicNumbers10& operator=(const ClassicNumbers10&) = delete;

private:
  std::ostream& m_out;
  std::locale m_locale;
  std::streamsize m_precision;
};

struct Printer10 {
  std::ostream& operator()(std::ostream& out, const BOX2D& box) const {
    if (box.empty())
      return out << "()";
    const ClassicNumbers10 classic(out);
    return out << "("
               << "[" << box.minx << ", " << box.maxx << "], "
               << "[" << box.miny << ", " << box.maxy << "]"
               << ")";
  }
  std::ostream& operator()(std::ostream& out, const BOX3D& box) const {
    if (box.empty())
      return out << "()";
    const ClassicNumbers10 classic(out);
    return out << "("
               << "[" << box.minx << ", " << box.maxx << "], "
               << "[" << box.miny << ", " << box.maxy << "], "
               << "[" << box.minz << ", " << box.maxz << "]"
               << ")";
  }
};

struct PrinterToday {
  template <typename Box> std::ostream& operator()(std::ostream& out, const Box& box) const {
    return out << box;
  }
};

template <typename Box, typename Print>
void printReused(benchmark::State& state, const std::vector<Box>& values, Print print) {
  std::ostringstream out;
  std::size_t i = 0;
  for (auto _ : state) {
    out.seekp(0);
    print(out, values[i]);
    benchmark::DoNotOptimize(out);
    i = (i + 1) % values.size();
  }
  state.SetItemsProcessed(state.iterations());
}

template <typename Box, typename Print>
void printFresh(benchmark::State& state, const std::vector<Box>& values, Print print) {
  std::size_t i = 0;
  for (auto _ : state) {
    std::ostringstream out;
    print(out, values[i]);
    std::string text = out.str();
    benchmark::DoNotOptimize(text);
    i = (i + 1) % values.size();
  }
  state.SetItemsProcessed(state.iterations());
}

const std::vector<BOX2D>& printed2d() {
  static const std::vector<BOX2D> values = boxes2d();
  return values;
}

const std::vector<BOX3D>& printed3d() {
  static const std::vector<BOX3D> values = randomBoxes();
  return values;
}

void BM_Print2D_v1_0(benchmark::State& state) { printReused(state, printed2d(), Printer10()); }
void BM_Print3D_v1_0(benchmark::State& state) { printReused(state, printed3d(), Printer10()); }
void BM_PrintFresh2D(benchmark::State& state) { printFresh(state, printed2d(), PrinterToday()); }
void BM_PrintFresh2D_v1_0(benchmark::State& state) { printFresh(state, printed2d(), Printer10()); }
void BM_PrintFresh3D(benchmark::State& state) { printFresh(state, printed3d(), PrinterToday()); }
void BM_PrintFresh3D_v1_0(benchmark::State& state) { printFresh(state, printed3d(), Printer10()); }

BENCHMARK(BM_Print2D_v1_0);
BENCHMARK(BM_Print3D_v1_0);
BENCHMARK(BM_PrintFresh2D);
BENCHMARK(BM_PrintFresh2D_v1_0);
BENCHMARK(BM_PrintFresh3D);
BENCHMARK(BM_PrintFresh3D_v1_0);
// ------------------------------------------------ growing over arrays of points
// growXY and growXYZ of BOX2D, BOX3D and Bounds beside the per-point loop a
// caller writes without them (one grow call a point), on the same points, at
// 64 Ki points (1 or 1.5 MiB, in cache) and 16 Mi points (256 or 384 MiB,
// from memory); points per second. The `_Kernel` rows run each kernel the
// processor has on the same points.

constexpr std::int64_t kInCache = 1 << 16;
constexpr std::int64_t kFromMemory = 1 << 24;

// Survey-like coordinates, interleaved, made once per dimension at the largest
// size; the smaller size uses their start.
const std::vector<double>& surveyPoints(std::size_t dims) {
  static std::vector<double> made[2];
  std::vector<double>& p = made[dims - 2];
  if (p.empty()) {
    std::mt19937_64 rng(dims);
    std::uniform_real_distribution<double> easting(400000, 700000);
    std::uniform_real_distribution<double> northing(5000000, 6000000);
    std::uniform_real_distribution<double> height(-50, 3000);
    p.resize(std::size_t(kFromMemory) * dims);
    for (std::size_t i = 0; i < p.size(); i += dims) {
      p[i] = easting(rng);
      p[i + 1] = northing(rng);
      if (dims == 3)
        p[i + 2] = height(rng);
    }
  }
  return p;
}

void countPoints(benchmark::State& state, std::size_t dims) {
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0) *
                          std::int64_t(dims * sizeof(double)));
}

void BM_GrowBox2D_Loop(benchmark::State& state) {
  const double* xy = surveyPoints(2).data();
  const std::size_t n = std::size_t(state.range(0));
  for (auto _ : state) {
    BOX2D box;
    for (std::size_t i = 0; i < n; ++i)
      box.grow(xy[2 * i], xy[2 * i + 1]);
    benchmark::DoNotOptimize(box);
  }
  countPoints(state, 2);
}
void BM_GrowBox2D_Bulk(benchmark::State& state) {
  const double* xy = surveyPoints(2).data();
  for (auto _ : state) {
    BOX2D box;
    box.growXY(xy, std::size_t(state.range(0)));
    benchmark::DoNotOptimize(box);
  }
  countPoints(state, 2);
}

void BM_GrowBox3D_Loop(benchmark::State& state) {
  const double* xyz = surveyPoints(3).data();
  const std::size_t n = std::size_t(state.range(0));
  for (auto _ : state) {
    BOX3D box;
    for (std::size_t i = 0; i < n; ++i)
      box.grow(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
    benchmark::DoNotOptimize(box);
  }
  countPoints(state, 3);
}
void BM_GrowBox3D_Bulk(benchmark::State& state) {
  const double* xyz = surveyPoints(3).data();
  for (auto _ : state) {
    BOX3D box;
    box.growXYZ(xyz, std::size_t(state.range(0)));
    benchmark::DoNotOptimize(box);
  }
  countPoints(state, 3);
}

void BM_GrowBounds2D_Loop(benchmark::State& state) {
  const double* xy = surveyPoints(2).data();
  const std::size_t n = std::size_t(state.range(0));
  for (auto _ : state) {
    Bounds bounds;
    for (std::size_t i = 0; i < n; ++i)
      bounds.grow(xy[2 * i], xy[2 * i + 1]);
    benchmark::DoNotOptimize(bounds);
  }
  countPoints(state, 2);
}
void BM_GrowBounds2D_Bulk(benchmark::State& state) {
  const double* xy = surveyPoints(2).data();
  for (auto _ : state) {
    Bounds bounds;
    bounds.growXY(xy, std::size_t(state.range(0)));
    benchmark::DoNotOptimize(bounds);
  }
  countPoints(state, 2);
}

void BM_GrowBounds3D_Loop(benchmark::State& state) {
  const double* xyz = surveyPoints(3).data();
  const std::size_t n = std::size_t(state.range(0));
  for (auto _ : state) {
    Bounds bounds;
    for (std::size_t i = 0; i < n; ++i)
      bounds.grow(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
    benchmark::DoNotOptimize(bounds);
  }
  countPoints(state, 3);
}
void BM_GrowBounds3D_Bulk(benchmark::State& state) {
  const double* xyz = surveyPoints(3).data();
  for (auto _ : state) {
    Bounds bounds;
    bounds.growXYZ(xyz, std::size_t(state.range(0)));
    benchmark::DoNotOptimize(bounds);
  }
  countPoints(state, 3);
}

// One kernel's three functions, from an empty box.
template <const velk::detail::BoundsKernel* Kernel, std::size_t Dims, bool BoundsRule>
void BM_GrowKernel(benchmark::State& state) {
  const auto supported = velk::detail::boundsSupportedKernels();
  if (std::find(supported.begin(), supported.end(), Kernel) == supported.end()) {
    state.SkipWithError("not available on this processor");
    return;
  }
  const double* p = surveyPoints(Dims).data();
  for (auto _ : state) {
    double lo[3] = {velk::detail::kLargest, velk::detail::kLargest, velk::detail::kLargest};
    double hi[3] = {velk::detail::kLowest, velk::detail::kLowest, velk::detail::kLowest};
    if (Dims == 3)
      Kernel->growBox3(lo, hi, p, std::size_t(state.range(0)));
    else if (BoundsRule)
      Kernel->growBounds2(lo, hi, p, std::size_t(state.range(0)));
    else
      Kernel->growBox2(lo, hi, p, std::size_t(state.range(0)));
    benchmark::DoNotOptimize(lo);
    benchmark::DoNotOptimize(hi);
  }
  countPoints(state, Dims);
}

void growSizes(benchmark::internal::Benchmark* b) {
  b->Arg(kInCache)->Arg(kFromMemory)->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_GrowBox2D_Loop)->Apply(growSizes);
BENCHMARK(BM_GrowBox2D_Bulk)->Apply(growSizes);
BENCHMARK(BM_GrowBox3D_Loop)->Apply(growSizes);
BENCHMARK(BM_GrowBox3D_Bulk)->Apply(growSizes);
BENCHMARK(BM_GrowBounds2D_Loop)->Apply(growSizes);
BENCHMARK(BM_GrowBounds2D_Bulk)->Apply(growSizes);
BENCHMARK(BM_GrowBounds3D_Loop)->Apply(growSizes);
BENCHMARK(BM_GrowBounds3D_Bulk)->Apply(growSizes);
using velk::detail::boundsPortable;
BENCHMARK_TEMPLATE(BM_GrowKernel, &boundsPortable, 2, false)->Apply(growSizes);
BENCHMARK_TEMPLATE(BM_GrowKernel, &boundsPortable, 3, false)->Apply(growSizes);
BENCHMARK_TEMPLATE(BM_GrowKernel, &boundsPortable, 2, true)->Apply(growSizes);
#if defined(__x86_64__)
using velk::detail::boundsAvx2;
using velk::detail::boundsAvx512;
BENCHMARK_TEMPLATE(BM_GrowKernel, &boundsAvx2, 2, false)->Apply(growSizes);
BENCHMARK_TEMPLATE(BM_GrowKernel, &boundsAvx2, 3, false)->Apply(growSizes);
BENCHMARK_TEMPLATE(BM_GrowKernel, &boundsAvx2, 2, true)->Apply(growSizes);
BENCHMARK_TEMPLATE(BM_GrowKernel, &boundsAvx512, 2, false)->Apply(growSizes);
BENCHMARK_TEMPLATE(BM_GrowKernel, &boundsAvx512, 3, false)->Apply(growSizes);
BENCHMARK_TEMPLATE(BM_GrowKernel, &boundsAvx512, 2, true)->Apply(growSizes);
#endif
#if defined(__aarch64__)
using velk::detail::boundsNeon;
BENCHMARK_TEMPLATE(BM_GrowKernel, &boundsNeon, 2, false)->Apply(growSizes);
BENCHMARK_TEMPLATE(BM_GrowKernel, &boundsNeon, 3, false)->Apply(growSizes);
BENCHMARK_TEMPLATE(BM_GrowKernel, &boundsNeon, 2, true)->Apply(growSizes);
#endif

} // namespace

BENCHMARK_MAIN();
