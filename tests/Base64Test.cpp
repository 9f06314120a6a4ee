// SPDX-License-Identifier: Apache-2.0
#include <velk/Utils.hpp>

#include "kernels/Base64Kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using velk::detail::Base64Kernel;

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// What a buffer holds where nothing may be written.
constexpr unsigned char junk = 0xa5;
constexpr std::size_t guard = 64;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

bool isBase64Character(char c) { return alphabet.find(c) != std::string_view::npos; }

// The encoder as written down, one group of three at a time.
std::string referenceEncode(const Bytes& in) {
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const unsigned b0 = in[i], b1 = in[i + 1], b2 = in[i + 2];
    out += alphabet[b0 >> 2];
    out += alphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out += alphabet[((b1 & 15) << 2) | (b2 >> 6)];
    out += alphabet[b2 & 63];
  }
  if (in.size() - i == 1) {
    const unsigned b0 = in[i];
    out += alphabet[b0 >> 2];
    out += alphabet[(b0 & 3) << 4];
    out += "==";
  } else if (in.size() - i == 2) {
    const unsigned b0 = in[i], b1 = in[i + 1];
    out += alphabet[b0 >> 2];
    out += alphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out += alphabet[(b1 & 15) << 2];
    out += "=";
  }
  return out;
}

// The decoder as written down: walk to the first "=" or non-alphabet byte,
// four characters per three bytes, a partial group of k gives k - 1 bytes.
Bytes referenceDecode(const std::string& text) {
  Bytes out;
  unsigned c[4] = {0, 0, 0, 0};
  std::size_t k = 0;
  for (char ch : text) {
    if (ch == '=' || !isBase64Character(ch))
      break;
    c[k++] = static_cast<unsigned>(alphabet.find(ch));
    if (k == 4) {
      out.push_back(static_cast<unsigned char>((c[0] << 2) | (c[1] >> 4)));
      out.push_back(static_cast<unsigned char>(((c[1] & 15) << 4) | (c[2] >> 2)));
      out.push_back(static_cast<unsigned char>(((c[2] & 3) << 6) | c[3]));
      k = 0;
    }
  }
  if (k > 0) {
    for (std::size_t j = k; j < 4; ++j)
      c[j] = 0;
    if (k >= 2)
      out.push_back(static_cast<unsigned char>((c[0] << 2) | (c[1] >> 4)));
    if (k == 3)
      out.push_back(static_cast<unsigned char>(((c[1] & 15) << 4) | (c[2] >> 2)));
  }
  return out;
}

std::string encode(const Bytes& in) { return velk::Utils::base64_encode(in.data(), in.size()); }

Bytes randomBytes(std::mt19937& rng, std::size_t n) {
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes out(n);
  for (auto& b : out)
    b = static_cast<unsigned char>(byte(rng));
  return out;
}

// Any run of alphabet characters, not only what the encoder writes: every
// length modulo 4 and non-zero unused bits in the last group.
std::string randomText(std::mt19937& rng, std::size_t n) {
  std::uniform_int_distribution<std::size_t> index(0, alphabet.size() - 1);
  std::string out(n, '\0');
  for (auto& c : out)
    c = alphabet[index(rng)];
  return out;
}

std::vector<char> nonAlphabetBytes() {
  std::vector<char> out;
  for (int b = 0; b < 256; ++b)
    if (!isBase64Character(static_cast<char>(b)))
      out.push_back(static_cast<char>(b));
  return out;
}

// Every length up to a few blocks of the widest kernel, then larger sizes.
std::vector<std::size_t> testLengths() {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 400; ++n)
    lengths.push_back(n);
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> large(401, 100000);
  for (int i = 0; i < 24; ++i)
    lengths.push_back(large(rng));
  return lengths;
}

struct Vector {
  std::string_view plain;
  std::string_view encoded;
};

constexpr Vector rfc4648[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64, EncodesRfc4648Vectors) {
  for (const auto& v : rfc4648) {
    SCOPED_TRACE(v.plain);
    EXPECT_EQ(encode(bytesOf(v.plain)), v.encoded);
  }
}

