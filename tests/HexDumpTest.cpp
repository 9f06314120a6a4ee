// SPDX-License-Identifier: Apache-2.0
#include "TestLocales.hpp"
#include "TextReference.hpp"

#include <velk/Utils.hpp>

#include "kernels/TextKernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using velk::detail::TextKernel;
using velk::Utils::hexDump;

std::vector<const TextKernel*> everyKernel() {
  return {
    &velk::detail::textPortable,
#if defined(__x86_64__)
        &velk::detail::textAvx2
#endif
#if defined(__aarch64__)
            & velk::detail::textNeon
#endif
  };
}

std::string dump(const std::string& bytes) { return hexDump(bytes.data(), bytes.size()); }

TEST(HexDump, EmptyRangeIsNotRead) {
  EXPECT_EQ(hexDump(nullptr, 0), "");
  EXPECT_EQ(hexDump(nullptr, 0, 0x1234), "");
}

TEST(HexDump, OneFullLine) {
  EXPECT_EQ(dump("Hello, world!\n\0\xFF"s),
            "0x000000 48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 21 0A 00 FF |Hello, world!...|\n");
}

TEST(HexDump, ShortLastLineIsFilledUpToTheBar) {
  std::string bytes;
  for (char c = 0x30; c <= 0x40; ++c)
    bytes += c;
  EXPECT_EQ(dump(bytes),
            "0x000000 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F |0123456789:;<=>?|\n"
            "0x000010 40 " +
                std::string(45, ' ') + "|@|\n");
}

TEST(HexDump, OnlyTheClassicPrintableBytesShow) {
  EXPECT_EQ(dump(" ~\x7F\x1F\x80\xA0"),
            "0x000000 20 7E 7F 1F 80 A0 " + std::string(30, ' ') + "| ~....|\n");
}

TEST(HexDump, OpeningBarAtIndex57OnEveryLine) {
  std::mt19937 rng(1);
  const std::string bytes = velk::reference::randomBytes(rng, 300);
  for (std::size_t count = 1; count <= bytes.size(); ++count) {
    std::istringstream lines(hexDump(bytes.data(), count));
    std::size_t lineCount = 0;
    for (std::string line; std::getline(lines, line); ++lineCount) {
      ASSERT_GT(line.size(), 57u);
      ASSERT_EQ(line[57], '|') << "count " << count << " line " << lineCount;
      ASSERT_EQ(line.back(), '|');
    }
    ASSERT_EQ(lineCount, (count + 15) / 16);
  }
}

// The table rendering that the benchmarks hold the library to gives what the
// field-by-field one gives, or its figures would compare different work.
TEST(HexDump, TableRenderingOfTheBenchmarksMatches) {
  std::mt19937 rng(5);
  for (std::size_t count = 0; count <= 300; ++count) {
    const std::string bytes = velk::reference::randomBytes(rng, count);
    for (std::uint32_t first : {0u, 0xFFFFF0u, 0xFFFFFFF0u}) {
      ASSERT_EQ(velk::reference::hexDumpTable(bytes.data(), count, first),
                velk::reference::hexDump(bytes.data(), count, first))
          << "count " << count << " first " << first;
    }
  }
}

// Each kernel against the field-by-field rendering and the portable kernel.
// Kernels the processor lacks are skipped.
class HexDumpKernelTest : public testing::TestWithParam<const TextKernel*> {
protected:
  void SetUp() override {
    const auto supported = velk::detail::textSupportedKernels();
    if (std::find(supported.begin(), supported.end(), GetParam()) == supported.end())
      GTEST_SKIP() << GetParam()->name << " is not available on this processor";
  }
  std::string dumpWith(const std::string& bytes, std::uint64_t first = 0) const {
    return velk::detail::hexDump(*GetParam(), bytes.data(), bytes.size(), first);
  }
};

TEST_P(HexDumpKernelTest, MatchesTheFieldByFieldRendering) {
  std::mt19937 rng(2);
  for (std::size_t count = 0; count <= 300; ++count) {
    const std::string bytes = velk::reference::randomBytes(rng, count);
    const std::string dumped = dumpWith(bytes);
    ASSERT_EQ(dumped, velk::reference::hexDump(bytes.data(), count)) << "count " << count;
    ASSERT_EQ(dumped, velk::detail::hexDump(velk::detail::textPortable, bytes.data(), count, 0));
  }
  for (int round = 0; round < 10; ++round) {
    const std::string bytes = velk::reference::randomBytes(rng, 1000 + rng() % 100000);
    EXPECT_EQ(dumpWith(bytes), velk::reference::hexDump(bytes.data(), bytes.size()))
        << "count " << bytes.size();
  }
}

