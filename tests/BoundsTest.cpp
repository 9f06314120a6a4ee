// SPDX-License-Identifier: Apache-2.0
#include <velk/Bounds.hpp>

#include "CommaLocales.hpp"
#include "TestLocales.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <locale>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

using velk::Bounds;
using velk::BOX2D;
using velk::BOX3D;

namespace {

// Exercises the text form and geometry of BOX2D, BOX3D and the Bounds holder with GoogleTest. The
// first tests work on plain boxes, the next on how Bounds changes between empty, 2-D and 3-D, and
// the rest on parsing, printing and locales. Many tests are tables: a row holds input and expected
// result, and SCOPED_TRACE names the row in a failure. The locale tests put a comma-decimal locale
// in place through an UnderLocale object, confirm that it took effect, and then run shared helpers
// whose expected values are those of the classic locale.
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kLow = std::numeric_limits<double>::lowest();
// NaN compares unequal to itself, so EXPECT_EQ can't confirm it; tests that expect NaN use
// std::isnan or sameFields.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Compares with ==, without a tolerance, so a NaN field fails here. The arguments follow the box
// constructor's order: both x values first, then both y values.
void expectFields(const BOX2D& b, double minx, double maxx, double miny, double maxy) {
  EXPECT_EQ(b.minx, minx);
  EXPECT_EQ(b.maxx, maxx);
  EXPECT_EQ(b.miny, miny);
  EXPECT_EQ(b.maxy, maxy);
}

// A fresh stream has default flags and precision and takes the current global C++ locale, so the
// text depends on the value's operator<< and that locale alone.
template <typename T> std::string print(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// ---------------------------------------------------------------- boxes

TEST(Box2D, DefaultAndClearedBoxesAreEmpty) {
  BOX2D b;
  EXPECT_TRUE(b.empty());
  EXPECT_FALSE(b.valid());
  // The empty marker is inverted: minimum at the largest double, maximum at the lowest. Any
  // ordinary coordinate is below the one and above the other, so a first point replaces both.
  expectFields(b, kMax, kLow, kMax, kLow);
  b = BOX2D(1, 2, 3, 4);
  EXPECT_TRUE(b.valid());
  b.clear();
  EXPECT_TRUE(b.empty());
  EXPECT_TRUE(BOX3D().empty());
}

TEST(Box2D, EmptinessIsExactlyTheMarker) {
  // Minimum above maximum but not the marker.
  EXPECT_TRUE(BOX2D(5, 1, 5, 1).valid());
  // One field off the marker is enough.
  BOX2D b;
  // The other three fields still hold the marker, so this fails if empty() looks at only part of
  // the box.
  b.maxy = 0;
  EXPECT_FALSE(b.empty());
  BOX3D c;
  // NaN differs from the largest double, so it breaks the marker although it is no usable
  // coordinate.
  c.minz = kNaN;
  EXPECT_FALSE(c.empty());
}

TEST(Box2D, GrowByPoint) {
  BOX2D b;
  // grow returns the box itself, which allows the chained calls below. From the empty marker both
  // ends of an axis land on the point: x becomes [3, 3] and y [7, 7].
  expectFields(b.grow(3, 7), 3, 3, 7, 7);
  EXPECT_TRUE(b.valid());
  b.grow(1, 9).grow(2, 8);
  expectFields(b, 1, 3, 7, 9);
  // On the edge and inside: nothing moves.
  b.grow(1, 7).grow(2, 8);
  expectFields(b, 1, 3, 7, 9);
  // A NaN coordinate leaves its own axis alone only.
  b.grow(kNaN, 20);
  expectFields(b, 1, 3, 7, 20);
}

TEST(Box2D, GrowByDistanceHasNoTests) {
  BOX2D b;
  // Neighbouring doubles near the largest one are about 2e292 apart, so kMax - 1 rounds back to
  // kMax and the marker survives.
  b.grow(1.0);
  EXPECT_TRUE(b.empty()); // 1 is lost next to the largest double
  // 1e300 is larger than that spacing, so the fields do move off the marker. They stay far apart
  // in inverted order, which is why the box is no longer empty yet still has minimum above
  // maximum.
  b.grow(1e300);
  EXPECT_FALSE(b.empty());
  EXPECT_GT(b.minx, b.maxx);

  BOX2D c(0, 10, 0, 4);
  // A negative distance shrinks: x goes from [0, 10] to [3, 7], while y goes from [0, 4] to [3,
  // 1]. The inverted result is kept as it is and doesn't turn into the empty marker.
  expectFields(c.grow(-3), 3, 7, 3, 1); // y now has minimum above maximum
  EXPECT_TRUE(c.valid());
}

TEST(Box3D, GrowByPoint) {
  BOX3D b;
  // The second point widens x to [-1, 1] and z to [3, 5]; its NaN leaves y at [2, 2].
  b.grow(1, 2, 3).grow(-1, kNaN, 5);
  EXPECT_EQ(b, BOX3D(-1, 1, 2, 2, 3, 5));
}

TEST(Boxes, DefaultSpatialExtent) {
  const BOX2D& e2 = BOX2D::getDefaultSpatialExtent();
  // Comparing addresses shows that repeated calls hand out the same object, so holding a reference
  // to it is fine.
  EXPECT_EQ(&e2, &BOX2D::getDefaultSpatialExtent());
  // The extent is the marker with its ends swapped, lowest to largest, so it spans the finite
  // doubles and isn't empty.
  expectFields(e2, kLow, kMax, kLow, kMax);
  EXPECT_FALSE(e2.empty());
  const BOX3D& e3 = BOX3D::getDefaultSpatialExtent();
  EXPECT_EQ(&e3, &BOX3D::getDefaultSpatialExtent());
  EXPECT_EQ(e3, BOX3D(kLow, kMax, kLow, kMax, kLow, kMax));
}

TEST(Boxes, ComparisonContainmentOverlapAndClip) {
  const BOX2D a(0, 10, 0, 10);
  EXPECT_EQ(a, BOX2D(0, 10, 0, 10));
  EXPECT_NE(a, BOX2D(0, 10, 0, 11));
  // Equality compares fields as doubles, so a box with a NaN field is unequal even to one built
  // from the same values.
  EXPECT_NE(BOX2D(kNaN, 1, 1, 1), BOX2D(kNaN, 1, 1, 1));

  EXPECT_TRUE(a.contains(0, 10)); // closed
  EXPECT_FALSE(a.contains(-0.5, 5));
  EXPECT_FALSE(BOX2D().contains(0, 0));
  EXPECT_TRUE(a.contains(BOX2D(2, 3, 4, 10)));
  EXPECT_FALSE(a.contains(BOX2D(2, 11, 4, 5)));
  // An empty box counts as contained, although it contains no point itself and overlaps nothing.
  EXPECT_TRUE(a.contains(BOX2D()));

  BOX2D c(5, 20, -5, 5);
  // Clipping takes the larger minimum and the smaller maximum on each axis: [5, 20] against [0,
  // 10] gives [5, 10], and [-5, 5] gives [0, 5]. The clipped box is changed in place and returned.
  EXPECT_EQ(c.clip(a), BOX2D(5, 10, 0, 5));
  BOX2D d(20, 30, 0, 1);
  // With x ranges [20, 30] and [0, 10] the larger minimum is 20 and the smaller maximum 10, so a
  // caller can recognise a disjoint result by its inverted range.
  d.clip(a);
  EXPECT_GT(d.minx, d.maxx); // disjoint

  const BOX3D cube(0, 1, 0, 1, 0, 1);
  EXPECT_TRUE(cube.contains(1, 1, 1));
  EXPECT_FALSE(cube.contains(1, 1, 1.5));
  // A z range of zero thickness is still contained, as long as it lies within the closed range.
  EXPECT_TRUE(cube.contains(BOX3D(0, 1, 0, 1, 0.5, 0.5)));
  BOX3D e(-1, 0.5, 0.5, 2, 0, 1);
  EXPECT_EQ(e.clip(cube), BOX3D(0, 0.5, 0.5, 1, 0, 1));
  EXPECT_EQ(BOX3D(1, 2, 3, 4, 5, 6).to2d(), BOX2D(1, 2, 3, 4));
}

// Overlap is symmetric, so each row is checked both ways round. An empty box
// overlaps nothing, not even the default extent, whose extreme values the
// empty marker's fields would touch.
TEST(Boxes, OverlapTable) {
  const BOX2D square(0, 10, 0, 10);
  const BOX2D& extent2 = BOX2D::getDefaultSpatialExtent();
  // Ranges are closed, so sharing just x = 10 is an overlap. The row that is apart in y only has
  // the same x range as the square, so it fails if the y test is dropped.
  const struct {
    const char* name;
    BOX2D a, b;
    bool overlaps;
  } rows2[] = {
      {"touching edges", square, BOX2D(10, 20, 5, 6), true},
      {"apart in x", square, BOX2D(11, 20, 5, 6), false},
      {"apart in y only", square, BOX2D(0, 10, 11, 12), false},
      {"inside", square, BOX2D(2, 3, 4, 5), true},
      {"a point on the corner", square, BOX2D(10, 10, 10, 10), true},
      {"default extent and a box", extent2, square, true},
      {"a box and the empty box", square, BOX2D(), false},
      {"default extent and the empty box", extent2, BOX2D(), false},
      {"two empty boxes", BOX2D(), BOX2D(), false},
  };
  for (const auto& row : rows2) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.a.overlaps(row.b), row.overlaps);
    EXPECT_EQ(row.b.overlaps(row.a), row.overlaps);
  }

