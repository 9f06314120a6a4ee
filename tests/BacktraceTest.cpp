// SPDX-License-Identifier: Apache-2.0
// This executable is linked with its functions in its dynamic symbol table,
// so the frames of the functions below can be named.
#include "BacktraceFixturePaths.hpp"
#include "TempDirectory.hpp"

#include <velk/Utils.hpp>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using velk::Utils::BacktraceEntry;

// AddressSanitizer intercepts the stack capture and adds the frame of its
// interceptor ahead of the library's own: the frame of `backtraceImpl` is
// then the second, and `backtrace` leaves it in as line 0.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kInterceptorFrames = 1;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t kInterceptorFrames = 1;
#else
constexpr std::size_t kInterceptorFrames = 0;
#endif
#else
constexpr std::size_t kInterceptorFrames = 0;
#endif

// The line of `backtrace` itself and the index of its caller's frame.
constexpr std::size_t kSelfLine = kInterceptorFrames;
constexpr std::size_t kCallerLine = kSelfLine + 1;

// Exported, so that its address names this executable's image.
int backtraceTestAnchor = 0;

// Frames several calls deep. Each is kept out of line and does work after
// its call, so the call is no tail call and every frame stays on the stack.
__attribute__((noinline)) void backtraceInner(std::vector<std::string>& lines) {
  lines = velk::Utils::backtrace();
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void backtraceMiddle(std::vector<std::string>& lines) {
  backtraceInner(lines);
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void backtraceOuter(std::vector<std::string>& lines) {
  backtraceMiddle(lines);
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void backtraceRecurse(int depth, std::vector<std::string>& lines) {
  if (depth == 0)
    lines = velk::Utils::backtrace();
  else
    backtraceRecurse(depth - 1, lines);
  asm volatile("" ::: "memory");
}

// Both captures from one frame: every frame outside this one is the same.
__attribute__((noinline)) void captureBoth(std::deque<BacktraceEntry>& entries,
                                           std::vector<std::string>& lines) {
  entries = velk::Utils::backtraceImpl();
  lines = velk::Utils::backtrace();
  asm volatile("" ::: "memory");
}

namespace {

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width)
    text.append(width - text.size(), ' ');
  return text;
}

std::string hexAddress(std::uintptr_t address) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016" PRIxPTR, address);
  return text;
}

std::int32_t lowDistance(std::uintptr_t to, std::uintptr_t from) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(to) -
                                   static_cast<std::uint32_t>(from));
}

// "0", "17", "-5"; no sign on zero, no leading zeros or spaces.
bool isOffset(const std::string& text) {
  const std::size_t digits = text.compare(0, 1, "-") == 0 ? 1 : 0;
  if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos)
    return false;
  return text[digits] != '0' || text.size() == 1;
}

// "0x" and 16 lowercase hexadecimal digits.
bool isHexAddress(const std::string& text) {
  return text.size() == 18 && text.compare(0, 2, "0x") == 0 &&
         text.find_first_not_of("0123456789abcdef", 2) == std::string::npos;
}

// One line taken apart: "<number>  <libname>  <symbol> + <offset>".
struct Line {
  std::string number;  // the first 4 characters
  std::string libname; // up to the gap before the symbol
  std::size_t symbolColumn = 0;
  std::string symbol;
  std::string offset;
};

Line parse(const std::string& text) {
  Line line;
  line.number = text.substr(0, 4);
  const std::size_t gap = text.find("  ", 4);
  line.libname = text.substr(4, gap == std::string::npos ? std::string::npos : gap - 4);
  line.symbolColumn = text.find_first_not_of(' ', 4 + line.libname.size());
  const std::size_t plus = text.rfind(" + ");
  if (line.symbolColumn != std::string::npos && plus != std::string::npos &&
      plus >= line.symbolColumn) {
    line.symbol = text.substr(line.symbolColumn, plus - line.symbolColumn);
    line.offset = text.substr(plus + 3);
  }
  return line;
}

// The column where every line's symbol starts, after checking the layout of
// each line; 0 when a line breaks it.
std::size_t checkLayout(const std::vector<std::string>& lines) {
  std::size_t longest = 0;
  for (const std::string& text : lines)
    longest = std::max(longest, parse(text).libname.size());
  const std::size_t column = 4 + longest + 2;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const Line line = parse(lines[i]);
    EXPECT_EQ(line.number, padded(std::to_string(i), 4));
    EXPECT_FALSE(line.libname.empty());
    EXPECT_EQ(line.symbolColumn, column);
    EXPECT_FALSE(line.symbol.empty());
    EXPECT_TRUE(isOffset(line.offset)) << "offset '" << line.offset << "'";
    if (line.symbolColumn != column || line.symbol.empty())
      return 0;
  }
  return column;
}

