// SPDX-License-Identifier: Apache-2.0
// The main of every test program: runs the tests, then fails the program when
// they left a file descriptor open that was not open before them.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <string>

namespace {

std::set<int> openDescriptors() {
  std::set<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir)
    return fds;
  const int own = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.')
      continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own)
      fds.insert(fd);
  }
  closedir(dir);
  return fds;
}

std::string describe(int fd) {
  char target[PATH_MAX] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?";
}

class DescriptorLeakCheck : public ::testing::Environment {
public:
  void SetUp() override { m_before = openDescriptors(); }
  void TearDown() override {
    for (int fd : openDescriptors())
      if (m_before.count(fd) == 0)
        ADD_FAILURE() << "descriptor " << fd << " (" << describe(fd) << ") left open by the tests";
  }

private:
  std::set<int> m_before;
};

} // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new DescriptorLeakCheck);
  return RUN_ALL_TESTS();
}
