// SPDX-License-Identifier: Apache-2.0
// Throughput of the text utilities in bytes of input per second, at sizes
// from 64 KiB (cache-resident) to 4 MiB: linear code holds its rate from
// 1 MiB to 4 MiB, escape-heavy and match-heavy inputs included. The
// field-by-field reference renderings run beside them at small sizes, and
// the peer libraries found at configure time (RapidJSON's string writer,
// Abseil's StrReplaceAll) on the same inputs, so that every ratio is taken
// in one run. Each kernel the processor has runs under its own name too.
#include "../tests/TextReference.hpp"
#include "Prose.hpp"

#include <velk/Utils.hpp>

#include "kernels/TextKernels.hpp"

#include <benchmark/benchmark.h>

#if defined(VELK_BENCH_RAPIDJSON)
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

std::string rapidjsonEscapePortable(const std::string& s);
#endif
#if defined(VELK_BENCH_ABSL)
#include <absl/strings/str_replace.h>
#endif

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using velk::bench::prose;

// Prose in scripts of two- and three-byte UTF-8 (Cyrillic, Greek, Japanese)
// with some Latin words, punctuation and newlines: most bytes are from 0x80
// up, which no escape test may mistake for control characters.
std::string utf8Prose(std::size_t size) {
  static const char* const words[] = {
      "облако", "точек",   "сканера", "измерено",  "на",    "дальности", "и",
      "угле",   "σύννεφο", "σημείων", "μετρήθηκε", "στο",   "πεδίο",     "点群",
      "の",     "測定",    "データ",  "距離",      "角度",  "Gelände",   "über",
      "mesuré", "données", "été",     "scan",      "naïve", "café"};
  std::mt19937 rng(5);
  std::string s;
  s.reserve(size + 32);
  while (s.size() < size) {
    s += words[rng() % (sizeof words / sizeof *words)];
    const unsigned r = rng() % 16;
    s += r == 0 ? ", " : r == 1 ? ".\n" : " ";
  }
  s.resize(size);
  return s;
}

// A third of the bytes need an escape: quotes, backslashes, controls.
std::string escapeHeavy(std::size_t size) {
  std::mt19937 rng(2);
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz\"\\\n\t\x01\x1F";
  std::string s(size, ' ');
  for (char& c : s)
    c = (rng() % 3 == 0) ? alphabet[26 + rng() % 6] : alphabet[rng() % 26];
  return s;
}

std::string randomBytes(std::size_t size) {
  std::mt19937 rng(3);
  return velk::reference::randomBytes(rng, size);
}

// A command line of words, quoted stretches and escapes.
std::string commandLine(std::size_t size) {
  static const char* const parts[] = {"--input", "\"my file.las\"", "-v", "a\\ b", "\"q\\\"x\"",
                                      "--out=x", "'single'",        "\t", "value"};
  std::mt19937 rng(4);
  std::string s;
  while (s.size() < size) {
    s += parts[rng() % (sizeof parts / sizeof *parts)];
    s += ' ';
  }
  s.resize(size);
  return s;
}

template <typename Run> void measure(benchmark::State& state, const std::string& input, Run run) {
  for (auto _ : state)
    benchmark::DoNotOptimize(run(input));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
}

void sizes(benchmark::internal::Benchmark* b) {
  for (long size : {64l << 10, 1l << 20, 2l << 20, 4l << 20})
    b->Arg(size);
}