// This program's file, links resolved. Not from dladdr, which names it by
// argv[0]: under an emulator argv[0] is the wrapper that runs the program
// (cmake/Emulator.cmake).
std::string imagePath() {
  std::error_code ec;
  return std::filesystem::canonical("/proc/self/exe", ec).string();
}

// What the loader added to this program's addresses.
std::uintptr_t imageBias() {
  Dl_info info;
  link_map* map = nullptr;
  const int found =
      ::dladdr1(&backtraceTestAnchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP);
  return found != 0 && map ? map->l_addr : 0;
}

TEST(Backtrace, FirstLineIsTheFrameOfBacktrace) {
  const std::vector<std::string> lines = velk::Utils::backtrace();
  ASSERT_GT(lines.size(), kCallerLine);
  const Line self = parse(lines[kSelfLine]);
  EXPECT_EQ(self.symbol.rfind("velk::Utils::backtrace", 0), 0u) << lines[kSelfLine];
  EXPECT_EQ(self.symbol.find("backtraceImpl"), std::string::npos) << lines[kSelfLine];
#if defined(VELK_STATIC_LIBRARY)
  // Linked from the static library, backtrace is code of this program.
  EXPECT_EQ(self.libname, imagePath()) << lines[kSelfLine];
#else
  EXPECT_NE(self.libname.find("libvelk_util.so"), std::string::npos) << lines[kSelfLine];
#endif
  if (kInterceptorFrames > 0) {
    EXPECT_NE(parse(lines[0]).symbol.find("velk::Utils::backtraceImpl"), std::string::npos)
        << lines[0];
  }
}

TEST(Backtrace, FramesOfNestedCallsAppearInOrder) {
  std::vector<std::string> lines = {"this junk must be replaced"};
  backtraceOuter(lines);
  ASSERT_GT(lines.size(), kCallerLine + 3);
  const char* callers[] = {"backtraceInner(", "backtraceMiddle(", "backtraceOuter("};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string& text = lines[kCallerLine + k];
    SCOPED_TRACE(text);
    const Line line = parse(text);
    EXPECT_EQ(line.symbol.rfind(callers[k], 0), 0u);
    EXPECT_EQ(line.libname, imagePath());
  }
}

TEST(Backtrace, LinesShareOneLayoutAndMatchTheCapturedFrames) {
  std::deque<BacktraceEntry> entries;
  std::vector<std::string> lines;
  captureBoth(entries, lines);
  const std::size_t column = checkLayout(lines);
  ASSERT_NE(column, 0u);

  // At least one name fills its column up to the two spaces of the gap.
  bool filled = false;
  for (const std::string& text : lines)
    filled = filled || parse(text).libname.size() + 6 == column;
  EXPECT_TRUE(filled);

  // Frame captureBoth sits at the same index in both captures; the frames
  // outside it are the same frames, so their lines follow from the records.
  const std::size_t captureFrame = kCallerLine;
  ASSERT_EQ(entries.size(), lines.size());
  EXPECT_EQ(parse(lines[captureFrame]).symbol.rfind("captureBoth(", 0), 0u);
  EXPECT_EQ(velk::Utils::demangle(entries[captureFrame].symname).rfind("captureBoth(", 0), 0u);
  for (std::size_t i = captureFrame + 1; i < lines.size(); ++i) {
    const BacktraceEntry& entry = entries[i];
    const std::string expected =
        padded(std::to_string(i), 4) +
        padded(entry.libname.empty() ? "???" : entry.libname, column - 4) +
        (entry.symname.empty() ? hexAddress(reinterpret_cast<std::uintptr_t>(entry.addr))
                               : velk::Utils::demangle(entry.symname)) +
        " + " + std::to_string(entry.offset);
    EXPECT_EQ(lines[i], expected);
  }
}