// Every byte value at every place of a line.
TEST_P(HexDumpKernelTest, EveryByteAtEveryPlaceOfALine) {
  std::string values;
  for (int v = 0; v < 256; ++v)
    values += static_cast<char>(v);
  for (std::size_t shift = 0; shift < 16; ++shift) {
    const std::string bytes = std::string(shift, 'x') + values;
    ASSERT_EQ(dumpWith(bytes), velk::reference::hexDump(bytes.data(), bytes.size()))
        << "shift " << shift;
  }
}

TEST_P(HexDumpKernelTest, FirstOffsetStartsTheOffsetColumn) {
  std::mt19937 rng(3);
  const std::string bytes = velk::reference::randomBytes(rng, 100);
  EXPECT_EQ(dumpWith(bytes, 0), dump(bytes));
  // Across six, seven and eight digits, and around the 32-bit wrap.
  const std::uint32_t offsets[] = {0x10,       0xFFFFC0,   0xFFFFFF,   0x1000000,
                                   0xFFFFFE0,  0x10000000, 0xFFFFFFC0, 0xFFFFFFF0,
                                   0xFFFFFFFF, 0x12345678, 0xABCDEF01, 0x9FFFFFF8};
  for (std::uint32_t first : offsets) {
    SCOPED_TRACE(first);
    EXPECT_EQ(dumpWith(bytes, first), velk::reference::hexDump(bytes.data(), bytes.size(), first));
  }
  EXPECT_EQ(dumpWith("\x01\x02", 0xFFFFFFF8),
            "0xfffffff8 01 02 " + std::string(42, ' ') + "|..|\n");
}

// Past 4 GiB the offsets go on with more digits. Dumps that start below 4 GiB
// and cross it, start past it, or reach the 16-digit offsets, of every length
// around the kernel's blocks of lines, each with a short last line or none.
TEST_P(HexDumpKernelTest, OffsetsCountOnPast4GiB) {
  std::mt19937 rng(8);
  const std::uint64_t offsets[] = {0xFFFFFFF0,   0xFFFFFFFF,         0xFFFFFF00,
                                   0x100000000,  0x100000007,        0x123456789A,
                                   0xFFFFFFFFF0, 0x1000000000000000, 0xFFFFFFFFFFFFF000};
  for (std::uint64_t first : offsets) {
    for (std::size_t count : {1u, 15u, 16u, 17u, 33u, 1023u, 1024u, 1040u, 1041u, 5000u}) {
      SCOPED_TRACE(testing::Message() << std::hex << first << std::dec << " count " << count);
      const std::string bytes = velk::reference::randomBytes(rng, count);
      ASSERT_EQ(dumpWith(bytes, first), velk::reference::hexDump(bytes.data(), count, first));
    }
  }
  const std::string row = "61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 |aaaaaaaaaaaaaaaa|\n";
  EXPECT_EQ(dumpWith(std::string(32, 'a'), 0xFFFFFFF0), "0xfffffff0 " + row + "0x100000000 " + row);
}

