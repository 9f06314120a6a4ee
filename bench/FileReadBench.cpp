// SPDX-License-Identifier: Apache-2.0
// Reading a whole 256 MiB file three ways: through a read-only mapping,
// through readFileIntoString, and with a plain std::ifstream read into a
// buffer. Each way sums the bytes as 64-bit words, so every byte is
// actually read. The input lives in a fresh temporary directory, made when
// the program starts and removed when it ends; it sits in the page cache,
// so the figures are for warm reads. The "GB" counter is in 10^9 bytes per
// second.
#include <velk/FileUtils.hpp>

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace fu = velk::FileUtils;

namespace {

constexpr std::size_t kFileSize = std::size_t{256} << 20;

std::string& inputName() {
  static std::string name;
  return name;
}

std::uint64_t sumWords(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::uint64_t sum = 0;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    sum += word;
  }
  for (; i < size; ++i)
    sum += bytes[i];
  return sum;
}

void reportRate(benchmark::State& state) {
  const double bytes = static_cast<double>(kFileSize) * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["GB"] = benchmark::Counter(bytes / 1e9, benchmark::Counter::kIsRate);
}

void BM_MapFile(benchmark::State& state) {
  for (auto _ : state) {
    fu::MapContext ctx = fu::mapFile(inputName());
    if (!ctx.address) {
      state.SkipWithError(ctx.errorText.c_str());
      return;
    }
    benchmark::DoNotOptimize(sumWords(ctx.address, ctx.size));
    if (!fu::unmapFile(ctx).errorText.empty()) {
      state.SkipWithError("unmapFile failed");
      return;
    }
  }
  reportRate(state);
}

void BM_ReadFileIntoString(benchmark::State& state) {
  for (auto _ : state) {
    const std::string content = fu::readFileIntoString(inputName());
    if (content.size() != kFileSize) {
      state.SkipWithError("short read");
      return;
    }
    benchmark::DoNotOptimize(sumWords(content.data(), content.size()));
  }
  reportRate(state);
}

void BM_IfstreamRead(benchmark::State& state) {
  for (auto _ : state) {
    std::ifstream in(inputName(), std::ios::binary);
    std::vector<char> buffer(kFileSize);
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (static_cast<std::size_t>(in.gcount()) != kFileSize) {
      state.SkipWithError("short read");
      return;
    }
    benchmark::DoNotOptimize(sumWords(buffer.data(), buffer.size()));
  }
  reportRate(state);
}

BENCHMARK(BM_MapFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFileIntoString)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IfstreamRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writes kFileSize pseudo-random bytes to `name`.
bool writeInput(const std::string& name) {
  std::ofstream out(name, std::ios::binary);
  std::mt19937_64 gen(42);
  std::vector<std::uint64_t> chunk(std::size_t{1} << 17); // 1 MiB
  for (std::size_t written = 0; written < kFileSize; written += chunk.size() * 8) {
    for (std::uint64_t& word : chunk)
      word = gen();
    out.write(reinterpret_cast<const char*>(chunk.data()),
              static_cast<std::streamsize>(chunk.size() * 8));
  }
  return out.good();
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;

  std::string dir = (std::filesystem::temp_directory_path() / "velk-bench-XXXXXX").string();
  if (!::mkdtemp(dir.data())) {
    std::cerr << "cannot create a temporary directory\n";
    return 1;
  }
  inputName() = dir + "/input.bin";
  int status = 0;
  if (writeInput(inputName())) {
    benchmark::RunSpecifiedBenchmarks();
  } else {
    std::cerr << "cannot write " << inputName() << '\n';
    status = 1;
  }
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return status;
}
