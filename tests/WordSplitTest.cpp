// SPDX-License-Identifier: Apache-2.0
#include <velk/Utils.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

// Compares whole word lists, so a stray empty word fails a row just as a wrong split does: blank
// input and a lone "" must add no word.
TEST(SimpleWordexp, Table) {
  struct Case {
    std::string input;
    Words expected;
  };
  // Inside quotes a backslash escapes a quote or another backslash, but before n or a space it
  // stays in the word. An unterminated quote discards the word in progress, even its unquoted
  // start: a"b c gives nothing, while a b "c keeps a and b.
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b  c", {"a", "b", "c"}},
      {"  x  y  ", {"x", "y"}},
      {"a\tb\nc", {"a", "b", "c"}},
      {"a\v\f\rb", {"a", "b"}},
      {"say \"hello world\"", {"say", "hello world"}},
      {"ab\"c d\"e", {"abc de"}},
      {"a \"\" b", {"a", "b"}},
      {"a\\\"b", {"a\"b"}},
      {"a\\ b", {"a b"}},
      {"a\\\\b", {"a\\b"}},
      {"\"a\\\"b\"", {"a\"b"}},
      {"\"a\\\\\"", {"a\\"}},
      {"\"a\\n\"", {"a\\n"}},
      {"\"a\\ b\"", {"a\\ b"}},
      {"ab\\", {"ab"}},
      {"\\", {}},
      {"a \"unterminated", {"a"}},
      {"a b \"c", {"a", "b"}},
      {"a\"b c", {}},
      {"'a b'", {"'a", "b'"}},
      {"\"\ttab\n\"", {"\ttab\n"}},
      {"x\xA0y \xC3\xA9", {"x\xA0y", "\xC3\xA9"}},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ lets the loop run on after a mismatch, so the trace is what ties each failure to
    // its input.
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(velk::Utils::simpleWordexp(c.input), c.expected);
  }
}

} // namespace
