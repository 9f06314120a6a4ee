// SPDX-License-Identifier: Apache-2.0
// Fuzz target for Base64: base64_decode of any text and the round trip
// base64_decode(base64_encode(x)) == x of any bytes, through the public
// functions and through every kernel this processor runs (so one run covers
// the vector kernels and the portable code whatever VELK_PORTABLE says).
//
// The input is used three ways: as bytes to encode; as text to decode; and
// as text to decode after mapping each byte below 0xF0 to the alphabet
// character of its low six bits, which gives the long valid runs the vector
// kernels work on, with the rare bytes from 0xF0 up (not alphabet
// characters) ending them.
//
// Properties, each of which aborts with a description on stderr:
// - every kernel gives what the public function gives, and so do the forms
//   that write into a caller's buffer or string;
// - encoding gives 4 * ceil(n / 3) characters: alphabet characters, then
//   the one or two "=" that n % 3 asks for;
// - decoding gives the bytes that the leading run of alphabet characters
//   carries and nothing else: their count follows from the run's length, and
//   encoding them again gives the run back (a lone last character dropped,
//   the bits of a partial group that carry no data cleared, padding added).

#include <velk/Utils.hpp>

#include "FuzzCheck.hpp"
#include "kernels/Base64Kernels.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using velk::detail::Base64Kernel;
using velk_fuzz::Checker;

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::size_t valueOf(char c) { return kAlphabet.find(c); }
bool isAlphabet(char c) { return valueOf(c) != std::string_view::npos; }

std::size_t alphabetRun(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && isAlphabet(text[n]))
    ++n;
  return n;
}

// What encoding the decoded bytes of `run` (all alphabet characters) gives.
std::string canonical(std::string_view run) {
  std::string text(run.substr(0, run.size() - (run.size() % 4 == 1)));
  const std::size_t partial = text.size() % 4;
  if (partial == 0)
    return text;
  // Two characters carry one byte, three carry two: the low four or two bits
  // of the last one are padding.
  const std::size_t keep = partial == 2 ? 0x30 : 0x3C;
  text.back() = kAlphabet[valueOf(text.back()) & keep];
  text.append(4 - partial, '=');
  return text;
}

const std::vector<const Base64Kernel*>& kernels() {
  static const std::vector<const Base64Kernel*> all = velk::detail::base64SupportedKernels();
  return all;
}

void checkEncoding(const Bytes& bytes, const Checker& check) {
  const std::string text = velk::Utils::base64_encode(bytes.data(), bytes.size());
  const std::size_t pads = (3 - bytes.size() % 3) % 3;
  check.require(text.size() == 4 * ((bytes.size() + 2) / 3), "encoded length");
  check.require(alphabetRun(text) == text.size() - pads &&
                    text.compare(text.size() - pads, pads, std::string(pads, '=')) == 0,
                "encoded text is alphabet characters and then its padding");
  check.require(velk::Utils::base64_decode(text) == bytes, "decoding the encoding gives the bytes");
  std::string buffer(velk::Utils::base64_encoded_size(bytes.size()), '\0');
  check.require(velk::Utils::base64_encode_to(bytes.data(), bytes.size(), buffer.data()) ==
                        buffer.size() &&
                    buffer == text,
                "base64_encode_to writes other text than base64_encode returns");
  std::string appended = "kept";
  velk::Utils::base64_encode_append(bytes.data(), bytes.size(), appended);
  check.require(appended == "kept" + text, "base64_encode_append appends other text");
  for (const Base64Kernel* kernel : kernels()) {
    const std::string got = velk::detail::base64Encode(*kernel, bytes.data(), bytes.size());
    if (got != text)
      check.violated(std::string("kernel ") + kernel->name + " encodes to other text");
    if (velk::detail::base64Decode(*kernel, got.data(), got.size()) != bytes)
      check.violated(std::string("kernel ") + kernel->name + " does not decode the encoding back");
  }
}

void checkDecoding(const std::string& text, const Checker& check) {
  const Bytes bytes = velk::Utils::base64_decode(text);
  const std::size_t run = alphabetRun(text);
  check.require(bytes.size() == run / 4 * 3 + run % 4 * 3 / 4,
                "decoded length follows from the leading run of alphabet characters");
  check.require(velk::Utils::base64_encode(bytes.data(), bytes.size()) ==
                    canonical(std::string_view(text).substr(0, run)),
                "the decoded bytes encode to the leading run");
  Bytes buffer(velk::Utils::base64_decoded_bound(text.size()));
  const std::size_t written = velk::Utils::base64_decode_to(text, buffer.data());
  check.require(written <= buffer.size() &&
                    Bytes(buffer.begin(), buffer.begin() + written) == bytes,
                "base64_decode_to writes other bytes than base64_decode returns");
  std::string appended = "kept";
  velk::Utils::base64_decode_append(text, appended);
  check.require(appended == "kept" + std::string(bytes.begin(), bytes.end()),
                "base64_decode_append appends other bytes");
  for (const Base64Kernel* kernel : kernels())
    if (velk::detail::base64Decode(*kernel, text.data(), text.size()) != bytes)
      check.violated(std::string("kernel ") + kernel->name + " decodes to other bytes");
}

std::string mappedToAlphabet(std::string_view input) {
  std::string text(input);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0xF0)
      c = kAlphabet[static_cast<unsigned char>(c) & 63];
  return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = velk_fuzz::asText(data, size);
  const Checker check("base64", input);
  checkEncoding(Bytes(data, data + size), check);
  checkDecoding(std::string(input), check);
  checkDecoding(mappedToAlphabet(input), check);
  return 0;
}
