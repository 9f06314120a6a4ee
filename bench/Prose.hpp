// SPDX-License-Identifier: Apache-2.0
// The prose that the text benchmarks and the instruction-count drivers share.
#pragma once

#include <random>
#include <string>

namespace velk::bench {

// Words from `pick(rng)` with the punctuation of prose and a newline now
// and then, up to `size` bytes.
template <typename Pick> std::string proseOf(std::size_t size, unsigned seed, Pick pick) {
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(size + 16);
  while (s.size() < size) {
    s += pick(rng);
    const unsigned r = rng() % 16;
    s += r == 0 ? ", " : r == 1 ? ".\n" : " ";
  }
  s.resize(size);
  return s;
}

// Words of English prose with punctuation, a newline now and then, and a
// sprinkling of two-byte UTF-8, as log and metadata text tends to be.
inline std::string prose(std::size_t size, unsigned seed = 1) {
  static const char* const words[] = {
      "the",   "point", "cloud", "of",   "a",      "scanner", "was",  "measured", "at",
      "range", "and",   "angle", "with", "return", "counts",  "from", "every",    "pulse",
      "over",  "the",   "site",  "in",   "clear",  "weather", "café", "data",     "is"};
  return proseOf(size, seed,
                 [](std::mt19937& rng) { return words[rng() % (sizeof words / sizeof *words)]; });
}

} // namespace velk::bench
