// SPDX-License-Identifier: Apache-2.0
#include <velk/FileUtils.hpp>
#include <velk/Utils.hpp>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using velk::Utils::portable_pclose;
using velk::Utils::portable_popen;
using velk::Utils::run_shell_command;

std::set<int> openDescriptors() {
  std::set<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) {
    ADD_FAILURE() << "cannot list /proc/self/fd: " << std::strerror(errno);
    return fds;
  }
  const int listing = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.')
      continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != listing)
      fds.insert(fd);
  }
  ::closedir(dir);
  return fds;
}

// Every test must leave the process as it found it: no descriptor of a pipe
// left open and no child left running or unreaped.
class ShellCommandTest : public testing::Test {
protected:
  void SetUp() override { m_descriptors = openDescriptors(); }

  void TearDown() override {
    EXPECT_EQ(openDescriptors(), m_descriptors) << "a descriptor was left open";
    int status = 0;
    const pid_t child = ::waitpid(-1, &status, WNOHANG);
    EXPECT_EQ(child, -1) << (child == 0 ? "a child is still running" : "a child was left unreaped");
    EXPECT_EQ(errno, ECHILD);
  }

private:
  std::set<int> m_descriptors;
};

using ShellCommandDeathTest = ShellCommandTest;

// A file under the test's temporary directory, removed on destruction.
class TempFile {
public:
  explicit TempFile(const std::string& content = "") {
    std::string pattern = testing::TempDir() + "velk-shell-XXXXXX";
    const int fd = ::mkstemp(&pattern[0]);
    if (fd < 0)
      throw std::runtime_error("mkstemp failed");
    ::close(fd);
    m_path = pattern;
    std::ofstream(m_path, std::ios::binary) << content;
  }
  ~TempFile() { std::remove(m_path.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return m_path; }
  std::string content() const {
    std::ifstream in(m_path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

private:
  std::string m_path;
};

// Bytes of every value, NUL and newline included, at no regular spacing.
std::string generatedBytes(std::size_t count) {
  std::string bytes(count, '\0');
  std::uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

using namespace std::string_literals;

TEST_F(ShellCommandTest, StatusAndOutputOfSimpleCommands) {
  struct Case {
    std::string command;
    int status;
    std::string output;
  };
  const Case cases[] = {
      {"echo hello", 0, "hello\n"},
      {"true", 0, ""},
      {"exit 3", 3, ""},
      {"exit 255", 255, ""},
      {"printf 'no newline'", 0, "no newline"},
      {"printf 'a\\n\\nb\\n'; exit 1", 1, "a\n\nb\n"},
      // The text reaches the shell as it is: its quoting is the shell's.
      {"printf '%s|' 'a  b' \"c'd\" \\$HOME", 0, "a  b|c'd|$HOME|"},
      // Everything after a NUL byte is kept, within a line and at its end.
      {"printf 'a\\000b\\000'", 0, "a\0b\0"s},
      {"printf '\\000\\000\\n\\000'", 0, "\0\0\n\0"s},
      // A signal is a failure: 128 + N as the shells report it, never 0.
      {"kill -TERM $$", 128 + SIGTERM, ""},
      {"kill -KILL $$", 128 + SIGKILL, ""},
      {"echo before; kill -KILL $$; echo after", 128 + SIGKILL, "before\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::string output = "this junk must be discarded";
    EXPECT_EQ(run_shell_command(c.command, output), c.status);
    EXPECT_EQ(output, c.output);
  }
}

// The shell would run only the text before the NUL, which is another
// command: here one that leaves a file behind.
TEST_F(ShellCommandTest, CommandWithANulByteIsNotStarted) {
  TempFile marker;
  std::remove(marker.path().c_str());
  const std::string command = "echo started > '" + marker.path() + "'" + '\0' + "; exit 0";
  std::string output = "this junk must be discarded";
  EXPECT_EQ(run_shell_command(command, output), 1);
  EXPECT_EQ(output, "");
  errno = 0;
  std::FILE* stream = portable_popen(command, "r");
  const int error = errno;
  EXPECT_EQ(stream, nullptr);
  if (stream)
    portable_pclose(stream);
  EXPECT_EQ(error, EINVAL);
  EXPECT_NE(::access(marker.path().c_str(), F_OK), 0) << "the text before the NUL ran";
}

TEST_F(ShellCommandDeathTest, StandardErrorIsNeitherCapturedNorRedirected) {
  // The death test collects the child's standard error, which the command
  // inherits: the message must arrive there and not in `output`.
  EXPECT_EXIT(
      {
        std::string output = "junk";
        const int status = run_shell_command("echo velk-to-stderr >&2", output);
        std::exit(status == 0 && output.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "velk-to-stderr");
}

TEST_F(ShellCommandDeathTest, MissingCommandGivesTheShellsStatus) {
  EXPECT_EXIT(
      {
        std::string output = "junk";
        const int status = run_shell_command("velk-no-such-command --flag", output);
        std::exit(status == 127 && output.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "velk-no-such-command");
}

TEST_F(ShellCommandTest, LongLinesAndLargeOutputArriveIntact) {
  struct Case {
    const char* title;
    std::string content;
  };
  const Case cases[] = {
      {"one line longer than a read chunk",
       std::string(4095, 'a') + "bc" + std::string(9000, 'd') + "\n"},
      {"a line ending exactly at a chunk's end",
       std::string(4095, 'x') + "\n" + std::string(4096, 'y')},
      {"several MiB of every byte value", generatedBytes(5u << 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const TempFile file(c.content);
    std::string output = "this junk must be discarded";
    EXPECT_EQ(run_shell_command("cat '" + file.path() + "'", output), 0);
    EXPECT_EQ(output.size(), c.content.size());
    EXPECT_TRUE(output == c.content) << "output differs from the file";
  }
}

TEST_F(ShellCommandDeathTest, NothingStartsWithoutFreeDescriptors) {
  // With no descriptor left for the pipe, popen fails: the status is 1 and
  // the old text of `output` is gone all the same.
  EXPECT_EXIT(
      {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 16;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        std::vector<int> taken;
        taken.reserve(limit.rlim_cur);
        for (int fd; (fd = ::dup(STDIN_FILENO)) >= 0;)
          taken.push_back(fd);
        std::string output = "junk";
        const int status = run_shell_command("echo never", output);
        const bool nullStream = portable_popen("echo never", "r") == nullptr;
        // The sanitizers' runtime needs descriptors of its own.
        for (int fd : taken)
          ::close(fd);
        std::exit(status == 1 && output.empty() && nullStream ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ShellCommandTest, PopenWritesToTheCommandsInput) {
  const TempFile file;
  std::FILE* pipe = portable_popen("cat > '" + file.path() + "'", "w");
  ASSERT_NE(pipe, nullptr);
  const std::string text = "line one\nline two\n"s + '\0' + "after NUL";
  EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), pipe), text.size());
  EXPECT_EQ(portable_pclose(pipe), 0);
  EXPECT_EQ(file.content(), text);
}

TEST_F(ShellCommandTest, PcloseReportsTheCommandsStatus) {
  struct Case {
    const char* command;
    const char* mode;
    int status;
  };
  const Case cases[] = {
      {"exit 5", "r", 5},
      {"exit 4", "w", 4},
      {"kill -KILL $$", "r", 128 + SIGKILL},
      {"read line; exit 9", "w", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::FILE* pipe = portable_popen(c.command, c.mode);
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(portable_pclose(pipe), c.status);
  }
}

// What the descriptor `fd` of this process refers to ("pipe:[...]" or a path).
std::string targetOf(int fd) {
  char target[4096];
  const ssize_t length =
      ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "";
}

// What every descriptor of a shell started now refers to, one per line. The
// popen of the C library closes the streams of earlier popen calls in its
// children by itself, so the shell is started by std::system as well, which
// closes nothing.
std::vector<std::string> descriptorsOfANewShell() {
  const std::string listing = "for f in /proc/$$/fd/*; do readlink \"$f\" || :; done";
  std::string viaPopen;
  EXPECT_EQ(run_shell_command(listing, viaPopen), 0);
  const TempFile viaSystem;
  EXPECT_EQ(std::system((listing + " > '" + viaSystem.path() + "'").c_str()), 0);
  return {viaPopen, viaSystem.content()};
}

// A command that another thread starts meanwhile must not inherit the
// descriptors the library opened for itself.
TEST_F(ShellCommandTest, CommandsDoNotInheritTheLibrarysDescriptors) {
  const TempFile mapped("mapped content");
  namespace fu = velk::FileUtils;
  struct Case {
    const char* what;
    std::function<int()> open; // returns the descriptor
    std::function<void()> close;
  };
  fu::MapContext mapping;
  std::FILE* pipe = nullptr;
  auto closePipe = [&] { EXPECT_EQ(portable_pclose(pipe), 0); };
  auto openPipe = [&](const char* command, const char* mode) {
    pipe = portable_popen(command, mode);
    return pipe ? ::fileno(pipe) : -1;
  };
  const Case cases[] = {
      {"mapFile",
       [&] {
         mapping = fu::mapFile(mapped.path());
         return mapping.address ? mapping.descriptor : -1;
       },
       [&] { EXPECT_EQ(fu::unmapFile(mapping).errorText, ""); }},
      {"portable_popen r", [&] { return openPipe("cat /dev/null", "r"); }, closePipe},
      {"portable_popen w", [&] { return openPipe("cat > /dev/null", "w"); }, closePipe},
      {"portable_popen re", [&] { return openPipe("cat /dev/null", "re"); }, closePipe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = c.open();
    ASSERT_GE(fd, 0);
    const std::string target = targetOf(fd);
    ASSERT_FALSE(target.empty());
    for (const std::string& listing : descriptorsOfANewShell()) {
      EXPECT_NE(listing.find('\n'), std::string::npos) << "the listing failed";
      EXPECT_EQ(("\n" + listing).find("\n" + target + "\n"), std::string::npos) << listing;
    }
    c.close();
  }
}

// The pipe that run_shell_command reads exists only while its command runs:
// a command that another thread starts meanwhile must not inherit it either.
TEST_F(ShellCommandTest, RunShellCommandsPipeIsNotInheritedMeanwhile) {
#if defined(VELK_EMULATED)
  GTEST_SKIP() << "qemu-user's fork from a multi-threaded program can deadlock its child";
#endif
  TempFile started, done;
  std::remove(started.path().c_str());
  std::remove(done.path().c_str());
  const std::set<int> before = openDescriptors();
  int status = -1;
  std::thread runner([&] {
    std::string output;
    status = run_shell_command("echo > '" + started.path() + "'; while [ ! -e '" + done.path() +
                                   "' ]; do sleep 0.02; done",
                               output);
  });
  // The command runs, so its pipe is open in this process now.
  std::set<std::string> pipes;
  for (int i = 0; i < 3000 && ::access(started.path().c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (int fd : openDescriptors())
    if (before.count(fd) == 0 && targetOf(fd).rfind("pipe:", 0) == 0)
      pipes.insert(targetOf(fd));
  const TempFile listing;
  const int listed = std::system(
      ("for f in /proc/$$/fd/*; do readlink \"$f\" || :; done > '" + listing.path() + "'").c_str());
  std::ofstream(done.path()).put('\n');
  runner.join();
  EXPECT_EQ(status, 0);
  ASSERT_EQ(listed, 0);
  ASSERT_EQ(pipes.size(), 1u) << "the command's pipe was not found";
  EXPECT_EQ(("\n" + listing.content()).find("\n" + *pipes.begin() + "\n"), std::string::npos)
      << listing.content();
}

TEST_F(ShellCommandTest, PopenRefusesAnUnknownMode) {
  for (const char* mode : {"", "x", "rw"}) {
    SCOPED_TRACE(mode);
    std::FILE* pipe = portable_popen("echo hello", mode);
    EXPECT_EQ(pipe, nullptr);
    if (pipe)
      portable_pclose(pipe);
  }
}

// With SIGCHLD ignored the system reaps the command itself, so its status
// cannot be collected. The disposition is changed in a child process only.
TEST_F(ShellCommandDeathTest, UncollectableStatusThrows) {
  EXPECT_EXIT(
      {
        std::signal(SIGCHLD, SIG_IGN);
        int thrown = 0;
        std::FILE* pipe = portable_popen("exit 0", "r");
        try {
          if (pipe)
            portable_pclose(pipe);
        } catch (const std::runtime_error& e) {
          thrown += std::string(e.what()) == "Error closing pipe for subprocess";
        }
        std::string output = "junk";
        try {
          run_shell_command("echo hello", output);
        } catch (const std::runtime_error& e) {
          thrown += std::string(e.what()) == "Error closing pipe for subprocess";
        }
        std::exit(thrown == 2 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ShellCommandTest, ThreadsRunCommandsAtOnce) {
#if defined(VELK_EMULATED)
  // qemu-user turns the C library's spawn into a fork of the whole emulator.
  // When another thread is translating code at that moment, the child stops
  // for good on a lock of the emulator's own allocator before it starts the
  // command (seen in a debugger), and the reader waits forever.
  GTEST_SKIP() << "qemu-user's fork from a multi-threaded program can deadlock its child";
#endif
  constexpr int kThreads = 4;
  constexpr int kRuns = 25;
  std::vector<std::vector<std::string>> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int run = 0; run < kRuns; ++run) {
        const std::string expected =
            "thread " + std::to_string(t) + " run " + std::to_string(run) + "\n";
        std::string output;
        const int status = run_shell_command("printf '" + expected.substr(0, expected.size() - 1) +
                                                 "\\n'; exit " + std::to_string(run % 7),
                                             output);
        if (status != run % 7 || output != expected)
          failures[t].push_back(expected + " gave " + std::to_string(status) + ": " + output);
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_TRUE(failures[t].empty()) << "thread " << t << ": " << failures[t].front();
}

} // namespace
