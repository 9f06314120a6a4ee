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
#include <velk/Version.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
  Result r = run("bounds '([1,2],[3,4])' ' ([0.5,1],[2,3],[4,1e20]) \t'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "([1, 2], [3, 4])\n([0.5, 1], [2, 3], [4, 1e+20])\n");
  EXPECT_EQ(r.err, "");

  // A bad argument is named by its place, a bad line by its number; text
  // after a box, a second box included, is bad as well; the others go on.
  r = run("bounds '([1,2],[3,4]) tail' '(1,2)' '([5,6],[7,8])' '([1,2],[3,4])([5,6],[7,8])'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "([5, 6], [7, 8])\n");
  EXPECT_EQ(r.err, "velk-util: bounds: argument 1: text after the box\n"
                   "velk-util: bounds: argument 2: No opening '[' in range.\n"
                   "velk-util: bounds: argument 4: text after the box\n");

  r = run("bounds", "([1,2],[3,4])\n(1,2)\n([1,2],[3,4],[5,6]\n([5,6],[7,8]) junk\n"
                    "([1,2],[3,4]) ([5,6],[7,8])\n([5,6],[7,8])  ");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "([1, 2], [3, 4])\n([5, 6], [7, 8])\n");
  EXPECT_EQ(r.err, "velk-util: bounds: line 2: No opening '[' in range.\n"
                   "velk-util: bounds: line 3: No closing ')'.\n"
                   "velk-util: bounds: line 4: text after the box\n"
                   "velk-util: bounds: line 5: text after the box\n");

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
    EXPECT_EQ(encoded.out, shell("base64 " + quote(file)));
    const Result oneLine = run("base64 -w 0 " + quote(file));
    EXPECT_EQ(oneLine.out, shell("base64 -w0 " + quote(file)));

    // One long line, and coreutils' 76-column lines, both decode.
    EXPECT_EQ(run("base64 -d", oneLine.out).out, data);
    EXPECT_EQ(run("base64 --decode -", encoded.out).out, data);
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
  EXPECT_EQ(r.out, path("a.txt") + "\n" + path("b.txt") + "\n" + path("c.las") + "\n" +
                       path("stderr") + "\n"); // where run() puts standard error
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

// ------------------------------------------------------------ extent

// Lines of `dimensions` random numbers, of every magnitude and sign, each
// exact in its "%.17g" text, between blanks of several kinds, with comments
// and empty lines among them.
std::string pointLines(std::size_t points, int dimensions, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  const char* const blanks[] = {" ", "\t", "  ", " \t "};
  std::string text;
  for (std::size_t i = 0; i < points; ++i) {
    if (i % 97 == 0)
      text += i % 2 ? "# a comment\n" : "\n";
    text += blanks[rng() % 2];
    for (int d = 0; d < dimensions; ++d) {
      char number[40];
      std::snprintf(number, sizeof number, "%.17g",
                    std::ldexp(mantissa(rng), exponent(rng)) + (d == 0 ? 0.0 : 1e6));
      text += number;
      text += blanks[rng() % 4];
    }
    text += i % 13 == 0 ? "# after the numbers\n" : "\n";
  }
  return text;
}

// The box as a plain script computes it: the minimum and maximum of each
// column over the lines with numbers, printed as the bounds' text form.
std::string extentByScript(const std::vector<std::string>& files, int dimensions) {
  std::string list;
  for (const std::string& file : files)
    list += " " + quote(file);
  const std::string script =
      "{ sub(/#.*/, \"\"); if (NF == 0) next;"
      "  for (i = 1; i <= NF; i++) { v = $i + 0;"
      "    if (!(i in lo) || v < lo[i]) lo[i] = v; if (!(i in hi) || v > hi[i]) hi[i] = v } }"
      " END { printf \"(\"; for (i = 1; i <= " +
      std::to_string(dimensions) +
      "; i++) printf \"%s[%.16g, %.16g]\", (i > 1 ? \", \" : \"\"), lo[i], hi[i];"
      " print \")\" }";
  std::string out;
  EXPECT_EQ(velk::Utils::run_shell_command("LC_ALL=C awk '" + script + "'" + list, out), 0);
  return out;
}

TEST_F(VelkUtil, ExtentEqualsAStraightforwardScript) {
  // More points than the program grows a box by at a time, in three files,
  // the middle one on standard input.
  for (int dimensions : {2, 3}) {
    SCOPED_TRACE(dimensions);
    const std::vector<std::string> files = {
        write("a", pointLines(5000, dimensions, 1)),
        write("b", pointLines(3, dimensions, 2)),
        write("c", pointLines(9000, dimensions, 3)),
    };
    const Result r =
        shellRun(tool() + " extent " + quote(files[0]) + " - " + quote(files[2]), files[1]);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, extentByScript(files, dimensions));
  }
  EXPECT_EQ(run("extent", std::string("# nothing but a comment\n\n")).out, "()\n");
  EXPECT_EQ(run("extent", std::string("1 2\n3 4")).out, "([1, 3], [2, 4])\n");
}

