// SPDX-License-Identifier: Apache-2.0
// Fuzz target for Charbuf: any sequence of seeks, reads, writes, put-backs
// and re-initializations on a small block (0 to 32 bytes, its own heap
// allocation, so that AddressSanitizer and valgrind see a step outside it).
//
// The first byte picks the block's size, the second its base position
// (small, negative or next to the limits of a stream offset). Then every
// three bytes are one operation on the buffer's public interface and its two
// arguments.
//
// Properties, each of which aborts with a description on stderr:
// - the get and put areas always lie inside the memory last given to
//   initialize, the get area covering all of it;
// - every result (seek positions, characters read, counts, put-backs) and
//   every byte of the block is what a model of the two positions and the
//   block's bytes predicts from the buffer's rules.

#include <velk/Charbuf.hpp>

#include "FuzzCheck.hpp"

#include <cstddef>
#include <cstdint>
#include <ios>
#include <limits>
#include <memory>
#include <streambuf>
#include <string>

namespace {

using velk_fuzz::Checker;
using traits = std::char_traits<char>;
// An exact signed integer wide enough for any sum or difference of two stream
// offsets, in two's complement over two words: not every target has a 128-bit
// integer type.
class Wide {
public:
  Wide(std::int64_t value = 0)
      : m_high(value < 0 ? -1 : 0), m_low(static_cast<std::uint64_t>(value)) {}

  friend Wide operator+(Wide a, Wide b) {
    Wide sum;
    sum.m_low = a.m_low + b.m_low;
    sum.m_high = a.m_high + b.m_high + (sum.m_low < a.m_low ? 1 : 0);
    return sum;
  }
  friend Wide operator-(Wide a, Wide b) {
    Wide difference;
    difference.m_low = a.m_low - b.m_low;
    difference.m_high = a.m_high - b.m_high - (a.m_low < b.m_low ? 1 : 0);
    return difference;
  }
  friend bool operator<(Wide a, Wide b) {
    return a.m_high != b.m_high ? a.m_high < b.m_high : a.m_low < b.m_low;
  }
  friend bool operator>(Wide a, Wide b) { return b < a; }

  // The value, when it lies in the range of std::int64_t.
  std::int64_t value() const { return static_cast<std::int64_t>(m_low); }

private:
  std::int64_t m_high;
  std::uint64_t m_low;
};

constexpr std::streamoff kMax = std::numeric_limits<std::streamoff>::max();
constexpr std::streamoff kMin = std::numeric_limits<std::streamoff>::min();
constexpr std::streamoff kBases[] = {0, 100, -7, 1 << 20, kMax, kMin, kMax - 20, kMin + 20};

// Shows the buffer's area pointers, which streambuf keeps protected.
class ProbedCharbuf : public velk::Charbuf {
public:
  using velk::Charbuf::Charbuf;
  using velk::Charbuf::eback;
  using velk::Charbuf::egptr;
  using velk::Charbuf::epptr;
  using velk::Charbuf::gptr;
  using velk::Charbuf::pbase;
  using velk::Charbuf::pptr;
};

// What the buffer should hold: the block's bytes, the window last given to
// initialize, and the read and write index inside it.
struct Model {
  std::string bytes;
  std::size_t window = 0;
  std::size_t count = 0;
  std::streamoff base = 0;
  std::size_t get = 0;
  std::size_t put = 0;

  char at(std::size_t index) const { return bytes[window + index]; }
};

// A value from an argument byte: the extremes for two of them, otherwise a
// small signed number.
std::streamoff numberOf(std::uint8_t arg) {
  if (arg == 0x7F)
    return kMax;
  if (arg == 0x80)
    return kMin;
  return static_cast<std::int8_t>(arg);
}

// `base` + `delta` with a wrap-around instead of an overflow.
std::streamoff wrappingSum(std::streamoff base, std::streamoff delta) {
  return static_cast<std::streamoff>(static_cast<std::uint64_t>(base) +
                                     static_cast<std::uint64_t>(delta));
}

std::ios_base::openmode whichOf(std::uint8_t flags) {
  std::ios_base::openmode which{};
  if (flags & 1)
    which |= std::ios_base::in;
  if (flags & 2)
    which |= std::ios_base::out;
  return which;
}

class Run {
public:
  Run(std::size_t size, std::streamoff base, const Checker& check)
      : m_block(new char[size]), m_check(check) {
    for (std::size_t i = 0; i < size; ++i)
      m_block[i] = static_cast<char>('a' + i % 26);
    m_model.bytes.assign(m_block.get(), size);
    m_model.count = size;
    m_model.base = base;
    m_buf.initialize(m_block.get(), size, base);
    checkState();
  }

