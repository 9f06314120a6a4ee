// SPDX-License-Identifier: Apache-2.0
#include <velk/Bounds.hpp>

#include "Whitespace.hpp"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <istream>
#include <limits>
#include <new>
#include <string>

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

} // namespace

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
