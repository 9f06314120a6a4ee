// SPDX-License-Identifier: Apache-2.0
#include "TextReference.hpp"

#include <velk/Utils.hpp>

#include "kernels/TextKernels.hpp"

#include <gtest/gtest.h>

#if defined(VELK_HAVE_NLOHMANN_JSON)
#include <nlohmann/json.hpp>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;
using velk::detail::TextKernel;
using velk::Utils::escapeJSON;
using velk::Utils::escapeNonprinting;

TEST(EscapeJSON, Table) {
  struct Case {
    std::string input, expected;
  };
  const Case cases[] = {
      {"", ""},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"a\tb", "a\\tb"},
      {"\0"s, "\\u0000"},
      {"\b", "\\u0008"},
      {"\n\f\r", "\\n\\f\\r"},
      {"\x0B", "\\u000B"},
      {"\x1F", "\\u001F"},
      {"\x1A", "\\u001A"},
      {" !#", " !#"},
      {"a\\b", "a\\\\b"},
      {"/\x7F\xC3\xA9", "/\x7F\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(escapeJSON(c.input), c.expected);
  }
}

TEST(EscapeJSON, EveryByteAloneMatchesTheTableAlgorithm) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(escapeJSON(one), velk::reference::escapeJSON(one));
  }
}

// escapeJSONBound is the worst case, six bytes a byte, and stops at SIZE_MAX
// rather than wrap round to a small size.
TEST(EscapeJSONForms, BoundAndTheFormsThroughTheChosenKernel) {
  EXPECT_EQ(velk::Utils::escapeJSONBound(0), 0u);
  EXPECT_EQ(velk::Utils::escapeJSONBound(7), 42u);
  EXPECT_EQ(velk::Utils::escapeJSONBound(SIZE_MAX / 6), SIZE_MAX / 6 * 6);
  EXPECT_EQ(velk::Utils::escapeJSONBound(SIZE_MAX / 6 + 1), SIZE_MAX);
  for (const std::string& text : {""s, "say \"hi\""s, "\0\x1F\x7F"s, "a\\b\n"s}) {
    SCOPED_TRACE(testing::PrintToString(text));
    std::string buffer(velk::Utils::escapeJSONBound(text.size()), '?');
    buffer.resize(velk::Utils::escapeJSONTo(text, buffer.data()));
    EXPECT_EQ(buffer, escapeJSON(text));
    std::string appended = "kept";
    velk::Utils::escapeJSONAppend(text, appended);
    EXPECT_EQ(appended, "kept" + escapeJSON(text));
  }
}

// The choice follows the environment of this process: the suite runs once as
// it is and once with VELK_PORTABLE=1.
TEST(TextDispatch, ChoiceFollowsTheEnvironment) {
  const char* forced = std::getenv("VELK_PORTABLE");
  if (forced != nullptr && std::string_view(forced) == "1")
    EXPECT_EQ(&velk::detail::textKernel(), &velk::detail::textPortable);
  else
    EXPECT_EQ(&velk::detail::textKernel(), velk::detail::textSupportedKernels().back());
}

// Each kernel against the table algorithm and the portable kernel. Kernels
// the processor lacks are skipped.
class EscapeJSONKernelTest : public testing::TestWithParam<const TextKernel*> {
protected:
  void SetUp() override {
    const auto supported = velk::detail::textSupportedKernels();
    if (std::find(supported.begin(), supported.end(), GetParam()) == supported.end())
      GTEST_SKIP() << GetParam()->name << " is not available on this processor";
  }
  std::string escape(const std::string& s) const {
    return velk::detail::escapeJson(*GetParam(), s);
  }
};

// Each byte that needs an escape at each position of a clean run, so that it
// falls at every place of a vector block and of the scalar tail.
TEST_P(EscapeJSONKernelTest, SpecialByteAtEveryPosition) {
  const std::string specials = "\0\x01\t\n\x1F\"\\"s;
  for (std::size_t length = 1; length <= 200; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (char special : specials) {
        std::string s(length, 'x');
        s[at] = special;
        ASSERT_EQ(escape(s), velk::reference::escapeJSON(s)) << "length " << length << " at " << at;
      }
    }
  }
}