  void step(std::uint8_t op, std::uint8_t a, std::uint8_t b) {
    switch (op % 12) {
    case 0:
      seekPosition(a, b);
      break;
    case 1:
      seekOffset(a, b);
      break;
    case 2:
      expectChar(m_buf.sgetc(), peekModel(), "sgetc");
      break;
    case 3:
      expectChar(m_buf.sbumpc(), bumpModel(), "sbumpc");
      break;
    case 4:
      getMany(a % 40);
      break;
    case 5:
      expectChar(m_buf.sputc(static_cast<char>(a)), putModel(static_cast<char>(a)), "sputc");
      break;
    case 6:
      putMany(a % 40, static_cast<char>(b));
      break;
    case 7:
      putBack(a, b);
      break;
    case 8:
      expectChar(m_buf.sungetc(), ungetModel(), "sungetc");
      break;
    case 9:
      m_check.require(m_buf.in_avail() == std::streamsize(m_model.count - m_model.get), "in_avail");
      break;
    case 10: {
      const int bumped = bumpModel();
      expectChar(m_buf.snextc(), bumped == traits::eof() ? bumped : peekModel(), "snextc");
      break;
    }
    case 11:
      reinitialize(a, b);
      break;
    }
    checkState();
  }

private:
  int peekModel() const {
    return m_model.get < m_model.count ? traits::to_int_type(m_model.at(m_model.get))
                                       : traits::eof();
  }
  int bumpModel() {
    const int c = peekModel();
    if (c != traits::eof())
      ++m_model.get;
    return c;
  }
  int putModel(char c) {
    if (m_model.put == m_model.count)
      return traits::eof();
    m_model.bytes[m_model.window + m_model.put++] = c;
    return traits::to_int_type(c);
  }
  int ungetModel() {
    if (m_model.get == 0)
      return traits::eof();
    return traits::to_int_type(m_model.at(--m_model.get));
  }

  void expectChar(int got, int expected, const char* what) const {
    if (got != expected)
      m_check.violated(std::string(what) + " gives " + std::to_string(got) + ", expected " +
                       std::to_string(expected));
  }

  void expectPosition(std::streampos got, std::streamoff expected, const char* what) const {
    if (std::streamoff(got) != expected)
      m_check.violated(std::string(what) + " gives " + std::to_string(std::streamoff(got)) +
                       ", expected " + std::to_string(expected));
  }

  // Moves the model's side to `index` if `lowest` <= index <= `highest`.
  static bool moveTo(std::size_t& side, Wide index, Wide highest) {
    if (index < 0 || index > highest)
      return false;
    side = static_cast<std::size_t>(index.value());
    return true;
  }

  void seekPosition(std::uint8_t a, std::uint8_t b) {
    const std::streamoff pos = wrappingSum(m_model.base, numberOf(a));
    const std::ios_base::openmode which = whichOf(b);
    const Wide index = Wide(pos) - m_model.base;
    const Wide count = Wide(std::int64_t(m_model.count));
    // An index that no stream offset can hold fails whatever `which` says.
    std::streamoff expected = index < kMin || index > kMax ? -1 : index.value();
    if (expected == -1)
      ;
    else if ((which & std::ios_base::in) && !moveTo(m_model.get, index, count - 1))
      expected = -1;
    else if ((which & std::ios_base::out) && !moveTo(m_model.put, index, count))
      expected = -1;
    expectPosition(m_buf.pubseekpos(pos, which), expected, "pubseekpos");
  }

  Wide targetOf(std::streamoff off, std::ios_base::seekdir dir, std::size_t current,
                bool& valid) const {
    valid = true;
    if (dir == std::ios_base::beg)
      return Wide(off) - m_model.base;
    if (dir == std::ios_base::cur)
      return Wide(std::int64_t(current)) + off;
    if (dir == std::ios_base::end)
      return Wide(std::int64_t(m_model.count)) - off;
    valid = false;
    return 0;
  }

