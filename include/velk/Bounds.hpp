// SPDX-License-Identifier: Apache-2.0
/// \file
/// Axis-aligned bounding boxes in two and three dimensions, a holder for
/// either, and their text form.
///
/// The text form of a 2-D box is two bracketed ranges in parentheses, that of
/// a 3-D box three; whitespace (space, `\t`, `\n`, `\v`, `\f`, `\r`) may
/// stand between any two tokens and each number is whatever `strtod` reads in
/// the classic "C" locale. The form is a data format: it is read and written the same
/// under any global, C or stream locale (never a decimal comma, never digit
/// grouping), so a printed box reads back anywhere:
///
///     ([1, 2.5], [-3, 4])                  a BOX2D
///     ([1, 2.5], [-3, 4], [0, 10])         a BOX3D
///
/// A box is *empty* when every minimum holds the largest finite double and
/// every maximum the lowest one; an empty box prints as "()", which does not
/// parse back. Apart from parsing, which throws the box's `error`, and
/// printing, which may fail as any stream insertion, nothing here fails.
#pragma once

#include <velk/Common.hpp>

#include <cstddef>
#include <ios>
#include <iosfwd>
#include <limits>
#include <locale>
#include <ostream>
#include <stdexcept>
#include <string>

namespace velk {

namespace detail {
// The empty marker: every minimum at the largest finite double, every
// maximum at the lowest.
constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kLowest = std::numeric_limits<double>::lowest();
} // namespace detail

/// A 2-D axis-aligned box. A plain, trivially copyable value: the four fields
/// are all there is, and emptiness is read from them.
class VELK_EXPORT BOX2D {
public:
  /// Raised by `parse` and `operator>>` with a fixed message such as
  /// "No opening '('.".
  class VELK_EXPORT error : public std::runtime_error {
  public:
    /// An exception whose `what()` returns `message`. Throws only
    /// std::bad_alloc.
    error(const std::string& message);
    /// Destroys the exception; defined in the library, which anchors its type
    /// information there.
    ~error() override;
  };

  /// The smallest x of the box; the largest finite double when it is empty.
  double minx = detail::kLargest;
  /// The largest x of the box; the lowest finite double when it is empty.
  double maxx = detail::kLowest;
  /// The smallest y of the box; the largest finite double when it is empty.
  double miny = detail::kLargest;
  /// The largest y of the box; the lowest finite double when it is empty.
  double maxy = detail::kLowest;

  /// The empty box.
  BOX2D() = default;
  /// A box from its ranges, axis by axis.
  BOX2D(double minX, double maxX, double minY, double maxY)
      : minx(minX), maxx(maxX), miny(minY), maxy(maxY) {}

  /// Makes the box empty.
  void clear();
  /// True exactly when every field holds the empty marker.
  bool empty() const;
  /// The negation of `empty()`; a box with minimum above maximum that is not
  /// exactly the empty marker is valid.
  bool valid() const;

  /// Widens every side by `dist` (shrinks for a negative one) with no test of
  /// any kind; returns the box.
  BOX2D& grow(double dist);
  /// Takes in the point: each bound moves only when the coordinate lies
  /// strictly beyond it, so a NaN coordinate leaves its axis alone. Returns
  /// the box.
  BOX2D& grow(double x, double y);

  // Growing over arrays of points. These take names of their own: a grow
  // overload with a pointer would make `grow(0, 0)` ambiguous.

  /// Takes in the `n` points of `xy`, 2 * n doubles interleaved as x0, y0,
  /// x1, y1, ...: the box ends bit for bit as `n` calls of grow(x, y) in
  /// that order leave it (a NaN coordinate leaves its axis alone; of +0 and
  /// -0 the one seen first stays). `xy` may be null when `n` is 0; there is
  /// no alignment requirement. Vectorised where the processor allows.
  /// Returns the box; never fails.
  ///
  ///     const double xy[] = {1, 2, 3, -1};
  ///     box.growXY(xy, 2);                // ([1, 3], [-1, 2]) from empty
  BOX2D& growXY(const double* xy, std::size_t n);

  /// True when the point lies in the closed box.
  bool contains(double x, double y) const;
  /// True when `other` lies in the closed box (every box contains the empty
  /// box).
  bool contains(const BOX2D& other) const;
  /// True when the closed boxes share a point; false when either box is
  /// empty, even against the default extent.
  bool overlaps(const BOX2D& other) const;
  /// Raises each minimum and lowers each maximum to `other`'s; disjoint boxes
  /// leave minimum above maximum. Returns the box.
  BOX2D& clip(const BOX2D& other);

  /// The process-wide box covering every finite coordinate.
  static const BOX2D& getDefaultSpatialExtent();

  /// Reads a 2-D box from `text` at index `pos` straight into the fields.
  /// On success `pos` ends after the box and the whitespace that follows it.
  /// Throws BOX2D::error; then the fields read so far keep their values and
  /// `pos` stays where the failing step left it.
  void parse(const std::string& text, unsigned long& pos);
};

/// A 3-D axis-aligned box; the first four fields mean what they mean in BOX2D.
class VELK_EXPORT BOX3D {
public:
  /// Raised by `parse` and `operator>>` with a fixed message.
  class VELK_EXPORT error : public std::runtime_error {
  public:
    /// An exception whose `what()` returns `message`. Throws only
    /// std::bad_alloc.
    error(const std::string& message);
    /// Destroys the exception; defined in the library, which anchors its type
    /// information there.
    ~error() override;
  };

