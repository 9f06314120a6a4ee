// SPDX-License-Identifier: Apache-2.0
// Runs the velk-util program as a user would, through the shell, and checks
// its exact output and exit status. The program is the one built beside this
// test, or the one the environment variable VELK_UTIL_PATH names (CI points
// it at an installed copy).
#include "TempDirectory.hpp"
#include "TestLocales.hpp"

#include <velk/FileUtils.hpp>
#include <velk/Georeference.hpp>
#include <velk/Utils.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The program reads at most this much at a time; sizes around it show that
// read-by-read processing gives what one call on the whole input gives.
constexpr std::size_t kRead = 1 << 20;
// The longest line the whole-line commands take.
constexpr std::size_t kLineLimit = std::size_t{1} << 24;
const std::string kTooLong = "longer than 16777216 bytes";
// How long a streaming check waits for output it expects.
constexpr std::chrono::seconds kPatience{30};

std::string program() {
  const char* path = std::getenv("VELK_UTIL_PATH");
  return path && *path ? path : VELK_UTIL_PATH;
}

std::string quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

const std::string& tool() {
  static const std::string quoted = quote(program());
  return quoted;
}

std::string randomBytes(std::size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes)
    c = static_cast<char>(rng());
  return bytes;
}

std::string linesOf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

std::string base64Of(const std::string& bytes) {
  return velk::Utils::base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                                    static_cast<unsigned long>(bytes.size()));
}

const std::string kIdentity = "1,0,0,0,1,0,0,0,1";

// Built with a sanitizer, like the program beside it: its memory use is then
// the sanitizer's more than the program's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::string georefLine(double range, double angle, double lon, double lat, double h) {
  const velk::georeference::RotationMatrix m{1, 0, 0, 0, 1, 0, 0, 0, 1};
  const velk::georeference::Xyz p =
      velk::georeference::georeferenceWgs84(range, angle, m, m, {lon, lat, h});
  char text[100];
  std::snprintf(text, sizeof text, "%.17g,%.17g,%.17g\n", p.X, p.Y, p.Z);
  return text;
}

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

class VelkUtil : public velk::test::TempDirectory {
protected:
  // Runs `velk-util ARGS`, with standard input from `input` when given.
  Result run(const std::string& args, const std::string* input = nullptr) {
    return shellRun(tool() + " " + args, input ? write("stdin", *input) : "/dev/null");
  }
  Result run(const std::string& args, const std::string& input) { return run(args, &input); }

  // Runs a shell command line with standard input from `inputFile` and
  // standard error into a file.
  Result shellRun(const std::string& command, const std::string& inputFile = "/dev/null") {
    Result result;
    result.status = velk::Utils::run_shell_command(
        "{ " + command + "; } 2>" + quote(path("stderr")) + " <" + quote(inputFile), result.out);
    result.err = velk::FileUtils::readFileIntoString(path("stderr"));
    return result;
  }

  std::string shell(const std::string& command) {
    std::string out;
    EXPECT_EQ(velk::Utils::run_shell_command(command, out), 0) << command;
    return out;
  }
};

// ------------------------------------------------------------ the commands

TEST_F(VelkUtil, BoundsFromArgumentsAndLines) {
  Result r = run("bounds '([1,2],[3,4])' ' ([0.5,1],[2,3],[4,1e20]) tail'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "([1, 2], [3, 4])\n([0.5, 1], [2, 3], [4, 1e+20])\n");
  EXPECT_EQ(r.err, "");

  r = run("bounds", "([1,2],[3,4])\n(1,2)\n([1,2],[3,4],[5,6]\n([5,6],[7,8])");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "([1, 2], [3, 4])\n([5, 6], [7, 8])\n");
  EXPECT_EQ(r.err, "velk-util: bounds: line 2: No opening '[' in range.\n"
                   "velk-util: bounds: line 3: No closing ')'.\n");

  // On one stream the reports stand between the lines they come between.
  const std::string input = write("lines", "([1,2],[3,4])\n(1,2)\n([5,6],[7,8])\n");
  EXPECT_EQ(shellRun(tool() + " bounds 2>&1", input).out,
            "([1, 2], [3, 4])\nvelk-util: bounds: line 2: No opening '[' in range.\n"
            "([5, 6], [7, 8])\n");
}

TEST_F(VelkUtil, Base64EqualsCoreutilsAndRoundTrips) {
  const std::size_t sizes[] = {0,  1,    2,         3,     4,         57,
                               58, 1000, kRead - 1, kRead, kRead + 1, 2 * kRead + 5};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string data = randomBytes(size, static_cast<unsigned>(size));
    const std::string file = write("data", data);

    const Result encoded = run("base64 " + quote(file));
    EXPECT_EQ(encoded.status, 0);
    EXPECT_EQ(encoded.out, shell("base64 -w0 " + quote(file)) + "\n");

    // One long line, and coreutils' 76-column lines, both decode.
    EXPECT_EQ(run("base64 -d", encoded.out).out, data);
    EXPECT_EQ(run("base64 --decode -", shell("base64 " + quote(file))).out, data);
  }
}