TEST_F(VelkUtil, ExtentReportsEachMalformedLineByFileAndLineAndGoesOn) {
  struct Case {
    std::string line;
    std::string reason;
  };
  const Case cases[] = {
      {"7", "expected 2 or 3 numbers, not 1"},
      {"1 2 3 4", "expected 2 or 3 numbers, not 4"},
      {"1 two", "not a number: two"},
      {"1,5 2", "not a number: 1,5"},
      {"0x10 2", "not a number: 0x10"},
      {"+1 2", "not a number: +1"},
      {"1 2 3", "3 numbers where the first point had 2"},
  };
  std::string text = "1 2\n";
  std::string expected;
  unsigned long number = 1;
  for (const Case& c : cases) {
    text += c.line + "\n-5 9\n";
    number += 2;
    expected +=
        "velk-util: extent: standard input:" + std::to_string(number - 1) + ": " + c.reason + "\n";
  }
  const std::string good = write("good", "0 -1\n");
  Result r = shellRun(tool() + " extent - missing " + quote(good), write("points", text));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "([-5, 1], [-1, 9])\n");
  EXPECT_EQ(r.err, expected + "velk-util: extent: missing: No such file or directory\n");

  // The file's own name and line, an over-long line among them.
  const std::string big = write("big", "1 1 1\n" + std::string(kLineLimit, '2') + " 3 3\n4 5 6\n");
  r = run("extent " + quote(big));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "([1, 4], [1, 5], [1, 6])\n");
  EXPECT_EQ(r.err, "velk-util: extent: " + big + ":2: " + kTooLong + "\n");
}

TEST_F(VelkUtil, ExtentReadsNumbersTheSameInAnyLocale) {
  const std::string comma = velk::test::haveLocale("de_DE.UTF-8") ? "de_DE.UTF-8" : "";
  if (comma.empty())
    GTEST_SKIP() << "no locale with a decimal comma installed";
  const std::string input = write("points", "0.5 1e3\n-2.25 7\n");
  const Result r = shellRun("LC_ALL=" + comma + " " + tool() + " extent", input);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "([-2.25, 0.5], [7, 1000])\n");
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