  const BOX3D cube(0, 1, 0, 1, 0, 1);
  const BOX3D& extent3 = BOX3D::getDefaultSpatialExtent();
  // The same cases with a third axis. The row apart in z only matches the cube fully in x and y,
  // so nothing but the z comparison can separate them.
  const struct {
    const char* name;
    BOX3D a, b;
    bool overlaps;
  } rows3[] = {
      {"touching corner", cube, BOX3D(1, 2, 1, 2, 1, 2), true},
      {"apart in z only", cube, BOX3D(0, 1, 0, 1, 2, 3), false},
      {"default extent and a box", extent3, cube, true},
      {"a box and the empty box", cube, BOX3D(), false},
      {"default extent and the empty box", extent3, BOX3D(), false},
      {"two empty boxes", BOX3D(), BOX3D(), false},
  };
  for (const auto& row : rows3) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.a.overlaps(row.b), row.overlaps);
    EXPECT_EQ(row.b.overlaps(row.a), row.overlaps);
  }
}

// ---------------------------------------------------------------- Bounds

TEST(BoundsHolder, Construction) {
  const BOX2D b2(1, 2, 3, 4);
  Bounds from2(b2);
  EXPECT_TRUE(from2.is2d());
  EXPECT_FALSE(from2.is3d());
  EXPECT_EQ(from2.to2d(), b2);
  // Asking a 2-D bounds for a 3-D box yields the empty box, not the x and y ranges with an
  // invented z.
  EXPECT_TRUE(from2.to3d().empty());

  Bounds fromEmpty{BOX2D()};
  EXPECT_TRUE(fromEmpty.empty());
  EXPECT_FALSE(fromEmpty.is2d());
  EXPECT_FALSE(fromEmpty.is3d());
  // A bounds built from an empty box has no dimension left over: it equals a default one.
  EXPECT_EQ(fromEmpty, Bounds());

  const BOX3D b3(1, 2, 3, 4, 0, 0); // a z range of zero height counts
  Bounds from3(b3);
  EXPECT_TRUE(from3.is3d());
  EXPECT_FALSE(from3.is2d());
  EXPECT_EQ(from3.to3d(), b3);
  EXPECT_EQ(from3.to2d(), b2);

  // z set, x/y empty: still 3-D.
  Bounds onlyZ(BOX3D(kMax, kLow, kMax, kLow, 1, 2));
  EXPECT_TRUE(onlyZ.is3d());
  // One z field off the marker is enough to make the bounds 3-D, even when that field is NaN and x
  // and y are empty.
  EXPECT_TRUE(Bounds(BOX3D(kMax, kLow, kMax, kLow, kNaN, kLow)).is3d());
}