TEST_F(VelkUtil, Base64DecodeTakesEveryLineWidthCoreutilsWrites) {
  // Widths that are no multiple of four split groups across lines; the
  // large input also splits them across the program's reads.
  for (const std::size_t size : {1u, 2u, 3u, 100u, 301u}) {
    SCOPED_TRACE(size);
    write("data", randomBytes(size, static_cast<unsigned>(size) + 11));
    const Result r = shellRun("cd " + quote(root) + " && for w in 0 $(seq 1 100); do " +
                              "base64 -w $w data >enc && " + tool() +
                              " base64 -d enc >out || echo \"width $w: status $?\"; "
                              "cmp -s out data || echo \"width $w: differs\"; done");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
  const std::string big = write("big", randomBytes(3 * kRead + 7, 5));
  const Result r = shellRun("base64 -w 77 " + quote(big) + " | " + tool() + " base64 -d | cmp - " +
                            quote(big) + " && echo same");
  EXPECT_EQ(r.out, "same\n");
}

TEST_F(VelkUtil, Base64DecodeRejectsWhatCoreutilsRejects) {
  using namespace std::string_literals;
  // Valid and invalid alike, the bytes written and the status must be those
  // of coreutils, which also writes what it decoded before the bad group.
  const std::string cases[] = {
      ""s,
      "\n\n"s,
      "Zg=="s,
      "Zg==Zg=="s,
      "Zm9=Zg==\n"s,
      "Zg=\n=\n"s,
      "Z\ng\n=\n="s,
      "QQ==QUJD"s,
      "Zh=="s,
      "Zm9vZ"s,
      "Zm9vZm"s,
      "Zm9vZm9"s,
      "Zm9vZm="s,
      "Zg=A"s,
      "Z==="s,
      "="s,
      "===="s,
      "Zm9v===="s,
      "Zm9v YmFy"s,
      "Zm9v\r\n"s,
      "Zm9v\tYmFy"s,
      "-_ab"s,
      "Zm9v\0YmFy"s,
      "Zg==\nZg"s,
      "Zm9vZm9vZ==="s,
      "Zm\xC3\xA9"s,
      "YWJj\nZGVm\nZw==\n"s,
      "YWJjZGVm=\n"s,
  };
  for (const std::string& input : cases) {
    SCOPED_TRACE("input \"" + input + "\"");
    const std::string file = write("input", input);
    std::string expected;
    const int expectedStatus =
        velk::Utils::run_shell_command("base64 -d " + quote(file) + " 2>/dev/null", expected);
    const Result r = run("base64 -d " + quote(file));
    EXPECT_EQ(r.status, expectedStatus);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, expectedStatus == 0 ? "" : "velk-util: base64: invalid input\n");
  }
  // Decoding stops at the first bad group, however much follows.
  const Result r = run("base64 -d", "Zm9v\n!!!!\n" + std::string(3 * kRead, 'A'));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "foo");
}

TEST_F(VelkUtil, HexdumpReadByReadEqualsOneDump) {
  const std::string data = randomBytes(2 * kRead + 21, 7);
  const Result r = run("hexdump " + quote(write("data", data)));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, velk::Utils::hexDump(data.data(), data.size()));
  EXPECT_EQ(run("hexdump", std::string("hi\n")).out,
            "0x000000 68 69 0A " + std::string(39, ' ') + "|hi.|\n");
  // Reads from a pipe come in sizes that are no multiple of 16.
  const Result piped = shellRun("cat " + quote(path("data")) + " | " + tool() + " hexdump");
  EXPECT_EQ(piped.out, r.out);
}

TEST_F(VelkUtil, EscapeEachLine) {
  using namespace std::string_literals;
  const std::string input = "say \"hi\"\ttab\\\n\x01\xE9\n"s;
  Result r = run("escape --json", input);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "say \\\"hi\\\"\\ttab\\\\\n\\u0001\xE9\n");
  r = run("escape --nonprinting -", input);
  EXPECT_EQ(r.out, "say \"hi\"\\x09tab\\\n\\x01\\xe9\n");

  // A line longer than a read is escaped in pieces with the same result.
  std::string oneLine = randomBytes(2 * kRead + 100, 3);
  for (char& c : oneLine)
    if (c == '\n')
      c = ' ';
  EXPECT_EQ(run("escape --json", oneLine).out, velk::Utils::escapeJSON(oneLine) + "\n");
  EXPECT_EQ(run("escape --nonprinting", oneLine + "\nx").out,
            velk::Utils::escapeNonprinting(oneLine) + "\nx\n");
}