  void seekOffset(std::uint8_t a, std::uint8_t b) {
    static const std::ios_base::seekdir dirs[] = {std::ios_base::beg, std::ios_base::cur,
                                                  std::ios_base::end,
                                                  static_cast<std::ios_base::seekdir>(3)};
    const std::ios_base::seekdir dir = dirs[(b >> 2) & 3];
    // For `beg` the offset is an absolute position: near the base, mostly.
    const std::streamoff off = dir == std::ios_base::beg && (b & 16)
                                   ? wrappingSum(m_model.base, numberOf(a))
                                   : numberOf(a);
    const std::ios_base::openmode which = whichOf(b);
    std::streamoff expected = 0;
    bool valid = true;
    if (which & std::ios_base::in) {
      const Wide index = targetOf(off, dir, m_model.get, valid);
      expected = valid && moveTo(m_model.get, index, Wide(std::int64_t(m_model.count)))
                     ? index.value()
                     : -1;
    }
    if (expected != -1 && (which & std::ios_base::out)) {
      const Wide index = targetOf(off, dir, m_model.put, valid);
      expected = valid && moveTo(m_model.put, index, Wide(std::int64_t(m_model.count)))
                     ? index.value()
                     : -1;
    }
    expectPosition(m_buf.pubseekoff(off, dir, which), expected, "pubseekoff");
  }

  void getMany(std::size_t wanted) {
    char got[40];
    const std::size_t expected = std::min(wanted, m_model.count - m_model.get);
    const std::streamsize n = m_buf.sgetn(got, std::streamsize(wanted));
    m_check.require(n == std::streamsize(expected), "sgetn count");
    m_check.require(std::string(got, expected) ==
                        m_model.bytes.substr(m_model.window + m_model.get, expected),
                    "sgetn bytes");
    m_model.get += expected;
  }

  void putMany(std::size_t wanted, char fill) {
    const std::string text(wanted, fill);
    const std::size_t expected = std::min(wanted, m_model.count - m_model.put);
    m_check.require(m_buf.sputn(text.data(), std::streamsize(wanted)) == std::streamsize(expected),
                    "sputn count");
    m_model.bytes.replace(m_model.window + m_model.put, expected, text, 0, expected);
    m_model.put += expected;
  }

  // Puts back either the byte before the read position (which succeeds) or
  // the argument (which succeeds only when it happens to be that byte).
  void putBack(std::uint8_t a, std::uint8_t b) {
    const bool previous = (b & 1) && m_model.get > 0;
    const char c = previous ? m_model.at(m_model.get - 1) : static_cast<char>(a);
    int expected = traits::eof();
    if (m_model.get > 0 && m_model.at(m_model.get - 1) == c) {
      --m_model.get;
      expected = traits::to_int_type(c);
    }
    expectChar(m_buf.sputbackc(c), expected, "sputbackc");
  }

  // Points the buffer at a stretch of the block, with a new base.
  void reinitialize(std::uint8_t a, std::uint8_t b) {
    const std::size_t size = m_model.bytes.size();
    m_model.window = size == 0 ? 0 : a % (size + 1);
    m_model.count = (size - m_model.window) == 0 ? 0 : b % (size - m_model.window + 1);
    m_model.base = kBases[b % 8];
    m_model.get = 0;
    m_model.put = 0;
    m_buf.initialize(m_block.get() + m_model.window, m_model.count, m_model.base);
  }

  void checkState() const {
    char* const first = m_block.get() + m_model.window;
    char* const last = first + m_model.count;
    m_check.require(m_buf.eback() == first && m_buf.egptr() == last,
                    "the get area is not the block");
    m_check.require(m_buf.gptr() == first + m_model.get,
                    "the read position differs from the model");
    m_check.require(m_buf.pbase() >= first && m_buf.pbase() <= m_buf.pptr() &&
                        m_buf.epptr() == last,
                    "the put area leaves the block");
    m_check.require(m_buf.pptr() == first + m_model.put,
                    "the write position differs from the model");
    m_check.require(
        m_model.bytes.compare(0, std::string::npos, m_block.get(), m_model.bytes.size()) == 0,
        "the block's bytes differ from the model");
  }

  std::unique_ptr<char[]> m_block;
  ProbedCharbuf m_buf;
  Model m_model;
  const Checker& m_check;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Checker check("charbuf", velk_fuzz::asText(data, size));
  if (size < 2)
    return 0;
  Run run(data[0] % 33, kBases[data[1] % 8], check);
  for (std::size_t i = 2; i + 3 <= size; i += 3)
    run.step(data[i], data[i + 1], data[i + 2]);
  return 0;
}