TEST(BoundsHolder, SetAndResetReplaceTheDimension) {
  Bounds b(BOX3D(1, 2, 3, 4, 5, 6));
  b.set(BOX2D(7, 8, 9, 10));
  EXPECT_TRUE(b.is2d());
  // Nothing of the earlier 3-D box can be seen after the 2-D set.
  EXPECT_EQ(b.to3d(), BOX3D());
  Bounds r(BOX3D(1, 2, 3, 4, 5, 6));
  r.reset(BOX2D(7, 8, 9, 10));
  EXPECT_EQ(r, b);

  b.set(BOX3D(1, 2, 3, 4, 5, 6));
  r.reset(BOX3D(1, 2, 3, 4, 5, 6));
  EXPECT_TRUE(b.is3d());
  EXPECT_EQ(r, b);
  // The z range [kMax, kLow] is the empty marker, so this 3-D box makes a 2-D bounds. Tables
  // further down rely on that to write 2-D results as a BOX3D.
  b.set(BOX3D(1, 2, 3, 4, kMax, kLow));
  EXPECT_TRUE(b.is2d());
  b.set(BOX2D());
  EXPECT_TRUE(b.empty());
}

TEST(BoundsHolder, GrowStateTable) {
  // grow3 picks the overload that is called, and z is unused when it is false. The expected value
  // is a BOX3D in both cases; a z range of [kMax, kLow] stands for a 2-D result.
  struct Row {
    const char* name;
    Bounds start;
    bool grow3;
    double x, y, z;
    BOX3D expected;
  };
  // A point whose dimension differs from that of a non-empty bounds is ignored altogether. In the
  // 2-D + 3-D row, x and y stay [0, 1] even though the point has x = 5 and y = 6.
  const Bounds b2(BOX2D(0, 1, 0, 1));
  const Bounds b3(BOX3D(0, 1, 0, 1, 0, 1));
  const double inf = std::numeric_limits<double>::infinity();
  const Row rows[] = {
      {"empty + 2-D point", Bounds(), false, 5, 6, 0, BOX3D(5, 5, 6, 6, kMax, kLow)},
      {"empty + 3-D point", Bounds(), true, 5, 6, 7, BOX3D(5, 5, 6, 6, 7, 7)},
      {"2-D + 2-D point", b2, false, 5, 6, 0, BOX3D(0, 5, 0, 6, kMax, kLow)},
      {"2-D + 3-D point", b2, true, 5, 6, 7, BOX3D(0, 1, 0, 1, kMax, kLow)},
      {"3-D + 3-D point", b3, true, 5, 6, 7, BOX3D(0, 5, 0, 6, 0, 7)},
      {"3-D + 2-D point", b3, false, 5, 6, 0, BOX3D(0, 1, 0, 1, 0, 1)},
      // A NaN z still makes an empty bounds 3-D, with the z range [+inf, -inf].
      {"empty + 3-D point, z NaN", Bounds(), true, 5, 6, kNaN, BOX3D(5, 5, 6, 6, inf, -inf)},
      {"empty + 3-D point, all NaN", Bounds(), true, kNaN, kNaN, kNaN,
       BOX3D(kMax, kLow, kMax, kLow, inf, -inf)},
      {"3-D + 3-D point, z NaN", b3, true, 5, 6, kNaN, BOX3D(0, 5, 0, 6, 0, 1)},
      {"2-D + 3-D point, z NaN", b2, true, 5, 6, kNaN, BOX3D(0, 1, 0, 1, kMax, kLow)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bounds b = row.start;
    if (row.grow3)
      b.grow(row.x, row.y, row.z);
    else
      b.grow(row.x, row.y);
    EXPECT_EQ(b, Bounds(row.expected));
    // Only an empty bounds takes its dimension from the point; one that is already 2-D or 3-D
    // keeps its own.
    EXPECT_EQ(b.is3d(), row.start.is3d() || (row.start.empty() && row.grow3));
  }
}

TEST(BoundsHolder, NanDiffersBetweenTheTwoGrows) {
  Bounds b(BOX2D(0, 1, 0, 1));
  // In a 2-D bounds a NaN coordinate overwrites both ends of its axis, whereas BOX2D::grow leaves
  // the axis alone.
  b.grow(kNaN, 0.5);
  EXPECT_TRUE(std::isnan(b.to2d().minx));
  EXPECT_TRUE(std::isnan(b.to2d().maxx));
  b.grow(3, 0.5); // a stored NaN is replaced by the next coordinate
  EXPECT_EQ(b.to2d(), BOX2D(3, 3, 0, 1));

  Bounds c(BOX3D(0, 1, 0, 1, 0, 1));
  // The 3-D path skips the NaN: x stays [0, 1] while y still widens to [0, 2].
  c.grow(kNaN, 2, 0.5);
  EXPECT_EQ(c.to3d(), BOX3D(0, 1, 0, 2, 0, 1));

  // After a NaN z the bounds stays 3-D: the next z fills the range and 2-D
  // points are ignored from then on.
  Bounds d;
  // The z range becomes [inf, -inf], which is inverted like the empty marker but not equal to it,
  // and that difference keeps the bounds 3-D.
  d.grow(5, 6, kNaN);
  // Printed and read back, the bounds is still 3-D.
  EXPECT_EQ(print(d), "([5, 5], [6, 6], [inf, -inf])");
  Bounds back;
  unsigned long pos = 0;
  back.parse(print(d), pos);
  EXPECT_EQ(back, d);
  d.grow(7, 8);
  // This point gives x [1, 5], y [2, 6] and a first real z range of [3, 3]. The next one extends y
  // to 9 and z to 10. The 2-D point before them left no trace, or x would reach 7.
  d.grow(1, 2, 3);
  d.grow(4, 9, 10);
  EXPECT_EQ(d.to3d(), BOX3D(1, 5, 2, 9, 3, 10));
  EXPECT_EQ(print(d), "([1, 5], [2, 9], [3, 10])");
}

// ---------------------------------------------------------------- parsing

TEST(Parse, SuccessLeavesPosAfterTrailingWhitespace) {
  // start is the offset handed to parse, and end is the offset expected afterwards. For
  // "([1,2],[3,4]) tail" the box takes 13 characters and the blank one more, so end is 14 and
  // points at the "t".
  struct Row {
    std::string text;
    unsigned long start;
    unsigned long end;
  };
  const Row rows[] = {
      {"([1,2],[3,4])", 0, 13},      {"  (  [ 1 ,\t2 ] ,\n[ 3 , 4 ]  )  ", 0, 31},
      {"([1,2],[3,4]) tail", 0, 14}, {"xx([1,2],[3,4])", 2, 15},
      {"([1,2],[3,4])\r", 0, 14},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    BOX2D b;
    // pos is both input and output: parsing begins there, not at the start of the text, and a
    // success moves it on.
    unsigned long pos = row.start;
    b.parse(row.text, pos);
    EXPECT_EQ(pos, row.end);
    expectFields(b, 1, 2, 3, 4);
  }
  BOX3D c;
  unsigned long pos = 0;
  c.parse("([1,2],[3,4],[5,6])", pos);
  EXPECT_EQ(pos, 19u);
  EXPECT_EQ(c, BOX3D(1, 2, 3, 4, 5, 6));
}

TEST(Parse, NumbersAreWhateverStrtodReads) {
  BOX2D b;
  unsigned long pos = 0;
  // Hexadecimal is accepted, so 0x10 reads as 16, and 1e999 is too large for a double and becomes
  // infinity without an error.
  b.parse("([-1.5e3, 0x10], [inf, 1e999])", pos);
  expectFields(b, -1500, 16, std::numeric_limits<double>::infinity(),
               std::numeric_limits<double>::infinity());
  pos = 0;
  b.parse("([NaN, -INFINITY], [5, 1])", pos);
  EXPECT_TRUE(std::isnan(b.minx));
  EXPECT_EQ(b.maxx, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(b.miny, 5); // no order between minimum and maximum
  EXPECT_EQ(b.maxy, 1);
}

// Selects which of the three parsers a table row runs through; the failure table and the locale
// tests share it.
enum class Kind { Box2, Box3, Holder };

// One malformed text with the exact message expected and the value that pos must have after the
// throw.
struct FailureRow {
  Kind kind;
  std::string text;
  std::string message;
  unsigned long end;
};

// Runs the parser of `kind` and checks the class, message and end position.
void expectFailure(const FailureRow& row) {
  unsigned long pos = 0;
  std::string caught;
  try {
    switch (row.kind) {
    case Kind::Box2: {
      BOX2D b;
      // The inner handler takes just the parser's own error class. Any other standard exception
      // passes to the outer handler, which reports the wrong class.
      try {
        b.parse(row.text, pos);
      } catch (const BOX2D::error& e) {
        caught = e.what();
      }
      break;
    }
    case Kind::Box3: {
      BOX3D b;
      try {
        b.parse(row.text, pos);
      } catch (const BOX3D::error& e) {
        caught = e.what();
      }
      break;
    }
    case Kind::Holder: {
      // Starts from a recognisable 3-D value, so the check after the throw can show that a failed
      // parse leaves a Bounds untouched. Plain boxes behave differently and keep the values read
      // so far.
      Bounds b(BOX3D(9, 9, 9, 9, 9, 9));
      try {
        b.parse(row.text, pos);
      } catch (const Bounds::error& e) {
        caught = e.what();
      }
      EXPECT_EQ(b, Bounds(BOX3D(9, 9, 9, 9, 9, 9))) << "a failed parse changed the bounds";
      break;
    }
    }
  } catch (const std::exception& e) {
    FAIL() << "wrong exception class: " << e.what();
  }
  // If nothing was thrown, caught is still empty and can't match, because every row expects a
  // message.
  EXPECT_EQ(caught, row.message);
  EXPECT_EQ(pos, row.end);
}

TEST(Parse, EveryFailureMessageWithClassAndEndPosition) {
  // When a punctuation mark is missing, pos ends one past the character examined, so "" ends at 1,
  // beyond the text. When a number is missing, pos stays where the number should begin: "([,2]"
  // ends at 2. Holder rows report the error of the second, two-range attempt: an unclosed third
  // range gives "No closing ')'." at 13, the comma after the second range.
  const FailureRow rows[] = {
      {Kind::Box2, "", "No opening '('.", 1},
      {Kind::Box2, "   ", "No opening '('.", 4},
      {Kind::Box2, "x", "No opening '('.", 1},
      {Kind::Box2, "()", "No opening '[' in range.", 2},
      {Kind::Box2, "(1,2)", "No opening '[' in range.", 2},
      {Kind::Box2, "([,2],[3,4])", "No valid minimum value for range.", 2},
      {Kind::Box2, "([1 2],[3,4])", "No ',' separating minimum/maximum values.", 5},
      {Kind::Box2, "([1,],[3,4])", "No valid maximum value for range.", 4},
      {Kind::Box2, "([1,2,[3,4])", "No closing ']' in range.", 6},
      {Kind::Box2, "([1,2])", "No comma separating 'X' and 'Y' dimensions.", 7},
      {Kind::Box2, "([1,2],[3,4]", "No closing ')'.", 13},
      {Kind::Box2, "([1,2],[3,4],[5,6])", "No closing ')'.", 13},
      {Kind::Box3, "", "No opening '('.", 1},
      {Kind::Box3, "([1,2],[3,4])", "No comma separating 'Y' and 'Z' dimensions.", 13},
      {Kind::Box3, "([1,2],[3,4],[5,6]", "No closing ')'.", 19},
      {Kind::Box3, "([1,2],[3,4],5,6])", "No opening '[' in range.", 14},
      {Kind::Box3, "([1,2] [3,4])", "No comma separating 'X' and 'Y' dimensions.", 8},
      {Kind::Holder, "", "No opening '('.", 1},
      {Kind::Holder, "([1,2],[3,4],[5,6]", "No closing ')'.", 13},
      {Kind::Holder, "([1,2],[3,4],[5 6])", "No closing ')'.", 13},
      {Kind::Holder, "([1,2],[3 4])", "No ',' separating minimum/maximum values.", 11},
  };
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.text);
    expectFailure(row);
  }
}

