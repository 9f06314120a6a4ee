// SPDX-License-Identifier: Apache-2.0
// Fuzz target for the text form of boxes and bounds: BOX2D::parse,
// BOX3D::parse and Bounds::parse from any text and start position, and the
// six stream operators. The input is the text; the parsers run from index 0
// and from the index the first two bytes pick, which may lie up to two past
// the end, and the boxes print with the format flags the last byte picks.
//
// Properties, each of which aborts with a description on stderr:
// - a failure raises the parser's own class with a message of its failure
//   table, and `pos` stands at the place the failing step tested;
// - a success leaves `pos` after the ")" and the whitespace that follows it;
// - Bounds::parse gives what the BOX3D parse gives, or else what the BOX2D
//   parse gives, or else fails with the BOX2D message and leaves the bounds
//   alone;
// - extraction reads exactly one line and gives what parsing that line gives;
// - a non-empty box prints, whatever the stream's precision and with its
//   other flags, to a text that parses back to the same fields within the 16
//   significant digits printed, and the stream's precision is restored; an
//   empty box prints "()";
// - a stream with a comma-decimal, digit-grouping locale gets the same text
//   and keeps its locale, flags and precision.

#include "FuzzCheck.hpp"

#include <velk/Bounds.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <typeinfo>

namespace {

using velk::Bounds;
using velk::BOX2D;
using velk::BOX3D;

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kLowest = std::numeric_limits<double>::lowest();

constexpr const char* kTrailing2D = "Invalid characters following valid 2d-bounds.";
constexpr const char* kTrailing3D = "Invalid characters following valid 3d-bounds.";
constexpr const char* kNoCommaYZ = "No comma separating 'Y' and 'Z' dimensions.";

// The failure table of the parsers, with the character each "expect" step
// tests ('\0' for the two number steps).
struct Step {
  const char* message;
  char expected;
};
constexpr Step kSteps[] = {
    {"No opening '('.", '('},
    {"No comma separating 'X' and 'Y' dimensions.", ','},
    {kNoCommaYZ, ','},
    {"No closing ')'.", ')'},
    {"No opening '[' in range.", '['},
    {"No valid minimum value for range.", '\0'},
    {"No ',' separating minimum/maximum values.", ','},
    {"No valid maximum value for range.", '\0'},
    {"No closing ']' in range.", ']'},
};

// Written out here rather than taken from the library, so that the
// properties do not share a fault with the code they check.
bool isWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

using velk_fuzz::visible;

// One run of the checks: the text, the start position of the parsers and
// the format flags of the stream the boxes are printed to.
struct Case {
  const std::string& text;
  unsigned long start;
  std::ios_base::fmtflags flags;
};

[[noreturn]] void violated(const std::string& property, const Case& c) {
  std::fprintf(stderr,
               "bounds: property violated: %s\n  start %lu, format flags 0x%lx, text of %zu "
               "bytes: \"%s\"\n",
               property.c_str(), c.start, static_cast<unsigned long>(c.flags), c.text.size(),
               visible(c.text).c_str());
  std::abort();
}

void require(bool holds, const std::string& property, const Case& c) {
  if (!holds)
    violated(property, c);
}

std::array<double, 4> fieldsOf(const BOX2D& b) { return {b.minx, b.maxx, b.miny, b.maxy}; }
std::array<double, 6> fieldsOf(const BOX3D& b) {
  return {b.minx, b.maxx, b.miny, b.maxy, b.minz, b.maxz};
}
// All six held fields; to3d() alone hides the x/y ranges of a 2-D bounds.
std::array<double, 6> fieldsOf(const Bounds& b) {
  const BOX2D xy = b.to2d();
  const BOX3D all = b.to3d();
  return {xy.minx,
          xy.maxx,
          xy.miny,
          xy.maxy,
          b.is3d() ? all.minz : kLargest,
          b.is3d() ? all.maxz : kLowest};
}

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

template <std::size_t N> bool same(const std::array<double, N>& a, const std::array<double, N>& b) {
  for (std::size_t i = 0; i < N; ++i)
    if (!same(a[i], b[i]))
      return false;
  return true;
}

// `again` is `first` printed with 16 significant digits and read back. The
// two largest finite magnitudes print as 1.797693134862316e+308, which reads
// back as an infinity.
bool agreeWithin16Digits(double first, double again) {
  if (same(first, again))
    return true;
  if (std::isnan(first) || std::isnan(again) || std::isinf(first))
    return false;
  if (std::isinf(again))
    return std::signbit(first) == std::signbit(again) &&
           std::fabs(first) >= std::nextafter(kLargest, 0.0);
  return std::fabs(first - again) <= 1e-15 * std::fabs(first);
}

template <std::size_t N>
bool agreeWithin16Digits(const std::array<double, N>& first, const std::array<double, N>& again) {
  for (std::size_t i = 0; i < N; ++i)
    if (!agreeWithin16Digits(first[i], again[i]))
      return false;
  return true;
}

struct Outcome {
  bool ok = false;
  std::string message;
  unsigned long pos = 0;
};

template <typename Parsed>
Outcome parseFrom(Parsed& into, const std::string& text, unsigned long start) {
  Outcome result;
  result.pos = start;
  try {
    into.parse(text, result.pos);
    result.ok = true;
  } catch (const typename Parsed::error& e) {
    result.message = e.what();
  }
  return result;
}

const Step* stepOf(const std::string& message) {
  for (const Step& step : kSteps)
    if (message == step.message)
      return &step;
  return nullptr;
}

// A failed "expect" leaves pos one past the place it tested, where the wanted
// character is not (and whitespace cannot be, having been skipped); a failed
// number leaves pos where nothing converts.
bool failedWhereTheStepTested(const Step& step, const std::string& text, unsigned long start,
                              unsigned long pos) {
  if (step.expected != '\0') {
    if (pos <= start)
      return false;
    const unsigned long tested = pos - 1;
    return tested >= text.size() || (text[tested] != step.expected && !isWhitespace(text[tested]));
  }
  if (pos <= start || pos > text.size() || (pos < text.size() && isWhitespace(text[pos])))
    return false;
  const char* at = text.c_str() + pos;
  char* end = nullptr;
  std::strtod(at, &end);
  return end == at;
}

// After a success pos follows the closing ")" and every whitespace after it.
bool endsAfterTheBox(const std::string& text, unsigned long start, unsigned long pos) {
  if (pos <= start || pos > text.size() || (pos < text.size() && isWhitespace(text[pos])))
    return false;
  unsigned long last = pos - 1;
  while (last > start && isWhitespace(text[last]))
    --last;
  return text[last] == ')';
}

void checkOutcome(const Outcome& r, bool threeRangesAllowed, const Case& c, const char* who) {
  const std::string& text = c.text;
  const unsigned long start = c.start;
  const std::string prefix = std::string(who) + ": ";
  require(r.pos <= std::max<unsigned long>(start, text.size()) + 1,
          prefix + "pos " + std::to_string(r.pos) + " beyond one past the end", c);
  if (r.ok) {
    require(endsAfterTheBox(text, start, r.pos),
            prefix + "success ends at pos " + std::to_string(r.pos), c);
    return;
  }
  const Step* step = stepOf(r.message);
  require(step != nullptr && (threeRangesAllowed || r.message != kNoCommaYZ),
          prefix + "message outside the failure table: \"" + r.message + "\"", c);
  require(failedWhereTheStepTested(*step, text, start, r.pos),
          prefix + "\"" + r.message + "\" with pos " + std::to_string(r.pos), c);
}

// A decimal comma and groups of three split by '.', which the printers must
// not use: the text form is written as in the "C" locale.
class CommaGrouping : public std::numpunct<char> {
protected:
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

const std::locale& commaLocale() {
  static const std::locale comma(std::locale::classic(), new CommaGrouping);
  return comma;
}

// Prints at precision 16 whatever precision the stream had, keeping its
// other flags, and gives the stream's precision back; a stream with a
// comma-decimal grouping locale gets the same text and keeps its locale.
template <typename Printed> std::string printed(const Printed& value, const Case& c) {
  std::ostringstream out;
  out.flags(c.flags);
  out.precision(3);
  out << value;
  require(out.precision() == 3, "printing did not restore the precision", c);

  std::ostringstream comma;
  comma.imbue(commaLocale());
  comma.flags(c.flags);
  comma.precision(3);
  comma << value;
  require(comma.str() == out.str(),
          "printing under a comma-decimal locale gives \"" + comma.str() + "\"", c);
  require(comma.getloc() == commaLocale() && comma.flags() == c.flags && comma.precision() == 3,
          "printing did not leave the stream's locale, flags and precision alone", c);
  return out.str();
}

template <typename Parsed>
void checkPrintsBack(const Parsed& parsed, const Case& c, const char* who) {
  const std::string shown = printed(parsed, c);
  const std::string prefix = std::string(who) + " printed as \"" + shown + "\": ";
  if (parsed.empty()) {
    require(shown == "()", prefix + "an empty box prints \"()\"", c);
    return;
  }
  Parsed again;
  const Outcome r = parseFrom(again, shown, 0);
  require(r.ok && r.pos == shown.size(), prefix + "does not parse back: " + r.message, c);
  require(agreeWithin16Digits(fieldsOf(parsed), fieldsOf(again)),
          prefix + "reads back to other fields", c);
}

void checkPrintsBack(const Bounds& parsed, const Case& c) {
  checkPrintsBack<Bounds>(parsed, c, "Bounds");
  if (parsed.empty())
    return;
  Bounds again;
  const std::string shown = printed(parsed, c);
  parseFrom(again, shown, 0);
  require(again.is3d() == parsed.is3d(), "Bounds printed as \"" + shown + "\" changes dimension",
          c);
}

struct BoxResults {
  BOX2D box2;
  Outcome r2;
  BOX3D box3;
  Outcome r3;
};

BoxResults checkBoxParsers(const Case& c) {
  BoxResults got;
  got.r2 = parseFrom(got.box2, c.text, c.start);
  checkOutcome(got.r2, false, c, "BOX2D::parse");
  if (got.r2.ok)
    checkPrintsBack(got.box2, c, "BOX2D");
  got.r3 = parseFrom(got.box3, c.text, c.start);
  checkOutcome(got.r3, true, c, "BOX3D::parse");
  if (got.r3.ok)
    checkPrintsBack(got.box3, c, "BOX3D");
  return got;
}

// What Bounds::parse should give from the box parsers' outcomes.
void expectBounds(const BoxResults& boxes, Outcome& expected, std::array<double, 6>& fields) {
  if (boxes.r3.ok) {
    expected = boxes.r3;
    fields = fieldsOf(boxes.box3);
  } else if (boxes.r2.ok) {
    expected = boxes.r2;
    const BOX2D& b = boxes.box2;
    fields = {b.minx, b.maxx, b.miny, b.maxy, kLargest, kLowest};
  } else {
    expected = boxes.r2;
  }
}

void checkBoundsParse(const Case& c) {
  const BoxResults boxes = checkBoxParsers(c);
  const Bounds before(BOX3D(1, 2, 3, 4, 5, 6));
  Outcome expected;
  std::array<double, 6> fields = fieldsOf(before);
  expectBounds(boxes, expected, fields);

  Bounds bounds = before;
  const Outcome r = parseFrom(bounds, c.text, c.start);
  require(r.ok == expected.ok && r.message == expected.message && r.pos == expected.pos,
          "Bounds::parse gives \"" + r.message + "\" at pos " + std::to_string(r.pos) +
              ", the box parsers \"" + expected.message + "\" at pos " +
              std::to_string(expected.pos),
          c);
  require(same(fieldsOf(bounds), fields), "Bounds::parse holds other fields than the box parsers",
          c);
  if (r.ok)
    checkPrintsBack(bounds, c);
}

std::string remainderOf(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in.rdbuf()), std::istreambuf_iterator<char>());
}

// Extraction into a box: one line, parsed from index 0, that the box must
// fill.
template <typename Box>
void checkBoxExtraction(const Case& c, const std::string& line, const std::string& rest,
                        const char* trailing) {
  Box expectedBox;
  Outcome expected = parseFrom(expectedBox, line, 0);
  if (expected.ok && expected.pos != line.size()) {
    expected.ok = false;
    expected.message = trailing;
  }
  std::istringstream in(c.text);
  Box box;
  Outcome r;
  try {
    in >> box;
    r.ok = true;
  } catch (const typename Box::error& e) {
    r.message = e.what();
  }
  require(r.ok == expected.ok && r.message == expected.message,
          "operator>> gives \"" + r.message + "\", parsing the line \"" + expected.message + "\"",
          c);
  require(same(fieldsOf(box), fieldsOf(expectedBox)),
          "operator>> fills other fields than parsing the line", c);
  require(remainderOf(in) == rest, "operator>> for a box reads other than one line", c);
}

void checkBoundsExtraction(const Case& c, const std::string& line, const std::string& rest) {
  Bounds expectedBounds;
  const Outcome expected = parseFrom(expectedBounds, line, 0);
  std::istringstream in(c.text);
  Bounds bounds;
  Outcome r;
  try {
    in >> bounds;
    r.ok = true;
  } catch (const Bounds::error& e) {
    r.message = e.what();
  }
  require(r.ok == expected.ok && r.message == expected.message,
          "operator>> for Bounds gives \"" + r.message + "\", Bounds::parse of the line \"" +
              expected.message + "\"",
          c);
  require(same(fieldsOf(bounds), fieldsOf(expectedBounds)),
          "operator>> for Bounds holds other fields than Bounds::parse of the line", c);
  require(remainderOf(in) == rest, "operator>> for Bounds reads other than one line", c);
}

