// SPDX-License-Identifier: Apache-2.0
#include <velk/Utils.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using velk::Utils::Random;

// The stream the standard promises for these 32-bit seed words.
std::mt19937 reference(const std::vector<std::uint32_t>& words) {
  std::seed_seq sequence(words.begin(), words.end());
  return std::mt19937(sequence);
}

// Well past one full regeneration of the 624-word state.
::testing::AssertionResult sameStream(std::mt19937 expected, Random& actual) {
  for (int i = 0; i < 2000; ++i) {
    const auto want = expected();
    const auto got = actual.generator()();
    if (want != got)
      return ::testing::AssertionFailure() << "draw " << i << ": " << got << " != " << want;
  }
  return ::testing::AssertionSuccess();
}

TEST(RandomTest, IntegerAndListSeedsGiveTheStandardStream) {
  for (int seed : {0, 1, -1, 42, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(seed);
    Random fromInt(seed);
    EXPECT_TRUE(sameStream(reference({static_cast<std::uint32_t>(seed)}), fromInt));
    Random fromList(std::vector<int>{seed});
    EXPECT_TRUE(sameStream(reference({static_cast<std::uint32_t>(seed)}), fromList));
  }
  const std::vector<std::vector<int>> lists = {{}, {1, 2, 3}, {-5, 0, 7, INT32_MIN}};
  for (const auto& list : lists) {
    SCOPED_TRACE(list.size());
    std::vector<std::uint32_t> words(list.begin(), list.end());
    Random r(list);
    EXPECT_TRUE(sameStream(reference(words), r));
  }
}

TEST(RandomTest, TextSeedsPackFourSignExtendedBytesToAWord) {
  struct Case {
    std::string text;
    std::vector<std::uint32_t> words;
  };
  const Case cases[] = {
      {"", {}},
      {"abcd", {1684234849u}},
      {"abcde", {1684234849u, 101u}},
      {"abc", {6513249u}},
      {"\xFF", {static_cast<std::uint32_t>(-1)}},
      {"\x80"
       "A",
       {static_cast<std::uint32_t>(-128)}},
      {"A\x80", {static_cast<std::uint32_t>(-32703)}},
      {std::string("\0\0\0\0\x01", 5), {0u, 1u}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    Random r(c.text);
    EXPECT_TRUE(sameStream(reference(c.words), r));
  }
}

// The packing written out as arithmetic on the byte values, beside the
// library's shifts and masks, on many generated texts.
std::vector<std::uint32_t> literalPacking(const std::string& text) {
  std::vector<std::uint32_t> words;
  for (std::size_t group = 0; group < text.size(); group += 4) {
    std::int64_t word = 0;
    std::int64_t weight = 1;
    bool flooded = false;
    for (std::size_t k = 0; k < 4 && group + k < text.size(); ++k, weight *= 256) {
      const int byte = static_cast<unsigned char>(text[group + k]);
      if (!flooded)
        word += (byte % 128) * weight;
      // A negative byte sets bit 7 and every bit above it in the group.
      if (byte >= 128 && !flooded) {
        word += (static_cast<std::int64_t>(1) << 32) - 128 * weight;
        flooded = true;
      }
    }
    words.push_back(static_cast<std::uint32_t>(word % (static_cast<std::int64_t>(1) << 32)));
  }
  return words;
}

TEST(RandomTest, TextSeedsMatchTheLiteralPackingOnGeneratedTexts) {
  std::mt19937 bytes(7);
  for (std::size_t length = 0; length < 40; ++length) {
    for (int round = 0; round < 5; ++round) {
      std::string text(length, '\0');
      for (auto& ch : text)
        ch = static_cast<char>(bytes() & 0xFF);
      SCOPED_TRACE(::testing::PrintToString(text));
      Random r(text);
      EXPECT_TRUE(sameStream(reference(literalPacking(text)), r));
    }
  }
}

TEST(RandomTest, DeviceSeededEnginesDiffer) {
  Random a;
  Random b;
  std::mt19937 defaultSeeded;
  int sameAsOther = 0;
  int sameAsDefault = 0;
  for (int i = 0; i < 100; ++i) {
    const auto x = a.generator()();
    sameAsOther += x == b.generator()();
    sameAsDefault += x == defaultSeeded();
  }
  // 100 equal draws out of 2^32 each would mean the same seed, not chance.
  EXPECT_LT(sameAsOther, 100);
  EXPECT_LT(sameAsDefault, 100);

  std::vector<std::uint32_t> quick;
  for (int i = 0; i < 8; ++i)
    quick.push_back(Random::quick());
  EXPECT_NE(std::vector<std::uint32_t>(8, quick[0]), quick);
}

TEST(RandomTest, GeneratorAdvancesTheObjectsOwnEngine) {
  Random r(5);
  const auto first = r.generator()();
  const auto second = r.generator()();
  std::mt19937 expected = reference({5u});
  EXPECT_EQ(first, expected());
  EXPECT_EQ(second, expected());
}

// rand is process-wide: every test that seeds or draws it runs in a child.
// The formula one operation per line; this file is compiled without
// contraction, as the library's is, so nothing here is fused either.
double literalRandom(double minimum, double maximum, int draw) {
  const double difference = maximum - minimum;
  const double step = difference / 2147483647.0;
  const double scaled = step * static_cast<double>(draw);
  return scaled + minimum;
}

// What a compiler that contracts the formula computes.
double fusedRandom(double minimum, double maximum, int draw) {
  return std::fma((maximum - minimum) / 2147483647.0, static_cast<double>(draw), minimum);
}

struct Range {
  double minimum, maximum;
};

// A double of either sign from 2^-40 to 2^40 with all 52 fraction bits
// drawn, built exactly so that every platform generates the same values.
double generatedDouble(std::mt19937_64& bits) {
  const std::uint64_t word = bits();
  const double fraction = 1.0 + static_cast<double>(word >> 12) / 4503599627370496.0;
  const int exponent = static_cast<int>(word % 81) - 40;
  return (word & 0x800 ? -1.0 : 1.0) * std::ldexp(fraction, exponent);
}

std::vector<Range> rangesToCompare() {
  std::vector<Range> ranges = {{0, 1}, {-3.5, 12.25}, {10, -10}, {1e300, -1e300}, {7, 7}};
  std::mt19937_64 bits(2024);
  for (int i = 0; i < 2000; ++i) {
    const double minimum = generatedDouble(bits);
    // Bounds of one size, where the sum keeps the product's low bits, and
    // bounds far apart.
    const double maximum =
        i % 2 ? minimum * (1.0 + std::ldexp(1.0, -(i % 30))) : generatedDouble(bits);
    ranges.push_back({minimum, maximum});
  }
  return ranges;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// 0 when every draw maps onto the literal formula's value, bit for bit, and
// the draws are ones where a fused multiply-add would give other bits.
int mismatchesOfRandom() {
  std::size_t fusedDiffers = 0;
  for (const auto& range : rangesToCompare()) {
    std::srand(11);
    std::vector<int> draws;
    for (int i = 0; i < 50; ++i)
      draws.push_back(std::rand());
    velk::Utils::random_seed(11);
    for (int draw : draws) {
      const double got = velk::Utils::random(range.minimum, range.maximum);
      const double want = literalRandom(range.minimum, range.maximum, draw);
      if (!sameBits(got, want)) {
        std::fprintf(stderr, "[%a, %a] draw %d: %a != %a\n", range.minimum, range.maximum, draw,
                     got, want);
        return 1;
      }
      fusedDiffers += !sameBits(fusedRandom(range.minimum, range.maximum, draw), want);
    }
  }
  if (fusedDiffers < 1000) {
    std::fprintf(stderr, "only %zu draws tell a fused multiply-add apart\n", fusedDiffers);
    return 2;
  }
  return 0;
}

TEST(RandomDeathTest, RandomMapsEachDrawWithTheFixedDivisorAndNoFusedMultiplyAdd) {
  EXPECT_EXIT(std::exit(mismatchesOfRandom()), ::testing::ExitedWithCode(0), "");
}

TEST(RandomDeathTest, RandomStaysInRangeAndRepeatsAfterReseeding) {
  EXPECT_EXIT(
      {
        velk::Utils::random_seed(3);
        std::vector<double> first;
        for (int i = 0; i < 1000; ++i)
          first.push_back(velk::Utils::random(0.0, 1.0));
        velk::Utils::random_seed(3);
        for (double x : first) {
          if (velk::Utils::random(0.0, 1.0) != x || x < 0.0 || x > 1.0)
            std::exit(1);
        }
        for (double x : {0.0, -2.5, 1e-300, 123456.789})
          if (velk::Utils::random(x, x) != x)
            std::exit(2);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace
