// SPDX-License-Identifier: Apache-2.0
// The ways a caller comes to write or read numbers under a comma-decimal
// locale, for the tests of the box text form, which must not change with
// any of them.
#pragma once

#include "TestLocales.hpp"

#include <clocale>
#include <cstdlib>
#include <iomanip>
#include <ios>
#include <locale>
#include <sstream>
#include <string>

namespace velk::test {

// A decimal comma and groups of three digits split by '.', as comma-decimal
// locales write numbers; needs no locale installed.
class CommaGrouping : public std::numpunct<char> {
protected:
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

// The system's comma-decimal locale, made by haveLocale where it is missing.
constexpr const char* kCommaLocale = "de_DE.UTF-8";

// How a caller comes to run under a locale: the classic one, a numpunct facet
// of its own, or the system's comma-decimal locale in one of three ways.
enum class Way { Classic, StreamFacet, GlobalLocale, CNumeric, StreamImbue };

inline const char* nameOf(Way way) {
  switch (way) {
  case Way::Classic:
    return "the classic locale";
  case Way::StreamFacet:
    return "the stream imbued with a grouping numpunct facet";
  case Way::GlobalLocale:
    return "std::locale::global";
  case Way::CNumeric:
    return "setlocale(LC_NUMERIC)";
  case Way::StreamImbue:
    break;
  }
  return "the stream imbued with the system locale";
}

// True for the ways that need kCommaLocale.
inline bool needsSystemLocale(Way way) {
  return way == Way::GlobalLocale || way == Way::CNumeric || way == Way::StreamImbue;
}

// Puts the way's locale in place for its lifetime; afterwards the process's
// C and C++ locales are classic again, whatever failed meanwhile.
class UnderLocale {
public:
  explicit UnderLocale(Way way) : m_way(way) {
    switch (way) {
    case Way::Classic:
      break;
    case Way::StreamFacet:
      m_streamLocale = std::locale(std::locale::classic(), new CommaGrouping);
      break;
    case Way::GlobalLocale:
      std::locale::global(std::locale(kCommaLocale));
      break;
    case Way::CNumeric:
      std::setlocale(LC_NUMERIC, kCommaLocale);
      break;
    case Way::StreamImbue:
      m_streamLocale = std::locale(kCommaLocale);
      break;
    }
  }
  ~UnderLocale() {
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
  }
  UnderLocale(const UnderLocale&) = delete;
  UnderLocale& operator=(const UnderLocale&) = delete;

  // A stream made as the caller makes one: it takes the global locale, and
  // the stream ways imbue their own.
  void prepare(std::ios& stream) const {
    if (m_way == Way::StreamImbue || m_way == Way::StreamFacet)
      stream.imbue(m_streamLocale);
  }

  // True when numbers are really written or read with a decimal comma.
  bool isCommaDecimal() const {
    if (m_way == Way::CNumeric)
      return std::strtod("1.5", nullptr) == 1.0 && *std::localeconv()->decimal_point == ',';
    std::ostringstream out;
    prepare(out);
    out << std::fixed << std::setprecision(1) << 1234567.5;
    return out.str() == "1.234.567,5";
  }

private:
  Way m_way;
  std::locale m_streamLocale;
};

} // namespace velk::test