TEST(Base64, DecodesRfc4648VectorsWithAndWithoutPadding) {
  for (const auto& v : rfc4648) {
    SCOPED_TRACE(v.encoded);
    const std::string padded(v.encoded);
    EXPECT_EQ(velk::Utils::base64_decode(padded), bytesOf(v.plain));
    const std::string bare = padded.substr(0, padded.find('='));
    EXPECT_EQ(velk::Utils::base64_decode(bare), bytesOf(v.plain));
  }
}

TEST(Base64, EncodeReadsNothingOfAnEmptyInput) {
  EXPECT_EQ(velk::Utils::base64_encode(nullptr, 0), "");
}

TEST(Base64, DecoderStopsAtTheFirstNonAlphabetCharacter) {
  std::string wrapped;
  const Bytes plain = bytesOf(std::string(120, 'x'));
  const std::string text = encode(plain);
  for (std::size_t i = 0; i < text.size(); i += 76)
    wrapped += text.substr(i, 76) + "\r\n";
  struct Case {
    std::string text;
    Bytes expected;
  };
  const Case cases[] = {
      {"Q", {}},
      {"QQ", {0x41}},
      {"QUI", {0x41, 0x42}},
      {"QQ==QUJD", {0x41}},
      {"=QUJD", {}},
      {"Zm9v YmFy", bytesOf("foo")},
      {"Zm9v\nYmFy", bytesOf("foo")},
      {"Zm9v\tYmFy", bytesOf("foo")},
      {wrapped, Bytes(plain.begin(), plain.begin() + 57)},
      {"-_ab", {}},
      {"Zm9v-_ab", bytesOf("foo")},
      {"Zm9vYm_y", bytesOf("foob")},
      {std::string("Zm9v\0YmFy", 9), bytesOf("foo")},
      {"Zm9v\xc3\xa9YmFy", bytesOf("foo")},
      {"Zm9v\xffYmFy", bytesOf("foo")},
      // Unused bits of a partial group are not checked.
      {"Zh", bytesOf("f")},
      {"Zm9", bytesOf("fo")},
      {"Zm9=", bytesOf("fo")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(velk::Utils::base64_decode(c.text), c.expected);
  }
}

TEST(Base64, OnlyTheAlphabetDecodes) {
  // Each of the 256 byte values between two valid groups: the 64 alphabet
  // characters join the text, every other byte ends it.
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string text = "QUJD" + std::string(1, static_cast<char>(b)) + "QUJDRA";
    const Bytes expected =
        isBase64Character(static_cast<char>(b)) ? referenceDecode(text) : bytesOf("ABC");
    EXPECT_EQ(velk::Utils::base64_decode(text), expected);
  }
}

TEST(Base64, EncodesEveryByteValue) {
  Bytes all(256);
  for (int b = 0; b < 256; ++b)
    all[static_cast<std::size_t>(b)] = static_cast<unsigned char>(b);
  for (std::size_t start = 0; start < 3; ++start) {
    const Bytes in(all.begin() + static_cast<long>(start), all.end());
    EXPECT_EQ(encode(in), referenceEncode(in));
    EXPECT_EQ(velk::Utils::base64_decode(encode(in)), in);
  }
}

TEST(Base64, RoundTrips) {
  std::mt19937 rng(1);
  for (std::size_t n : testLengths()) {
    SCOPED_TRACE(n);
    const Bytes in = randomBytes(rng, n);
    const std::string text = encode(in);
    ASSERT_EQ(text.size(), (n + 2) / 3 * 4);
    ASSERT_EQ(velk::Utils::base64_decode(text), in);
  }
}