TEST(Parse, FailureKeepsWhatWasRead) {
  BOX2D b(7, 7, 7, 7);
  unsigned long pos = 0;
  EXPECT_THROW(b.parse("([1,2],[3,", pos), BOX2D::error);
  // Fields are overwritten as they are read. The maximum that was never read ends up 0, neither
  // the earlier 7 nor the empty marker.
  expectFields(b, 1, 2, 3, 0);
  BOX3D c(7, 7, 7, 7, 7, 7);
  pos = 0;
  EXPECT_THROW(c.parse("([1,2],[3,4],[5", pos), BOX3D::error);
  EXPECT_EQ(c, BOX3D(1, 2, 3, 4, 5, 0));
}

TEST(Parse, BoundsTriesThreeRangesThenTwo) {
  Bounds b;
  unsigned long pos = 0;
  b.parse("([1,2],[3,4],[5,6])", pos);
  EXPECT_TRUE(b.is3d());
  EXPECT_EQ(b.to3d(), BOX3D(1, 2, 3, 4, 5, 6));
  EXPECT_EQ(pos, 19u);

  const std::string text = "ab ([1,2],[3,4])  ";
  // Parsing starts behind "ab". After the three-range attempt fails, the two-range attempt has to
  // begin again at this same offset for the text to be accepted. The result also replaces the 3-D
  // value left in b.
  pos = 2;
  b.parse(text, pos);
  EXPECT_TRUE(b.is2d());
  EXPECT_EQ(b.to2d(), BOX2D(1, 2, 3, 4));
  EXPECT_EQ(pos, text.size());
}

