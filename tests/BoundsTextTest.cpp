// SPDX-License-Identifier: Apache-2.0
// The box printers against the inline printers of release 1.0, which
// programs built against 1.0 still run and which are kept here as the
// reference: the same text and the same stream state on a generated set of
// boxes, on every combination of the flags the header names, under
// comma-decimal locales, and on streams that fail part of the way.
#include <velk/Bounds.hpp>

#include "CommaLocales.hpp"
#include "TestLocales.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <ios>
#include <iostream>
#include <limits>
#include <locale>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif

using velk::Bounds;
using velk::BOX2D;
using velk::BOX3D;

namespace {

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kLow = std::numeric_limits<double>::lowest();
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// ------------------------------------------------------- the 1.0 printers

class ReferenceNumbers {
public:
  explicit ReferenceNumbers(std::ostream& out)
      : m_out(out), m_locale(static_cast<std::ios_base&>(out).imbue(std::locale::classic())),
        m_precision(out.precision(16)) {}
  ~ReferenceNumbers() {
    static_cast<std::ios_base&>(m_out).imbue(m_locale);
    m_out.precision(m_precision);
  }
  ReferenceNumbers(const ReferenceNumbers&) = delete;
  ReferenceNumbers& operator=(const ReferenceNumbers&) = delete;

private:
  std::ostream& m_out;
  std::locale m_locale;
  std::streamsize m_precision;
};

std::ostream& printReference(std::ostream& out, const BOX2D& box) {
  if (box.empty())
    return out << "()";
  const ReferenceNumbers classic(out);
  return out << "("
             << "[" << box.minx << ", " << box.maxx << "], "
             << "[" << box.miny << ", " << box.maxy << "]"
             << ")";
}

std::ostream& printReference(std::ostream& out, const BOX3D& box) {
  if (box.empty())
    return out << "()";
  const ReferenceNumbers classic(out);
  return out << "("
             << "[" << box.minx << ", " << box.maxx << "], "
             << "[" << box.miny << ", " << box.maxy << "], "
             << "[" << box.minz << ", " << box.maxz << "]"
             << ")";
}

std::string hexFields(const BOX3D& b) {
  std::ostringstream out;
  out << std::hexfloat << b.minx << ' ' << b.maxx << ' ' << b.miny << ' ' << b.maxy << ' ' << b.minz
      << ' ' << b.maxz;
  return out.str();
}

std::string hexFields(const BOX2D& b) {
  std::ostringstream out;
  out << std::hexfloat << b.minx << ' ' << b.maxx << ' ' << b.miny << ' ' << b.maxy;
  return out.str();
}

std::string hexFields(const Bounds& b) {
  return b.is3d() ? hexFields(b.to3d()) : hexFields(b.to2d());
}

// ------------------------------------------------------- generated boxes

// Where "%.16g" and its peers are most likely to part: the ends of the
// double range, the switch between fixed and exponent forms, values whose
// 17th digit is an exact 5, and what the C library spells in words.
std::vector<double> specialValues() {
  std::vector<double> v = {0.0,
                           -0.0,
                           kInf,
                           -kInf,
                           kNaN,
                           -kNaN,
                           std::numeric_limits<double>::signaling_NaN(),
                           kMax,
                           kLow,
                           std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::min(),
                           std::nextafter(std::numeric_limits<double>::min(), 0.0),
                           std::ldexp(0x1.234567p0, -1060),
                           1e15,
                           -1e15,
                           1e16,
                           -1e16,
                           1e15 - 1,
                           1e16 - 2,
                           1e17,
                           999999999999999.9,
                           9999999999999999e-20,
                           1e-4,
                           1e-5,
                           std::nextafter(1e-4, 0.0),
                           0.1,
                           1.0 / 3,
                           2.0 / 3,
                           1e21,
                           1e22,
                           123456789012345678.0,
                           1234567890123456.5,
                           1234567890123457.5,
                           0.5,
                           2.5,
                           1e308,
                           1e-308,
                           4.9406564584124654e-324};
  return v;
}

// Picks the fields of generated boxes: a special value, any bit pattern, a
// survey coordinate, a tie at the 17th digit, a large integer or a decimal
// of any magnitude.
class BoxSource {
public:
  explicit BoxSource(std::uint64_t seed) : m_rng(seed), m_specials(specialValues()) {}

  BOX2D box2() {
    double f[4];
    fill(f, 4);
    return BOX2D(f[0], f[1], f[2], f[3]);
  }

