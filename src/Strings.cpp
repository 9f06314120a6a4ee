// SPDX-License-Identifier: Apache-2.0
// The strings and streams of velk::Utils: the stream skippers, the trims,
// replaceAll over the pattern search of PatternFinder.hpp, demangle,
// screenWidth and normalizeLongitude.

#include <velk/Utils.hpp>

#include "PatternFinder.hpp"
#include "Whitespace.hpp"

#include <cxxabi.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <memory>
#include <string>

namespace velk {
namespace Utils {

using detail::isWhitespace;

void eatwhitespace(std::istream& in) {
  using traits = std::istream::traits_type;
  for (int c = in.peek(); c != traits::eof() && isWhitespace(traits::to_char_type(c));
       c = in.peek())
    in.get();
}

bool eatcharacter(std::istream& in, char c) {
  // Compared as int_type, so the end-of-file value never equals '\xFF'.
  if (in.peek() != std::istream::traits_type::to_int_type(c))
    return false;
  in.get();
  return true;
}

void trimLeading(std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && isWhitespace(s[i]))
    ++i;
  s.erase(0, i);
}

void trimTrailing(std::string& s) {
  std::size_t n = s.size();
  while (n > 0 && isWhitespace(s[n - 1]))
    --n;
  s.resize(n);
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  if (from.empty())
    return s;
  detail::PatternFinder finder(from);
  const char* p = s.data();
  const char* const end = p + s.size();
  const char* hit = finder.find(p, end);
  if (hit == end)
    return s;

  if (to.size() == from.size()) {
    // Nothing between the matches moves.
    do {
      std::memcpy(s.data() + (hit - p), to.data(), to.size());
      hit = finder.find(hit + from.size(), end);
    } while (hit != end);
    return s;
  }

  if (to.size() < from.size()) {
    // The result is no longer than `s`, our own copy: build it in place,
    // the write position never passing the read position.
    char* out = s.data() + (hit - p);
    do {
      std::memcpy(out, to.data(), to.size());
      out += to.size();
      p = hit + from.size();
      hit = finder.find(p, end);
      std::memmove(out, p, std::size_t(hit - p));
      out += hit - p;
    } while (hit != end);
    s.resize(std::size_t(out - s.data()));
    return s;
  }

  std::string result;
  result.reserve(s.size() + s.size() / 8);
  do {
    result.append(p, std::size_t(hit - p)).append(to);
    p = hit + from.size();
    hit = finder.find(p, end);
  } while (hit != end);
  result.append(p, std::size_t(end - p));
  return result;
}

std::string demangle(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
  if (status != 0 || !readable)
    return name;
  return readable.get();
}

int screenWidth() {
  winsize size{};
  if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0)
    return 80;
  return size.ws_col;
}

double normalizeLongitude(double longitude) {
  const double x = std::fmod(longitude, 360.0);
  if (x <= -180.0)
    return x + 360.0;
  if (x > 180.0)
    return x - 360.0;
  return x;
}

} // namespace Utils
} // namespace velk