// The offset after a symbol is the frame's distance from that symbol, the
// symbol's address taken from the dynamic linker itself.
TEST(Backtrace, OffsetAfterASymbolIsTheDistanceFromTheSymbolDladdrFinds) {
  std::deque<BacktraceEntry> entries;
  std::vector<std::string> lines;
  captureBoth(entries, lines);
  ASSERT_EQ(entries.size(), lines.size());
  int checked = 0;
  // From captureBoth's caller on, both captures hold the same frames.
  for (std::size_t i = kCallerLine + 1; i < lines.size(); ++i) {
    Dl_info info;
    if (::dladdr(entries[i].addr, &info) == 0 || !info.dli_sname || !info.dli_saddr)
      continue;
    SCOPED_TRACE(lines[i]);
    const Line line = parse(lines[i]);
    EXPECT_EQ(line.symbol, velk::Utils::demangle(info.dli_sname));
    EXPECT_EQ(line.offset,
              std::to_string(lowDistance(reinterpret_cast<std::uintptr_t>(entries[i].addr),
                                         reinterpret_cast<std::uintptr_t>(info.dli_saddr))));
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no frame with a symbol";
}

TEST(Backtrace, CaptureStopsAtOneHundredFrames) {
  std::vector<std::string> lines;
  backtraceRecurse(150, lines);
  ASSERT_EQ(lines.size(), 99u);
  EXPECT_EQ(lines.back().substr(0, 4), "98  ");
  for (std::size_t i = kCallerLine; i < lines.size(); ++i)
    EXPECT_EQ(parse(lines[i]).symbol.rfind("backtraceRecurse(int,", 0), 0u) << lines[i];
}

// Internal linkage: the image knows this function, its dynamic symbol table
// does not. (Its captures run in the other order than in captureBoth, or the
// compiler would fold the two into one exported body.)
__attribute__((noinline)) void captureWithoutSymbol(std::deque<BacktraceEntry>& entries,
                                                    std::vector<std::string>& lines) {
  lines = velk::Utils::backtrace();
  entries = velk::Utils::backtraceImpl();
  asm volatile("" ::: "memory");
}

TEST(Backtrace, FrameWithoutSymbolGivesOffsetIntoItsImage) {
  std::deque<BacktraceEntry> entries;
  std::vector<std::string> lines;
  captureWithoutSymbol(entries, lines);
  // This program is position-independent: a fixed-address one is the
  // fixture's below.
  const std::uintptr_t base = imageBias();
  ASSERT_NE(base, 0u);

  ASSERT_GT(entries.size(), kCallerLine);
  const BacktraceEntry& entry = entries[kCallerLine];
  EXPECT_EQ(entry.libname, imagePath());
  EXPECT_EQ(entry.symname, "");
  EXPECT_EQ(entry.offset, lowDistance(reinterpret_cast<std::uintptr_t>(entry.addr), base));

  ASSERT_GT(lines.size(), kCallerLine);
  ASSERT_NE(checkLayout(lines), 0u);
  const Line line = parse(lines[kCallerLine]);
  EXPECT_EQ(line.libname, imagePath());
  ASSERT_TRUE(isHexAddress(line.symbol)) << lines[kCallerLine];
  const auto address = static_cast<std::uintptr_t>(std::stoull(line.symbol.substr(2), nullptr, 16));
  EXPECT_EQ(line.offset, std::to_string(lowDistance(address, base)));
}

// ---------------------------------------------------------------------------
// Frames of a program without dynamic symbols, looked up in its file

std::string shellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char ch : word)
    quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return quoted + "'";
}

struct CommandOutput {
  int status = -1; // the exit status; -1 when it did not exit normally
  std::string text;
};

// Bounded by the test's ctest timeout.
CommandOutput runCommand(const std::string& command) {
  CommandOutput output;
  std::FILE* pipe = ::popen(command.c_str(), "re");
  if (!pipe)
    return output;
  char buffer[4096];
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    output.text.append(buffer, count);
  const int status = ::pclose(pipe);
  output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The source lines of a function of the fixture, between its markers.
struct LineRange {
  int first = 0;
  int last = 0;
};

LineRange markedLines(const std::string& function) {
  std::ifstream in(kFixtureSource);
  LineRange range;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.find("// begin " + function) != std::string::npos)
      range.first = number;
    if (line.find("// end " + function) != std::string::npos)
      range.last = number;
  }
  return range;
}

// What addr2line says of an offset: the function that holds it and the
// source position there. Functions inlined at the offset are passed over.
struct Lookup {
  std::string function;
  std::string file;
  int line = 0;
  std::string complaint; // its whole output when that is not what it prints
};

Lookup lookUp(const std::string& image, std::int32_t offset) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%" PRIx32, static_cast<std::uint32_t>(offset));
  // -i: the innermost inlined function first, the one that holds it last.
  const CommandOutput output = runCommand(shellQuote(kAddr2line) + " -f -i -C -e " +
                                          shellQuote(image) + " " + hex + " 2>&1");
  const std::vector<std::string> lines = splitLines(output.text);
  Lookup lookup;
  if (output.status != 0 || lines.size() < 2 || lines.size() % 2 != 0) {
    lookup.complaint = output.text.empty() ? "no output" : output.text;
    return lookup;
  }
  lookup.function = lines[lines.size() - 2];
  // "/path/file.cpp:12" or "/path/file.cpp:12 (discriminator 3)"
  const std::string& position = lines.back();
  const std::size_t colon = position.rfind(':', position.find(' '));
  lookup.file = position.substr(0, colon);
  if (colon != std::string::npos)
    lookup.line = std::atoi(position.c_str() + colon + 1);
  return lookup;
}

