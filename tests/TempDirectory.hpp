// SPDX-License-Identifier: Apache-2.0
// A fixture for tests that touch the file system: each test gets a fresh,
// uniquely named directory, removed again in TearDown.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace velk::test {

class TempDirectory : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "velk-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Canonical, so that paths the system hands back compare equal.
    root = std::filesystem::canonical(pattern).string();
  }

  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  std::string path(const std::string& relative) const { return root + "/" + relative; }

  // Writes `content` to `relative` under the root and returns its path.
  std::string write(const std::string& relative, const std::string& content) const {
    const std::string name = path(relative);
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    EXPECT_TRUE(out.good()) << name;
    return name;
  }

  std::string root;
};

// Ends a child process: status 0 when `failure` is empty, else 1 with
// `failure` on standard error, where the parent's EXPECT_EXIT shows it.
[[noreturn]] inline void exitChild(const std::string& failure) {
  if (failure.empty())
    std::_Exit(0);
  std::fputs(failure.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(1);
}

} // namespace velk::test
