// SPDX-License-Identifier: Apache-2.0
// Base64 encode and decode: the dispatching functions, each kernel, the forms
// into a buffer and onto a string of the caller's, memcpy of the same bytes,
// and the peer libraries found at configure time, on the same inputs in one
// process. Sizes and bytes per second count the binary side
// (the bytes encoded, or the bytes a decode produces). After the usual table
// the program prints each velk figure as a ratio to the best peer and to
// memcpy, and each buffer or append form as a share of the time of the call
// that returns a new object.

#include <velk/Utils.hpp>

#include "kernels/Base64Kernels.hpp"

#include <benchmark/benchmark.h>

#if defined(VELK_BENCH_MODP_B64)
#include <modp_b64.h>
#endif
#if defined(VELK_BENCH_ABSL)
#include <absl/strings/escaping.h>
#endif

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

const std::size_t sizes[] = {1 << 10, 64 << 10, 1 << 20, 2 << 20, 4 << 20};

const std::vector<unsigned char>& input(std::size_t n) {
  static std::map<std::size_t, std::vector<unsigned char>> inputs;
  auto& bytes = inputs[n];
  if (bytes.empty()) {
    std::mt19937 rng(static_cast<unsigned>(n));
    bytes.resize(n);
    for (auto& b : bytes)
      b = static_cast<unsigned char>(rng());
  }
  return bytes;
}

// Strictly valid, padded text, which every peer's decoder accepts.
const std::string& text(std::size_t n) {
  static std::map<std::size_t, std::string> texts;
  auto& t = texts[n];
  if (t.empty())
    t = velk::Utils::base64_encode(input(n).data(), n);
  return t;
}

template <typename Run> void registerCase(const std::string& name, std::size_t n, Run run) {
  benchmark::RegisterBenchmark(
      (name + "/" + std::to_string(n)).c_str(), [n, run](benchmark::State& state) {
        for (auto _ : state)
          run(n);
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                                static_cast<std::int64_t>(n));
      });
}

