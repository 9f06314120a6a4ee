// SPDX-License-Identifier: Apache-2.0
#include "StreamInput.hpp"

#include <velk/Utils.hpp>

#include <vector>

namespace velk::cli {

namespace {

// Text is decoded this many characters at a time (a multiple of four): small
// results come from memory the allocator reuses instead of fresh pages.
constexpr std::size_t kSliceSize = 1 << 16;

bool isAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

void appendDecoded(const std::string& text, std::string& out) {
  const std::vector<unsigned char> bytes = velk::Utils::base64_decode(text);
  out.append(bytes.begin(), bytes.end());
}

// Judges one group of `size` (1 to 4) characters the way coreutils does:
// "xxxx", "xxx=" and "xx==" are valid. Appends what the group decodes to,
// and for an invalid group what its leading characters decode to, which
// coreutils writes before it stops.
bool decodeGroup(const char* group, std::size_t size, std::string& out) {
  if (size < 2 || !isAlphabet(group[0]) || !isAlphabet(group[1]))
    return false;
  std::size_t used = 2;
  bool valid = false;
  if (size == 2) {
    valid = false;
  } else if (group[2] == '=') {
    valid = size == 4 && group[3] == '=';
  } else if (isAlphabet(group[2])) {
    used = 3;
    if (size == 4 && isAlphabet(group[3]))
      used = 4;
    valid = size == 4 && (group[3] == '=' || used == 4);
  }
  appendDecoded(std::string(group, used), out);
  return valid;
}

} // namespace

bool Base64StreamDecoder::feed(std::string_view data, std::string& out) {
  if (!m_valid)
    return false;
  m_text.assign(m_pending);
  m_pending.clear();
  if (m_ignoreGarbage) {
    for (const char c : data)
      if (isAlphabet(c) || c == '=')
        m_text += c;
    data = std::string_view();
  }
  while (!data.empty()) {
    const void* newline = std::memchr(data.data(), '\n', data.size());
    const std::size_t length =
        newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - data.data())
                : data.size();
    m_text.append(data.data(), length);
    data.remove_prefix(newline ? length + 1 : length);
  }
  const std::size_t whole = m_text.size() / 4 * 4;
  m_pending.assign(m_text, whole, std::string::npos);
  m_text.resize(whole);
  decodeGroups(out);
  return m_valid;
}

void Base64StreamDecoder::decodeGroups(std::string& out) {
  std::size_t start = 0;
  while (start < m_text.size()) {
    // The library decodes the leading run of alphabet characters; the groups
    // it decoded whole are valid, and the first other group is judged alone.
    m_slice.assign(m_text, start, kSliceSize);
    const std::vector<unsigned char> bytes = velk::Utils::base64_decode(m_slice);
    const std::size_t goodGroups = bytes.size() / 3;
    out.append(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(goodGroups * 3));
    start += goodGroups * 4;
    if (goodGroups * 4 == m_slice.size())
      continue;
    if (!decodeGroup(m_text.data() + start, 4, out)) {
      m_valid = false;
      m_pending.clear();
      return;
    }
    start += 4;
  }
}

bool Base64StreamDecoder::finish(std::string& out) {
  if (m_valid && !m_pending.empty()) {
    decodeGroup(m_pending.data(), m_pending.size(), out); // fewer than four: never valid
    m_valid = false;
  }
  m_pending.clear();
  return m_valid;
}

} // namespace velk::cli
