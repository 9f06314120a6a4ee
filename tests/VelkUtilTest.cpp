// Runs the velk-util program as a user would, through the shell, and checks
// its exact output and exit status.
#include "TempDirectory.hpp"

#include <velk/FileUtils.hpp>
#include <velk/Georeference.hpp>
#include <velk/Utils.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// The program reads input in blocks of this many bytes; sizes around it show
// that block-wise processing gives what one call on the whole input gives.
constexpr std::size_t kBlock = 3 * 16 * 65536;

std::string quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string randomBytes(std::size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes)
    c = static_cast<char>(rng());
  return bytes;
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
    std::string command = quote(VELK_UTIL_PATH) + " " + args + " 2>" + quote(path("stderr"));
    if (input)
      command += " <" + quote(write("stdin", *input));
    else
      command += " </dev/null";
    Result result;
    result.status = velk::Utils::run_shell_command(command, result.out);
    result.err = velk::FileUtils::readFileIntoString(path("stderr"));
    return result;
  }
  Result run(const std::string& args, const std::string& input) { return run(args, &input); }

  std::string shell(const std::string& command) {
    std::string out;
    EXPECT_EQ(velk::Utils::run_shell_command(command, out), 0) << command;
    return out;
  }
};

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
}

TEST_F(VelkUtil, Base64EqualsCoreutilsAndRoundTrips) {
  const std::size_t sizes[] = {0,  1,    2,          3,      4,          57,
                               58, 1000, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock + 5};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string data = randomBytes(size, static_cast<unsigned>(size));
    const std::string file = write("data", data);

    const Result encoded = run("base64 " + quote(file));
    EXPECT_EQ(encoded.status, 0);
    EXPECT_EQ(encoded.out, shell("base64 -w0 " + quote(file)) + "\n");

    // One long line, and coreutils' 76-column lines, both decode.
    EXPECT_EQ(run("base64 -d", encoded.out).out, data);
    EXPECT_EQ(run("base64 -d -", shell("base64 " + quote(file))).out, data);
  }
}

TEST_F(VelkUtil, Base64DecodeStopsEachLineWhereTheDecoderStops) {
  // Each line is one decoder call, even when it is longer than a block.
  const std::string longLine = std::string(kBlock + 8, 'Q') + "=QUJD";
  const std::string input = "Zm9v YmFy\nQQ==QUJD\n" + longLine + "\nZg";
  const Result r = run("base64 -d", input);
  EXPECT_EQ(r.status, 0);
  std::string expected = "foo" + std::string("A");
  const std::vector<unsigned char> decodedLong = velk::Utils::base64_decode(longLine);
  expected.append(decodedLong.begin(), decodedLong.end());
  expected += "f";
  EXPECT_EQ(r.out, expected);
}

TEST_F(VelkUtil, HexdumpBlockByBlockEqualsOneDump) {
  const std::string data = randomBytes(2 * kBlock + 21, 7);
  const Result r = run("hexdump " + quote(write("data", data)));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, velk::Utils::hexDump(data.data(), data.size()));
  EXPECT_EQ(run("hexdump", std::string("hi\n")).out,
            "0x000000 68 69 0A " + std::string(39, ' ') + "|hi.|\n");
}

TEST_F(VelkUtil, EscapeEachLine) {
  using namespace std::string_literals;
  const std::string input = "say \"hi\"\ttab\\\n\x01\xE9\n"s;
  Result r = run("escape --json", input);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "say \\\"hi\\\"\\ttab\\\\\n\\u0001\xE9\n");
  r = run("escape --nonprinting -", input);
  EXPECT_EQ(r.out, "say \"hi\"\\x09tab\\\n\\x01\\xe9\n");

  // A line longer than a block is escaped in pieces with the same result.
  const std::string line = randomBytes(kBlock + 100, 3);
  std::string oneLine = line;
  for (char& c : oneLine)
    if (c == '\n')
      c = ' ';
  EXPECT_EQ(run("escape --json", oneLine).out, velk::Utils::escapeJSON(oneLine) + "\n");
}