void BM_Memcpy(benchmark::State& state) {
  const std::string input = prose(std::size_t(state.range(0)));
  std::vector<char> out(input.size());
  for (auto _ : state) {
    std::memcpy(out.data(), input.data(), input.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
}
BENCHMARK(BM_Memcpy)->Apply(sizes);

void BM_EscapeJSON_Prose(benchmark::State& state) {
  measure(state, prose(std::size_t(state.range(0))), velk::Utils::escapeJSON);
}
BENCHMARK(BM_EscapeJSON_Prose)->Apply(sizes);

void BM_EscapeJSON_Utf8Prose(benchmark::State& state) {
  measure(state, utf8Prose(std::size_t(state.range(0))), velk::Utils::escapeJSON);
}
BENCHMARK(BM_EscapeJSON_Utf8Prose)->Apply(sizes);

void BM_EscapeJSON_EscapeHeavy(benchmark::State& state) {
  measure(state, escapeHeavy(std::size_t(state.range(0))), velk::Utils::escapeJSON);
}
BENCHMARK(BM_EscapeJSON_EscapeHeavy)->Apply(sizes);

// Each kernel alone, whichever the process would pick.
void kernelCases() {
  for (const velk::detail::TextKernel* kernel : velk::detail::textSupportedKernels()) {
    const std::string name = kernel->name;
    for (long size : {64l << 10, 1l << 20}) {
      benchmark::RegisterBenchmark(("BM_EscapeJSON_Prose_" + name).c_str(),
                                   [kernel](benchmark::State& state) {
                                     measure(state, prose(std::size_t(state.range(0))),
                                             [kernel](const std::string& s) {
                                               return velk::detail::escapeJson(*kernel, s);
                                             });
                                   })
          ->Arg(size);
      benchmark::RegisterBenchmark(("BM_EscapeJSON_Utf8Prose_" + name).c_str(),
                                   [kernel](benchmark::State& state) {
                                     measure(state, utf8Prose(std::size_t(state.range(0))),
                                             [kernel](const std::string& s) {
                                               return velk::detail::escapeJson(*kernel, s);
                                             });
                                   })
          ->Arg(size);
      benchmark::RegisterBenchmark(("BM_EscapeJSON_EscapeHeavy_" + name).c_str(),
                                   [kernel](benchmark::State& state) {
                                     measure(state, escapeHeavy(std::size_t(state.range(0))),
                                             [kernel](const std::string& s) {
                                               return velk::detail::escapeJson(*kernel, s);
                                             });
                                   })
          ->Arg(size);
      benchmark::RegisterBenchmark(("BM_HexDump_" + name).c_str(), [kernel](
                                                                       benchmark::State& state) {
        measure(state, randomBytes(std::size_t(state.range(0))), [kernel](const std::string& s) {
          return velk::detail::hexDump(*kernel, s.data(), s.size(), 0);
        });
      })->Arg(size);
    }
  }
}

// escapeJSON into a buffer and onto a string of the caller's, each made once
// and used again every time, beside the call that returns a new string
// (BM_EscapeJSON_<input>[_<kernel>]): through the kernel this process
// chose, and through each kernel by name.
void formCases() {
  struct Input {
    const char* name;
    std::string (*make)(std::size_t);
  };
  static const Input inputs[] = {{"Prose", [](std::size_t n) { return prose(n); }},
                                 {"Utf8Prose", utf8Prose},
                                 {"EscapeHeavy", escapeHeavy}};
  std::vector<const velk::detail::TextKernel*> kernels = {nullptr};
  for (const velk::detail::TextKernel* kernel : velk::detail::textSupportedKernels())
    kernels.push_back(kernel);
  for (const Input& input : inputs) {
    for (const velk::detail::TextKernel* kernel : kernels) {
      const std::string name = std::string("BM_EscapeJSON_") + input.name +
                               (kernel ? std::string("_") + kernel->name : "");
      const auto make = input.make;
      benchmark::RegisterBenchmark((name + "_To").c_str(), [kernel, make](benchmark::State& state) {
        const std::string text = make(std::size_t(state.range(0)));
        std::vector<char> out(velk::Utils::escapeJSONBound(text.size()));
        for (auto _ : state) {
          benchmark::DoNotOptimize(
              kernel != nullptr
                  ? velk::detail::escapeJsonTo(*kernel, text.data(), text.size(), out.data())
                  : velk::Utils::escapeJSONTo(text, out.data()));
          benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
      })->Arg(64 << 10);
      benchmark::RegisterBenchmark((name + "_Append").c_str(), [kernel,
                                                                make](benchmark::State& state) {
        const std::string text = make(std::size_t(state.range(0)));
        std::string out;
        for (auto _ : state) {
          out.clear();
          if (kernel != nullptr)
            velk::detail::escapeJsonAppend(*kernel, text.data(), text.size(), out);
          else
            velk::Utils::escapeJSONAppend(text, out);
          benchmark::DoNotOptimize(out.data());
          benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
      })->Arg(64 << 10);
    }
  }
}

#if defined(VELK_BENCH_RAPIDJSON)
// The string escaping of RapidJSON's writer into a string buffer. It adds the
// two quotes, which costs it nothing measurable.
std::string rapidjsonEscape(const std::string& s) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
  return std::string(buffer.GetString(), buffer.GetSize());
}

void BM_EscapeJSON_Prose_RapidJSON(benchmark::State& state) {
  measure(state, prose(std::size_t(state.range(0))), rapidjsonEscape);
}
BENCHMARK(BM_EscapeJSON_Prose_RapidJSON)->Apply(sizes);

void BM_EscapeJSON_Utf8Prose_RapidJSON(benchmark::State& state) {
  measure(state, utf8Prose(std::size_t(state.range(0))), rapidjsonEscape);
}
BENCHMARK(BM_EscapeJSON_Utf8Prose_RapidJSON)->Apply(sizes);

void BM_EscapeJSON_EscapeHeavy_RapidJSON(benchmark::State& state) {
  measure(state, escapeHeavy(std::size_t(state.range(0))), rapidjsonEscape);
}
BENCHMARK(BM_EscapeJSON_EscapeHeavy_RapidJSON)->Apply(sizes);

// The same writer without its SSE2 scan (RapidJsonPortable.cpp): the peer of
// the portable code, which runs where no such scan is.
void BM_EscapeJSON_Prose_RapidJSONPortable(benchmark::State& state) {
  measure(state, prose(std::size_t(state.range(0))), rapidjsonEscapePortable);
}
BENCHMARK(BM_EscapeJSON_Prose_RapidJSONPortable)->Apply(sizes);

void BM_EscapeJSON_Utf8Prose_RapidJSONPortable(benchmark::State& state) {
  measure(state, utf8Prose(std::size_t(state.range(0))), rapidjsonEscapePortable);
}
BENCHMARK(BM_EscapeJSON_Utf8Prose_RapidJSONPortable)->Apply(sizes);

void BM_EscapeJSON_EscapeHeavy_RapidJSONPortable(benchmark::State& state) {
  measure(state, escapeHeavy(std::size_t(state.range(0))), rapidjsonEscapePortable);
}
BENCHMARK(BM_EscapeJSON_EscapeHeavy_RapidJSONPortable)->Apply(sizes);
#endif

// The in-place table algorithm, quadratic in the escapes: small sizes only.
void BM_EscapeJSON_EscapeHeavy_Reference(benchmark::State& state) {
  measure(state, escapeHeavy(std::size_t(state.range(0))), velk::reference::escapeJSON);
}
BENCHMARK(BM_EscapeJSON_EscapeHeavy_Reference)->Arg(16 << 10)->Arg(64 << 10);

// One rare pattern every 64 KiB (16 matches a MiB).
void BM_ReplaceAll_FewMatches(benchmark::State& state) {
  std::string input = prose(std::size_t(state.range(0)));
  for (std::size_t at = 32 << 10; at + 8 < input.size(); at += 64 << 10)
    input.replace(at, 8, "velkword");
  measure(state, input,
          [](const std::string& s) { return velk::Utils::replaceAll(s, "velkword", "VELK"); });
}
BENCHMARK(BM_ReplaceAll_FewMatches)->Apply(sizes);

// A match about every six bytes (one at each word end).
void BM_ReplaceAll_ManyMatches(benchmark::State& state) {
  std::string input = prose(std::size_t(state.range(0)));
  input = velk::Utils::replaceAll(input, " ", ", ");
  input.resize(std::size_t(state.range(0)));
  measure(state, input,
          [](const std::string& s) { return velk::Utils::replaceAll(s, ", ", ";\n"); });
}
BENCHMARK(BM_ReplaceAll_ManyMatches)->Apply(sizes);

// About one match a KiB (a thousand a MiB).
std::string someMatches(std::size_t size) {
  std::string input = prose(size);
  for (std::size_t at = 512; at + 8 < input.size(); at += 1 << 10)
    input.replace(at, 8, "velkword");
  return input;
}

void BM_ReplaceAll_SomeMatches(benchmark::State& state) {
  measure(state, someMatches(std::size_t(state.range(0))),
          [](const std::string& s) { return velk::Utils::replaceAll(s, "velkword", "VELK"); });
}
BENCHMARK(BM_ReplaceAll_SomeMatches)->Apply(sizes);

#if defined(VELK_BENCH_ABSL)
std::string fewMatches(std::size_t size) {
  std::string input = prose(size);
  for (std::size_t at = 32 << 10; at + 8 < input.size(); at += 64 << 10)
    input.replace(at, 8, "velkword");
  return input;
}

std::string manyMatches(std::size_t size) {
  std::string input = velk::Utils::replaceAll(prose(size), " ", ", ");
  input.resize(size);
  return input;
}

void BM_ReplaceAll_FewMatches_Absl(benchmark::State& state) {
  measure(state, fewMatches(std::size_t(state.range(0))), [](const std::string& s) {
    return absl::StrReplaceAll(s, {{"velkword", "VELK"}});
  });
}
BENCHMARK(BM_ReplaceAll_FewMatches_Absl)->Apply(sizes);

void BM_ReplaceAll_SomeMatches_Absl(benchmark::State& state) {
  measure(state, someMatches(std::size_t(state.range(0))), [](const std::string& s) {
    return absl::StrReplaceAll(s, {{"velkword", "VELK"}});
  });
}
BENCHMARK(BM_ReplaceAll_SomeMatches_Absl)->Apply(sizes);

void BM_ReplaceAll_ManyMatches_Absl(benchmark::State& state) {
  measure(state, manyMatches(std::size_t(state.range(0))), [](const std::string& s) {
    return absl::StrReplaceAll(s, {{", ", ";\n"}});
  });
}
BENCHMARK(BM_ReplaceAll_ManyMatches_Absl)->Apply(sizes);
#endif

// Prose whose words are full of the bytes of the pattern "needle" (d, e, l
// and n), with the pattern itself about once a KiB: no byte of the pattern
// is rare here, so a search keyed to one byte stops every few bytes.
std::string commonBytes(std::size_t size) {
  static const char* const words[] = {
      "needed", "ended",  "lend",   "linden", "blended", "kindled", "endless", "handled",
      "dune",   "den",    "lean",   "eleven", "legend",  "dwelled", "line",    "delta",
      "sled",   "noodle", "candle", "landed", "lined",   "and",     "the",     "old",
      "end",    "need",   "idle",   "under",  "model",   "send",    "lid",     "elder"};
  return velk::bench::proseOf(size, 6, [](std::mt19937& rng) {
    return rng() % 160 == 0 ? "needle" : words[rng() % (sizeof words / sizeof *words)];
  });
}

void BM_ReplaceAll_CommonBytes(benchmark::State& state) {
  measure(state, commonBytes(std::size_t(state.range(0))),
          [](const std::string& s) { return velk::Utils::replaceAll(s, "needle", "pin"); });
}
BENCHMARK(BM_ReplaceAll_CommonBytes)->Apply(sizes);

#if defined(VELK_BENCH_ABSL)
void BM_ReplaceAll_CommonBytes_Absl(benchmark::State& state) {
  measure(state, commonBytes(std::size_t(state.range(0))), [](const std::string& s) {
    return absl::StrReplaceAll(s, {{"needle", "pin"}});
  });
}
BENCHMARK(BM_ReplaceAll_CommonBytes_Absl)->Apply(sizes);
#endif

void BM_ReplaceAll_ManyMatches_Reference(benchmark::State& state) {
  std::string input = prose(std::size_t(state.range(0)));
  input = velk::Utils::replaceAll(input, " ", ", ");
  input.resize(std::size_t(state.range(0)));
  measure(state, input,
          [](const std::string& s) { return velk::reference::replaceAll(s, ", ", ";\n"); });
}
BENCHMARK(BM_ReplaceAll_ManyMatches_Reference)->Arg(16 << 10)->Arg(64 << 10);

// 2000 bytes, then 16 MiB of the pattern's rarest byte ('b') and the pattern
// at the end: memchr's first hit lies past the search's first window, and
// from there every byte stops it while the filter on 'a' and 'b' finds
// nothing. The search has to go on weighing its methods after that jump to
// leave memchr; the literal loop's find runs on memchr for 'a', which it
// meets once.
const std::string& jumpPastAWindow() {
  static const std::string input = std::string(2000, 'x') + std::string(16 << 20, 'b') + "ab";
  return input;
}

void BM_ReplaceAll_JumpPastAWindow(benchmark::State& state) {
  measure(state, jumpPastAWindow(),
          [](const std::string& s) { return velk::Utils::replaceAll(s, "ab", "X"); });
}
BENCHMARK(BM_ReplaceAll_JumpPastAWindow)->Unit(benchmark::kMillisecond);

void BM_ReplaceAll_JumpPastAWindow_Reference(benchmark::State& state) {
  measure(state, jumpPastAWindow(),
          [](const std::string& s) { return velk::reference::replaceAll(s, "ab", "X"); });
}
BENCHMARK(BM_ReplaceAll_JumpPastAWindow_Reference)->Unit(benchmark::kMillisecond);

void BM_HexDump(benchmark::State& state) {
  measure(state, randomBytes(std::size_t(state.range(0))),
          [](const std::string& s) { return velk::Utils::hexDump(s.data(), s.size()); });
}
BENCHMARK(BM_HexDump)->Apply(sizes);

// One sprintf per field.
void BM_HexDump_Reference(benchmark::State& state) {
  measure(state, randomBytes(std::size_t(state.range(0))),
          [](const std::string& s) { return velk::reference::hexDump(s.data(), s.size()); });
}
BENCHMARK(BM_HexDump_Reference)->Arg(64 << 10)->Arg(1 << 20);

// One loop over the bytes with a 256-entry table of fields.
void BM_HexDump_Table(benchmark::State& state) {
  measure(state, randomBytes(std::size_t(state.range(0))),
          [](const std::string& s) { return velk::reference::hexDumpTable(s.data(), s.size()); });
}
BENCHMARK(BM_HexDump_Table)->Apply(sizes);

void BM_WordWrap(benchmark::State& state) {
  measure(state, prose(std::size_t(state.range(0))),
          [](const std::string& s) { return velk::Utils::wordWrap(s, 80); });
}
BENCHMARK(BM_WordWrap)->Apply(sizes);

void BM_WordWrap2(benchmark::State& state) {
  measure(state, prose(std::size_t(state.range(0))),
          [](const std::string& s) { return velk::Utils::wordWrap2(s, 80); });
}
BENCHMARK(BM_WordWrap2)->Apply(sizes);

void BM_SimpleWordexp(benchmark::State& state) {
  measure(state, commandLine(std::size_t(state.range(0))), velk::Utils::simpleWordexp);
}
BENCHMARK(BM_SimpleWordexp)->Apply(sizes);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  kernelCases();
  formCases();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