// Every byte value at every place of the widest step (64 bytes): the 256
// values in a row, behind 0 to 63 clean bytes.
TEST_P(EscapeJSONKernelTest, EveryByteAtEveryPlaceOfAStep) {
  std::string values;
  for (int v = 0; v < 256; ++v)
    values += static_cast<char>(v);
  for (std::size_t shift = 0; shift < 64; ++shift) {
    const std::string s = std::string(shift, 'x') + values + values;
    ASSERT_EQ(escape(s), velk::reference::escapeJSON(s)) << "shift " << shift;
  }
}

TEST_P(EscapeJSONKernelTest, MatchesTheTableAlgorithmOnGeneratedText) {
  std::mt19937 rng(3);
  // From no escapes at all to nothing but escapes, with densities on both
  // sides of where a kernel turns from the escapes' positions to the table.
  const std::string alphabets[] = {
      "abcdefgh ijklmn!#~\x7F\xC3\xA9",
      "abcdefghijklmnopqrstuvwxyz\n",
      "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ\"\t",
      "abcdefg\"",
      "abcdef\n\\",
      "abc\x01",
      "ab\"\\\n\t\x01\x1F",
      "\"\\\x00\x1F\t"s};
  for (std::size_t length = 0; length <= 300; ++length) {
    for (const std::string& alphabet : alphabets) {
      const std::string s = velk::reference::randomText(rng, length, alphabet);
      const std::string escaped = escape(s);
      ASSERT_EQ(escaped, velk::reference::escapeJSON(s)) << testing::PrintToString(s);
      ASSERT_EQ(escaped, velk::detail::escapeJson(velk::detail::textPortable, s));
    }
    const std::string bytes = velk::reference::randomBytes(rng, length);
    ASSERT_EQ(escape(bytes), velk::reference::escapeJSON(bytes)) << testing::PrintToString(bytes);
  }
  for (int round = 0; round < 20; ++round) {
    const std::string s = round % 2 == 0 ? velk::reference::randomBytes(rng, 1000 + rng() % 20000)
                                         : velk::reference::randomText(rng, 1000 + rng() % 20000,
                                                                       alphabets[round % 8]);
    EXPECT_EQ(escape(s), velk::reference::escapeJSON(s)) << "length " << s.size();
  }
}

// Bytes on both sides of every edge that a word-at-a-time test draws (0x1F
// and 0x20, the neighbours of '"' and '\\', 0x7F and 0x80, 0x00 and 0xFF),
// next to one another in every order, so that a borrow or carry leaking from
// one byte into the next would show.
TEST_P(EscapeJSONKernelTest, BytesAtTheEdgesOfTheWordTests) {
  const std::string edges = "\x1F\x20\x21\"#[\\]\x7F\x80\xFF\x00\x01\x7E\xC0"
                            "a"s;
  std::mt19937 rng(11);
  for (std::size_t length = 0; length <= 300; ++length) {
    for (int round = 0; round < 4; ++round) {
      const std::string s = velk::reference::randomText(rng, length, edges);
      ASSERT_EQ(escape(s), velk::reference::escapeJSON(s)) << testing::PrintToString(s);
    }
  }
}

// Escaping in one pass sizes its result from the start of the text and grows
// it where the rest needs more room; counting first is chosen from the start
// too. Text that changes from clean to dense with escapes (and back) at
// places around the stretches of either way must come out the same.
TEST_P(EscapeJSONKernelTest, TextWhoseDensityOfEscapesChanges) {
  std::mt19937 rng(12);
  const std::size_t switches[] = {0, 1, 31, 511, 512, 513, 2047, 2048, 2049, 5000, 8191};
  for (std::size_t at : switches) {
    for (std::size_t rest :
         {std::size_t(1), std::size_t(100), std::size_t(3000), std::size_t(20000)}) {
      SCOPED_TRACE("switch at " + std::to_string(at) + ", " + std::to_string(rest) + " after");
      const std::string clean = velk::reference::randomText(rng, at, "abcdefgh ");
      const std::string dense = velk::reference::randomText(rng, rest, "\x01\x1F\"\\\n"s);
      for (const std::string& s : {clean + dense, dense + clean, clean + dense + clean}) {
        ASSERT_EQ(escape(s), velk::reference::escapeJSON(s));
      }
    }
  }
}