  // One in 64 also has its z range at the marker, the form of a 2-D Bounds.
  BOX3D box3() {
    double f[6];
    fill(f, 6);
    if (m_rng() % 64 == 0) {
      f[4] = kMax;
      f[5] = kLow;
    }
    return BOX3D(f[0], f[1], f[2], f[3], f[4], f[5]);
  }

private:
  double next() {
    switch (m_rng() % 8) {
    case 0:
      return m_specials[m_rng() % m_specials.size()];
    case 1:
    case 2: {
      const std::uint64_t bits = m_rng();
      double v;
      std::memcpy(&v, &bits, sizeof v);
      return v;
    }
    case 3:
      return std::uniform_real_distribution<double>(-1e7, 1e7)(m_rng);
    case 4: {
      // 2^52 to 2^53, halved: 16 digits before the point, then an exact .5.
      const std::uint64_t m = (m_rng() >> 12) | (std::uint64_t{1} << 52);
      return std::ldexp(static_cast<double>(m), -1);
    }
    case 5:
      return static_cast<double>(static_cast<std::int64_t>(m_rng() % 200000000000000000) -
                                 100000000000000000);
    default: {
      const double mantissa = std::uniform_real_distribution<double>(-10, 10)(m_rng);
      return mantissa * std::pow(10.0, static_cast<int>(m_rng() % 61) - 30);
    }
    }
  }

  // One box in 64 is empty and one is the marker with a single field changed.
  void fill(double* f, int count) {
    const std::uint64_t shape = m_rng() % 64;
    for (int i = 0; i < count; ++i)
      f[i] = i % 2 == 0 ? kMax : kLow;
    if (shape == 0)
      return;
    if (shape == 1) {
      f[m_rng() % static_cast<std::uint64_t>(count)] = next();
      return;
    }
    for (int i = 0; i < count; ++i)
      f[i] = next();
  }