// The sizes the caller's memory needs, and where they stop fitting a size_t:
// a wrapped size would have the forms write past a buffer made for it.
TEST(Base64Sizes, EncodedSizeIsExactAndDecodedBoundFitsAllAlphabetText) {
  struct Case {
    std::size_t n, encoded, decoded;
  };
  const Case cases[] = {{0, 0, 0},
                        {1, 4, 0},
                        {2, 4, 1},
                        {3, 4, 2},
                        {4, 8, 3},
                        {5, 8, 3},
                        {6, 8, 4},
                        {7, 12, 5},
                        {65536, 87384, 49152},
                        {87384, 116512, 65538}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(velk::Utils::base64_encoded_size(c.n), c.encoded);
    EXPECT_EQ(velk::Utils::base64_decoded_bound(c.n), c.decoded);
  }
  constexpr std::size_t lastFitting = SIZE_MAX / 4 * 3;
  EXPECT_EQ(velk::Utils::base64_encoded_size(lastFitting), SIZE_MAX / 4 * 4);
  EXPECT_EQ(velk::Utils::base64_encoded_size(lastFitting + 1), SIZE_MAX);
  EXPECT_EQ(velk::Utils::base64_encoded_size(SIZE_MAX), SIZE_MAX);
  EXPECT_EQ(velk::Utils::base64_decoded_bound(SIZE_MAX), SIZE_MAX / 4 * 3 + 2);
}

// The buffer and append forms through the kernel this process chose, on the
// texts whose decoding stops early, against the 1.0 calls. Appending onto
// text already there shows a form that assigns instead.
TEST(Base64Forms, GiveTheBytesOfTheCallsThatReturnNewObjects) {
  const std::string prefix = "this junk stays";
  for (const auto& v : rfc4648) {
    SCOPED_TRACE(v.plain);
    const Bytes plain = bytesOf(v.plain);
    std::string buffer(velk::Utils::base64_encoded_size(plain.size()), '?');
    ASSERT_EQ(velk::Utils::base64_encode_to(plain.data(), plain.size(), buffer.data()),
              v.encoded.size());
    EXPECT_EQ(buffer, v.encoded);
    std::string appended = prefix;
    velk::Utils::base64_encode_append(plain.data(), plain.size(), appended);
    EXPECT_EQ(appended, prefix + std::string(v.encoded));
  }
  for (const std::string text : {"Zm9vYmFy", "Zm9vYmE", "Zg==", "QQ==QUJD", "Zm9v YmFy",
                                 "Zm9v\nYmFy", "-_ab", "Q", "=QUJD", "", "Zm9vYm_y"}) {
    SCOPED_TRACE(text);
    const Bytes want = velk::Utils::base64_decode(text);
    Bytes buffer(velk::Utils::base64_decoded_bound(text.size()) + 1, junk);
    const std::size_t n = velk::Utils::base64_decode_to(text, buffer.data());
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + long(n)), want);
    EXPECT_EQ(buffer.back(), junk);
    std::string appended = prefix;
    velk::Utils::base64_decode_append(text, appended);
    EXPECT_EQ(appended, prefix + std::string(want.begin(), want.end()));
  }
  // Where the size or bound is 0 there need be no buffer (under
  // UndefinedBehaviorSanitizer, a copy of nothing to it is a fault).
  EXPECT_EQ(velk::Utils::base64_encode_to(nullptr, 0, nullptr), 0u);
  for (const char* text : {"", "Q", "-", "="})
    EXPECT_EQ(velk::Utils::base64_decode_to(text, nullptr), 0u) << text;
}

// A text longer than a string can hold is refused before anything is read
// or written, instead of a size that wraps round to a small one.
TEST(Base64Forms, AppendRefusesAResultPastMaxSize) {
  const unsigned char byte = 0;
  std::string text = "kept";
  EXPECT_THROW(velk::Utils::base64_encode_append(&byte, SIZE_MAX, text), std::length_error);
  EXPECT_THROW(velk::Utils::base64_encode_append(&byte, text.max_size(), text), std::length_error);
  EXPECT_EQ(text, "kept");
}

// The choice follows the environment of this process: the suite runs once as
// it is and once with VELK_PORTABLE=1.
TEST(Base64Dispatch, ChoiceFollowsTheEnvironment) {
  const char* forced = std::getenv("VELK_PORTABLE");
  const auto supported = velk::detail::base64SupportedKernels();
  if (forced != nullptr && std::string_view(forced) == "1")
    EXPECT_EQ(&velk::detail::base64Kernel(), &velk::detail::base64Portable);
  else
    EXPECT_EQ(&velk::detail::base64Kernel(), supported.back());
}

