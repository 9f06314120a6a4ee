// SPDX-License-Identifier: Apache-2.0
#include <velk/Bounds.hpp>
#include <velk/Common.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

// The exception classes live in the shared library; catching them by their
// own type here shows their type information crossed its boundary.
template <typename Error> std::string catchByType(void (*thrower)()) {
  // Each outcome returns its own text, so one string comparison checks both the type caught and
  // its message.
  try {
    thrower();
  } catch (const Error& e) {
    return e.what();
  } catch (...) {
    // Without this handler an exception of another type would escape the helper, and the test
    // couldn't tell a wrong type from other failures.
    return "caught as something else";
  }
  return "nothing thrown";
}

TEST(ExceptionTypes, CaughtByTypeAcrossTheLibraryBoundary) {
  EXPECT_EQ(catchByType<velk::velk_error>([] { throw velk::velk_error("plain"); }), "plain");

  // This error and the next two are raised by parse itself rather than by a throw in the test.
  EXPECT_EQ(catchByType<velk::BOX2D::error>([] {
              velk::BOX2D box;
              unsigned long pos = 0;
              box.parse("x", pos);
            }),
            "No opening '('.");
  // The corners have only two coordinates, so parsing stops at the first ']', where the comma
  // before Z is expected.
  EXPECT_EQ(catchByType<velk::BOX3D::error>([] {
              velk::BOX3D box;
              unsigned long pos = 0;
              box.parse("([1,2],[3,4])", pos);
            }),
            "No comma separating 'Y' and 'Z' dimensions.");
  EXPECT_EQ(catchByType<velk::Bounds::error>([] {
              velk::Bounds bounds;
              unsigned long pos = 0;
              bounds.parse("", pos);
            }),
            "No opening '('.");
}

TEST(ExceptionTypes, DeriveFromRuntimeError) {
  // Callers can handle these errors through the standard base class, and the message survives
  // being caught that way.
  EXPECT_EQ(catchByType<std::runtime_error>([] { throw velk::velk_error("a"); }), "a");
  EXPECT_EQ(catchByType<std::runtime_error>([] { throw velk::BOX2D::error("b"); }), "b");
  EXPECT_EQ(catchByType<std::runtime_error>([] { throw velk::BOX3D::error("c"); }), "c");
  EXPECT_EQ(catchByType<std::runtime_error>([] { throw velk::Bounds::error("d"); }), "d");
  // The classes are unrelated to each other.
  EXPECT_EQ(catchByType<velk::BOX2D::error>([] { throw velk::Bounds::error("e"); }),
            "caught as something else");
}

TEST(LogNames, LevelOrder) {
  // Comparing whole vectors fixes the number, spelling and order of the names: index 0 is "error"
  // and index 8 is "debug5".
  const std::vector<std::string> expected = {"error",  "warning", "info",   "debug", "debug1",
                                             "debug2", "debug3",  "debug4", "debug5"};
  EXPECT_EQ(velk::logNames, expected);
}

} // namespace