  std::mt19937_64 m_rng;
  std::vector<double> m_specials;
};

// The full set natively; a tenth under an emulator and a fiftieth under
// valgrind, where each box costs tens of times more.
int generatedBoxes() {
#if defined(RUNNING_ON_VALGRIND)
  if (RUNNING_ON_VALGRIND)
    return 4000;
#endif
#if defined(VELK_EMULATED)
  return 20000;
#else
  return 200000;
#endif
}

// ------------------------------------------------------- locales

using velk::test::kCommaLocale;
using velk::test::UnderLocale;
using velk::test::Way;

// Runs `check` under every way that this machine can give, the system
// locale ones only where de_DE.UTF-8 is there or can be made.
template <typename Check> void underEveryLocale(const Check& check) {
  const bool haveSystem = velk::test::haveLocale(kCommaLocale);
  for (Way way :
       {Way::Classic, Way::StreamFacet, Way::GlobalLocale, Way::CNumeric, Way::StreamImbue}) {
    if (velk::test::needsSystemLocale(way) && !haveSystem)
      continue;
    SCOPED_TRACE(velk::test::nameOf(way));
    const UnderLocale under(way);
    check(under, way);
  }
  if (!haveSystem)
    std::cout << "note: " << kCommaLocale << " can be neither found nor made here; the system "
              << "locale ways were left out\n";
}

// ------------------------------------------------------- generated set

std::ostream& printReference(std::ostream& out, const Bounds& b) {
  return b.is3d() ? printReference(out, b.to3d()) : printReference(out, b.to2d());
}

// Each box printed on a stream of its own by both printers; the first box
// whose text differs is reported with its exact fields.
template <typename Printed>
void expectFirstDifference(const std::vector<Printed>& values, const UnderLocale& under) {
  for (const Printed& v : values) {
    std::ostringstream now, before;
    under.prepare(now);
    under.prepare(before);
    now << v;
    printReference(before, v);
    if (now.str() != before.str()) {
      ADD_FAILURE() << "fields " << hexFields(v) << ": \"" << now.str() << "\", 1.0 wrote \""
                    << before.str() << "\"";
      return;
    }
  }
  ADD_FAILURE() << "the texts differ, though no box printed alone does";
}

// Both printers on one reused stream each, a line per box, compared a
// thousand boxes at a time.
template <typename Printed>
void expectSameTextAsBefore(const std::vector<Printed>& values, const UnderLocale& under) {
  constexpr std::size_t kChunk = 1000;
  std::ostringstream now, before;
  under.prepare(now);
  under.prepare(before);
  for (std::size_t start = 0; start < values.size(); start += kChunk) {
    const std::size_t end = std::min(values.size(), start + kChunk);
    now.str("");
    before.str("");
    for (std::size_t i = start; i < end; ++i) {
      now << values[i] << '\n';
      printReference(before, values[i]) << '\n';
    }
    if (now.str() != before.str()) {
      expectFirstDifference(std::vector<Printed>(values.begin() + start, values.begin() + end),
                            under);
      return;
    }
  }
}

TEST(BoxTextAsBefore, GeneratedBoxesUnderEveryLocale) {
  BoxSource source(20270103);
  const int count = generatedBoxes();
  std::vector<BOX2D> boxes2;
  std::vector<BOX3D> boxes3;
  for (int i = 0; i < count; ++i) {
    boxes2.push_back(source.box2());
    boxes3.push_back(source.box3());
  }
  const std::vector<Bounds> bounds(boxes3.begin(), boxes3.end());

  // The set holds what it is meant to: each kind of value, and empty boxes.
  int infinite = 0, nan = 0, negativeNan = 0, negativeZero = 0, subnormal = 0, largest = 0,
      empty = 0;
  for (const BOX3D& b : boxes3) {
    empty += b.to2d().empty();
    for (double v : {b.minx, b.maxx, b.miny, b.maxy, b.minz, b.maxz}) {
      infinite += std::isinf(v);
      nan += std::isnan(v) && !std::signbit(v);
      negativeNan += std::isnan(v) && std::signbit(v);
      negativeZero += v == 0 && std::signbit(v);
      subnormal += std::fpclassify(v) == FP_SUBNORMAL;
      largest += v == kMax && !b.to2d().empty();
    }
  }
  for (int seen : {infinite, nan, negativeNan, negativeZero, subnormal, largest, empty})
    EXPECT_GT(seen, 0);

  underEveryLocale([&](const UnderLocale& under, Way way) {
    // The whole set on a comma-decimal stream, a tenth of it under the
    // other ways: a locale reaches the printers the same way whatever the
    // box.
    const std::size_t step = way == Way::StreamFacet ? 1 : 10;
    std::vector<BOX2D> some2;
    std::vector<BOX3D> some3;
    std::vector<Bounds> someBounds;
    for (std::size_t i = 0; i < boxes2.size(); i += step) {
      some2.push_back(boxes2[i]);
      some3.push_back(boxes3[i]);
      someBounds.push_back(bounds[i]);
    }
    expectSameTextAsBefore(some2, under);
    expectSameTextAsBefore(some3, under);
    expectSameTextAsBefore(someBounds, under);
  });
}

// ------------------------------------------------------- stream flags

// Boxes that reach each branch of a number's form: plain decimals, the
// exponent forms, -0, a subnormal, the ends of the range, words.
std::vector<BOX2D> flagBoxes2() {
  return {BOX2D(1234567.5, 2.25, -3, 4), BOX2D(-0.0, 4.9406564584124654e-324, kMax, 1e16),
          BOX2D(0.1, 1234567890123456.5, -kInf, kNaN), BOX2D()};
}

std::vector<BOX3D> flagBoxes3() {
  return {BOX3D(1234567.5, 2.25, -3, 4, 0.5, 1e20), BOX3D(1e-5, 1e15, -1e-300, kLow, 0, 1.0 / 3),
          BOX3D(1, 2, 3, 4, kMax, kLow)};
}

struct Setting {
  std::ios_base::fmtflags flags;
  std::streamsize width;
  std::streamsize precision;
};

// Every combination of the flags the header names (the four floatfields,
// showpos, showpoint, uppercase, and a width with each adjustment), with
// flags that do not reach a double and unitbuf on top.
std::vector<Setting> everySetting() {
  using B = std::ios_base;
  const B::fmtflags floatfields[] = {B::fmtflags(), B::fixed, B::scientific,
                                     B::fixed | B::scientific};
  const B::fmtflags own[] = {B::showpos, B::showpoint, B::uppercase};
  const struct {
    B::fmtflags adjust;
    std::streamsize width;
  } widths[] = {
      {B::fmtflags(), 0}, {B::fmtflags(), 9}, {B::left, 9}, {B::right, 9}, {B::internal, 9}};
  const B::fmtflags others[] = {B::fmtflags(), B::boolalpha | B::showbase | B::hex | B::skipws,
                                B::unitbuf};
  const std::streamsize precisions[] = {6, 0, 3, 40};
  std::vector<Setting> settings;
  for (B::fmtflags floatfield : floatfields)
    for (int mask = 0; mask < 8; ++mask)
      for (const auto& w : widths)
        for (B::fmtflags other : others) {
          B::fmtflags f = floatfield | w.adjust | other;
          for (int bit = 0; bit < 3; ++bit)
            if (mask & (1 << bit))
              f |= own[bit];
          settings.push_back({f, w.width, precisions[settings.size() % 4]});
        }
  return settings;
}

std::string describe(const Setting& s) {
  std::ostringstream out;
  out << "flags 0x" << std::hex << static_cast<unsigned long>(s.flags) << std::dec << ", width "
      << s.width << ", precision " << s.precision;
  return out.str();
}

struct Printout {
  std::string text;
  std::ios_base::fmtflags flags;
  std::streamsize precision;
  std::streamsize width;
  std::ios_base::iostate state;
  bool sameLocale;
};

template <typename Print>
Printout printWith(const Setting& s, const UnderLocale& under, const Print& print) {
  std::ostringstream out;
  under.prepare(out);
  out.fill('*');
  out.flags(s.flags);
  out.precision(s.precision);
  const std::locale before = out.getloc();
  print(out, s.width);
  return {out.str(),   out.flags(),   out.precision(),
          out.width(), out.rdstate(), out.getloc() == before};
}

TEST(BoxTextAsBefore, EveryFlagCombinationUnderEveryLocale) {
  const std::vector<BOX2D> boxes2 = flagBoxes2();
  const std::vector<BOX3D> boxes3 = flagBoxes3();
  const std::vector<Setting> settings = everySetting();
  underEveryLocale([&](const UnderLocale& under, Way) {
    for (const Setting& s : settings) {
      // A width before each box and a number after it, which must come out
      // under the caller's own settings again.
      const auto now = [&](std::ostream& out, std::streamsize width) {
        for (const BOX2D& b : boxes2)
          out << std::setw(static_cast<int>(width)) << b << 1.5 << ' ';
        for (const BOX3D& b : boxes3)
          out << std::setw(static_cast<int>(width)) << b << Bounds(b) << ' ';
      };
      const auto before = [&](std::ostream& out, std::streamsize width) {
        for (const BOX2D& b : boxes2) {
          out.width(width);
          printReference(out, b) << 1.5 << ' ';
        }
        for (const BOX3D& b : boxes3) {
          out.width(width);
          printReference(printReference(out, b), Bounds(b)) << ' ';
        }
      };
      const Printout got = printWith(s, under, now);
      const Printout expected = printWith(s, under, before);
      ASSERT_EQ(got.text, expected.text) << describe(s);
      EXPECT_EQ(got.flags, s.flags) << describe(s);
      EXPECT_EQ(got.precision, s.precision) << describe(s);
      EXPECT_EQ(got.width, 0) << describe(s);
      EXPECT_EQ(got.state, std::ios_base::goodbit) << describe(s);
      EXPECT_TRUE(got.sameLocale) << describe(s);
    }
  });
}

// ------------------------------------------------------- failing streams

// Takes `room` characters, then fails every write: by refusing it, or by
// throwing from the buffer.
class ShortBuffer : public std::streambuf {
public:
  ShortBuffer(std::size_t room, bool throws) : m_room(room), m_throws(throws) {}
  const std::string& taken() const { return m_taken; }

protected:
  int_type overflow(int_type c) override {
    if (m_taken.size() == m_room) {
      if (m_throws)
        throw std::runtime_error("the buffer is full");
      return traits_type::eof();
    }
    m_taken += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
  }

private:
  std::size_t m_room;
  bool m_throws;
  std::string m_taken;
};

struct Failure {
  std::string taken;
  std::ios_base::iostate state;
  std::string thrown;
  std::streamsize precision;
  bool sameLocale;