// ---------------------------------------------------------------- streams

TEST(StreamRead, BoxReadsOneWholeLine) {
  // Each extraction uses up one line, so boxes must be separated by newlines. Blanks around the
  // second box are allowed.
  std::istringstream in("([1,2],[3,4])\n ( [5,6] , [7,8] ) \r\n([1,2],[3,4],[5,6])\n");
  BOX2D a, b;
  BOX3D c;
  in >> a >> b >> c;
  expectFields(a, 1, 2, 3, 4);
  expectFields(b, 5, 6, 7, 8); // carriage return is whitespace after the box
  EXPECT_EQ(c, BOX3D(1, 2, 3, 4, 5, 6));
}

TEST(StreamRead, BoxRejectsTrailingText) {
  std::istringstream in2("([1,2],[3,4]) x\n");
  BOX2D b;
  // Caught by hand, not with EXPECT_THROW, because the message matters as well as the class.
  try {
    in2 >> b;
    FAIL() << "no exception";
  } catch (const BOX2D::error& e) {
    EXPECT_STREQ(e.what(), "Invalid characters following valid 2d-bounds.");
  }
  expectFields(b, 1, 2, 3, 4); // values read before the test stay

  // The surplus ')' comes after a complete box, so it is reported as trailing text and not as a
  // syntax error within the box.
  std::istringstream in3("([1,2],[3,4],[5,6]))\n");
  BOX3D c;
  try {
    in3 >> c;
    FAIL() << "no exception";
  } catch (const BOX3D::error& e) {
    EXPECT_STREQ(e.what(), "Invalid characters following valid 3d-bounds.");
  }
}

TEST(StreamRead, BoundsIgnoresTrailingTextAndFailsOnEmptyLine) {
  // The word after the first box is dropped together with its line, so the next extraction starts
  // cleanly at the 3-D text.
  std::istringstream in("([1,2],[3,4]) anything\n([1,2],[3,4],[5,6])\n");
  Bounds b;
  in >> b;
  EXPECT_TRUE(b.is2d());
  in >> b;
  EXPECT_TRUE(b.is3d());
  try {
    in >> b; // at the end: an empty line
    FAIL() << "no exception";
  } catch (const Bounds::error& e) {
    EXPECT_STREQ(e.what(), "No opening '('.");
  }
  EXPECT_TRUE(in.eof());
}

// ---------------------------------------------------------------- printing

TEST(StreamWrite, ExactText) {
  EXPECT_EQ(print(BOX2D(1, 2.5, -3, 4)), "([1, 2.5], [-3, 4])");
  // Sixteen significant digits are printed: enough for 0.3333333333333333, while 0.1 stays short.
  // A seventeenth digit would turn it into 0.10000000000000001.
  EXPECT_EQ(print(BOX2D(0.1, 1.0 / 3, 1e20, 0)), "([0.1, 0.3333333333333333], [1e+20, 0])");
  EXPECT_EQ(print(BOX3D(0, 1, 2, 3, 4, 5)), "([0, 1], [2, 3], [4, 5])");
  // An empty box prints as "()", which the parsers refuse for want of a '[', so an empty value
  // doesn't survive a round trip through text.
  EXPECT_EQ(print(BOX2D()), "()");
  EXPECT_EQ(print(BOX3D()), "()");
  EXPECT_EQ(print(BOX2D::getDefaultSpatialExtent()),
            "([-1.797693134862316e+308, 1.797693134862316e+308], "
            "[-1.797693134862316e+308, 1.797693134862316e+308])");
  EXPECT_EQ(print(Bounds()), "()");
  EXPECT_EQ(print(Bounds(BOX2D(1, 2, 3, 4))), "([1, 2], [3, 4])");
  EXPECT_EQ(print(Bounds(BOX3D(1, 2, 3, 4, 5, 6))), "([1, 2], [3, 4], [5, 6])");
}

