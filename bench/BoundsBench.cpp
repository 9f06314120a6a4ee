// SPDX-License-Identifier: Apache-2.0
// The box text form: parsing BOX2D, BOX3D and Bounds from text in place, and
// printing each to an ostringstream, in boxes per second. The inputs are
// what the printers write for survey-sized coordinates (16 significant
// digits), plus a tightly written 2-D box, so that both the number
// conversion and the punctuation steps are measured. Bounds parses a 3-D
// text directly and a 2-D text after its 3-D attempt fails.
#include <velk/Bounds.hpp>

#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK_MAIN();