  bool operator==(const Failure& o) const {
    return taken == o.taken && state == o.state && thrown == o.thrown && precision == o.precision &&
           sameLocale == o.sameLocale;
  }
};

std::ostream& operator<<(std::ostream& out, const Failure& f) {
  return out << "took \"" << f.taken << "\", state " << f.state << ", threw "
             << (f.thrown.empty() ? "nothing" : f.thrown) << ", precision " << f.precision
             << (f.sameLocale ? "" : ", another locale");
}

template <typename Print>
Failure printInto(std::size_t room, bool throws, std::ios_base::iostate exceptions,
                  std::streamsize width, const Print& print) {
  ShortBuffer buffer(room, throws);
  std::ostream out(&buffer);
  out.imbue(std::locale(std::locale::classic(), new velk::test::CommaGrouping));
  out.precision(3);
  out.exceptions(exceptions);
  out.width(width);
  const std::locale before = out.getloc();
  Failure f;
  try {
    print(out);
  } catch (const std::ios_base::failure&) {
    f.thrown = "ios_base::failure";
  } catch (const std::runtime_error& e) {
    f.thrown = e.what();
  }
  f.taken = buffer.taken();
  f.state = out.rdstate();
  f.precision = out.precision();
  f.sameLocale = out.getloc() == before;
  return f;
}

// A stream that fails at any character, by refusing it or throwing, with
// any of its exceptions enabled, ends as under the 1.0 printers: the same
// characters taken, the same state, the same exception, its precision and
// locale back.
TEST(BoxTextAsBefore, StreamsFailingAtEveryCharacter) {
  const BOX2D box2(1234567.5, 2.25, -3, 4);
  const BOX3D box3(1234567.5, 2.25, -3, 4, 0.5, 1e20);
  const std::ios_base::iostate exceptionSets[] = {std::ios_base::goodbit, std::ios_base::badbit,
                                                  std::ios_base::failbit,
                                                  std::ios_base::badbit | std::ios_base::failbit};
  const auto check = [&](const auto& box) {
    std::ostringstream whole;
    whole << box;
    for (std::size_t room = 0; room <= whole.str().size(); ++room)
      for (bool throws : {false, true})
        for (std::ios_base::iostate exceptions : exceptionSets)
          for (std::streamsize width : {0, 3}) {
            const Failure got =
                printInto(room, throws, exceptions, width, [&](std::ostream& out) { out << box; });
            const Failure expected =
                printInto(room, throws, exceptions, width,
                          [&](std::ostream& out) { printReference(out, box); });
            EXPECT_EQ(got, expected)
                << whole.str() << " with room " << room << (throws ? ", throwing" : "")
                << ", exceptions " << exceptions << ", width " << width;
          }
  };
  check(box2);
  check(box3);
}

// ------------------------------------------------------- the quick path

// The library's own test for floating-point to_chars with a precision, which
// libc++ 14 has without defining the feature macro.
#if defined(__cpp_lib_to_chars) || (defined(_LIBCPP_VERSION) && _LIBCPP_VERSION >= 14000)
constexpr bool kWithToChars = true;
#else
constexpr bool kWithToChars = false;
#endif

void countImbue(std::ios_base::event event, std::ios_base& stream, int index) {
  if (event == std::ios_base::imbue_event)
    ++stream.iword(index);
}

// The number of times printing `box` re-imbued the stream, as its
// registered callbacks see it.
template <typename Box> long imbuesWhilePrinting(const Box& box, std::ios_base::fmtflags flags) {
  std::ostringstream out;
  const int index = std::ios_base::xalloc();
  out.register_callback(countImbue, index);
  out.flags(flags);
  out << box;
  return out.iword(index);
}

// Where the standard library has to_chars with a precision, a stream in its
// default form gets the text without its locale switched to and fro; the
// flags that shape a number, unitbuf and words for numbers still go through
// the stream's insertion in the classic locale.
TEST(BoxTextAsBefore, DefaultFormStreamsKeepTheirLocaleThroughout) {
  using B = std::ios_base;
  const long quick = kWithToChars ? 0 : 2;
  const B::fmtflags plain = B::dec | B::skipws;
  EXPECT_EQ(imbuesWhilePrinting(BOX2D(1, 2.5, -3, 4), plain), quick);
  EXPECT_EQ(imbuesWhilePrinting(BOX3D(1, 2, 3, 4, -0.0, 1e300), plain), quick);
  EXPECT_EQ(imbuesWhilePrinting(BOX2D(1, 2, 3, 4), B::boolalpha | B::showbase | B::hex), quick);
  EXPECT_EQ(imbuesWhilePrinting(BOX2D(), plain), 0);
  for (B::fmtflags f : {B::showpos, B::showpoint, B::uppercase, B::fixed, B::scientific,
                        B::fixed | B::scientific, B::unitbuf})
    EXPECT_EQ(imbuesWhilePrinting(BOX2D(1, 2, 3, 4), f), 2) << f;
  EXPECT_EQ(imbuesWhilePrinting(BOX2D(1, kInf, 3, 4), plain), 2);
  EXPECT_EQ(imbuesWhilePrinting(BOX3D(1, 2, 3, 4, 5, -kNaN), plain), 2);
}

} // namespace