TEST(StreamWrite, RestoresPrecisionAndKeepsOtherFlags) {
  std::ostringstream out;
  out.precision(3);
  out << BOX2D(1.0 / 3, 1, 2, 3);
  EXPECT_EQ(out.precision(), 3);
  // The empty box prints no numbers, but the caller's precision has to hold on that path too.
  out << BOX2D();
  EXPECT_EQ(out.precision(), 3);

  std::ostringstream fixed;
  // The caller's fixed flag stays in force, so the precision of 16 counts digits after the point.
  fixed << std::fixed << BOX2D(0.5, 1, 2, 3);
  EXPECT_EQ(fixed.str(), "([0.5000000000000000, 1.0000000000000000], "
                         "[2.0000000000000000, 3.0000000000000000])");

  // A width applies to the first text only.
  std::ostringstream wide;
  // The first text of a full box is "(", so width 4 puts three blanks before it. An empty box is
  // written as the single text "()", so width 3 adds one blank.
  wide << std::setw(4) << BOX2D(1, 2, 3, 4) << std::setw(3) << BOX2D();
  EXPECT_EQ(wide.str(), "   ([1, 2], [3, 4]) ()");
}

TEST(StreamWrite, PrintedBoxesParseBack) {
  // The fixed seed makes each run test the same boxes. Their ends are drawn independently, so some
  // ranges are inverted, and the text form must carry those unchanged.
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> dist(-1e7, 1e7);
  for (int i = 0; i < 200; ++i) {
    const BOX3D box(dist(rng), dist(rng), dist(rng), dist(rng), dist(rng), dist(rng));
    BOX3D back;
    unsigned long pos = 0;
    const std::string text = print(box);
    back.parse(text, pos);
    EXPECT_EQ(pos, text.size());
    // Rounding to 16 digits shifts a value by at most about 5e-16 of its size, so the relative
    // tolerance of 1e-15 passes correct output and little else.
    const double fields[] = {box.minx, box.maxx, box.miny, box.maxy, box.minz, box.maxz};
    const double read[] = {back.minx, back.maxx, back.miny, back.maxy, back.minz, back.maxz};
    for (int f = 0; f < 6; ++f)
      EXPECT_NEAR(read[f], fields[f], std::abs(fields[f]) * 1e-15) << text;

    Bounds bounds;
    pos = 0;
    bounds.parse(print(Bounds(box.to2d())), pos);
    EXPECT_TRUE(bounds.is2d());
  }
  // The default extent's printed numbers exceed the largest double.
  BOX2D inf;
  unsigned long pos = 0;
  // The largest double rounds up to 1.797693134862316e+308 at 16 digits, which overflows on
  // reading, so the extent comes back with infinite ends.
  inf.parse(print(BOX2D::getDefaultSpatialExtent()), pos);
  EXPECT_EQ(inf.maxx, std::numeric_limits<double>::infinity());
  EXPECT_EQ(inf.minx, -std::numeric_limits<double>::infinity());
}

// ---------------------------------------------------------------- locales

using velk::test::kCommaLocale;
using velk::test::nameOf;
using velk::test::UnderLocale;
using velk::test::Way;

bool haveCommaLocale() { return velk::test::haveLocale(kCommaLocale); }

// Brings the results of the three parsers into one shape, so a single table can check them all.
// is3d is set for the Bounds parser alone.
struct ParseOutcome {
  bool ok = false;
  std::string message;
  unsigned long pos = 0;
  BOX3D fields; // a BOX2D's fields in the first four
  bool is3d = false;
};

// Fields are assigned after parse returns, so after a failure they are still the empty box and
// message holds the reason. 2-D results get the empty marker as their z range, which lets them be
// compared as a BOX3D.
ParseOutcome parseAs(Kind kind, const std::string& text) {
  ParseOutcome r;
  try {
    if (kind == Kind::Box2) {
      BOX2D b;
      b.parse(text, r.pos);
      r.fields = BOX3D(b.minx, b.maxx, b.miny, b.maxy, kMax, kLow);
    } else if (kind == Kind::Box3) {
      BOX3D b;
      b.parse(text, r.pos);
      r.fields = b;
    } else {
      Bounds b;
      b.parse(text, r.pos);
      r.fields = BOX3D(b.to2d().minx, b.to2d().maxx, b.to2d().miny, b.to2d().maxy,
                       b.is3d() ? b.to3d().minz : kMax, b.is3d() ? b.to3d().maxz : kLow);
      r.is3d = b.is3d();
    }
    r.ok = true;
  } catch (const std::runtime_error& e) {
    r.message = e.what();
  }
  return r;
}

// Stands in for operator==, which would call two boxes with a NaN in the same field different. The
// sign of a NaN isn't compared.
bool sameFields(const BOX3D& a, const BOX3D& b) {
  const double x[] = {a.minx, a.maxx, a.miny, a.maxy, a.minz, a.maxz};
  const double y[] = {b.minx, b.maxx, b.miny, b.maxy, b.minz, b.maxz};
  for (int i = 0; i < 6; ++i)
    if (!(x[i] == y[i] || (std::isnan(x[i]) && std::isnan(y[i]))))
      return false;
  return true;
}