// Under a locale other than the classic one a kernel takes the character
// column from the table it is given: here one that shows some bytes from
// 0x80 up and hides some of the classic ones.
TEST_P(HexDumpKernelTest, CharacterColumnComesFromTheTable) {
  char glyph[256];
  for (int b = 0; b < 256; ++b)
    glyph[b] = (b >= 0x20 && b < 0x7F && b % 5 != 0) || (b >= 0xA0 && b % 3 == 0) ? char(b) : '.';
  std::mt19937 rng(6);
  for (std::size_t lines = 0; lines <= 9; ++lines) {
    const std::string bytes = velk::reference::randomBytes(rng, 16 * lines);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    std::string expected(76 * lines + 16, '\0');
    char* expectedEnd =
        velk::detail::textPortable.hexLines(expected.data(), in, lines, 0x40, glyph, false);
    expected.resize(std::size_t(expectedEnd - expected.data()));
    std::string got(76 * lines + 16, '\0');
    char* gotEnd = GetParam()->hexLines(got.data(), in, lines, 0x40, glyph, false);
    got.resize(std::size_t(gotEnd - got.data()));
    ASSERT_EQ(got, expected) << "lines " << lines;
    for (std::size_t line = 0; line < lines; ++line)
      for (std::size_t i = 0; i < 16; ++i)
        ASSERT_EQ(got[76 * line + 58 + i], glyph[in[16 * line + i]]);
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, HexDumpKernelTest, testing::ValuesIn(everyKernel()),
                         [](const testing::TestParamInfo<const TextKernel*>& info) {
                           return std::string(info.param->name);
                         });

// The exported 32-bit first offset counts on in 64 bits as well.
TEST(HexDump, OffsetNeverWrapsTo0) {
  const std::string bytes(33, 'a');
  const std::string dumped = hexDump(bytes.data(), bytes.size(), 0xFFFFFFF0);
  const std::string row = "61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 |aaaaaaaaaaaaaaaa|\n";
  EXPECT_EQ(dumped, "0xfffffff0 " + row + "0x100000000 " + row + "0x100000010 61 " +
                        std::string(45, ' ') + "|a|\n");
}

// The 64-bit first offset reaches the dump whole: below 4 GiB it is the
// dump of the 32-bit call, from there on the offsets have more digits, and
// a dump of a range past 4 GiB cut into blocks joins to the whole.
TEST(HexDump64, FirstOffsetCountsIn64Bits) {
  using velk::Utils::hexDump64;
  std::mt19937 rng(9);
  const std::string bytes = velk::reference::randomBytes(rng, 200);
  EXPECT_EQ(hexDump64(nullptr, 0, 0x123456789A), "");
  for (std::uint32_t first : {0u, 0x10u, 0xFFFFF0u, 0xFFFFFFF0u}) {
    SCOPED_TRACE(first);
    EXPECT_EQ(hexDump64(bytes.data(), bytes.size(), first),
              hexDump(bytes.data(), bytes.size(), first));
  }
  for (std::uint64_t first :
       {std::uint64_t{1} << 32, std::uint64_t{0x123456789A}, std::uint64_t{0xFFFFFFFFFFFFFF00}}) {
    SCOPED_TRACE(first);
    EXPECT_EQ(hexDump64(bytes.data(), bytes.size(), first),
              velk::reference::hexDump(bytes.data(), bytes.size(), first));
  }
  EXPECT_EQ(hexDump64("\x01", 1, 0x123456789A),
            "0x123456789a 01 " + std::string(45, ' ') + "|.|\n");
  const std::uint64_t start = 0x2FFFFFFC0;
  std::string joined;
  for (std::size_t at = 0; at < bytes.size(); at += 48)
    joined +=
        hexDump64(bytes.data() + at, std::min<std::size_t>(48, bytes.size() - at), start + at);
  EXPECT_EQ(joined, velk::reference::hexDump(bytes.data(), bytes.size(), start));
}

// Block by block with running offsets gives the dump of the whole.
TEST(HexDump, BlocksJoinToTheWholeDump) {
  std::mt19937 rng(4);
  const std::string bytes = velk::reference::randomBytes(rng, 1000);
  std::string joined;
  for (std::size_t at = 0; at < bytes.size(); at += 64)
    joined += hexDump(bytes.data() + at, std::min<std::size_t>(64, bytes.size() - at),
                      static_cast<std::uint32_t>(at));
  EXPECT_EQ(joined, dump(bytes));
}

// Where the system has a single-byte locale that prints bytes from 0x80 up,
// the character column follows it; setlocale is process-wide, so the dump
// under it is made in a child.
TEST(HexDump, CharacterColumnFollowsTheLocale) {
  const char* const names[] = {"en_US.ISO-8859-1",
                               "de_DE.ISO-8859-1",
                               "fr_FR.ISO-8859-1",
                               "en_US.iso88591",
                               "de_DE",
                               "fr_FR"};
  velk::test::haveLocale(names[0]); // made where the system lacks it
  const char* found = nullptr;
  for (const char* name : names) {
    if (locale_t probe = newlocale(LC_CTYPE_MASK, name, locale_t(0))) {
      const bool printsHighBytes = isprint_l(0xE9, probe) != 0;
      freelocale(probe);
      if (printsHighBytes) {
        found = name;
        break;
      }
    }
  }
  if (found == nullptr)
    GTEST_SKIP() << "no single-byte locale that prints bytes from 0x80 up is installed";
  EXPECT_EXIT(
      {
        if (std::setlocale(LC_CTYPE, found) == nullptr)
          std::_Exit(2);
        std::string all;
        for (int b = 0; b < 256; ++b)
          all += static_cast<char>(b);
        const std::string dumped = hexDump(all.data(), all.size());
        bool same = dumped == velk::reference::hexDump(all.data(), all.size());
        for (const TextKernel* kernel : velk::detail::textSupportedKernels())
          same = same && velk::detail::hexDump(*kernel, all.data(), all.size(), 0) == dumped;
        const bool showsE9 =
            dumped.find("|\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9") != std::string::npos;
        std::_Exit(same && showsE9 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

} // namespace