TEST_F(VelkUtil, AFailedReadIsReportedWithExitStatus1) {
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
  if (shellRun("ulimit -v 20000 && " + tool() + " version").out != VELK_PROJECT_VERSION "\n")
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

// ------------------------------------------------------------ several files

TEST_F(VelkUtil, SeveralFilesAreOneInputAsCatJoinsThem) {
  // The pieces split a line, a Base64 group and a dump line between files.
  struct Case {
    std::string args;
    std::string first, input, last; // two files and standard input between them
  };
  const std::string bytes = randomBytes(40, 12);
  const Case cases[] = {
      {"base64", bytes.substr(0, 7), bytes.substr(7, 20), bytes.substr(27)},
      {"base64 -d", "Zm9vYm", "Fy\nYm", "F6\n"},
      {"base64 -d -i", "Zm9v!Ym", "Fy\n*", "YmF6\n"},
      {"hexdump", bytes.substr(0, 5), bytes.substr(5, 30), bytes.substr(35)},
      {"hexdump -s 7", bytes.substr(0, 5), bytes.substr(5, 30), bytes.substr(35)},
      {"escape --json", "a \"b", "\" c\nd", "\te\n"},
      {"wrap -w 5", "aaa bb", "b ccc\nd", "dd eee"},
      {"georef --boresight " + kIdentity + " --imu " + kIdentity, "0,0,0.2", "5,0.5,10\n0,0",
       ",0,0,1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string first = write("first", c.first);
    const std::string last = write("last", c.last);
    const std::string missing = path("missing");
    const Result whole = run(c.args, c.first + c.input + c.last);
    ASSERT_EQ(whole.status, 0) << whole.err;
    Result r = run(c.args + " " + quote(first) + " - " + quote(last), c.input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, whole.out);
    EXPECT_EQ(r.err, "");
    // A file that cannot be opened is reported; the others are still read.
    r = run(c.args + " " + quote(first) + " " + quote(missing) + " - " + quote(root) + " " +
                quote(last),
            c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, whole.out);
    const std::string prefix = "velk-util: " + commandName(c.args) + ": ";
    EXPECT_EQ(r.err, prefix + missing + ": No such file or directory\n" + prefix + root +
                         ": Is a directory\n");
  }
}

// ------------------------------------------------------------ base64 options

TEST_F(VelkUtil, Base64WrapEqualsCoreutils) {
  // Empty input, less than a line, exact multiples of the width, one byte
  // either side of them, and inputs longer than a read.
  const std::size_t sizes[] = {0, 1, 2, 3, 56, 57, 58, 114, 171, 1000, kRead + 2, 2 * kRead + 1};
  for (const std::size_t size : sizes)
    write("data-" + std::to_string(size), randomBytes(size, static_cast<unsigned>(size) + 40));
  // Widths under, at and over a group, coreutils' default and its
  // neighbours, one that no read boundary respects, and wider than all.
  const Result r = shellRun(
      "cd " + quote(root) + " && for f in data-*; do for w in 0 1 2 3 4 5 75 76 77 " +
      "1000 65537 100000000; do base64 -w $w $f >want; " + tool() +
      " base64 -w $w $f >got || echo \"$f -w $w: status $?\"; cmp -s want got || " +
      "echo \"$f -w $w: differs\"; " + tool() + " base64 --wrap=$w <$f | " +
      "cmp -s want - || echo \"$f --wrap=$w: differs\"; done; " + tool() + " base64 $f >got && " +
      "base64 $f | cmp -s - got || echo \"$f default: differs\"; done");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // The newline after a full last line is the only one at the end.
  EXPECT_EQ(run("base64 -w 4", std::string("abcdef")).out, "YWJj\nZGVm\n");
  EXPECT_EQ(run("base64 -w 0", std::string("abc")).out, "YWJj");
  EXPECT_EQ(run("base64", std::string()).out, "");
}

TEST_F(VelkUtil, Base64IgnoreGarbageEqualsCoreutils) {
  using namespace std::string_literals;
  // Garbage anywhere, padding in the middle and at the end, and inputs that
  // stay invalid when the garbage is gone.
  const std::string cases[] = {
      ""s,
      "!!!\n"s,
      "Zm9v!YmFy"s,
      "Z m 9 v\r\nY\tm\0F\xFFy\n"s,
      "Zg==Zg=="s,
      "Zg=*=Zm9v"s,
      "Zm9=\n"s,
      "Zm9v-_YmFy"s,
      "Zm9vY"s,
      "Zm9vYm"s,
      "Zm9vYmE"s,
      "Zg=A"s,
      "===="s,
      "Zm9v====YmFy"s,
      "\xC3\xA9Zm9v\xC3\xA9"s,
      "YWJj\nZGVm\nZw==\n"s,
  };
  for (const std::string& input : cases) {
    SCOPED_TRACE("input \"" + velk::Utils::escapeNonprinting(input) + "\"");
    const std::string file = write("input", input);
    std::string expected;
    const int expectedStatus =
        velk::Utils::run_shell_command("base64 -d -i " + quote(file) + " 2>/dev/null", expected);
    for (const char* form :
         {"base64 -d -i ", "base64 --decode --ignore-garbage ", "base64 -i -d "}) {
      const Result r = run(form + quote(file));
      EXPECT_EQ(r.status, expectedStatus) << form;
      EXPECT_EQ(r.out, expected) << form;
      EXPECT_EQ(r.err, expectedStatus == 0 ? "" : "velk-util: base64: invalid input\n") << form;
    }
  }
  // Garbage across the program's reads, against coreutils on the same bytes.
  std::string noisy = velk::Utils::replaceAll(base64Of(randomBytes(2 * kRead, 13)), "A", "A\x01 *");
  const std::string file = write("noisy", noisy);
  const Result r = shellRun("base64 -d -i " + quote(file) + " >" + quote(path("want")) + " && " +
                            tool() + " base64 -d -i " + quote(file) + " | cmp - " +
                            quote(path("want")) + " && echo same");
  EXPECT_EQ(r.out, "same\n");
}

// ------------------------------------------------------------ hexdump options

// The (offset, bytes) of each line of a dump, velk-util's or `hexdump -C`'s:
// a hexadecimal offset, then two-digit fields up to the character column.
std::string dumpedBytes(const std::string& dump) {
  std::string lines;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line.substr(0, line.find('|')));
    std::string offset, field, bytes;
    fields >> offset;
    while (fields >> field) {
      for (char& c : field)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      bytes += " " + field;
    }
    if (!bytes.empty()) // hexdump's last line, the end offset alone
      lines += std::to_string(std::stoull(offset, nullptr, 16)) + bytes + "\n";
  }
  return lines;
}