void expectParsesAsInTheCLocale() {
  const double inf = std::numeric_limits<double>::infinity();
  // The texts are chosen to go wrong if the locale leaks in. "[1.234,5]" must give 1.234 and 5,
  // not 1234 and 5 or a single number. "[1,5 , 2]" must give 1 and 5, then fail at the second
  // comma. 0x1.8p1 is 1.5 times 2, so 3.
  const struct {
    Kind kind;
    std::string text;
    const char* message; // null for a success
    BOX3D fields;
  } rows[] = {
      {Kind::Box2, "([1.5,2.25],[-3,4e3])", nullptr, BOX3D(1.5, 2.25, -3, 4000, kMax, kLow)},
      {Kind::Box2, "([1234567.5, 2.25], [-3, 4])", nullptr,
       BOX3D(1234567.5, 2.25, -3, 4, kMax, kLow)},
      // '.' is never a group separator, ',' never a decimal point.
      {Kind::Box2, "([1.234,5],[0,1])", nullptr, BOX3D(1.234, 5, 0, 1, kMax, kLow)},
      {Kind::Box2, "([1,5 , 2],[3,4])", "No closing ']' in range.", BOX3D()},
      {Kind::Box2, "([0x1.8p1, inf],[-nan, 1e-3])", nullptr,
       BOX3D(3, inf, -kNaN, 0.001, kMax, kLow)},
      {Kind::Box3, "([1.5,2.5],[3.5,4.5],[5.5,6.5])", nullptr, BOX3D(1.5, 2.5, 3.5, 4.5, 5.5, 6.5)},
      {Kind::Holder, "([1.5,2.5],[3.5,4.5],[5.5,6.5])", nullptr,
       BOX3D(1.5, 2.5, 3.5, 4.5, 5.5, 6.5)},
      {Kind::Holder, "([1.5,2.5],[3.5,4.5])", nullptr, BOX3D(1.5, 2.5, 3.5, 4.5, kMax, kLow)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const ParseOutcome r = parseAs(row.kind, row.text);
    if (row.message != nullptr) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.message, row.message);
      continue;
    }
    EXPECT_TRUE(r.ok) << r.message;
    // The whole text must be used up: a number cut short at its '.' would stop the parser early.
    EXPECT_EQ(r.pos, row.text.size());
    EXPECT_TRUE(sameFields(r.fields, row.fields)) << print(r.fields);
  }
}