TEST_F(VelkUtil, WrapAndSliceKeepEmptyLines) {
  const char* paragraphs[] = {"the quick brown fox jumps over the lazy dog", "", "short", "   ",
                              ""};
  const std::string text = "the quick brown fox jumps over the lazy dog\n\nshort\n   \n\n";
  std::string expected;
  for (const char* paragraph : paragraphs) {
    const auto lines = velk::Utils::wordWrap(paragraph, 10);
    expected += lines.empty() ? "\n" : linesOf(lines);
  }
  const Result wrapped = run("wrap -w 10", text);
  EXPECT_EQ(wrapped.status, 0);
  EXPECT_EQ(wrapped.out, expected);
  EXPECT_EQ(run("wrap -w 1", std::string("a b\n\n\nc\n")).out, "a\nb\n\n\nc\n");

  expected.clear();
  for (const char* paragraph : paragraphs) {
    const auto lines = velk::Utils::wordWrap2(paragraph, 12, 4);
    expected += lines.empty() ? "\n" : linesOf(lines);
  }
  EXPECT_EQ(run("wrap --slice -w 12 --first 4", text).out, expected);

  // Standard output is no terminal here: 80 columns.
  const std::string words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod "
                            "tempor incididunt ut labore et dolore magna aliqua";
  EXPECT_EQ(run("wrap", words + "\n").out, linesOf(velk::Utils::wordWrap(words, 80)));
}

// Words of 1 to 12 letters, with runs of blanks, tabs, quotes and escapes.
std::string wordyLine(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  const char* separators[] = {" ", " ", " ", "  ", "\t", " \"", "\" ", "\\ ", " \\\""};
  std::string line;
  while (line.size() < size) {
    line.append(1 + rng() % 12, static_cast<char>('a' + rng() % 26));
    line += separators[rng() % 9];
  }
  return line;
}

TEST_F(VelkUtil, LongLinesWrapAndSplitAsOneLibraryCall) {
  // The program hands long lines to the library in pieces.
  const std::string line = wordyLine(kRead + 333, 21);
  const std::string input = write("line", line + "\n");
  struct Case {
    const char* args;
    unsigned long width, first;
    bool slice;
  };
  const Case cases[] = {{"wrap -w 1", 1, 0, false},
                        {"wrap -w 7 --first 3", 7, 3, false},
                        {"wrap -w 80", 80, 0, false},
                        {"wrap --slice -w 1", 1, 0, true},
                        {"wrap --slice -w 9 --first 50", 9, 50, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = shellRun(tool() + " " + c.args, input);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == linesOf(c.slice ? velk::Utils::wordWrap2(line, c.width, c.first)
                                         : velk::Utils::wordWrap(line, c.width, c.first)));
  }
  const Result r = shellRun(tool() + " split", input);
  EXPECT_TRUE(r.out == linesOf(velk::Utils::simpleWordexp(line)));
}

// Runs velk-util with standard output on a terminal of `columns` columns and
// standard input from `inputFile`; returns what the terminal showed, with
// its "\r\n" turned back into "\n".
std::string onTerminal(const std::string& args, const std::string& inputFile,
                       unsigned short columns) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
    return "no terminal: cannot open a pseudo-terminal";
  const std::string slaveName = ::ptsname(master);
  const int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
  winsize size{};
  size.ws_col = columns;
  size.ws_row = 24;
  ::ioctl(slave, TIOCSWINSZ, &size);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inputFile.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, slave, 1);
  posix_spawn_file_actions_addclose(&actions, master);
  const std::string command = "exec " + tool() + " " + args;
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(slave);
  std::string shown;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (spawned == 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0)
      continue;
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0)
      break; // EIO once the program has closed the terminal
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(master);
  if (spawned == 0)
    ::waitpid(pid, nullptr, 0);
  return velk::Utils::replaceAll(shown, "\r\n", "\n");
}

TEST_F(VelkUtil, WrapTakesTheWidthOfTheTerminalOnStandardOutput) {
  const std::string words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod";
  // Standard input is a file, so only standard output can give the width.
  const std::string input = write("words", words + "\n");
  EXPECT_EQ(onTerminal("wrap", input, 33), linesOf(velk::Utils::wordWrap(words, 33)));
  EXPECT_EQ(onTerminal("wrap -w 20", input, 33), linesOf(velk::Utils::wordWrap(words, 20)));
}