TEST_F(VelkUtil, HexdumpSkipAndLengthEqualHexdumpC) {
  if (::access("/usr/bin/hexdump", X_OK) != 0)
    GTEST_SKIP() << "hexdump is not installed (package bsdextrautils)";
  // Repeated lines, which hexdump -C shows as "*" without -v.
  const std::string data = randomBytes(5000, 14) + std::string(100, 'x') + randomBytes(1200, 15);
  const std::string file = write("data", data);
  struct Case {
    const char* skip;
    std::uint64_t skipBytes;
  };
  const Case skips[] = {{"0", 0},       {"5", 5},       {"16", 16},     {"1000", 1000},
                        {"1K", 1024},   {"5k", 5120},   {"6300", 6300}, {"6301", 6301},
                        {"7000", 7000}, {"1M", 1 << 20}};
  const Case lengths[] = {{nullptr, 0},   {"0", 0},     {"1", 1},
                          {"15", 15},     {"16", 16},   {"17", 17},
                          {"1000", 1000}, {"2K", 2048}, {"1G", std::uint64_t{1} << 30}};
  for (const Case& s : skips) {
    for (const Case& n : lengths) {
      const std::string args =
          std::string(" -s ") + s.skip + (n.skip ? std::string(" -n ") + n.skip : "");
      const std::string peer = " -s " + std::to_string(s.skipBytes) +
                               (n.skip ? " -n " + std::to_string(n.skipBytes) : "");
      SCOPED_TRACE(args);
      const std::string expected = dumpedBytes(shell("hexdump -C -v" + peer + " " + quote(file)));
      const Result onFile = run("hexdump" + args + " " + quote(file));
      EXPECT_EQ(onFile.status, 0);
      EXPECT_EQ(dumpedBytes(onFile.out), expected);
      // hexdump itself cannot skip on a pipe ("Illegal seek"); velk-util reads
      // through the bytes skipped.
      const Result onPipe = shellRun("cat " + quote(file) + " | " + tool() + " hexdump" + args);
      EXPECT_EQ(onPipe.out, onFile.out);
    }
  }
  // -n stops reading: an endless input ends.
  const Result r = run("hexdump -n 20 /dev/zero");
  EXPECT_EQ(r.out, velk::Utils::hexDump(std::string(20, '\0').data(), 20));
}

TEST_F(VelkUtil, HexdumpOffsetsGoOnPast4GiB) {
  // Sparse: a file seeked, never read, up to its last bytes.
  const std::string file = path("sparse");
  std::string fourGiB = "truncate -s 4294967344 " + quote(file);
  if (shellRun(fourGiB).status != 0)
    GTEST_SKIP() << "no sparse file of 4 GiB here";
  const std::string row = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 |................|\n";
  Result r = run("hexdump -s 4294967280 " + quote(file));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0xfffffff0 " + row + "0x100000000 " + row + "0x100000010 " + row +
                       "0x100000020 " + row);
  r = run("hexdump -s 4G -n 17 " + quote(file));
  EXPECT_EQ(r.out, "0x100000000 " + row + "0x100000010 00 " + std::string(45, ' ') + "|.|\n");
  // So far into a file that reading up to it would not end within the
  // test's time: the file is seeked.
  if (shellRun("truncate -s 1099511627792 " + quote(file)).status != 0)
    GTEST_SKIP() << "no sparse file of 1 TiB here";
  r = run("hexdump -s 1099511627760 " + quote(file));
  EXPECT_EQ(r.out, "0xfffffffff0 " + row + "0x10000000000 " + row);
}

// A standard input that another program has partly read (GNU head reads a
// regular file exactly as far as -c says) is the input from where it stands:
// the skip counts from there, seeking from the current position, and may
// end inside it or in a file after it.
TEST_F(VelkUtil, HexdumpSkipsFromWhereStandardInputStands) {
  const std::string digits = write("digits", "0123456789");
  write("letters", "ABCDEFGHIJ");
  const std::string letters = "ABCDEFGHIJ";
  struct Case {
    int readBefore;       // bytes of the digits head takes off standard input
    const char* skip;     // -s
    const char* operands; // "-" is the digits on standard input
    std::string shown;    // what the dump holds, from offset `skip`
  };
  const Case cases[] = {
      {8, "4", "- letters", "CDEFGHIJ"},       // the skip runs on into the next file
      {2, "4", "- letters", "6789" + letters}, // and ends inside standard input
      {8, "2", "- letters", letters},          // exactly the rest of standard input
      {8, "0", "- letters", "89" + letters},   // no skip at all
      {10, "3", "- letters", "DEFGHIJ"},       // nothing left of standard input
      {8, "11", "letters -", "9"},             // standard input after a file
      {3, "5", "-", "89"},                     // standard input alone
  };
  for (const Case& c : cases) {
    const std::string command = "head -c " + std::to_string(c.readBefore) + " >/dev/null; " +
                                tool() + " hexdump -s " + c.skip + " " + c.operands;
    SCOPED_TRACE(command);
    const Result r = shellRun("cd " + quote(root) + " && " + command, digits);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, velk::Utils::hexDump(c.shown.data(), c.shown.size(),
                                          static_cast<std::uint32_t>(std::stoul(c.skip))));
  }
  // The first case, written out.
  const Result r = shellRun("cd " + quote(root) + " && head -c 8 >/dev/null && " + tool() +
                                " hexdump -s 4 - letters",
                            digits);
  EXPECT_EQ(r.out, "0x000004 43 44 45 46 47 48 49 4A " + std::string(24, ' ') + "|CDEFGHIJ|\n");
}

// ------------------------------------------------------------ names