void registerAll() {
  using velk::detail::Base64Kernel;
  for (std::size_t n : sizes) {
    text(n); // builds the input too, before any timing
    registerCase("encode/velk", n, [](std::size_t m) {
      benchmark::DoNotOptimize(velk::Utils::base64_encode(input(m).data(), m));
    });
    for (const Base64Kernel* kernel : velk::detail::base64SupportedKernels())
      registerCase(std::string("encode/velk_") + kernel->name, n, [kernel](std::size_t m) {
        benchmark::DoNotOptimize(velk::detail::base64Encode(*kernel, input(m).data(), m));
      });
    // The forms into the caller's memory: a buffer and a string, each made
    // once and used again every time, as a caller encoding blob after blob
    // would.
    const auto encodeForms = [n](const std::string& who, const Base64Kernel* kernel) {
      registerCase("encode/" + who + "_to", n, [kernel](std::size_t m) {
        static std::vector<char> out;
        out.resize(velk::Utils::base64_encoded_size(m));
        benchmark::DoNotOptimize(
            kernel != nullptr
                ? velk::detail::base64EncodeTo(*kernel, input(m).data(), m, out.data())
                : velk::Utils::base64_encode_to(input(m).data(), m, out.data()));
        benchmark::ClobberMemory();
      });
      registerCase("encode/" + who + "_append", n, [kernel](std::size_t m) {
        static std::string out;
        out.clear();
        if (kernel != nullptr)
          velk::detail::base64EncodeAppend(*kernel, input(m).data(), m, out);
        else
          velk::Utils::base64_encode_append(input(m).data(), m, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
      });
    };
    encodeForms("velk", nullptr);
    for (const Base64Kernel* kernel : velk::detail::base64SupportedKernels())
      encodeForms(std::string("velk_") + kernel->name, kernel);
    registerCase("encode/memcpy", n, [](std::size_t m) {
      static std::vector<unsigned char> copy;
      copy.resize(m);
      std::memcpy(copy.data(), input(m).data(), m);
      benchmark::DoNotOptimize(copy.data());
      benchmark::ClobberMemory();
    });
#if defined(VELK_BENCH_MODP_B64)
    registerCase("encode/modp_b64", n, [](std::size_t m) {
      std::string out(modp_b64_encode_len(m), '\0');
      out.resize(modp_b64_encode(out.data(), reinterpret_cast<const char*>(input(m).data()), m));
      benchmark::DoNotOptimize(out);
    });
#endif
#if defined(VELK_BENCH_ABSL)
    registerCase("encode/absl", n, [](std::size_t m) {
      benchmark::DoNotOptimize(
          absl::Base64Escape(absl::string_view(reinterpret_cast<const char*>(input(m).data()), m)));
    });
#endif

    registerCase("decode/velk", n, [](std::size_t m) {
      benchmark::DoNotOptimize(velk::Utils::base64_decode(text(m)));
    });
    for (const Base64Kernel* kernel : velk::detail::base64SupportedKernels())
      registerCase(std::string("decode/velk_") + kernel->name, n, [kernel](std::size_t m) {
        const std::string& t = text(m);
        benchmark::DoNotOptimize(velk::detail::base64Decode(*kernel, t.data(), t.size()));
      });
    const auto decodeForms = [n](const std::string& who, const Base64Kernel* kernel) {
      registerCase("decode/" + who + "_to", n, [kernel](std::size_t m) {
        static std::vector<unsigned char> out;
        const std::string& t = text(m);
        out.resize(velk::Utils::base64_decoded_bound(t.size()));
        benchmark::DoNotOptimize(kernel != nullptr ? velk::detail::base64DecodeTo(
                                                         *kernel, t.data(), t.size(), out.data())
                                                   : velk::Utils::base64_decode_to(t, out.data()));
        benchmark::ClobberMemory();
      });
      registerCase("decode/" + who + "_append", n, [kernel](std::size_t m) {
        static std::string out;
        const std::string& t = text(m);
        out.clear();
        if (kernel != nullptr)
          velk::detail::base64DecodeAppend(*kernel, t.data(), t.size(), out);
        else
          velk::Utils::base64_decode_append(t, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
      });
    };
    decodeForms("velk", nullptr);
    for (const Base64Kernel* kernel : velk::detail::base64SupportedKernels())
      decodeForms(std::string("velk_") + kernel->name, kernel);
    registerCase("decode/memcpy", n, [](std::size_t m) {
      static std::vector<unsigned char> copy;
      copy.resize(m);
      std::memcpy(copy.data(), text(m).data(), m);
      benchmark::DoNotOptimize(copy.data());
      benchmark::ClobberMemory();
    });
#if defined(VELK_BENCH_MODP_B64)
    registerCase("decode/modp_b64", n, [](std::size_t m) {
      const std::string& t = text(m);
      std::string out(modp_b64_decode_len(t.size()), '\0');
      out.resize(modp_b64_decode(out.data(), t.data(), t.size()));
      benchmark::DoNotOptimize(out);
    });
#endif
#if defined(VELK_BENCH_ABSL)
    registerCase("decode/absl", n, [](std::size_t m) {
      std::string out;
      benchmark::DoNotOptimize(absl::Base64Unescape(text(m), &out));
      benchmark::DoNotOptimize(out);
    });
#endif
  }
}

// Keeps bytes per second by name while the console reporter prints as usual.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto counter = run.counters.find("bytes_per_second");
      if (run.run_type == Run::RT_Iteration && counter != run.counters.end())
        rates[run.benchmark_name()] = counter->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // One line per velk variant, job and size: GB/s, then x best peer and
  // x memcpy.
  void printRatios() const {
    std::printf("\n%-36s %8s %10s %10s  %s\n", "velk variant", "GB/s", "x peer", "x memcpy",
                "best peer");
    for (const auto& [name, rate] : rates) {
      const auto slash = name.find('/');
      const auto last = name.rfind('/');
      const std::string job = name.substr(0, slash);
      const std::string who = name.substr(slash + 1, last - slash - 1);
      const std::string size = name.substr(last);
      if (who.rfind("velk", 0) != 0)
        continue;
      double peer = 0;
      std::string peerName = "none";
      for (const char* candidate : {"modp_b64", "absl"}) {
        const auto it = rates.find(job + "/" + candidate + size);
        if (it != rates.end() && it->second > peer) {
          peer = it->second;
          peerName = candidate;
        }
      }
      const auto copy = rates.find(job + "/memcpy" + size);
      std::printf("%-36s %8.2f %10.2f %10.2f  %s\n", name.c_str(), rate / 1e9,
                  peer > 0 ? rate / peer : 0.0, copy != rates.end() ? rate / copy->second : 0.0,
                  peerName.c_str());
    }
  }

  // The buffer and append forms as a share of the time of the call that
  // returns a new object, on the same kernel and size.
  void printFormRatios() const {
    std::printf("\n%-36s %8s %12s\n", "form", "GB/s", "time x call");
    for (const auto& [name, rate] : rates) {
      const auto last = name.rfind('/');
      const std::string head = name.substr(0, last);
      for (const char* suffix : {"_to", "_append"}) {
        const std::string tail(suffix);
        if (head.size() <= tail.size() ||
            head.compare(head.size() - tail.size(), tail.size(), tail) != 0)
          continue;
        const auto call = rates.find(head.substr(0, head.size() - tail.size()) + name.substr(last));
        if (call != rates.end())
          std::printf("%-36s %8.2f %12.2f\n", name.c_str(), rate / 1e9, call->second / rate);
      }
    }
  }

private:
  std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  registerAll();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  reporter.printFormRatios();
  benchmark::Shutdown();
  return 0;
}