TEST_F(VelkUtil, SplitWords) {
  Result r = run("split 'a \"b c\"  d\\ e'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "a\nb c\nd e\n");
  r = run("split", std::string("one \"two three\"\nfour\n"));
  EXPECT_EQ(r.out, "one\ntwo three\nfour\n");
}

TEST_F(VelkUtil, GlobAndLs) {
  write("a.txt", "");
  write("b.txt", "");
  write("c.las", "");
  Result r = run("glob " + quote(path("*.txt")) + " " + quote(path("*.las")));
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> lines;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);)
    lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], path("c.las"));

  r = run("ls " + quote(root));
  EXPECT_EQ(r.status, 0);
  for (const char* name : {"a.txt", "b.txt", "c.las"})
    EXPECT_NE(r.out.find(path(name) + "\n"), std::string::npos) << name;

  // An exception of the library is a message and status 1.
  r = run("glob '~/x'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "velk-util: glob: VELK does not support shell expansion\n");
  EXPECT_EQ(run("ls " + quote(path("a.txt"))).status, 1);
}

TEST_F(VelkUtil, GeorefLines) {
  Result r = run("georef --boresight " + kIdentity + " --imu " + kIdentity,
                 std::string("100,0.5,0.1,0.7,50\nbad line\n0,0,0.25,0.5,10\n1,2,3,4,5,6\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, georefLine(100, 0.5, 0.1, 0.7, 50) + georefLine(0, 0, 0.25, 0.5, 10));
  EXPECT_EQ(r.err, "velk-util: georef: line 2: expected range,scanAngle,lon,lat,height\n"
                   "velk-util: georef: line 4: expected range,scanAngle,lon,lat,height\n");

  // With --degrees, range 0 gives the origin back in degrees.
  r = run("georef --degrees --boresight " + kIdentity + " --imu " + kIdentity,
          std::string("0,30,45,-60,12.5\n"));
  EXPECT_EQ(r.status, 0);
  double lon = 0, lat = 0, h = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str(), "%lf,%lf,%lf", &lon, &lat, &h), 3);
  EXPECT_NEAR(lon, 45, 1e-12);
  EXPECT_NEAR(lat, -60, 1e-12);
  EXPECT_EQ(h, 12.5);
}

TEST_F(VelkUtil, GeorefReadsNumbersTheSameInAnyLocale) {
  // A locale with a decimal comma must not change how "0.5" reads.
  // Made where the system lacks it; velk-util inherits LOCPATH then.
  const std::string comma = velk::test::haveLocale("de_DE.UTF-8") ? "de_DE.UTF-8" : "";
  if (comma.empty())
    GTEST_SKIP() << "no locale with a decimal comma installed";
  const std::string input = write("points", "100,0.5,0.1,0.7,50\n");
  const std::string args =
      " georef --boresight 1,0,0,0,0.5,0,0,0,1 --imu " + kIdentity + " <" + quote(input);
  const Result c = shellRun("LC_ALL=C " + tool() + args);
  const Result other = shellRun("LC_ALL=" + comma + " " + tool() + args);
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(other.out, c.out);
  EXPECT_NE(c.out.find('.'), std::string::npos); // printed with '.' as well
}

// ------------------------------------------------------------ files and failures

TEST_F(VelkUtil, OperandsAreFileNames) {
  // Names the library's openFile would take for the standard streams.
  for (const char* name : {"stdin", "STDIN", "STDOUT", "stdout", "~x", "-x"}) {
    SCOPED_TRACE(name);
    const std::string content = std::string("from the file ") + name + "\n";
    write(name, content);
    const std::string operand = std::string(name) == "-x" ? "-- -x" : quote(name);
    const std::string in = write("other", "from standard input\n");
    const auto inRoot = [&](const std::string& args) {
      return shellRun("cd " + quote(root) + " && " + tool() + " " + args + " " + operand, in);
    };
    EXPECT_EQ(inRoot("base64").out, base64Of(content) + "\n");
    EXPECT_EQ(inRoot("hexdump").out, velk::Utils::hexDump(content.data(), content.size()));
    EXPECT_EQ(inRoot("escape --json").out, content);
    EXPECT_EQ(inRoot("wrap -w 100").out, content);
    EXPECT_EQ(inRoot("base64 -d").status, 1); // the file is read: not Base64
  }
  const Result dash = run("escape --json -", std::string("from standard input\n"));
  EXPECT_EQ(dash.out, "from standard input\n");

  struct Case {
    std::string operand;
    std::string reason;
  };
  const Case bad[] = {{path("missing"), "No such file or directory"},
                      {root, "Is a directory"},
                      {path("a/b"), "No such file or directory"}};
  for (const Case& c : bad) {
    for (const char* command : {"base64", "base64 -d", "hexdump", "escape --json", "wrap"}) {
      SCOPED_TRACE(std::string(command) + " " + c.operand);
      const Result r = run(std::string(command) + " " + quote(c.operand));
      EXPECT_EQ(r.status, 1);
      const std::string name = std::string(command).substr(0, std::string(command).find(' '));
      EXPECT_EQ(r.err, "velk-util: " + name + ": " + c.operand + ": " + c.reason + "\n");
      EXPECT_EQ(r.out, "");
    }
  }
}