// "printBacktrace" as the debug information names it: bare, or qualified
// and with its parameters where the lookup demangles a linkage name.
bool namesFunction(const std::string& found, const std::string& function) {
  const std::string qualified = "::" + function + "()";
  return found == function || found == function + "()" ||
         (found.size() > qualified.size() &&
          found.compare(found.size() - qualified.size(), qualified.size(), qualified) == 0);
}

bool addr2lineRuns() { return kAddr2line[0] != '\0' && ::access(kAddr2line, X_OK) == 0; }

// The fixture's frames, innermost first: its lines of the capture that name
// its image, after the lines of backtrace itself (which are the fixture's
// too where the library is linked statically).
std::vector<Line> fixtureFrames(const std::vector<std::string>& lines, const std::string& image) {
  std::vector<Line> frames;
  for (std::size_t i = kCallerLine; i < lines.size(); ++i) {
    const Line line = parse(lines[i]);
    if (line.libname == image)
      frames.push_back(line);
  }
  return frames;
}

class BacktraceImage : public velk::test::TempDirectory {};

TEST_F(BacktraceImage, OffsetWithoutSymbolNamesTheLineAndTheProgramItsRealPath) {
  if (!addr2lineRuns())
    GTEST_SKIP() << "addr2line (binutils) not found at '" << kAddr2line
                 << "': the offsets cannot be looked up";
  struct Case {
    const char* name;
    const char* program;
    bool fixedAddress;
    const char* link; // run through a link of this name when not null
  };
  const Case cases[] = {
      {"position-independent", kFixturePie, false, nullptr},
      {"fixed address", kFixtureNoPie, true, nullptr},
      {"position-independent, started by another name", kFixturePie, false, "renamed-pie"},
      {"fixed address, started by another name", kFixtureNoPie, true, "renamed-no-pie"},
  };
  const LineRange inner = markedLines("printBacktrace");
  const LineRange outer = markedLines("main");
  ASSERT_LT(inner.first, inner.last);
  ASSERT_LT(outer.first, outer.last);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image = std::filesystem::canonical(c.program).string();
    std::string started = c.program;
    if (c.link) {
      started = path(c.link);
      std::filesystem::create_symlink(image, started);
    }
    const CommandOutput run = runCommand(kFixtureEmulator + shellQuote(started));
    ASSERT_EQ(run.status, 0) << run.text;
    const std::vector<std::string> lines = splitLines(run.text);
    SCOPED_TRACE(run.text);
    ASSERT_NE(checkLayout(lines), 0u);
    if (c.link) {
      for (const std::string& text : lines)
        EXPECT_NE(parse(text).libname, started);
    }

    // printBacktrace and main, named by the program's file.
    const std::vector<Line> frames = fixtureFrames(lines, image);
    ASSERT_GE(frames.size(), 2u);
    const struct {
      const char* function;
      LineRange lines;
    } expected[] = {{"printBacktrace", inner}, {"main", outer}};
    for (std::size_t k = 0; k < 2; ++k) {
      const Line& frame = frames[k];
      SCOPED_TRACE(expected[k].function);
      ASSERT_TRUE(isHexAddress(frame.symbol)) << "the fixture exports no symbol";
      const auto address =
          static_cast<std::uintptr_t>(std::stoull(frame.symbol.substr(2), nullptr, 16));
      const auto offset = static_cast<std::int32_t>(std::stol(frame.offset));
      // Nothing was added to a fixed-address program's addresses. (A
      // position-independent one may have been loaded where the low 32 bits
      // are the same, as under an emulator, so its lookup below decides.)
      if (c.fixedAddress) {
        EXPECT_EQ(offset, lowDistance(address, 0));
      }

      const Lookup lookup = lookUp(image, offset);
      if (lookup.complaint.find("ot recognized") != std::string::npos)
        GTEST_SKIP() << kAddr2line << " cannot read " << image << ": " << lookup.complaint;
      ASSERT_EQ(lookup.complaint, "");
      EXPECT_TRUE(namesFunction(lookup.function, expected[k].function)) << lookup.function;
      EXPECT_EQ(std::filesystem::path(lookup.file).filename(), "BacktraceFixture.cpp");
      EXPECT_GE(lookup.line, expected[k].lines.first);
      EXPECT_LE(lookup.line, expected[k].lines.last);
    }
  }
}

