// SPDX-License-Identifier: Apache-2.0
// The random numbers of velk::Utils: random_seed and random over the C
// library's rand, and the seeding of Utils::Random. Compiled without
// floating-point contraction (src/CMakeLists.txt says why).

#include <velk/Utils.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace velk {
namespace Utils {

void random_seed(unsigned int seed) { std::srand(seed); }

double random(double minimum, double maximum) {
  const double draw = static_cast<double>(std::rand());
  // The divisor is fixed rather than RAND_MAX so that a draw maps onto the
  // same value wherever the library runs.
  return (maximum - minimum) / 2147483647.0 * draw + minimum;
}

namespace {

constexpr const char* kRandomDevice = "/dev/urandom";

std::mt19937 seeded(const std::vector<std::uint32_t>& words) {
  std::seed_seq sequence(words.begin(), words.end());
  return std::mt19937(sequence);
}

std::vector<std::uint32_t> asWords(const std::vector<int>& values) {
  std::vector<std::uint32_t> words;
  words.reserve(values.size());
  for (int v : values)
    words.push_back(static_cast<std::uint32_t>(v));
  return words;
}

// Each byte is widened with its sign before it is shifted, so a byte from
// 0x80 up floods every bit above it with ones: "A\x80" packs to 0xFFFF8041.
std::vector<std::uint32_t> packBytes(const std::string& text) {
  std::vector<std::uint32_t> words;
  words.reserve((text.size() + 3) / 4);
  for (std::size_t group = 0; group < text.size(); group += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4 && group + k < text.size(); ++k) {
      const auto widened = static_cast<std::int32_t>(static_cast<signed char>(text[group + k]));
      word |= static_cast<std::uint32_t>(widened) << (8 * k);
    }
    words.push_back(word);
  }
  return words;
}

// One full state's worth of device values, in the order drawn; the device is
// closed again before the engine is seeded.
std::vector<std::uint32_t> deviceWords() {
  std::random_device device(kRandomDevice);
  std::vector<std::uint32_t> words(std::mt19937::state_size);
  for (auto& word : words)
    word = device();
  return words;
}

} // namespace

Random::Random() : m_generator(seeded(deviceWords())) {}

Random::Random(int seed) : m_generator(seeded({static_cast<std::uint32_t>(seed)})) {}

Random::Random(std::vector<int> seeds) : m_generator(seeded(asWords(seeds))) {}

Random::Random(const std::string& seed) : m_generator(seeded(packBytes(seed))) {}

std::uint32_t Random::quick() {
  std::random_device device(kRandomDevice);
  return device();
}

} // namespace Utils
} // namespace velk