TEST_F(VelkUtil, MessagesNameTheFileAndTheSystemsReason) {
  write("file", "");
  struct Case {
    std::string args;
    std::string err;
  };
  const Case cases[] = {
      {"ls " + quote(path("missing")),
       "velk-util: ls: " + path("missing") + ": No such file or directory\n"},
      {"ls " + quote(path("file")), "velk-util: ls: " + path("file") + ": Not a directory\n"},
      {"glob '~/x' " + quote(path("f*")),
       "velk-util: glob: ~/x: VELK does not support shell expansion\n"},
      {"hexdump " + quote(path("missing")),
       "velk-util: hexdump: " + path("missing") + ": No such file or directory\n"},
      {"escape --json " + quote(path("file/x")),
       "velk-util: escape: " + path("file/x") + ": Not a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  // The other patterns are still expanded.
  EXPECT_EQ(run("glob '~/x' " + quote(path("f*"))).out, path("file") + "\n");
  // An unreadable directory, where the test is not run by root.
  const std::string locked = path("locked");
  if (::mkdir(locked.c_str(), 0) == 0 && ::access(locked.c_str(), R_OK) != 0) {
    const Result r = run("ls " + quote(locked));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velk-util: ls: " + locked + ": Permission denied\n");
  }
}

TEST_F(VelkUtil, NamesSortedByBytesAndEndedByNul) {
  // Upper case before lower, '_' between them, a multi-byte name last, and
  // a name holding a newline.
  // (run() keeps standard error in "stderr".)
  const std::string names[] = {"b", "a\nz", "B",  "_x", "\xC3\xA9t\xC3\xA9",
                               "a", "a b",  "10", "9",  "stderr"};
  std::vector<std::string> sorted;
  for (const std::string& name : names) {
    write(name, "");
    sorted.push_back(path(name));
  }
  std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
  });
  std::string lines, nulls;
  for (const std::string& name : sorted) {
    lines += name + "\n";
    nulls += name + '\0';
  }
  EXPECT_EQ(run("ls " + quote(root)).out, lines);
  EXPECT_EQ(run("glob " + quote(path("*"))).out, lines);
  for (const char* option : {"-0", "--null"}) {
    SCOPED_TRACE(option);
    EXPECT_EQ(run(std::string("ls ") + option + " " + quote(root)).out, nulls);
    const Result r = run(std::string("glob ") + option + " " + quote(path("*")));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, nulls);
  }
  // As the C locale's ls lists them.
  EXPECT_EQ(
      shell("cd " + quote(root) + " && LC_ALL=C ls -1 --quoting-style=literal | tr '\\n' '/'"),
      shell("cd " + quote(root) + " && " + tool() + " ls . | sed 's|^\\./||' | tr '\\n' '/'"));
}

// ------------------------------------------------------------ completion

std::set<std::string> helpUsages(const std::string& help);

// The completion script: beside the program's installed copy, else the
// source tree's.
std::string completionScript() {
  const char* installed = std::getenv("VELK_UTIL_PATH");
  if (installed && *installed) {
    const std::string bin = std::filesystem::path(installed).parent_path().string();
    return bin + "/../share/bash-completion/completions/velk-util";
  }
  return VELK_UTIL_COMPLETION;
}

class VelkUtilCompletion : public VelkUtil {
protected:
  // The completions bash alone offers for the words `line` (the last one
  // being completed, "" for a new word), one a line.
  std::string complete(const std::string& line) {
    std::vector<std::string> words = velk::Utils::simpleWordexp(line);
    if (line.empty() || line.back() == ' ')
      words.emplace_back();
    std::string array;
    for (const std::string& word : words)
      array += " " + quote(word);
    const std::string script = "source " + quote(completionScript()) + " && COMP_WORDS=(" + array +
                               ") && COMP_CWORD=" + std::to_string(words.size() - 1) +
                               " && _velk_util && printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
    const Result r =
        shellRun("cd " + quote(root) + " && bash --norc --noprofile -c " + quote(script));
    EXPECT_EQ(r.status, 0) << line;
    EXPECT_EQ(r.err, "") << line;
    return r.out;
  }
};