TEST_F(VelkUtil, WrapAndSlice) {
  const std::string text = "the quick brown fox jumps over the lazy dog\nshort\n";
  const Result wrapped = run("wrap -w 10", text);
  EXPECT_EQ(wrapped.status, 0);
  std::string expected;
  for (const char* paragraph : {"the quick brown fox jumps over the lazy dog", "short"})
    for (const std::string& line : velk::Utils::wordWrap(paragraph, 10))
      expected += line + "\n";
  EXPECT_EQ(wrapped.out, expected);

  expected.clear();
  for (const char* paragraph : {"the quick brown fox jumps over the lazy dog", "short"})
    for (const std::string& line : velk::Utils::wordWrap2(paragraph, 12, 4))
      expected += line + "\n";
  EXPECT_EQ(run("wrap --slice -w 12 --first 4", text).out, expected);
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
  std::string line;
  for (char c : r.out) {
    if (c != '\n') {
      line += c;
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], path("c.las"));

  r = run("ls " + quote(root));
  EXPECT_EQ(r.status, 0);
  for (const char* name : {"a.txt", "b.txt", "c.las"})
    EXPECT_NE(r.out.find(path(name) + "\n"), std::string::npos) << name;

  r = run("glob '~/x'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "velk-util: glob: VELK does not support shell expansion\n");
  EXPECT_EQ(run("ls " + quote(path("a.txt"))).status, 1);
}

TEST_F(VelkUtil, GeorefLines) {
  const std::string identity = "1,0,0,0,1,0,0,0,1";
  const velk::georeference::RotationMatrix m{1, 0, 0, 0, 1, 0, 0, 0, 1};
  const auto expected = [&](double range, double angle, double lon, double lat, double h) {
    const velk::georeference::Xyz p =
        velk::georeference::georeferenceWgs84(range, angle, m, m, {lon, lat, h});
    char text[100];
    std::snprintf(text, sizeof text, "%.17g,%.17g,%.17g\n", p.X, p.Y, p.Z);
    return std::string(text);
  };
  Result r = run("georef --boresight " + identity + " --imu " + identity,
                 std::string("100,0.5,0.1,0.7,50\nbad line\n0,0,0.25,0.5,10\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, expected(100, 0.5, 0.1, 0.7, 50) + expected(0, 0, 0.25, 0.5, 10));
  EXPECT_EQ(r.err, "velk-util: georef: line 2: expected range,scanAngle,lon,lat,height\n");

  // With --degrees, range 0 gives the origin back in degrees.
  r = run("georef --degrees --boresight " + identity + " --imu " + identity,
          std::string("0,30,45,-60,12.5\n"));
  EXPECT_EQ(r.status, 0);
  double lon = 0, lat = 0, h = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str(), "%lf,%lf,%lf", &lon, &lat, &h), 3);
  EXPECT_NEAR(lon, 45, 1e-12);
  EXPECT_NEAR(lat, -60, 1e-12);
  EXPECT_EQ(h, 12.5);
}

TEST_F(VelkUtil, VersionHelpAndUsageErrors) {
  EXPECT_EQ(run("version").out, "1.0.0\n");

  Result r = run("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("base64 [-d] [FILE]"), std::string::npos);
  r = run("wrap --help");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: velk-util wrap", 0), 0u);

  struct Case {
    const char* args;
    const char* firstErrorLine;
  };
  const Case cases[] = {
      {"", "usage: velk-util COMMAND [ARGS...]"},
      {"frobnicate", "velk-util: unknown command 'frobnicate'"},
      {"wrap -w x", "velk-util: wrap: WIDTH must be a whole number"},
      {"escape", "velk-util: escape: give exactly one of --json and --nonprinting"},
      {"base64 --bogus", "velk-util: base64: unknown option --bogus"},
      {"georef --imu 1,2", "velk-util: georef: both --boresight and --imu are needed"},
      {"ls", "velk-util: ls: exactly one DIR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstErrorLine);
  }
  r = run("hexdump " + quote(path("missing")));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "velk-util: hexdump: cannot open '" + path("missing") + "'\n");
}

} // namespace
