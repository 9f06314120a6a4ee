// SPDX-License-Identifier: Apache-2.0
// Points per second of georeferenceWgs84, beside the same closed formula
// written inline here (what a caller could hand-roll) and, when it was found
// at configure time, GeographicLib's exact local-tangent-plane conversion;
// and of georeferenceWgs84Batch over a scan line that shares one platform
// pose, beside the loop that makes the single call for each of its points.
#include <velk/Georeference.hpp>

#include <benchmark/benchmark.h>

#if defined(VELK_BENCH_GEOGRAPHICLIB)
#include <GeographicLib/LocalCartesian.hpp>
#endif

#include <cmath>
#include <random>
#include <vector>

namespace {

using velk::georeference::RotationMatrix;
using velk::georeference::Xyz;

constexpr std::size_t kPoints = 1000000;

// Real point data has a platform position per pulse, interpolated from the
// trajectory, so each shot carries its own origin. The fixed-origin runs
// show what happens when the compiler can hoist the latitude's sine, cosine
// and radii out of an inlined loop, which a library call cannot do.
struct Shot {
  double range, scanAngle;
  Xyz gps;
};

struct Input {
  std::vector<Shot> shots;
  RotationMatrix boresight{0.9999,  -0.0100, 0.0050, 0.0100, 0.9999,
                           -0.0020, -0.0050, 0.0021, 0.9999};
  RotationMatrix imu{0.8660, -0.5000, 0.0, 0.5000, 0.8660, 0.0, 0.0, 0.0, 1.0};
  Xyz gps{0.2, 0.8, 420.0};
};

const Input& input() {
  static const Input in = [] {
    Input i;
    std::mt19937_64 gen(1);
    std::uniform_real_distribution<double> range(5.0, 300.0), angle(-0.6, 0.6);
    i.shots.resize(kPoints);
    for (std::size_t k = 0; k < kPoints; ++k) {
      const double t = static_cast<double>(k) * 1e-9; // a slow flight north-east
      i.shots[k] = {range(gen), angle(gen), {i.gps.X + t, i.gps.Y + t, i.gps.Z + 1e3 * t}};
    }
    return i;
  }();
  return in;
}

// The closed formula inline, in the same order of operations.
inline Xyz inlineFormula(double range, double scanAngle, const RotationMatrix& b,
                         const RotationMatrix& m, const Xyz& gps) {
  const double v0 = range * std::sin(scanAngle), v1 = 0.0, v2 = -range * std::cos(scanAngle);
  const double p0 = (b.m00 * v0 + b.m01 * v1) + b.m02 * v2;
  const double p1 = (b.m10 * v0 + b.m11 * v1) + b.m12 * v2;
  const double p2 = (b.m20 * v0 + b.m21 * v1) + b.m22 * v2;
  const double q0 = (m.m00 * p0 + m.m01 * p1) + m.m02 * p2;
  const double q1 = (m.m10 * p0 + m.m11 * p1) + m.m12 * p2;
  const double q2 = (m.m20 * p0 + m.m21 * p1) + m.m22 * p2;
  const double s = std::sin(gps.Y), c = std::cos(gps.Y);
  const double w = std::sqrt((-0.0066943799901413165 * s) * s + 1.0);
  const double n = 6378137.0 / w;
  const double mer = 6335439.3272928195 / ((w * w) * w);
  return {q0 / (n * c) + gps.X, q1 / mer + gps.Y, q2 + gps.Z};
}

// A compile-time choice, so that the fixed-origin loop is one the compiler
// can hoist from.
template <bool FixedOrigin, typename Convert>
void loop(benchmark::State& state, const Input& in, Convert convert) {
  for (auto _ : state) {
    double sum = 0.0;
    for (const Shot& s : in.shots) {
      const Xyz p = convert(s, in, FixedOrigin ? in.gps : s.gps);
      sum += p.X + p.Y + p.Z;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPoints));
}

template <typename Convert> void run(benchmark::State& state, Convert convert) {
  if (state.range(0) != 0)
    loop<true>(state, input(), convert);
  else
    loop<false>(state, input(), convert);
}

void BM_Velk(benchmark::State& state) {
  run(state, [](const Shot& s, const Input& in, const Xyz& gps) {
    return velk::georeference::georeferenceWgs84(s.range, s.scanAngle, in.boresight, in.imu, gps);
  });
}

void BM_InlineFormula(benchmark::State& state) {
  run(state, [](const Shot& s, const Input& in, const Xyz& gps) {
    return inlineFormula(s.range, s.scanAngle, in.boresight, in.imu, gps);
  });
}

#if defined(VELK_BENCH_GEOGRAPHICLIB)
void BM_GeographicLib(benchmark::State& state) {
  const Input& in = input();
  const GeographicLib::LocalCartesian local(in.gps.Y * 57.29577951308232,
                                            in.gps.X * 57.29577951308232, in.gps.Z);
  run(state, [&local](const Shot& s, const Input& i, const Xyz&) {
    const auto& b = i.boresight;
    const auto& m = i.imu;
    const double v0 = s.range * std::sin(s.scanAngle), v2 = -s.range * std::cos(s.scanAngle);
    const double p0 = b.m00 * v0 + b.m02 * v2, p1 = b.m10 * v0 + b.m12 * v2,
                 p2 = b.m20 * v0 + b.m22 * v2;
    Xyz out;
    local.Reverse(m.m00 * p0 + m.m01 * p1 + m.m02 * p2, m.m10 * p0 + m.m11 * p1 + m.m12 * p2,
                  m.m20 * p0 + m.m21 * p1 + m.m22 * p2, out.Y, out.X, out.Z);
    return out;
  });
}
// Built once for the fixed origin; per shot it would cost a new frame each.
BENCHMARK(BM_GeographicLib)->ArgName("fixedOrigin")->Arg(1)->Unit(benchmark::kMillisecond);
#endif

// A scan line of 1M returns at one trajectory sample, at the latitude in
// tenths of a degree that the benchmark's argument gives.
struct ScanLine {
  std::vector<double> ranges, scanAngles;
  std::vector<Xyz> out;
  Xyz gps;
};

ScanLine& scanLine(std::int64_t latitudeTenths) {
  static ScanLine line = [] {
    ScanLine l;
    std::mt19937_64 gen(2);
    std::uniform_real_distribution<double> range(5.0, 300.0), angle(-0.6, 0.6);
    for (std::size_t k = 0; k < kPoints; ++k) {
      l.ranges.push_back(range(gen));
      l.scanAngles.push_back(angle(gen));
    }
    l.out.resize(kPoints);
    return l;
  }();
  line.gps = {0.2, static_cast<double>(latitudeTenths) / 10 * 0.017453292519943295, 420.0};
  return line;
}

void BM_PerPointLoop(benchmark::State& state) {
  ScanLine& l = scanLine(state.range(0));
  const Input& in = input();
  for (auto _ : state) {
    for (std::size_t k = 0; k < kPoints; ++k)
      l.out[k] = velk::georeference::georeferenceWgs84(l.ranges[k], l.scanAngles[k], in.boresight,
                                                       in.imu, l.gps);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPoints));
}

void BM_Batch(benchmark::State& state) {
  ScanLine& l = scanLine(state.range(0));
  const Input& in = input();
  for (auto _ : state) {
    velk::georeference::georeferenceWgs84Batch(l.ranges.data(), l.scanAngles.data(), kPoints,
                                               in.boresight, in.imu, l.gps, l.out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPoints));
}

} // namespace

// The latitude in tenths of a degree: 45N, 33.9S and 89.5N. At 89.5N the
// single call's own sine and cosine of the latitude leave their fast path.
BENCHMARK(BM_PerPointLoop)
    ->ArgName("latTenths")
    ->Arg(450)
    ->Arg(-339)
    ->Arg(895)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Batch)
    ->ArgName("latTenths")
    ->Arg(450)
    ->Arg(-339)
    ->Arg(895)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Velk)->ArgName("fixedOrigin")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InlineFormula)->ArgName("fixedOrigin")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