struct FailureCase {
  const char* args;
  std::string input; // large enough that output goes on after a reader has gone
};

std::vector<FailureCase> failureCases() {
  std::string lines;
  while (lines.size() < 4 * kRead)
    lines += "([1,2],[3,4]) some \"quoted words\" here\n";
  std::string points;
  while (points.size() < 2 * kRead)
    points += "100,0.5,0.1,0.7,50\n";
  const std::string bytes = randomBytes(2 * kRead, 9);
  return {
      {"base64", bytes},
      {"base64 -d", velk::Utils::replaceAll(base64Of(bytes), "A", "A\n")},
      {"hexdump", bytes},
      {"escape --json", lines},
      {"escape --nonprinting", lines},
      {"wrap -w 10", lines},
      {"wrap --slice -w 10", lines},
      {"split", lines},
      {"bounds", velk::Utils::replaceAll(lines, " some \"quoted words\" here", "")},
      {"georef --boresight 1,0,0,0,1,0,0,0,1 --imu 1,0,0,0,1,0,0,0,1", points},
  };
}

std::string commandName(const std::string& args) { return args.substr(0, args.find(' ')); }

TEST_F(VelkUtil, FailedWritesStopTheCommand) {
  for (const FailureCase& c : failureCases()) {
    SCOPED_TRACE(c.args);
    const std::string input = write("input", c.input);
    const std::string prefix = "velk-util: " + commandName(c.args) + ": standard output: ";
    Result r = shellRun(tool() + " " + c.args + " >/dev/full", input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, prefix + "No space left on device\n");
    r = shellRun(tool() + " " + c.args + " >&-", input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, prefix + "Bad file descriptor\n");

    // With SIGPIPE ignored a write to a pipe without reader fails (EPIPE).
    r = shellRun("(trap '' PIPE; " + tool() + " " + c.args + " <" + quote(input) + " 2>" +
                 quote(path("pipe-err")) + "; echo $? >" + quote(path("pipe-status")) +
                 ") | head -c1 >/dev/null");
    EXPECT_EQ(velk::FileUtils::readFileIntoString(path("pipe-status")), "1\n");
    EXPECT_EQ(velk::FileUtils::readFileIntoString(path("pipe-err")), prefix + "Broken pipe\n");
  }
  // Without the trap, SIGPIPE ends the program quietly, as it ends any other.
  const Result r = shellRun(tool() + " hexdump /dev/zero | head -c1 >/dev/null");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const Result small = run("version >/dev/full");
  EXPECT_EQ(small.status, 1);
  EXPECT_EQ(small.err, "velk-util: version: standard output: No space left on device\n");
}