TEST(Base64DispatchDeathTest, EnvironmentIsReadAtTheFirstCall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("VELK_PORTABLE", "1", 1);
        const bool portable = &velk::detail::base64Kernel() == &velk::detail::base64Portable;
        unsetenv("VELK_PORTABLE");
        const bool stays = &velk::detail::base64Kernel() == &velk::detail::base64Portable;
        std::exit(portable && stays ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        setenv("VELK_PORTABLE", "0", 1);
        const bool widest =
            &velk::detail::base64Kernel() == velk::detail::base64SupportedKernels().back();
        std::exit(widest ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Each kernel against the reference and the portable kernel. Kernels the
// processor lacks are skipped.
class Base64KernelTest : public testing::TestWithParam<const Base64Kernel*> {
protected:
  void SetUp() override {
    const auto supported = velk::detail::base64SupportedKernels();
    if (std::find(supported.begin(), supported.end(), GetParam()) == supported.end())
      GTEST_SKIP() << GetParam()->name << " is not available on this processor";
  }
  const Base64Kernel& kernel() const { return *GetParam(); }
};

TEST_P(Base64KernelTest, EncodeMatchesTheReference) {
  std::mt19937 rng(2);
  for (std::size_t n : testLengths()) {
    SCOPED_TRACE(n);
    const Bytes in = randomBytes(rng, n);
    const std::string got = velk::detail::base64Encode(kernel(), in.data(), n);
    ASSERT_EQ(got, referenceEncode(in));
    ASSERT_EQ(got, velk::detail::base64Encode(velk::detail::base64Portable, in.data(), n));

    // The kernel alone writes four characters per group it consumes and
    // nothing past them.
    std::string out((n + 2) / 3 * 4 + guard, static_cast<char>(junk));
    const std::size_t done = kernel().encode(in.data(), n, out.data());
    ASSERT_LE(done, n);
    if (&kernel() != &velk::detail::base64Portable) {
      ASSERT_EQ(done % 3, 0u);
    }
    const std::size_t written =
        &kernel() == &velk::detail::base64Portable ? (n + 2) / 3 * 4 : done / 3 * 4;
    EXPECT_EQ(out.substr(0, written), got.substr(0, written));
    EXPECT_EQ(out.find_first_not_of(static_cast<char>(junk), written), std::string::npos);
  }
}

// A kernel may take another way depending on where its output starts (the
// AVX2 encoder lines its stores up on 32 bytes), so the output starts at
// each place of a 64-byte line, the input at several.
TEST_P(Base64KernelTest, EncodeWritesTheSameAtEveryPlaceOfTheOutput) {
  std::mt19937 rng(9);
  const Bytes in = randomBytes(rng, 400 + 8);
  std::vector<char> buffer(600 + 128 + guard);
  char* const line = buffer.data() + (64 - reinterpret_cast<std::uintptr_t>(buffer.data()) % 64);
  for (std::size_t n : {std::size_t(32), std::size_t(43), std::size_t(44), std::size_t(45),
                        std::size_t(100), std::size_t(301), std::size_t(400)}) {
    for (std::size_t place = 0; place < 64; ++place) {
      for (std::size_t from = 0; from < 8; from += 3) {
        SCOPED_TRACE(std::to_string(n) + " bytes, output at " + std::to_string(place) +
                     ", input at " + std::to_string(from));
        const Bytes part(in.begin() + long(from), in.begin() + long(from + n));
        const std::string want = referenceEncode(part);
        std::fill(buffer.begin(), buffer.end(), static_cast<char>(junk));
        const std::size_t done = kernel().encode(in.data() + from, n, line + place);
        ASSERT_LE(done, n);
        const std::size_t written =
            &kernel() == &velk::detail::base64Portable ? want.size() : done / 3 * 4;
        ASSERT_EQ(std::string(line + place, written), want.substr(0, written));
        ASSERT_EQ(static_cast<unsigned char>(line[place + written]), junk);
      }
    }
  }
}

// Every byte value at every place of the widest step (64 bytes): the 256
// values in a row, behind 0 to 63 bytes of filler.
TEST_P(Base64KernelTest, EveryByteEncodesAtEveryPlaceOfAStep) {
  for (std::size_t shift = 0; shift < 64; ++shift) {
    SCOPED_TRACE(shift);
    Bytes in(shift, 0x5A);
    for (unsigned v = 0; v < 256; ++v)
      in.push_back(static_cast<unsigned char>(v));
    EXPECT_EQ(velk::detail::base64Encode(kernel(), in.data(), in.size()), referenceEncode(in));
  }
}

TEST_P(Base64KernelTest, DecodeMatchesTheReference) {
  std::mt19937 rng(3);
  for (std::size_t n : testLengths()) {
    SCOPED_TRACE(n);
    const std::string text = randomText(rng, n);
    ASSERT_EQ(kernel().validPrefix(text.data(), n), n);
    const Bytes got = velk::detail::base64Decode(kernel(), text.data(), n);
    ASSERT_EQ(got, referenceDecode(text));
    ASSERT_EQ(got, velk::detail::base64Decode(velk::detail::base64Portable, text.data(), n));

    const std::string padded = text + "==" + randomText(rng, 70);
    ASSERT_EQ(velk::detail::base64Decode(kernel(), padded.data(), padded.size()), got);

    // The kernel alone fills three bytes per group it consumes and never
    // writes past the result.
    const std::size_t size = n / 4 * 3 + n % 4 * 3 / 4;
    Bytes out(size + guard, junk);
    const std::size_t done = kernel().decode(text.data(), n, out.data());
    ASSERT_LE(done, n);
    const std::size_t written = &kernel() == &velk::detail::base64Portable ? size : done / 4 * 3;
    if (&kernel() != &velk::detail::base64Portable) {
      ASSERT_EQ(done % 4, 0u);
    }
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(written), got.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(size), out.end(),
                            [](unsigned char b) { return b == junk; }));
  }
}

TEST_P(Base64KernelTest, ScanStopsAtAnInvalidByteInEveryPosition) {
  // 200 characters reach every step of every kernel's scan: two-block,
  // one-block, half-block and byte-wise tails.
  std::mt19937 rng(4);
  const std::string valid = randomText(rng, 200);
  const std::vector<char> invalid = nonAlphabetBytes();
  ASSERT_EQ(invalid.size(), 192u);
  for (std::size_t at = 0; at < valid.size(); ++at) {
    SCOPED_TRACE(at);
    std::string text = valid;
    for (char bad : invalid) {
      text[at] = bad;
      ASSERT_EQ(kernel().validPrefix(text.data(), text.size()), at)
          << "byte " << static_cast<int>(static_cast<unsigned char>(bad));
      // The decoders that scan as they go must stop at the same place.
      ASSERT_EQ(velk::detail::base64Decode(kernel(), text.data(), text.size()),
                referenceDecode(text))
          << "byte " << static_cast<int>(static_cast<unsigned char>(bad));
    }
    text[at] = '=';
    EXPECT_EQ(velk::detail::base64Decode(kernel(), text.data(), text.size()),
              referenceDecode(text));
    // A shorter view must not look past its end.
    EXPECT_EQ(kernel().validPrefix(text.data(), at), at);
  }
}

TEST_P(Base64KernelTest, EveryPairDecodesAtEveryPlaceOfABlock) {
  // All 4096 pairs of alphabet characters one after the other, shifted by
  // each of the 64 places of the widest step, so that every pair is looked
  // up whole and split in every lane: a decoder that reads a valid pair as
  // invalid, or drops bits where pairs are joined, shows here.
  std::string pairs;
  for (char first : alphabet)
    for (char second : alphabet)
      pairs += {first, second};
  for (std::size_t shift = 0; shift < 64; ++shift) {
    SCOPED_TRACE(shift);
    const std::string text = std::string(alphabet.substr(0, shift)) + pairs + "=";
    EXPECT_EQ(velk::detail::base64Decode(kernel(), text.data(), text.size()),
              referenceDecode(text));
  }
}

TEST_P(Base64KernelTest, RoundTrips) {
  std::mt19937 rng(5);
  for (std::size_t n : testLengths()) {
    SCOPED_TRACE(n);
    const Bytes in = randomBytes(rng, n);
    const std::string text = velk::detail::base64Encode(kernel(), in.data(), n);
    ASSERT_EQ(velk::detail::base64Decode(kernel(), text.data(), text.size()), in);
  }
}

// The forms into the caller's memory against the calls that return new
// objects, on every kernel: the input and the output at every place of a
// word (n % 4 and the output's place, n % 5, meet in every combination), the
// buffer exactly the size or bound with junk on both sides, and texts that
// stop at an invalid byte or run on to the end.
TEST_P(Base64KernelTest, BufferAndAppendFormsMatchTheCallsThatReturnNewObjects) {
  using velk::detail::base64DecodedBound;
  using velk::detail::base64EncodedSize;
  std::mt19937 rng(10);
  const std::string prefix = "kept";
  std::vector<char> chars;
  Bytes bytes;
  for (std::size_t n : testLengths()) {
    SCOPED_TRACE(n);
    const std::size_t place = n % 5;
    const Bytes plain = randomBytes(rng, n + 3);
    const unsigned char* in = plain.data() + n % 3;
    const std::string want = velk::detail::base64Encode(kernel(), in, n);
    ASSERT_EQ(base64EncodedSize(n), want.size());
    chars.assign(guard + want.size() + guard, static_cast<char>(junk));
    ASSERT_EQ(velk::detail::base64EncodeTo(kernel(), in, n, chars.data() + guard + place),
              want.size());
    ASSERT_EQ(std::string(chars.data() + guard + place, want.size()), want);
    ASSERT_EQ(std::count(chars.begin(), chars.end(), static_cast<char>(junk)), long(2 * guard))
        << "written outside the text";
    std::string appended = prefix;
    velk::detail::base64EncodeAppend(kernel(), in, n, appended);
    ASSERT_EQ(appended, prefix + want);

    // All alphabet (the bound is exact), then stopped by an invalid byte.
    std::string text = randomText(rng, n);
    for (int stopped = 0; stopped < 2; ++stopped) {
      if (stopped == 1 && n > 0)
        text[rng() % n] = nonAlphabetBytes()[rng() % 192];
      const std::string moved = std::string(n % 3, 'A') + text;
      const char* t = moved.data() + n % 3;
      const Bytes decoded = velk::detail::base64Decode(kernel(), t, n);
      const std::size_t bound = base64DecodedBound(n);
      bytes.assign(guard + bound + guard, junk);
      unsigned char* out = bytes.data() + guard + place;
      ASSERT_EQ(velk::detail::base64DecodeTo(kernel(), t, n, out), decoded.size());
      ASSERT_TRUE(std::equal(decoded.begin(), decoded.end(), out));
      ASSERT_TRUE(std::all_of(bytes.begin(), bytes.begin() + long(guard + place),
                              [](unsigned char b) { return b == junk; }));
      ASSERT_TRUE(std::all_of(bytes.begin() + long(guard + place + bound), bytes.end(),
                              [](unsigned char b) { return b == junk; }))
          << "written past the bound";
      std::string appendedBytes = prefix;
      velk::detail::base64DecodeAppend(kernel(), t, n, appendedBytes);
      ASSERT_EQ(appendedBytes, prefix + std::string(decoded.begin(), decoded.end()));
    }
  }
}

std::vector<const Base64Kernel*> everyKernel() {
  return {
    &velk::detail::base64Portable,
#if defined(__x86_64__)
        &velk::detail::base64Avx2,
        &velk::detail::base64Avx512
#endif
#if defined(__aarch64__)
            & velk::detail::base64Neon
#endif
  };
}

INSTANTIATE_TEST_SUITE_P(Kernels, Base64KernelTest, testing::ValuesIn(everyKernel()),
                         [](const testing::TestParamInfo<const Base64Kernel*>& info) {
                           return std::string(info.param->name);
                         });

} // namespace