// The kernel alone reports the length it then writes, returns the end of
// it, and stores nothing beyond the slack it is given.
TEST_P(EscapeJSONKernelTest, WritesWithinItsSlack) {
  constexpr char junk = '\xA5';
  constexpr std::size_t guard = 64;
  std::mt19937 rng(7);
  for (std::size_t length = 0; length <= 300; ++length) {
    const std::string s = velk::reference::randomText(rng, length, "abc\"\\\n\x01");
    const std::string expected = velk::reference::escapeJSON(s);
    ASSERT_EQ(GetParam()->jsonSize(s.data(), s.size()), expected.size())
        << testing::PrintToString(s);
    std::string out(expected.size() + velk::detail::kJsonSlack + guard, junk);
    const char* end = GetParam()->jsonEscape(s.data(), s.size(), out.data());
    ASSERT_EQ(std::size_t(end - out.data()), expected.size());
    ASSERT_EQ(out.substr(0, expected.size()), expected);
    ASSERT_EQ(out.find_first_not_of(junk, expected.size() + velk::detail::kJsonSlack),
              std::string::npos);
  }
}

// Text of nothing but control bytes grows five- or sixfold, so a count or a
// size held in a type narrower than size_t goes wrong only on long texts:
// 256 KiB and a tail, each escaped in one call, by the kernel alone and by
// the whole function, against the result written out byte by byte from the
// table.
TEST_P(EscapeJSONKernelTest, LongTextsOfControlBytesOnly) {
  constexpr std::size_t kLength = (256 << 10) + 37;
  std::mt19937 rng(21);
  std::string cycling, random;
  for (std::size_t i = 0; i < kLength; ++i) {
    cycling += static_cast<char>(i % 0x20);
    random += static_cast<char>(rng() % 0x20);
  }
  const auto firstDifference = [](const std::string& got, const std::string& want) {
    return "first difference at byte " +
           std::to_string(std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first -
                          got.begin());
  };
  for (const std::string& s : {std::string(kLength, '\x01'), cycling, random}) {
    std::string expected;
    for (const char c : s)
      expected += velk::reference::jsonTable(static_cast<unsigned char>(c));
    SCOPED_TRACE("escaped to " + std::to_string(expected.size()) + " bytes");
    // The kernel alone first: a size it got wrong would make the whole
    // function overrun its result.
    ASSERT_EQ(GetParam()->jsonSize(s.data(), s.size()), expected.size());
    std::string out(expected.size() + velk::detail::kJsonSlack, '\0');
    const char* end = GetParam()->jsonEscape(s.data(), s.size(), out.data());
    ASSERT_EQ(std::size_t(end - out.data()), expected.size());
    out.resize(expected.size());
    ASSERT_TRUE(out == expected) << firstDifference(out, expected);
    const std::string escaped = escape(s);
    ASSERT_TRUE(escaped == expected) << firstDifference(escaped, expected);
  }
}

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

INSTANTIATE_TEST_SUITE_P(Kernels, EscapeJSONKernelTest, testing::ValuesIn(everyKernel()),
                         [](const testing::TestParamInfo<const TextKernel*>& info) {
                           return std::string(info.param->name);
                         });

// The forms into the caller's memory against the call that returns a new
// string, on every kernel: the output at every place of a word, the buffer
// exactly the bound with junk on both sides (text of nothing but control
// bytes fills it to the last byte), and the append onto text already there,
// long enough that the growing result moves.
class EscapeJSONFormsTest : public EscapeJSONKernelTest {
protected:
  void expectSameForms(const std::string& s, std::size_t place) const {
    constexpr char junk = '\xA5';
    constexpr std::size_t guard = 80;
    const std::string want = escape(s);
    const std::size_t bound = velk::detail::escapeJsonBound(s.size());
    std::string buffer(guard + bound + guard, junk);
    char* out = buffer.data() + guard + place;
    ASSERT_EQ(velk::detail::escapeJsonTo(*GetParam(), s.data(), s.size(), out), want.size())
        << testing::PrintToString(s);
    ASSERT_EQ(std::string(out, want.size()), want);
    ASSERT_EQ(buffer.substr(0, guard + place), std::string(guard + place, junk));
    ASSERT_EQ(buffer.substr(guard + place + bound), std::string(guard - place, junk))
        << "written past the bound, " << testing::PrintToString(s);
    const std::string prefix(place * 997, '#');
    std::string appended = prefix;
    velk::detail::escapeJsonAppend(*GetParam(), s.data(), s.size(), appended);
    ASSERT_EQ(appended, prefix + want);
  }
};