TEST_F(VelkUtilCompletion, CommandsOptionsAndFiles) {
  ASSERT_EQ(::access(completionScript().c_str(), R_OK), 0) << completionScript();
  write("notes.txt", "");
  write("nothing", "");
  ASSERT_EQ(::mkdir(path("nodir").c_str(), 0755), 0);
  struct Case {
    const char* line;
    const char* offers;
  };
  const Case cases[] = {
      {"velk-util b", "base64\nbounds\n"},
      {"velk-util --v", "--version\n"},
      {"velk-util base64 --w", "--wrap\n"},
      {"velk-util base64 -", "--decode\n--help\n--ignore-garbage\n--wrap\n-d\n-i\n-w\n"},
      {"velk-util hexdump --", "--help\n--length\n--skip\n"},
      {"velk-util glob -", "--help\n--null\n-0\n"},
      {"velk-util hexdump no", "nodir\nnotes.txt\nnothing\n"},
      {"velk-util wrap -w 5 notes", "notes.txt\n"},
      {"velk-util ls no", "nodir\n"},
      {"velk-util base64 -w ", "\n"}, // a value is typed, not completed
      {"velk-util georef --imu no", "\n"},
      {"velk-util escape -- --", "\n"}, // an operand: no options after "--"
      {"velk-util bounds no", "\n"},    // TEXT, not files
      {"velk-util frob no", "\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(complete(c.line), c.offers) << c.line;
  // Every command the program lists is offered.
  std::string all;
  for (const std::string& usage : helpUsages(run("--help").out))
    all += usage.substr(0, usage.find(' ')) + "\n";
  std::string offered = complete("velk-util ");
  EXPECT_NE(offered.find("--help\n"), std::string::npos);
  for (const std::string& name : velk::Utils::simpleWordexp(all))
    EXPECT_NE(offered.find(name + "\n"), std::string::npos) << name;
  // The script registers itself for the program.
  EXPECT_EQ(shellRun("bash --norc -c " +
                     quote("source " + quote(completionScript()) + " && complete -p velk-util"))
                .out,
            "complete -F _velk_util velk-util\n");
}

// The options that a command's help gives with a value ("-s, --skip OFFSET",
// "--boresight M, --imu M"): every name of such an entry takes one.
std::vector<std::string> optionsWithValues(const std::string& commandHelp) {
  std::vector<std::string> names;
  std::istringstream in(commandHelp);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("  -", 0) != 0)
      continue;
    const std::string entry = line.substr(2, line.find("  ", 2) - 2);
    std::vector<std::string> entryNames;
    bool valued = false;
    for (std::size_t at = 0; at != std::string::npos;) {
      const std::size_t comma = entry.find(", ", at);
      const std::string form = entry.substr(at, comma - at);
      entryNames.push_back(form.substr(0, form.find(' ')));
      valued = valued || form.find(' ') != std::string::npos;
      at = comma == std::string::npos ? comma : comma + 2;
    }
    if (valued)
      names.insert(names.end(), entryNames.begin(), entryNames.end());
  }
  return names;
}