TEST_F(VelkUtil, FailedReadsStopTheCommand) {
  for (const FailureCase& c : failureCases()) {
    SCOPED_TRACE(c.args);
    const Result r = shellRun(tool() + " " + c.args, root); // standard input a directory
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velk-util: " + commandName(c.args) + ": standard input: Is a directory\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(VelkUtil, RunningOutOfMemoryIsAMessage) {
  if (kSanitized)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under ulimit -v";
  // The program starts in well under 20 MB of address space (where it does
  // not, as under an emulator, there is nothing to see); a line of the
  // largest size taken does not fit beside it.
  if (shellRun("ulimit -v 20000 && " + tool() + " version").out != "1.0.0\n")
    GTEST_SKIP() << "velk-util does not start in 20 MB of address space here";
  const std::string input = write("words", std::string(kLineLimit, 'a') + "\n");
  for (const char* command : {"wrap -w 1", "split", "bounds"}) {
    SCOPED_TRACE(command);
    const Result r =
        shellRun("ulimit -v 20000 && " + tool() + " " + command + " >/dev/null", input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velk-util: " + commandName(command) + ": out of memory\n");
  }
}

TEST_F(VelkUtil, OverLongLinesAreBadInputAndTheNextLineGoesOn) {
  const std::string exact(kLineLimit, 'x');
  const std::string big = write("big", exact + "y\n");
  struct Case {
    std::string args;
    std::string good;
    std::string expected;
  };
  const Case cases[] = {
      {"wrap -w 5", "a b c\n", "a b c\n"},
      {"wrap --slice -w 5", "a b c\n", "a b c\n"},
      {"split", "a 'b' \"c d\"\n", "a\n'b'\nc d\n"},
      {"bounds", "([1,2],[3,4])\n", "([1, 2], [3, 4])\n"},
      {"georef --boresight " + kIdentity + " --imu " + kIdentity, "0,0,0.25,0.5,10\n",
       georefLine(0, 0, 0.25, 0.5, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string good = write("good", c.good);
    const Result r = shellRun("cat " + quote(good) + " " + quote(big) + " " + quote(good) + " | " +
                              tool() + " " + c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.expected + c.expected);
    EXPECT_EQ(r.err, "velk-util: " + commandName(c.args) + ": line 2: " + kTooLong + "\n");
  }
  // A line of exactly the limit is taken.
  const Result r = run("wrap --slice -w 0", exact + "\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.size(), kLineLimit + 1);
}

// ------------------------------------------------------------ streaming

// velk-util running with pipes on both standard input and output.
class Running {
public:
  explicit Running(const std::string& args) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]})
      posix_spawn_file_actions_addclose(&actions, fd);
    const std::string command = "exec " + tool() + " " + args;
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    m_started = ::posix_spawn(&m_pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv),
                              environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    m_in = in[1];
    m_out = out[0];
  }
  ~Running() {
    closeInput();
    if (m_out >= 0)
      ::close(m_out);
    if (m_started)
      ::waitpid(m_pid, nullptr, 0);
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  bool send(const std::string& text) {
    return m_started && ::write(m_in, text.data(), text.size()) == ssize_t(text.size());
  }
  void closeInput() {
    if (m_in >= 0)
      ::close(m_in);
    m_in = -1;
  }

  // Reads output until all of it is `expected`, or the patience runs out;
  // returns what was read.
  std::string waitFor(const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (m_started && m_output.size() < expected.size() &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd p{m_out, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0)
        continue;
      char buffer[4096];
      const ssize_t n = ::read(m_out, buffer, sizeof buffer);
      if (n <= 0)
        break;
      m_output.append(buffer, static_cast<std::size_t>(n));
    }
    return m_output;
  }

private:
  pid_t m_pid = -1;
  bool m_started = false;
  int m_in = -1;
  int m_out = -1;
  std::string m_output;
};

TEST_F(VelkUtil, OutputComesAsSoonAsItsInputHasArrived) {
  // Each step sends input with the pipe kept open and waits for the output
  // it must give by then; a program that waits for more input fails it.
  struct Step {
    std::string send;
    std::string shows; // all output so far
  };
  struct Case {
    std::string args;
    std::vector<Step> steps;
  };
  const std::string hex16 = "0123456789abcdef";
  const Case cases[] = {
      {"escape --json", {{"say \"hi\"\n", "say \\\"hi\\\"\n"}, {"bye\n", "say \\\"hi\\\"\nbye\n"}}},
      {"escape --nonprinting", {{"\x01\n", "\\x01\n"}}},
      {"wrap -w 5", {{"aaa bbb\n", "aaa\nbbb\n"}, {"\n", "aaa\nbbb\n\n"}}},
      {"split", {{"x \"y z\"\n", "x\ny z\n"}}},
      {"bounds", {{"([1,2],[3,4])\n", "([1, 2], [3, 4])\n"}}},
      {"georef --boresight " + kIdentity + " --imu " + kIdentity,
       {{"0,0,0.25,0.5,10\n", georefLine(0, 0, 0.25, 0.5, 10)}}},
      {"base64 -d", {{"Zm9v\nYm", "foo"}, {"Fy\n", "foobar"}}},
      {"base64", {{"abcd", "YWJj"}, {"ef", "YWJjZGVm"}}},
      {"hexdump",
       {{hex16 + "0123", velk::Utils::hexDump(hex16.data(), 16)},
        {"456789abcdef", velk::Utils::hexDump((hex16 + hex16).data(), 32)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Running running(c.args);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.send);
      ASSERT_TRUE(running.send(step.send));
      ASSERT_EQ(running.waitFor(step.shows), step.shows);
    }
  }
}

// ------------------------------------------------------------ usage

TEST_F(VelkUtil, OptionsAsPeopleTypeThem) {
  const std::string text = "aaa bbb ccc ddd\n";
  const std::string expected = linesOf(velk::Utils::wordWrap("aaa bbb ccc ddd", 7, 3));
  for (const char* form :
       {"-w7 --first 3", "-w 7 --first=3", "--width=7 --first 3", "--width 7 --first=3",
        "--width 9 -w7 --first 3", "-w 7 --first 3 -- -"}) {
    SCOPED_TRACE(form);
    const Result r = run(std::string("wrap ") + form, text);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
  }
  const std::string point = georefLine(0, 0, 0.25, 0.5, 10);
  for (const std::string& form : {"--boresight=" + kIdentity + " --imu=" + kIdentity,
                                  "--imu " + kIdentity + " --boresight=" + kIdentity}) {
    SCOPED_TRACE(form);
    EXPECT_EQ(run("georef " + form, std::string("0,0,0.25,0.5,10\n")).out, point);
  }
  // "--" ends the options: what follows is an operand, whatever it looks like.
  EXPECT_EQ(run("split -- --help").out, "--help\n");
  write("--json", "x\"\n");
  EXPECT_EQ(shellRun("cd " + quote(root) + " && " + tool() + " escape --json -- --json").out,
            "x\\\"\n");
  EXPECT_EQ(run("base64 --decode", std::string("Zm9v")).out, "foo");
}

TEST_F(VelkUtil, HelpAnywhereAndVersion) {
  EXPECT_EQ(run("version").out, "1.0.0\n");
  Result r = run("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1.0.0\n");

  r = run("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("base64 [-d] [FILE]"), std::string::npos);
  EXPECT_NE(r.out.find(std::to_string(kLineLimit)), std::string::npos);
  for (const char* args : {"wrap --help", "wrap -w 5 --help", "wrap --help -w",
                           "wrap missing --help", "wrap --bogus --help"}) {
    SCOPED_TRACE(args);
    r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: velk-util wrap [-w WIDTH] [--first N] [--slice] [FILE]\n", 0),
              0u);
    EXPECT_NE(r.out.find("--width WIDTH"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  r = run("base64 - --help");
  EXPECT_EQ(r.out.rfind("usage: velk-util base64 [-d] [FILE]\n", 0), 0u);
}

TEST_F(VelkUtil, WrongUsage) {
  struct Case {
    const char* args;
    const char* firstErrorLine;
  };
  const Case cases[] = {
      {"", "usage: velk-util COMMAND [OPTION...] [ARG...]"},
      {"frobnicate", "velk-util: unknown command 'frobnicate'"},
      {"wrap -w x", "velk-util: wrap: WIDTH must be a whole number"},
      {"wrap -w", "velk-util: wrap: option -w needs a value"},
      {"wrap --width", "velk-util: wrap: option --width needs a value"},
      {"wrap --first=-1", "velk-util: wrap: N must be a whole number"},
      {"wrap --slice=1", "velk-util: wrap: unknown option --slice=1"},
      {"wrap a b", "velk-util: wrap: at most one FILE"},
      {"escape", "velk-util: escape: give exactly one of --json and --nonprinting"},
      {"escape --json --nonprinting",
       "velk-util: escape: give exactly one of --json and --nonprinting"},
      {"base64 --bogus", "velk-util: base64: unknown option --bogus"},
      {"base64 -x", "velk-util: base64: unknown option -x"},
      {"georef --imu 1,2", "velk-util: georef: both --boresight and --imu are needed"},
      {"georef --imu=1,2 --boresight=1,2",
       "velk-util: georef: a matrix is nine comma-separated numbers, row by row"},
      {"ls", "velk-util: ls: exactly one DIR"},
      {"version x", "velk-util: version: no arguments expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstErrorLine);
    EXPECT_EQ(r.out, "");
  }
}

// The usage lines `velk-util --help` lists under "commands:".
std::set<std::string> helpUsages(const std::string& help) {
  std::set<std::string> usages;
  std::istringstream in(help);
  bool inCommands = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "commands:") {
      inCommands = true;
    } else if (inCommands && line.empty()) {
      break;
    } else if (inCommands) {
      std::string usage = line.substr(2, 46);
      velk::Utils::trimTrailing(usage);
      usages.insert(usage);
    }
  }
  return usages;
}

// The usage lines the man page's COMMANDS section gives, one a .TP entry.
std::set<std::string> manUsages(const std::string& page) {
  std::set<std::string> usages;
  std::istringstream in(page);
  bool inCommands = false;
  std::string previous;
  for (std::string line; std::getline(in, line); previous = line) {
    if (line.rfind(".SH", 0) == 0)
      inCommands = line == ".SH COMMANDS";
    else if (inCommands && previous == ".TP" && line.rfind(".B ", 0) == 0)
      usages.insert(velk::Utils::replaceAll(line.substr(3), "\\-", "-"));
  }
  return usages;
}

TEST_F(VelkUtil, ManPageKeepsInStepWithHelp) {
  const std::string page = velk::FileUtils::readFileIntoString(VELK_UTIL_MAN_PAGE);
  ASSERT_FALSE(page.empty()) << VELK_UTIL_MAN_PAGE;
  const Result help = run("--help");
  const std::set<std::string> usages = helpUsages(help.out);
  EXPECT_EQ(usages.size(), 10u) << help.out;
  EXPECT_EQ(manUsages(page), usages);
  const std::string plain = velk::Utils::replaceAll(page, "\\-", "-");
  EXPECT_NE(plain.find(std::to_string(kLineLimit)), std::string::npos);
  // Every long option a command's help names is in the page too.
  for (const std::string& usage : usages) {
    const std::string name = usage.substr(0, usage.find(' '));
    const std::string commandHelp = run(name + " --help").out;
    for (std::size_t at = commandHelp.find("--"); at != std::string::npos;
         at = commandHelp.find("--", at + 2)) {
      const std::size_t end = commandHelp.find_first_of(" ,|=]\n", at);
      const std::string option = commandHelp.substr(at, end - at);
      EXPECT_NE(plain.find(option), std::string::npos) << name << " " << option;
    }
  }
}

// ------------------------------------------------------------ memory

// Peak resident memory on a generated single line of 1 GiB (kHugeLine).
// Labelled stress: it needs a few seconds and a gigabyte through a pipe per
// command.
class VelkUtilStress : public VelkUtil {
protected:
  // The length of the generated line. An emulator takes minutes over a
  // gibibyte, and a quarter of one still holds sixteen times the line limit
  // and four times the memory bound, so a program that kept the line would
  // fail there as well.
#if defined(VELK_EMULATED)
  static constexpr std::size_t kHugeLine = std::size_t{1} << 28;
#else
  static constexpr std::size_t kHugeLine = std::size_t{1} << 30;
#endif

  // Under an emulator (a cross build's, VELK_EMULATED) the measured process
  // is the emulator, whose own code and translation buffers are no memory of
  // the program's: their share, the peak of a run that reads nothing, in KiB.
  // Zero elsewhere.
  long emulatorKiB() {
#if defined(VELK_EMULATED)
    const Result r =
        shellRun("/usr/bin/time -f %M -o " + quote(path("idle")) + " " + tool() + " version");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string rss = velk::FileUtils::readFileIntoString(path("idle"));
    return std::stol(rss.substr(rss.find_last_of('\n', rss.size() - 2) + 1));
#else
    return 0;
#endif
  }
};

TEST_F(VelkUtilStress, PeakMemoryOnAHugeLineStaysBelow64MiB) {
  if (::access("/usr/bin/time", X_OK) != 0)
    GTEST_SKIP() << "/usr/bin/time is not installed (package time)";
  if (kSanitized)
    GTEST_SKIP() << "a sanitizer's memory is not the program's";
  const long emulator = emulatorKiB();
  struct Case {
    std::string args;
    const char* byte; // the line is this byte, kHugeLine of it, without '\n'
    bool tooLong;
  };
  const Case cases[] = {
      {"base64", "\\0", false},
      {"base64 -d", "A", false},
      {"hexdump", "\\0", false},
      {"escape --json", "\\0", false},
      {"escape --nonprinting", "\\377", false},
      {"wrap", " ", true},
      {"wrap --slice", "a", true},
      {"split", " ", true},
      {"bounds", "(", true},
      {"georef --boresight " + kIdentity + " --imu " + kIdentity, "1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = shellRun("head -c " + std::to_string(kHugeLine) + " /dev/zero | tr '\\0' '" +
                              std::string(c.byte) + "' | /usr/bin/time -f %M -o " +
                              quote(path("rss")) + " " + tool() + " " + c.args + " >/dev/null");
    EXPECT_EQ(r.status, c.tooLong ? 1 : 0);
    EXPECT_EQ(r.err, c.tooLong
                         ? "velk-util: " + commandName(c.args) + ": line 1: " + kTooLong + "\n"
                         : "");
    std::string rss = velk::FileUtils::readFileIntoString(path("rss"));
    ASSERT_FALSE(rss.empty());
    rss = rss.substr(rss.find_last_of('\n', rss.size() - 2) + 1); // the last line
    EXPECT_LT(std::stol(rss) - emulator, 64 * 1024) << "peak RSS in KiB";
  }
}

TEST_F(VelkUtilStress, PeakMemoryOnTheLongestLineOfShortWordsStaysBelow64MiB) {
  if (::access("/usr/bin/time", X_OK) != 0)
    GTEST_SKIP() << "/usr/bin/time is not installed (package time)";
  if (kSanitized)
    GTEST_SKIP() << "a sanitizer's memory is not the program's";
  const long emulator = emulatorKiB();
  // Millions of one-letter words or lines, each a string of its own if one
  // library call made them all.
  const std::string input = write("words", wordyLine(kLineLimit - 20, 4) + "\n");
  for (const char* args : {"wrap -w 1", "wrap --slice -w 1", "wrap -w 0", "wrap --first 100000000",
                           "split", "escape --json", "base64", "hexdump"}) {
    SCOPED_TRACE(args);
    const Result r = shellRun("/usr/bin/time -f %M -o " + quote(path("rss")) + " " + tool() + " " +
                                  args + " >/dev/null",
                              input);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string rss = velk::FileUtils::readFileIntoString(path("rss"));
    ASSERT_FALSE(rss.empty());
    rss = rss.substr(rss.find_last_of('\n', rss.size() - 2) + 1);
    EXPECT_LT(std::stol(rss) - emulator, 64 * 1024) << "peak RSS in KiB";
  }
}

} // namespace