  /// The smallest x of the box; the largest finite double when it is empty.
  double minx = detail::kLargest;
  /// The largest x of the box; the lowest finite double when it is empty.
  double maxx = detail::kLowest;
  /// The smallest y of the box; the largest finite double when it is empty.
  double miny = detail::kLargest;
  /// The largest y of the box; the lowest finite double when it is empty.
  double maxy = detail::kLowest;
  /// The smallest z of the box; the largest finite double when it is empty.
  double minz = detail::kLargest;
  /// The largest z of the box; the lowest finite double when it is empty.
  double maxz = detail::kLowest;

  /// The empty box.
  BOX3D() = default;
  /// A box from its ranges, axis by axis.
  BOX3D(double minX, double maxX, double minY, double maxY, double minZ, double maxZ)
      : minx(minX), maxx(maxX), miny(minY), maxy(maxY), minz(minZ), maxz(maxZ) {}

  /// Makes the box empty.
  void clear();
  /// True exactly when all six fields hold the empty marker.
  bool empty() const;
  /// The negation of `empty()`.
  bool valid() const;

  /// Takes in the point, as BOX2D::grow(x, y) does, axis by axis.
  BOX3D& grow(double x, double y, double z);

  /// Takes in the `n` points of `xyz`, 3 * n doubles interleaved as x0, y0,
  /// z0, x1, ...: the box ends bit for bit as `n` calls of grow(x, y, z) in
  /// that order leave it. `xyz` may be null when `n` is 0. Returns the box;
  /// never fails.
  BOX3D& growXYZ(const double* xyz, std::size_t n);

  /// True when the point lies in the closed box.
  bool contains(double x, double y, double z) const;
  /// True when `other` lies in the closed box (every box contains the empty
  /// box).
  bool contains(const BOX3D& other) const;
  /// True when the closed boxes share a point; an empty box overlaps nothing.
  bool overlaps(const BOX3D& other) const;
  /// Raises each minimum and lowers each maximum to `other`'s; returns the box.
  BOX3D& clip(const BOX3D& other);

  /// The x and y ranges.
  BOX2D to2d() const;

  /// The process-wide box covering every finite coordinate.
  static const BOX3D& getDefaultSpatialExtent();

  /// Reads a 3-D box from `text` at index `pos`; as BOX2D::parse, throwing
  /// BOX3D::error.
  void parse(const std::string& text, unsigned long& pos);
};

/// True when every field of `a` compares equal (`==`) to that of `b`: a NaN
/// field makes boxes unequal, two empty boxes are equal.
VELK_EXPORT bool operator==(const BOX2D& a, const BOX2D& b);
/// The negation of `a == b`.
VELK_EXPORT bool operator!=(const BOX2D& a, const BOX2D& b);
/// True when all six fields of `a` compare equal (`==`) to those of `b`: a
/// NaN field makes boxes unequal, two empty boxes are equal.
VELK_EXPORT bool operator==(const BOX3D& a, const BOX3D& b);
/// The negation of `a == b`.
VELK_EXPORT bool operator!=(const BOX3D& a, const BOX3D& b);

/// Either a 2-D or a 3-D extent, held in one BOX3D. It is 2-D when the z
/// range holds the empty marker and some x/y field does not, 3-D as soon as
/// the z range differs from the marker, and empty when all six fields hold it.
class VELK_EXPORT Bounds {
public:
  /// Raised by `parse` (and so by `operator>>`) with the message of the
  /// failed 2-D attempt.
  class VELK_EXPORT error : public std::runtime_error {
  public:
    /// An exception whose `what()` returns `message`. Throws only
    /// std::bad_alloc.
    error(const std::string& message);
    /// Destroys the exception; defined in the library, which anchors its type
    /// information there.
    ~error() override;
  };

  /// Empty bounds.
  Bounds() = default;
  /// Holds all six fields of `box`.
  Bounds(const BOX3D& box);
  /// Holds the x/y ranges of `box` with an empty z range.
  Bounds(const BOX2D& box);

  /// Replaces all six fields with those of `box`.
  void set(const BOX3D& box);
  /// The same as `set(box)`.
  void reset(const BOX3D& box);
  /// Replaces the x/y ranges with those of `box` and empties the z range.
  void set(const BOX2D& box);
  /// The same as `set(box)`.
  void reset(const BOX2D& box);

  /// The held box when 3-D; otherwise an empty BOX3D (the x/y ranges of a 2-D
  /// bounds are not carried over).
  BOX3D to3d() const;
  /// The x/y ranges of the held box, whatever its dimension.
  BOX2D to2d() const;