// Each row prints with the caller's precision at 3 and its flags set by
// `setup`; every flag but the locale's comes through as under "C", and the
// stream ends with its locale, flags and precision.
void expectPrintsAsInTheCLocale(const UnderLocale& under) {
  // 1234567.5 would show both a group separator and a decimal comma if the stream's locale reached
  // the output.
  const BOX2D box2(1234567.5, 2.25, -3, 4);
  const BOX3D box3(1234567.5, 2.25, -3, 4, 0.5, 1e20);
  const auto none = [](std::ostream&) {};
  using Setup = void (*)(std::ostream&);
  using Write = void (*)(std::ostream&, const BOX2D&, const BOX3D&);
  // Lambdas without captures convert to plain function pointers, which is what lets the table
  // store them; one that captures anything wouldn't fit.
  const Write write2 = [](std::ostream& o, const BOX2D& b, const BOX3D&) { o << b; };
  // For the hexfloat rows, 1234567.5 is 0x12D687.8, and moving the point 20 bits gives
  // 0x1.2d6878p+20. In the width rows padding goes to the first text alone, so with left alignment
  // the fill follows the "(".
  const struct {
    const char* name;
    Setup setup;
    Write write;
    const char* expected;
  } rows[] = {
      {"BOX2D", none, write2, "([1234567.5, 2.25], [-3, 4])"},
      {"BOX3D", none, [](std::ostream& o, const BOX2D&, const BOX3D& b) { o << b; },
       "([1234567.5, 2.25], [-3, 4], [0.5, 1e+20])"},
      {"Bounds, 3-D", none, [](std::ostream& o, const BOX2D&, const BOX3D& b) { o << Bounds(b); },
       "([1234567.5, 2.25], [-3, 4], [0.5, 1e+20])"},
      {"Bounds, 2-D", none, [](std::ostream& o, const BOX2D& b, const BOX3D&) { o << Bounds(b); },
       "([1234567.5, 2.25], [-3, 4])"},
      {"showpos", [](std::ostream& o) { o << std::showpos; }, write2,
       "([+1234567.5, +2.25], [-3, +4])"},
      {"uppercase scientific", [](std::ostream& o) { o << std::uppercase << std::scientific; },
       write2,
       "([1.2345675000000000E+06, 2.2500000000000000E+00], "
       "[-3.0000000000000000E+00, 4.0000000000000000E+00])"},
      {"hexfloat", [](std::ostream& o) { o << std::hexfloat; }, write2,
       "([0x1.2d6878p+20, 0x1.2p+1], [-0x1.8p+1, 0x1p+2])"},
      {"uppercase hexfloat", [](std::ostream& o) { o << std::uppercase << std::hexfloat; }, write2,
       "([0X1.2D6878P+20, 0X1.2P+1], [-0X1.8P+1, 0X1P+2])"},
      {"showpoint", [](std::ostream& o) { o << std::showpoint; }, write2,
       "([1234567.500000000, 2.250000000000000], [-3.000000000000000, 4.000000000000000])"},
      {"fixed", [](std::ostream& o) { o << std::fixed; }, write2,
       "([1234567.5000000000000000, 2.2500000000000000], "
       "[-3.0000000000000000, 4.0000000000000000])"},
      {"width", [](std::ostream& o) { o << std::setfill('*') << std::setw(6); }, write2,
       "*****([1234567.5, 2.25], [-3, 4])"},
      {"width, left", [](std::ostream& o) { o << std::setfill('*') << std::left << std::setw(6); },
       write2, "(*****[1234567.5, 2.25], [-3, 4])"},
      {"width, empty box", [](std::ostream& o) { o << std::setw(4); },
       [](std::ostream& o, const BOX2D&, const BOX3D&) { o << BOX3D(); }, "  ()"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::ostringstream out;
    under.prepare(out);
    out.precision(3);
    row.setup(out);
    const std::ios_base::fmtflags flags = out.flags();
    const std::locale streamLocale = out.getloc();
    // The stream and its buffer each hold a locale, and imbuing the stream changes both, so both
    // are recorded and must be restored.
    const std::locale bufferLocale = out.rdbuf()->getloc();
    row.write(out, box2, box3);
    EXPECT_EQ(out.str(), row.expected);
    EXPECT_EQ(out.flags(), flags);
    EXPECT_EQ(out.precision(), 3);
    EXPECT_TRUE(out.getloc() == streamLocale);
    EXPECT_TRUE(out.rdbuf()->getloc() == bufferLocale);
    // The next number on the stream is the caller's again.
    std::ostringstream alone;
    under.prepare(alone);
    alone.precision(3);
    row.setup(alone);
    // The box has already used up any width set by the row's setup, so it is cleared here too;
    // otherwise this number would be padded and the other not.
    alone.width(0);
    alone << 1.5;
    out << 1.5;
    EXPECT_EQ(out.str(), row.expected + alone.str());
  }
}

// Takes `room` characters, then fails every write.
class ShortBuffer : public std::streambuf {
public:
  explicit ShortBuffer(int room) : m_room(room) {}

protected:
  // The buffer never sets up a put area, so every character written arrives here and is counted.
  // not_eof makes sure the return value signals success whatever c is.
  int_type overflow(int_type c) override {
    if (m_room == 0)
      return traits_type::eof();
    --m_room;
    return traits_type::not_eof(c);
  }

private:
  int m_room;
};

// A stream that throws in the middle of a box still gets its locale and
// precision back.
void expectThrowingStreamRestored(const UnderLocale& under) {
  // The full text has 42 characters, so each of these sizes fails partway: before the first
  // bracket, right after it, inside the first number, and between the first two ranges.
  for (int room : {0, 1, 10, 20}) {
    SCOPED_TRACE(room);
    ShortBuffer buffer(room);
    std::ostream out(&buffer);
    under.prepare(out);
    out.precision(3);
    // With badbit enabled the failed write throws from within the insertion, so restoring can't
    // depend on reaching the end of the operator normally.
    out.exceptions(std::ios_base::badbit);
    const std::locale before = out.getloc();
    EXPECT_THROW(out << BOX3D(1234567.5, 2.25, -3, 4, 0.5, 1e20), std::ios_base::failure);
    EXPECT_EQ(out.precision(), 3);
    EXPECT_TRUE(out.getloc() == before);
  }
}

// Printed under the locale and read back under it, through the parsers and
// through extraction: hexadecimal floats exactly, decimals to 16 digits.
void expectPrintedBoxesReadBack(const UnderLocale& under) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> dist(-1e7, 1e7);
  for (int i = 0; i < 50; ++i) {
    const BOX3D box(dist(rng), dist(rng), dist(rng), dist(rng), dist(rng), dist(rng));
    std::ostringstream hex;
    under.prepare(hex);
    // Hexadecimal floats write out the binary digits in full, so reading them back must give equal
    // doubles and the check below needs no tolerance.
    hex << std::hexfloat << box;
    const ParseOutcome exact = parseAs(Kind::Box3, hex.str());
    ASSERT_TRUE(exact.ok) << hex.str() << ": " << exact.message;
    EXPECT_EQ(exact.fields, box) << hex.str();

    std::ostringstream text;
    under.prepare(text);
    // One value per line, as extraction takes a whole line each time. The 2-D box is written
    // twice, through Bounds and directly; both must yield the same text, so their read values can
    // be compared exactly.
    text << Bounds(box) << '\n' << Bounds(box.to2d()) << '\n' << box.to2d() << '\n';
    std::istringstream in(text.str());
    under.prepare(in);
    Bounds three, two;
    BOX2D flat;
    // Extraction reports a bad text by throwing, and the checks after this make no sense on values
    // that were only partly read, hence the fatal assertion.
    ASSERT_NO_THROW(in >> three >> two >> flat) << text.str();
    EXPECT_TRUE(three.is3d());
    EXPECT_TRUE(two.is2d());
    const BOX3D read = three.to3d();
    const double fields[] = {box.minx, box.maxx, box.miny, box.maxy, box.minz, box.maxz};
    const double back[] = {read.minx, read.maxx, read.miny, read.maxy, read.minz, read.maxz};
    for (int f = 0; f < 6; ++f)
      EXPECT_NEAR(back[f], fields[f], std::abs(fields[f]) * 1e-15) << text.str();
    EXPECT_EQ(two.to2d(), flat);
  }
}

void expectTheTextFormIgnoresTheLocale(Way way) {
  SCOPED_TRACE(nameOf(way));
  const UnderLocale under(way);
  // Without this check the helpers could run under the classic locale and pass while proving
  // nothing. The assertion leaves the function, and the destructor of `under` still restores the
  // process.
  ASSERT_TRUE(under.isCommaDecimal()) << "the locale was not put in place";
  expectParsesAsInTheCLocale();
  expectPrintsAsInTheCLocale(under);
  expectThrowingStreamRestored(under);
  expectPrintedBoxesReadBack(under);
}

TEST(BoxTextLocale, CommaDecimalGroupingFacetOnTheStream) {
  // Needs no installed locale, so this part of the check runs on every machine.
  expectTheTextFormIgnoresTheLocale(Way::StreamFacet);
}

TEST(BoxTextLocale, CommaDecimalSystemLocale) {
  // Must come before any UnderLocale is built, since constructing a missing named locale would
  // throw instead of skipping.
  if (!haveCommaLocale())
    GTEST_SKIP() << "locale " << kCommaLocale
                 << " is neither installed nor can be made here (localedef and the sources "
                    "of package locales)";
  // Each call builds and destroys its own UnderLocale, so one way's settings are gone before the
  // next begins.
  for (Way way : {Way::GlobalLocale, Way::CNumeric, Way::StreamImbue})
    expectTheTextFormIgnoresTheLocale(way);
}

} // namespace
