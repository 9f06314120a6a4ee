// SPDX-License-Identifier: Apache-2.0
#include <velk/Bounds.hpp>

#include "Whitespace.hpp"

#include <locale.h>
#include <stdlib.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <ios>
#include <istream>
#include <limits>
#include <locale>
#include <new>
#include <ostream>
#include <string>
#include <string_view>

// Floating-point to_chars with a precision: libstdc++ names it in the
// feature macro; libc++ has it from release 14 on, though it leaves the macro
// undefined until from_chars for floating point is there too.
#if defined(__cpp_lib_to_chars) || (defined(_LIBCPP_VERSION) && _LIBCPP_VERSION >= 14000)
#define VELK_BOX_TEXT_TO_CHARS 1
#else
#define VELK_BOX_TEXT_TO_CHARS 0
#endif

namespace velk {

using detail::kLargest;
using detail::kLowest;

BOX2D::error::error(const std::string& message) : std::runtime_error(message) {}
BOX2D::error::~error() = default;
BOX3D::error::error(const std::string& message) : std::runtime_error(message) {}
BOX3D::error::~error() = default;
Bounds::error::error(const std::string& message) : std::runtime_error(message) {}
Bounds::error::~error() = default;

namespace {

bool isEmptyRange(double min, double max) { return min == kLargest && max == kLowest; }

// Extends [min, max] by `v`; both comparisons are strict, so NaN changes nothing.
void growRange(double& min, double& max, double v) {
  if (v < min)
    min = v;
  if (v > max)
    max = v;
}

void clipRange(double& min, double& max, double otherMin, double otherMax) {
  if (otherMin > min)
    min = otherMin;
  if (otherMax < max)
    max = otherMax;
}

// The classic "C" locale as a locale_t, made once: the text form is a data
// format, so its numbers are read the same whatever the process's or the
// thread's locale (a comma-decimal LC_NUMERIC would stop "1.5" at the '.').
// newlocale of "C" needs no locale data; only a lack of memory fails it.
locale_t classicLocale() {
  static const locale_t c = [] {
    const locale_t made = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (made == static_cast<locale_t>(nullptr))
      throw std::bad_alloc();
    return made;
  }();
  return c;
}

// The cursor of the text-form parsers: `pos` moves through `text` in place,
// and every failure throws the box's own error class.
template <typename Box> class Cursor {
public:
  Cursor(const std::string& text, unsigned long& pos) : m_text(text), m_pos(pos) {}

  void skip() {
    while (m_pos < m_text.size() && detail::isWhitespace(m_text[m_pos]))
      ++m_pos;
  }

  // Consumes one character whatever it is; fails unless it is `c`.
  void expect(char c, const char* message) {
    const unsigned long at = m_pos++;
    if (at >= m_text.size() || m_text[at] != c)
      throw typename Box::error(message);
  }

  // Stores the conversion at once (0 when nothing converts); fails with `pos`
  // left where the number was expected. The number is what strtod reads in
  // the "C" locale, straight from the text.
  void readNumber(double& field, const char* message) {
    const char* start = m_text.c_str() + m_pos;
    char* end = nullptr;
    field = strtod_l(start, &end, classicLocale());
    if (end == start)
      throw typename Box::error(message);
    m_pos += static_cast<unsigned long>(end - start);
  }

private:
  const std::string& m_text;
  unsigned long& m_pos;
};

// Reads "[min, max]" without skipping whitespace after the "]".
template <typename Box>
void parsePair(const std::string& text, unsigned long& pos, double& min, double& max) {
  Cursor<Box> cur(text, pos);
  min = 0;
  max = 0;
  cur.skip();
  cur.expect('[', "No opening '[' in range.");
  cur.skip();
  cur.readNumber(min, "No valid minimum value for range.");
  cur.skip();
  cur.expect(',', "No ',' separating minimum/maximum values.");
  cur.skip();
  cur.readNumber(max, "No valid maximum value for range.");
  cur.skip();
  cur.expect(']', "No closing ']' in range.");
}

// Reads "(" x-range "," y-range, shared by both box parsers.
template <typename Box> void parseOpeningXY(Box& box, const std::string& text, unsigned long& pos) {
  Cursor<Box> cur(text, pos);
  cur.skip();
  cur.expect('(', "No opening '('.");
  parsePair<Box>(text, pos, box.minx, box.maxx);
  cur.skip();
  cur.expect(',', "No comma separating 'X' and 'Y' dimensions.");
  parsePair<Box>(text, pos, box.miny, box.maxy);
}

template <typename Box> void parseClosing(const std::string& text, unsigned long& pos) {
  Cursor<Box> cur(text, pos);
  cur.skip();
  cur.expect(')', "No closing ')'.");
  cur.skip();
}

template <typename Box>
std::istream& readWholeLine(std::istream& in, Box& box, const char* trailingMessage) {
  std::string line;
  std::getline(in, line);
  unsigned long pos = 0;
  box.parse(line, pos);
  if (pos != line.size())
    throw typename Box::error(trailingMessage);
  return in;
}

// The fields in the order the text form writes them, minimum then maximum
// of each axis.
template <std::size_t N> using Fields = std::array<double, N>;

Fields<4> printed(const BOX2D& b) { return {b.minx, b.maxx, b.miny, b.maxy}; }
Fields<6> printed(const BOX3D& b) { return {b.minx, b.maxx, b.miny, b.maxy, b.minz, b.maxz}; }

// For its lifetime, numbers inserted into the stream come out in the classic
// locale at precision 16; the stream's own locale and precision are back
// afterwards, also when an insertion throws. Only the ios_base part is
// re-imbued, which is what the number formatting reads: the stream buffer
// keeps its locale (a file buffer's conversion is never reset) and the flags
// are never touched; callbacks registered on the stream see the two imbue
// events.
class ClassicNumbers {
public:
  explicit ClassicNumbers(std::ostream& out)
      : m_out(out), m_locale(static_cast<std::ios_base&>(out).imbue(std::locale::classic())),
        m_precision(out.precision(16)) {}
  ~ClassicNumbers() {
    static_cast<std::ios_base&>(m_out).imbue(m_locale);
    m_out.precision(m_precision);
  }
  ClassicNumbers(const ClassicNumbers&) = delete;
  ClassicNumbers& operator=(const ClassicNumbers&) = delete;

private:
  std::ostream& m_out;
  std::locale m_locale;
  std::streamsize m_precision;
};

// Each number through the stream's own insertion, so that every flag of the
// caller's applies. The pieces are those of the 1.0 inline printers, which
// programs built against 1.0 still run: a failing or unit-buffered stream
// sees the same insertions from both.
template <std::size_t N> std::ostream& printPiecewise(std::ostream& out, const Fields<N>& f) {
  const ClassicNumbers classic(out);
  out << "(";
  for (std::size_t i = 0; i < N; i += 2)
    out << "[" << f[i] << ", " << f[i + 1] << (i + 2 < N ? "], " : "]");
  return out << ")";
}

#if VELK_BOX_TEXT_TO_CHARS
// True when the stream would write each number as "%.16g" writes it in the C
// locale: general notation, no sign, point or case of the caller's. The
// basefield, boolalpha and showbase flags do not reach a double. unitbuf
// flushes after every insertion, so such a stream keeps its pieces.
bool takesPlainText(const std::ostream& out) {
  constexpr std::ios_base::fmtflags own = std::ios_base::floatfield | std::ios_base::showpos |
                                          std::ios_base::showpoint | std::ios_base::uppercase |
                                          std::ios_base::unitbuf;
  return (out.flags() & own) == 0;
}

// The longest "%.16g" of a double, "-1.797693134862316e+308", has 23
// characters.
constexpr std::size_t kNumberRoom = 24;

// Writes the whole text with to_chars, at a fraction of the cost of num_put
// (whose conversion goes through the C library's multi-precision printing).
// Returns false, having written nothing, when a field is not finite: how
// infinities and NaNs are spelled is the C library's to choose, and its
// printf is what the stream's insertion uses.
template <std::size_t N> bool printPlain(std::ostream& out, const Fields<N>& f) {
  for (double v : f)
    if (!std::isfinite(v))
      return false;
  // "(", then per range "[", two numbers, ", " and "], " (the last range
  // ends "]", and the ")" goes separately).
  std::array<char, 1 + N / 2 * (2 * kNumberRoom + 6)> text;
  char* const end = text.data() + text.size();
  char* p = text.data();
  // A width pads the first text written and is then spent, as for any
  // string insertion: that one insertion does it.
  if (out.width() != 0)
    out << "(";
  else
    *p++ = '(';
  for (std::size_t i = 0; i < N; i += 2) {
    *p++ = '[';
    p = std::to_chars(p, end, f[i], std::chars_format::general, 16).ptr;
    *p++ = ',';
    *p++ = ' ';
    p = std::to_chars(p, end, f[i + 1], std::chars_format::general, 16).ptr;
    *p++ = ']';
    if (i + 2 < N) {
      *p++ = ',';
      *p++ = ' ';
    }
  }
  // Written as string insertions, as the pieces were, so that a stream
  // failing in the text ends in the same state: each library sets its own
  // bits for a failed insertion (libc++ adds failbit at once, libstdc++'s
  // sentry of the next insertion adds it). The closing ')' goes on its own,
  // so that a failure at the last character is met by no later insertion.
  out << std::string_view(text.data(), static_cast<std::size_t>(p - text.data()));
  out << ")";
  return true;
}
#endif

template <std::size_t N> std::ostream& printFields(std::ostream& out, const Fields<N>& f) {
#if VELK_BOX_TEXT_TO_CHARS
  if (takesPlainText(out) && printPlain(out, f))
    return out;
#endif
  return printPiecewise(out, f);
}

} // namespace

std::ostream& detail::printRanges(std::ostream& out, const BOX2D& box) {
  return printFields(out, printed(box));
}

std::ostream& detail::printRanges(std::ostream& out, const BOX3D& box) {
  return printFields(out, printed(box));
}

// BOX2D

void BOX2D::clear() { *this = BOX2D(); }

bool BOX2D::empty() const { return isEmptyRange(minx, maxx) && isEmptyRange(miny, maxy); }

bool BOX2D::valid() const { return !empty(); }

BOX2D& BOX2D::grow(double dist) {
  minx -= dist;
  maxx += dist;
  miny -= dist;
  maxy += dist;
  return *this;
}

BOX2D& BOX2D::grow(double x, double y) {
  growRange(minx, maxx, x);
  growRange(miny, maxy, y);
  return *this;
}

bool BOX2D::contains(double x, double y) const {
  return minx <= x && x <= maxx && miny <= y && y <= maxy;
}

bool BOX2D::contains(const BOX2D& o) const {
  return minx <= o.minx && o.maxx <= maxx && miny <= o.miny && o.maxy <= maxy;
}

bool BOX2D::overlaps(const BOX2D& o) const {
  // The marker's extreme values would compare as touching the default
  // extent, yet an empty box holds no point to share.
  if (empty() || o.empty())
    return false;
  return minx <= o.maxx && o.minx <= maxx && miny <= o.maxy && o.miny <= maxy;
}

BOX2D& BOX2D::clip(const BOX2D& o) {
  clipRange(minx, maxx, o.minx, o.maxx);
  clipRange(miny, maxy, o.miny, o.maxy);
  return *this;
}

const BOX2D& BOX2D::getDefaultSpatialExtent() {
  static const BOX2D extent(kLowest, kLargest, kLowest, kLargest);
  return extent;
}

void BOX2D::parse(const std::string& text, unsigned long& pos) {
  parseOpeningXY(*this, text, pos);
  parseClosing<BOX2D>(text, pos);
}

// BOX3D

void BOX3D::clear() { *this = BOX3D(); }

bool BOX3D::empty() const {
  return isEmptyRange(minx, maxx) && isEmptyRange(miny, maxy) && isEmptyRange(minz, maxz);
}

bool BOX3D::valid() const { return !empty(); }

BOX3D& BOX3D::grow(double x, double y, double z) {
  growRange(minx, maxx, x);
  growRange(miny, maxy, y);
  growRange(minz, maxz, z);
  return *this;
}

bool BOX3D::contains(double x, double y, double z) const {
  return minx <= x && x <= maxx && miny <= y && y <= maxy && minz <= z && z <= maxz;
}

bool BOX3D::contains(const BOX3D& o) const {
  return minx <= o.minx && o.maxx <= maxx && miny <= o.miny && o.maxy <= maxy && minz <= o.minz &&
         o.maxz <= maxz;
}

bool BOX3D::overlaps(const BOX3D& o) const {
  if (empty() || o.empty())
    return false;
  return minx <= o.maxx && o.minx <= maxx && miny <= o.maxy && o.miny <= maxy && minz <= o.maxz &&
         o.minz <= maxz;
}

BOX3D& BOX3D::clip(const BOX3D& o) {
  clipRange(minx, maxx, o.minx, o.maxx);
  clipRange(miny, maxy, o.miny, o.maxy);
  clipRange(minz, maxz, o.minz, o.maxz);
  return *this;
}

BOX2D BOX3D::to2d() const { return BOX2D(minx, maxx, miny, maxy); }

const BOX3D& BOX3D::getDefaultSpatialExtent() {
  static const BOX3D extent(kLowest, kLargest, kLowest, kLargest, kLowest, kLargest);
  return extent;
}

void BOX3D::parse(const std::string& text, unsigned long& pos) {
  parseOpeningXY(*this, text, pos);
  Cursor<BOX3D> cur(text, pos);
  cur.skip();
  cur.expect(',', "No comma separating 'Y' and 'Z' dimensions.");
  parsePair<BOX3D>(text, pos, minz, maxz);
  parseClosing<BOX3D>(text, pos);
}

bool operator==(const BOX2D& a, const BOX2D& b) {
  return a.minx == b.minx && a.maxx == b.maxx && a.miny == b.miny && a.maxy == b.maxy;
}
bool operator!=(const BOX2D& a, const BOX2D& b) { return !(a == b); }

bool operator==(const BOX3D& a, const BOX3D& b) {
  return a.minx == b.minx && a.maxx == b.maxx && a.miny == b.miny && a.maxy == b.maxy &&
         a.minz == b.minz && a.maxz == b.maxz;
}
bool operator!=(const BOX3D& a, const BOX3D& b) { return !(a == b); }

// Bounds

Bounds::Bounds(const BOX3D& box) : m_box(box) {}
Bounds::Bounds(const BOX2D& box) { set(box); }

void Bounds::set(const BOX3D& box) { m_box = box; }
void Bounds::reset(const BOX3D& box) { set(box); }

void Bounds::set(const BOX2D& box) {
  m_box = BOX3D(box.minx, box.maxx, box.miny, box.maxy, kLargest, kLowest);
}
void Bounds::reset(const BOX2D& box) { set(box); }

BOX3D Bounds::to3d() const { return is3d() ? m_box : BOX3D(); }
BOX2D Bounds::to2d() const { return m_box.to2d(); }

bool Bounds::is3d() const { return !isEmptyRange(m_box.minz, m_box.maxz); }
bool Bounds::is2d() const { return !empty() && !is3d(); }
bool Bounds::empty() const { return m_box.empty(); }
bool Bounds::valid() const { return !empty(); }

void Bounds::grow(double x, double y) {
  if (is3d())
    return;
  // Unlike BOX2D::grow, the stored bound survives only a strict comparison,
  // so a NaN coordinate replaces it.
  m_box.minx = m_box.minx < x ? m_box.minx : x;
  m_box.maxx = m_box.maxx > x ? m_box.maxx : x;
  m_box.miny = m_box.miny < y ? m_box.miny : y;
  m_box.maxy = m_box.maxy > y ? m_box.maxy : y;
}

void Bounds::grow(double x, double y, double z) {
  if (is2d())
    return;
  // A NaN z would leave the z range at the marker and so make the bounds
  // 2-D, shutting out every later 3-D point. [+inf, -inf] is as empty, is
  // not the marker, and yields to the next z through the strict comparisons.
  if (empty() && std::isnan(z)) {
    m_box.minz = std::numeric_limits<double>::infinity();
    m_box.maxz = -std::numeric_limits<double>::infinity();
  }
  m_box.grow(x, y, z);
}

void Bounds::parse(const std::string& text, unsigned long& pos) {
  const unsigned long start = pos;
  try {
    BOX3D box3;
    box3.parse(text, pos);
    set(box3);
    return;
  } catch (const BOX3D::error&) {
    pos = start;
  }
  try {
    BOX2D box2;
    box2.parse(text, pos);
    set(box2);
  } catch (const BOX2D::error& e) {
    throw Bounds::error(e.what());
  }
}

bool operator==(const Bounds& a, const Bounds& b) { return a.m_box == b.m_box; }
bool operator!=(const Bounds& a, const Bounds& b) { return !(a == b); }

std::istream& operator>>(std::istream& in, BOX2D& box) {
  return readWholeLine(in, box, "Invalid characters following valid 2d-bounds.");
}

std::istream& operator>>(std::istream& in, BOX3D& box) {
  return readWholeLine(in, box, "Invalid characters following valid 3d-bounds.");
}

std::istream& operator>>(std::istream& in, Bounds& bounds) {
  std::string line;
  std::getline(in, line);
  unsigned long pos = 0;
  bounds.parse(line, pos);
  return in;
}

std::ostream& operator<<(std::ostream& out, const Bounds& bounds) {
  if (bounds.is3d())
    return out << bounds.to3d();
  return out << bounds.to2d();
}

} // namespace velk