void checkExtraction(const Case& c) {
  const std::size_t newline = c.text.find('\n');
  const std::string line = c.text.substr(0, newline);
  const std::string rest = newline == std::string::npos ? "" : c.text.substr(newline + 1);
  checkBoxExtraction<BOX2D>(c, line, rest, kTrailing2D);
  checkBoxExtraction<BOX3D>(c, line, rest, kTrailing3D);
  checkBoundsExtraction(c, line, rest);
}

// The parsers' start: from the first two bytes, up to two past the end.
unsigned long chosenStart(const std::uint8_t* data, std::size_t size) {
  if (size < 2)
    return size;
  return (data[0] | static_cast<unsigned long>(data[1]) << 8) % (size + 3);
}

// Format flags for the printers from the last byte. Fixed notation is left
// out: it does not keep 16 significant digits of small numbers.
std::ios_base::fmtflags chosenFlags(const std::uint8_t* data, std::size_t size) {
  const unsigned bits = size == 0 ? 0 : data[size - 1];
  std::ios_base::fmtflags flags = std::ios_base::dec;
  if (bits & 1)
    flags |= std::ios_base::showpos;
  if (bits & 2)
    flags |= std::ios_base::uppercase;
  if (bits & 4)
    flags |= std::ios_base::showpoint;
  if ((bits >> 3 & 3) == 1)
    flags |= std::ios_base::scientific;
  if ((bits >> 3 & 3) == 2)
    flags |= std::ios_base::fixed | std::ios_base::scientific; // hexfloat
  return flags;
}

void checkEverything(const std::string& text, unsigned long start, std::ios_base::fmtflags flags) {
  const Case fromStart{text, 0, flags};
  checkBoundsParse(fromStart);
  checkExtraction(fromStart);
  if (start != 0)
    checkBoundsParse(Case{text, start, flags});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const unsigned long start = chosenStart(data, size);
  const std::ios_base::fmtflags flags = chosenFlags(data, size);
  try {
    checkEverything(text, start, flags);
  } catch (const std::exception& e) {
    violated(std::string("exception of an unexpected class (") + typeid(e).name() +
                 "): " + e.what(),
             Case{text, start, flags});
  }
  return 0;
}