TEST_P(EscapeJSONFormsTest, BufferAndAppendMatchTheCallThatReturnsANewString) {
  std::mt19937 rng(13);
  const std::string alphabets[] = {"abcdefgh ijklmn!#~\x7F\xC3\xA9", "abcdefg\"",
                                   "ab\"\\\n\t\x01\x1F", "\x01\x02\x1F\x00"s};
  for (std::size_t length = 0; length <= 300; ++length)
    for (const std::string& alphabet : alphabets)
      expectSameForms(velk::reference::randomText(rng, length, alphabet), length % 8);
  // Clean text turning dense with escapes and back, at places around the
  // stretches of the one-pass growth.
  for (std::size_t at : {std::size_t(511), std::size_t(2049), std::size_t(8191)}) {
    const std::string clean = velk::reference::randomText(rng, at, "abcdefgh ");
    const std::string dense = velk::reference::randomText(rng, 3000, "\x01\x1F\"\\\n"s);
    expectSameForms(clean + dense + clean, at % 8);
    expectSameForms(dense + clean, (at + 3) % 8);
  }
  expectSameForms(velk::reference::randomBytes(rng, 70000), 5);
}

INSTANTIATE_TEST_SUITE_P(Kernels, EscapeJSONFormsTest, testing::ValuesIn(everyKernel()),
                         [](const testing::TestParamInfo<const TextKernel*>& info) {
                           return std::string(info.param->name);
                         });

#if defined(VELK_HAVE_NLOHMANN_JSON)
// Valid UTF-8 of code points from the whole range, control characters and
// the two JSON specials frequent among them.
std::string randomUtf8(std::mt19937& rng, std::size_t codePoints) {
  std::string s;
  for (std::size_t i = 0; i < codePoints; ++i) {
    std::uint32_t cp = 0;
    switch (rng() % 6) {
    case 0:
      cp = rng() % 0x20;
      break;
    case 1:
      cp = (rng() % 2) ? '"' : '\\';
      break;
    case 2:
      cp = 0x20 + rng() % 0x60;
      break;
    case 3:
      cp = 0x80 + rng() % 0x780;
      break;
    case 4:
      cp = 0x800 + rng() % (0x10000 - 0x800);
      break;
    default:
      cp = 0x10000 + rng() % (0x110000 - 0x10000);
      break;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF)
      cp = 0xFFFD; // surrogates are not characters
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return s;
}
#endif

TEST(EscapeJSON, ParsesBackToTheOriginal) {
#if defined(VELK_HAVE_NLOHMANN_JSON)
  std::mt19937 rng(5);
  for (std::size_t codePoints = 0; codePoints <= 400; ++codePoints) {
    const std::string text = randomUtf8(rng, codePoints);
    const std::string document = "\"" + escapeJSON(text) + "\"";
    nlohmann::json parsed;
    ASSERT_NO_THROW(parsed = nlohmann::json::parse(document)) << document;
    ASSERT_TRUE(parsed.is_string());
    ASSERT_EQ(parsed.get<std::string>(), text);
  }
#else
  GTEST_SKIP() << "nlohmann-json3-dev was not found at configure time: JSON round trip not run";
#endif
}

TEST(EscapeNonprinting, Table) {
  struct Case {
    std::string input, expected;
  };
  const Case cases[] = {
      {"", ""},
      {"a\tb", "a\\x09b"},
      {"\x1B", "\\x1b"},
      {"\xE9", "\\xe9"},
      {"\x7F", "\x7F"},
      {"\\", "\\"},
      {"\f", "\\x0c"},
      {"\0"s, "\\x00"},
      {"\a\b\n\v\r", "\\a\\b\\n\\v\\r"},
      {"\x80\xFF", "\\x80\\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(escapeNonprinting(c.input), c.expected);
  }
}

TEST(EscapeNonprinting, AllByteValues) {
  std::string all;
  std::string expected;
  for (int b = 0; b < 256; ++b) {
    all += static_cast<char>(b);
    const char* shortForm = nullptr;
    switch (b) {
    case 0x07:
      shortForm = "\\a";
      break;
    case 0x08:
      shortForm = "\\b";
      break;
    case 0x0A:
      shortForm = "\\n";
      break;
    case 0x0B:
      shortForm = "\\v";
      break;
    case 0x0D:
      shortForm = "\\r";
      break;
    }
    if (shortForm) {
      expected += shortForm;
    } else if (b >= 0x20 && b <= 0x7F) {
      expected += static_cast<char>(b);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      expected += hex;
    }
  }
  EXPECT_EQ(escapeNonprinting(all), expected);
}

} // namespace