// A frame outside every image: code copied to an anonymous executable page
// calls back into this file, trampoline(fn, arg) calling fn(arg) in a frame of
// its own, with the stack aligned as the calling convention wants.
#if defined(__x86_64__)
// sub $8,%rsp; mov %rdi,%rax; mov %rsi,%rdi; call *%rax; add $8,%rsp; ret
const unsigned char kTrampoline[] = {0x48, 0x83, 0xec, 0x08, 0x48, 0x89, 0xf8, 0x48, 0x89,
                                     0xf7, 0xff, 0xd0, 0x48, 0x83, 0xc4, 0x08, 0xc3};
#define VELK_HAVE_TRAMPOLINE 1
#elif defined(__i386__)
// sub $8,%esp; pushl 16(%esp); call *16(%esp); add $12,%esp; ret
const unsigned char kTrampoline[] = {0x83, 0xec, 0x08, 0xff, 0x74, 0x24, 0x10, 0xff,
                                     0x54, 0x24, 0x10, 0x83, 0xc4, 0x0c, 0xc3};
#define VELK_HAVE_TRAMPOLINE 1
#elif defined(__aarch64__) && defined(__AARCH64EL__)
// stp x29,x30,[sp,#-16]!; mov x29,sp; mov x2,x0; mov x0,x1; blr x2;
// ldp x29,x30,[sp],#16; ret (little-endian instruction words)
const unsigned char kTrampoline[] = {0xfd, 0x7b, 0xbf, 0xa9, 0xfd, 0x03, 0x00, 0x91, 0xe2, 0x03,
                                     0x00, 0xaa, 0xe0, 0x03, 0x01, 0xaa, 0x40, 0x00, 0x3f, 0xd6,
                                     0xfd, 0x7b, 0xc1, 0xa8, 0xc0, 0x03, 0x5f, 0xd6};
#define VELK_HAVE_TRAMPOLINE 1
#elif defined(__s390x__)
// stmg %r14,%r15,112(%r15); aghi %r15,-160; lgr %r1,%r2; lgr %r2,%r3;
// basr %r14,%r1; lmg %r14,%r15,272(%r15); br %r14
const unsigned char kTrampoline[] = {0xeb, 0xef, 0xf0, 0x70, 0x00, 0x24, 0xa7, 0xfb, 0xff, 0x60,
                                     0xb9, 0x04, 0x00, 0x12, 0xb9, 0x04, 0x00, 0x23, 0x0d, 0xe1,
                                     0xeb, 0xef, 0xf1, 0x10, 0x00, 0x04, 0x07, 0xfe};
#define VELK_HAVE_TRAMPOLINE 1
#endif

#if defined(VELK_HAVE_TRAMPOLINE)
void captureInto(void* lines) {
  *static_cast<std::vector<std::string>*>(lines) = velk::Utils::backtrace();
  asm volatile("" ::: "memory");
}

TEST(Backtrace, FrameOutsideEveryImage) {
  const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  void* page = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  std::memcpy(page, kTrampoline, sizeof kTrampoline);
  char* const code = static_cast<char*>(page);
  __builtin___clear_cache(code, code + sizeof kTrampoline);
  ASSERT_EQ(::mprotect(page, size, PROT_READ | PROT_EXEC), 0);
  void (*trampoline)(void (*)(void*), void*) = nullptr;
  std::memcpy(&trampoline, &page, sizeof trampoline);

  std::vector<std::string> lines;
  trampoline(captureInto, &lines);
  ::munmap(page, size);

  const std::size_t column = checkLayout(lines);
  ASSERT_NE(column, 0u);
  const auto first = reinterpret_cast<std::uintptr_t>(page);
  std::size_t found = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line line = parse(lines[i]);
    if (!isHexAddress(line.symbol))
      continue;
    const auto address =
        static_cast<std::uintptr_t>(std::stoull(line.symbol.substr(2), nullptr, 16));
    if (address < first || address >= first + size)
      continue;
    ++found;
    EXPECT_EQ(lines[i], padded(std::to_string(i), 4) + padded("???", column - 4) +
                            hexAddress(address) + " + 0");
  }
  EXPECT_EQ(found, 1u);
}
#else
TEST(Backtrace, FrameOutsideEveryImage) {
  GTEST_SKIP()
      << "no trampoline machine code for this processor to make a frame outside every image";
}
#endif

} // namespace