  /// True when the z range differs from the empty marker (NaN included).
  bool is3d() const;
  /// True when the z range holds the marker and the bounds is not empty.
  bool is2d() const;
  /// True exactly when all six fields hold the empty marker.
  bool empty() const;
  /// The negation of `empty()`.
  bool valid() const;

  /// Extends a bounds that is not 3-D by the point; a bound survives only a
  /// strict comparison, so a NaN coordinate replaces both ends of its axis.
  void grow(double x, double y);
  /// Extends a bounds that is not 2-D by the point, as BOX3D::grow does. An
  /// empty bounds becomes 3-D by any point: when `z` is NaN its z range
  /// becomes [+inf, -inf], which the next non-NaN `z` replaces.
  void grow(double x, double y, double z);

  /// Takes in the `n` points of `xy` (x0, y0, x1, y1, ...) exactly as `n`
  /// calls of grow(x, y) in that order do, bit for bit: nothing changes for
  /// a 3-D bounds; otherwise a NaN coordinate replaces both ends of its axis
  /// and the next coordinate replaces the NaN, and of +0 and -0 the one seen
  /// last stays. `xy` may be null when `n` is 0. Never fails.
  void growXY(const double* xy, std::size_t n);
  /// Takes in the `n` points of `xyz` (x0, y0, z0, x1, ...) exactly as `n`
  /// calls of grow(x, y, z) in that order do, bit for bit: nothing changes
  /// for a 2-D bounds, an empty one becomes 3-D by the first point, and a 3-D
  /// one grows as BOX3D::growXYZ does. `xyz` may be null when `n` is 0.
  /// Never fails.
  ///
  /// A mix of 2-D and 3-D points goes in as runs of each, in order: the
  /// first run decides the dimension and the runs of the other one are
  /// ignored, as the per-point calls would ignore them.
  void growXYZ(const double* xyz, std::size_t n);

  /// Reads a 3-D box from `text` at `pos`, or, when that fails with
  /// BOX3D::error, a 2-D box from the same position. Throws Bounds::error
  /// with the 2-D attempt's message; the bounds is then unchanged and `pos`
  /// stays where the 2-D attempt left it.
  void parse(const std::string& text, unsigned long& pos);

  /// True when all six held fields of `a` compare equal (`==`) to those of
  /// `b`, so a 2-D bounds never equals a 3-D one; a NaN field makes them
  /// unequal.
  friend VELK_EXPORT bool operator==(const Bounds& a, const Bounds& b);
  /// The negation of `a == b`.
  friend VELK_EXPORT bool operator!=(const Bounds& a, const Bounds& b);

private:
  BOX3D m_box;
};

/// Reads one line and parses it as a 2-D box that must fill the line (only
/// whitespace may follow). Throws BOX2D::error, with "Invalid characters
/// following valid 2d-bounds." for trailing text. The stream's state is not
/// examined. Returns `in`.
VELK_EXPORT std::istream& operator>>(std::istream& in, BOX2D& box);
/// As the BOX2D reader, for a 3-D box. Throws BOX3D::error, with "Invalid
/// characters following valid 3d-bounds." for trailing text. Returns `in`.
VELK_EXPORT std::istream& operator>>(std::istream& in, BOX3D& box);
/// Reads one line and parses it with Bounds::parse; whatever follows the box
/// on the line is ignored. Throws Bounds::error. Returns `in`.
VELK_EXPORT std::istream& operator>>(std::istream& in, Bounds& bounds);

namespace detail {
/// The box printers' work once the box is known not to be empty: writes
/// "([minx, maxx], [miny, maxy])" as the BOX2D printer promises, whatever
/// the fields hold (so the empty marker prints as numbers). Returns `out`; a
/// failing stream fails as for any insertion.
VELK_EXPORT std::ostream& printRanges(std::ostream& out, const BOX2D& box);
/// As the BOX2D form, with the z range third. Returns `out`.
VELK_EXPORT std::ostream& printRanges(std::ostream& out, const BOX3D& box);
} // namespace detail

/// Prints "()" for an empty box, otherwise "([minx, maxx], [miny, maxy])":
/// numbers at precision 16 in the classic "C" locale whatever the stream's
/// locale, with the stream's other flags (showpos, uppercase, scientific,
/// fixed, hexfloat, showpoint); a width pads the first text written, "(" or
/// "()". The stream's locale and precision are restored, its flags unchanged.
/// Returns `out`; a failing stream fails as for any insertion.
///
///     ([1, 2.5], [-3, 4])          x from 1 to 2.5, y from -3 to 4
inline std::ostream& operator<<(std::ostream& out, const BOX2D& box) {
  if (box.empty())
    return out << "()";
  return detail::printRanges(out, box);
}

/// As the BOX2D printer with a third range; returns `out`.
///
///     ([0, 1], [2, 3], [4, 5])
inline std::ostream& operator<<(std::ostream& out, const BOX3D& box) {
  if (box.empty())
    return out << "()";
  return detail::printRanges(out, box);
}

/// Prints the held box as a 2-D box when its z range is empty (so empty
/// bounds print "()"), otherwise as a 3-D box. Returns `out`.
VELK_EXPORT std::ostream& operator<<(std::ostream& out, const Bounds& bounds);

} // namespace velk