TEST_F(VelkUtilCompletion, TheValueOfAnOptionIsTypedNotCompleted) {
  ASSERT_EQ(::access(completionScript().c_str(), R_OK), 0) << completionScript();
  write("notes.txt", "");
  write("nothing", "");
  const std::string files = "notes.txt\nnothing\n";
  std::vector<std::string> valued;
  for (const std::string& usage : helpUsages(run("--help").out)) {
    const std::string name = usage.substr(0, usage.find(' '));
    for (const std::string& option : optionsWithValues(run(name + " --help").out))
      valued.push_back(name + " " + option);
  }
  EXPECT_EQ(valued, (std::vector<std::string>{"base64 -w", "base64 --wrap", "georef --boresight",
                                              "georef --imu", "hexdump -s", "hexdump --skip",
                                              "hexdump -n", "hexdump --length", "wrap -w",
                                              "wrap --width", "wrap --first"}));
  for (const std::string& option : valued) {
    SCOPED_TRACE(option);
    const std::string command = option.substr(0, option.find(' '));
    // Where the value goes, nothing; files before the option and after its
    // value, so the empty answer is the option's doing.
    EXPECT_EQ(complete("velk-util " + option + " "), "\n");
    EXPECT_EQ(complete("velk-util " + option + " no"), "\n");
    EXPECT_EQ(complete("velk-util " + command + " no"), files);
    EXPECT_EQ(complete("velk-util " + option + " 5 no"), files);
  }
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
  EXPECT_EQ(run("version").out, std::string(velk::version()) + "\n");
  Result r = run("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "velk-util " + std::string(velk::version()) + "\n");

  r = run("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("base64 [-d [-i]] [-w COLS] [FILE...]"), std::string::npos);
  EXPECT_NE(r.out.find(std::to_string(kLineLimit)), std::string::npos);
  for (const char* args : {"wrap --help", "wrap -w 5 --help", "wrap --help -w",
                           "wrap missing --help", "wrap --bogus --help"}) {
    SCOPED_TRACE(args);
    r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: velk-util wrap [-w WIDTH] [--first N] [--slice] [FILE...]\n", 0),
              0u);
    EXPECT_NE(r.out.find("--width WIDTH"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  r = run("base64 - --help");
  EXPECT_EQ(r.out.rfind("usage: velk-util base64 [-d [-i]] [-w COLS] [FILE...]\n", 0), 0u);

  // Every line of every help fits 80 columns.
  for (const std::string command : {"", "bounds", "base64", "hexdump", "escape", "wrap", "split",
                                    "glob", "ls", "georef", "extent", "version"}) {
    SCOPED_TRACE(command);
    r = run(command + " --help");
    EXPECT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
      EXPECT_LE(line.size(), 80u) << line;
  }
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
      {"base64 -w x", "velk-util: base64: COLS must be a whole number"},
      {"base64 --wrap=-1", "velk-util: base64: COLS must be a whole number"},
      {"hexdump -s 1X",
       "velk-util: hexdump: OFFSET must be a whole number, with K, M or G or none"},
      {"hexdump -s 20000000000G",
       "velk-util: hexdump: OFFSET must be a whole number, with K, M or G or none"},
      {"hexdump --length=-1",
       "velk-util: hexdump: LENGTH must be a whole number, with K, M or G or none"},
      {"hexdump -n K", "velk-util: hexdump: LENGTH must be a whole number, with K, M or G or none"},
      {"ls -x .", "velk-util: ls: unknown option -x"},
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
    } else if (inCommands && line.rfind("    ", 0) != 0) {
      usages.insert(line.substr(2)); // its summary follows, further indented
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
  // The header names the release the page describes.
  EXPECT_NE(page.find("\n.TH VELK-UTIL 1 \"\" \"velk_util " VELK_PROJECT_VERSION "\" "),
            std::string::npos)
      << page.substr(0, page.find(".SH"));
  const Result help = run("--help");
  const std::set<std::string> usages = helpUsages(help.out);
  EXPECT_EQ(usages.size(), 11u) << help.out;
  EXPECT_EQ(manUsages(page), usages);
  const std::string plain = velk::Utils::replaceAll(page, "\\-", "-");
  EXPECT_NE(plain.find(std::to_string(kLineLimit)), std::string::npos);
  for (const char* section : {"\n.SH EXIT STATUS\n", "\n.SH SEE ALSO\n"})
    EXPECT_NE(page.find(section), std::string::npos) << section;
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
  // Every case measures the program's peak memory with /usr/bin/time.
  void SetUp() override {
    VelkUtil::SetUp();
    if (::access("/usr/bin/time", X_OK) != 0)
      GTEST_SKIP() << "/usr/bin/time is not installed (package time)";
    if (kSanitized)
      GTEST_SKIP() << "a sanitizer's memory is not the program's";
  }

  // The length of the generated line. An emulator takes minutes over a
  // gibibyte, and a quarter of one still holds sixteen times the line limit
  // and four times the memory bound, so a program that kept the line would
  // fail there as well.
#if defined(VELK_EMULATED)
  static constexpr std::size_t kHugeLine = std::size_t{1} << 28;
#else
  static constexpr std::size_t kHugeLine = std::size_t{1} << 30;
#endif

  // Runs a shell command line with `count` bytes of `pattern` repeated on its
  // standard input (a pattern whose length divides 1 MiB), written from here
  // rather than by a pipeline of programs that would cost more than the
  // command measured. Standard output is the command's own business.
  Result feedRun(const std::string& command, const std::string& pattern, std::size_t count) {
    Result result;
    FILE* pipe = ::popen(("{ " + command + "; } 2>" + quote(path("stderr"))).c_str(), "w");
    if (!pipe) {
      ADD_FAILURE() << "popen: " << std::strerror(errno);
      return result;
    }
    // A command that stops reading must fail the write, not end the test.
    struct sigaction ignore = {}, previous;
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    std::string block;
    while (block.size() < std::size_t{1} << 20)
      block += pattern;
    for (std::size_t left = count; left > 0;) {
      const std::size_t n = std::min(left, block.size());
      if (std::fwrite(block.data(), 1, n, pipe) != n)
        break;
      left -= n;
    }
    const int status = ::pclose(pipe);
    ::sigaction(SIGPIPE, &previous, nullptr);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = velk::FileUtils::readFileIntoString(path("stderr"));
    return result;
  }

  // The peak in KiB that `/usr/bin/time -f %M -o NAME` wrote: the number on
  // the file's last line (a line about the command's status may come
  // first), or -1 when there is none.
  long peakKiB(const std::string& name) {
    const std::string text = velk::FileUtils::readFileIntoString(path(name));
    if (text.empty())
      return -1;
    return std::stol(text.substr(text.find_last_of('\n', text.size() - 2) + 1));
  }

  // Under an emulator (a cross build's, VELK_EMULATED) the measured process
  // is the emulator, whose own code and translation buffers are no memory of
  // the program's: their share, the peak of a run that reads nothing, in KiB.
  // Zero elsewhere.
  long emulatorKiB() {
#if defined(VELK_EMULATED)
    const Result r =
        shellRun("/usr/bin/time -f %M -o " + quote(path("idle")) + " " + tool() + " version");
    EXPECT_EQ(r.status, 0) << r.err;
    return peakKiB("idle");
#else
    return 0;
#endif
  }
};

TEST_F(VelkUtilStress, PeakMemoryOnAHugeLineStaysBelow64MiB) {
  const long emulator = emulatorKiB();
  struct Case {
    std::string args;
    char byte; // the line is this byte, kHugeLine of it, without '\n'
    bool tooLong;
  };
  const Case cases[] = {
      {"base64", '\0', false},
      {"base64 -d", 'A', false},
      {"hexdump", '\0', false},
      {"escape --json", '\0', false},
      {"escape --nonprinting", '\377', false},
      {"wrap", ' ', true},
      {"wrap --slice", 'a', true},
      {"split", ' ', true},
      {"bounds", '(', true},
      {"georef --boresight " + kIdentity + " --imu " + kIdentity, '1', true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = feedRun("/usr/bin/time -f %M -o " + quote(path("rss")) + " " + tool() + " " +
                                 c.args + " >/dev/null",
                             std::string(1, c.byte), kHugeLine);
    EXPECT_EQ(r.status, c.tooLong ? 1 : 0);
    EXPECT_EQ(r.err, c.tooLong
                         ? "velk-util: " + commandName(c.args) + ": line 1: " + kTooLong + "\n"
                         : "");
    const long peak = peakKiB("rss");
    ASSERT_GE(peak, 0) << "no peak measured";
    EXPECT_LT(peak - emulator, 64 * 1024) << "peak RSS in KiB";
  }
}

TEST_F(VelkUtilStress, PeakMemoryOnMillionsOfPointsStaysBelow16MiB) {
  const long emulator = emulatorKiB();
  // A quarter of the huge line in points of 16 bytes, 16 Mi of them (4 Mi
  // on an emulator): their coordinates alone, if the program kept them,
  // would take several times the bound.
  struct Case {
    const char* point;
    const char* box;
  };
  const Case cases[] = {
      {"1.5 -2.25 3e-07\n", "([1.5, 1.5], [-2.25, -2.25], [3e-07, 3e-07])\n"},
      {"100000 -2.5e+12\n", "([100000, 100000], [-2500000000000, -2500000000000])\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    const Result r = feedRun("/usr/bin/time -f %M -o " + quote(path("rss")) + " " + tool() +
                                 " extent >" + quote(path("box")),
                             c.point, kHugeLine / 4);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(velk::FileUtils::readFileIntoString(path("box")), c.box);
    const long peak = peakKiB("rss");
    ASSERT_GE(peak, 0) << "no peak measured";
    EXPECT_LT(peak - emulator, 16 * 1024) << "peak RSS in KiB";
  }
}

TEST_F(VelkUtilStress, PeakMemoryOnTheLongestLineOfShortWordsStaysBelow64MiB) {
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
    const long peak = peakKiB("rss");
    ASSERT_GE(peak, 0) << "no peak measured";
    EXPECT_LT(peak - emulator, 64 * 1024) << "peak RSS in KiB";
  }
}

// What a command wrote on standard output too large to hold: the lines that
// `keep` takes by their number (from 1), and how many lines there were.
struct SampledLines {
  int status = -1;
  std::string kept;
  std::uint64_t count = 0;
};

template <class Keep> SampledLines sampleLines(const std::string& command, Keep keep) {
  SampledLines result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "popen: " << std::strerror(errno);
    return result;
  }
  std::vector<char> buffer(1 << 20);
  // Fewer trips through the pipe; the default of 64 KiB still works.
  ::fcntl(::fileno(pipe), F_SETPIPE_SZ, static_cast<int>(buffer.size()));
  bool keeping = keep(1);
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
    for (const char *p = buffer.data(), *end = p + n; p < end;) {
      const char* newline = static_cast<const char*>(std::memchr(p, '\n', end - p));
      const char* next = newline ? newline + 1 : end;
      if (keeping)
        result.kept.append(p, next);
      if (newline)
        keeping = keep(++result.count + 1);
      p = next;
    }
  }
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Every line of a dump of 4 GiB and 48 bytes, read through: the offsets
// count on past 4 GiB. A suite of its own, so that it can run beside the
// memory runs.
using VelkUtilStressDump = VelkUtil;

TEST_F(VelkUtilStressDump, HexdumpOffsetsOfA4GiBFileGoOnPastIt) {
#if defined(VELK_EMULATED)
  GTEST_SKIP() << "19 GiB of dump under an emulator; HexdumpOffsetsGoOnPast4GiB seeks there";
#endif
  if (kSanitized)
    GTEST_SKIP() << "19 GiB of dump under a sanitizer; HexdumpOffsetsGoOnPast4GiB seeks there";
  const std::string file = path("sparse");
  if (shellRun("truncate -s 4294967344 " + quote(file)).status != 0)
    GTEST_SKIP() << "no sparse file of 4 GiB here";
  // Every 16777216th line and the last five, as they come: the dump is not
  // kept.
  const SampledLines r =
      sampleLines("{ " + tool() + " hexdump " + quote(file) + " || echo status $?; } 2>" +
                      quote(path("stderr")),
                  [](std::uint64_t line) { return line % 16777216 == 1 || line > 268435454; });
  EXPECT_EQ(r.status, 0);
  const std::string row = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 |................|\n";
  std::string expected;
  for (std::uint64_t line = 0; line < 16; ++line) {
    char offset[16];
    std::snprintf(offset, sizeof offset, "0x%06llx ", static_cast<unsigned long long>(line << 28));
    expected += offset + row;
  }
  expected += "0xffffffe0 " + row + "0xfffffff0 " + row + "0x100000000 " + row + "0x100000010 " +
              row + "0x100000020 " + row + "268435459\n";
  EXPECT_EQ(r.kept + std::to_string(r.count) + "\n", expected);
  EXPECT_EQ(velk::FileUtils::readFileIntoString(path("stderr")), "");
}

} // namespace
