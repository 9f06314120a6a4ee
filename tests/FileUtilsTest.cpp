// SPDX-License-Identifier: Apache-2.0
#include <velk/FileUtils.hpp>

#include "TempDirectory.hpp"
#include "TestLocales.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <locale>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
namespace fu = velk::FileUtils;
using velk::test::exitChild;
using namespace std::string_literals;

namespace {

// Exercises the velk::FileUtils functions on real files: opening and closing streams, reading
// whole files, querying and changing the filesystem, mapping, globbing and path arithmetic. The
// fixtures build on TempDirectory, whose root, path() and write() supply the files. Tests that
// change process-wide state, such as the working directory, the locale or standard input, do so in
// a lambda run under EXPECT_EXIT, so the change ends with the child process; a lambda reports
// through exitChild, and the parent expects exit code 0. File contents are checked with
// readLiterally instead of the library's own reader, and leaks are found by comparing descriptor
// counts taken before and after.
const char* const kShellExpansion = "VELK does not support shell expansion";

// The message of the velk_error that `f` throws, or a note that it threw
// none.
template <typename F> std::string velkErrorOf(F f) {
  // Another exception type is not caught here, so it reaches the test framework and fails the test
  // instead of being mistaken for "no velk_error".
  try {
    f();
  } catch (const velk::velk_error& e) {
    // The text is copied into the returned string before the exception object, which owns it, is
    // destroyed.
    return e.what();
  }
  return "no velk_error";
}

// The output of std::mt19937 is fixed by the standard, so a size and seed give the same bytes on
// each run and a failure can be repeated. The cast keeps the low eight bits of each number, so
// long results contain NUL bytes, line ends and bytes above 127.
std::string generatedBytes(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes)
    c = static_cast<char>(gen());
  return bytes;
}

// The plain way to read a whole file, to compare the library against.
std::string readLiterally(const std::string& name) {
  // A name that cannot be opened yields an empty string, so comparing the result with "" does not
  // prove that the file exists.
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts the entries of /proc/self/fd, which exists on Linux. The iterator holds a descriptor of
// its own while it walks the directory, so the result is one too high; that error is the same in
// each call, and only the difference between two counts means something.
std::size_t openDescriptors() {
  std::size_t count = 0;
  for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it)
    ++count;
  return count;
}

// Takes its argument by value, so the caller's vector keeps its order. Directories deliver names
// in no fixed order, and listings must pass through here before being compared with a fixed list.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Sets `*deleted` once `stream` is destroyed: the streams' own erase event,
// which needs no help from the stream's type.
void watchDeletion(std::ios_base& stream, bool* deleted) {
  // One slot is reserved for the whole process on the first call and shared by the watched
  // streams; each stream has its own pointer in that slot.
  static const int slot = std::ios_base::xalloc();
  // The flag must outlive the stream, since the callback writes through this pointer while the
  // stream is being destroyed.
  stream.pword(slot) = deleted;
  stream.register_callback(
      [](std::ios_base::event event, std::ios_base& s, int index) {
        // The destructor of std::ios_base raises this event. copyfmt raises it as well, so a
        // watched stream must not be the target of copyfmt, or the flag would be set while the
        // stream still lives.
        if (event == std::ios_base::erase_event)
          *static_cast<bool*>(s.pword(index)) = true;
      },
      slot);
}

// ================================================================ streams

using StreamOpening = velk::test::TempDirectory;

TEST_F(StreamOpening, StandardInputNameInAnyCaseButUntrimmed) {
  for (const char* name : {"stdin", "StdIn", "STDIN", "sTdIn"}) {
    SCOPED_TRACE(name);
    // Comparing addresses shows that the library hands out std::cin itself and not another stream
    // reading the same input.
    EXPECT_EQ(fu::openFile(name), &std::cin);
    EXPECT_EQ(fu::openFile(name, false), &std::cin);
    EXPECT_TRUE(fu::fileExists(name));
  }
  // None of these exists in the test's working directory.
  for (const char* name : {" STDIN", "STDIN ", "STDIN\n", "STDIN\r", "STDI", "STDINX", "STDOUT"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fu::openFile(name), nullptr);
    EXPECT_FALSE(fu::fileExists(name));
  }
}

TEST_F(StreamOpening, StandardOutputNamesInAnyCase) {
  // In the temporary directory, where a name taken for a file does no harm.
  auto child = [&] {
    // A failed chdir must end the child at once, because the names below would otherwise be tried
    // in whatever directory the test was started from.
    if (::chdir(root.c_str()) != 0)
      exitChild("chdir failed");
    for (const char* name : {"stdout", "Stdout", "STDOUT", "STOUT", "stout", "StOuT"})
      for (bool asBinary : {true, false})
        if (fu::createFile(name, asBinary) != &std::cout)
          exitChild(std::string(name) + " is not standard output");
    // The output names mean nothing to openExisting and the readers.
    if (fu::openExisting("STDOUT") != nullptr || fu::fileExists("stdout") ||
        fu::openFile("STDOUT") != nullptr)
      exitChild("STDOUT is special beyond createFile");
    // An empty directory shows that none of the calls above, in either mode, took a name for a
    // file and created it.
    exitChild(fu::directoryList(".").empty() ? "" : "a file was created");
  };
  // The empty pattern matches whatever the child prints, so the exit code alone decides.
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// Under a Turkish locale the capital of 'i' is the dotted capital, which a
// single byte of UTF-8 cannot hold, so toupper leaves 'i' alone there.
TEST_F(StreamOpening, SpecialNamesFoldOnlyAsciiLettersWhateverTheLocale) {
  const char* const turkish = "tr_TR.UTF-8";
  // setlocale returns null when the locale cannot be set. The attempt is made in the parent
  // because a skip must be decided there; a child can only pass or fail.
  if (!velk::test::haveLocale(turkish) || !std::setlocale(LC_ALL, turkish))
    GTEST_SKIP() << "no " << turkish << " locale, and none can be made here (localedef and the "
                 << "sources of package locales)";
  // Undoes the trial above, so that the rest of this process runs in the "C" locale. The child
  // selects the Turkish locale again for itself.
  std::setlocale(LC_ALL, "C");
  auto child = [&] {
    if (::chdir(root.c_str()) != 0)
      exitChild("chdir failed");
    std::setlocale(LC_ALL, turkish);
    // Sets the C++ global locale too, so that case folding through std::locale would be caught as
    // well as folding through the C function toupper.
    std::locale::global(std::locale(turkish));
    for (const char* name : {"stdin", "StdIn", "sTDiN", "STDIN"})
      if (fu::openFile(name) != &std::cin || !fu::fileExists(name))
        exitChild(std::string(name) + " is not standard input");
    for (const char* name : {"stdout", "stout", "StdOut", "STOUT"})
      if (fu::createFile(name) != &std::cout)
        exitChild(std::string(name) + " is not standard output");
    // Dotless and dotted i are other letters, whatever the locale says.
    for (const char* name : {"std\xc4\xb1n", "STD\xc4\xb0N"})
      if (fu::openFile(name) == &std::cin || fu::fileExists(name))
        exitChild("a Turkish i made standard input");
    exitChild(fu::directoryList(".").empty() ? "" : "a file was created");
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(StreamOpening, NamesNearTheSpecialOnesAreFiles) {
  // Relative names, so the child works in the temporary directory.
  auto child = [&] {
    if (::chdir(root.c_str()) != 0)
      exitChild("chdir failed");
    std::ostream* out = fu::createFile("STDOUT ");
    if (!out || out == &std::cout)
      exitChild("'STDOUT ' is not a file stream");
    *out << "x";
    // closeFile flushes and deletes the stream. Read before this call, the file could still be
    // empty, with the "x" waiting in the buffer.
    fu::closeFile(out);
    if (readLiterally("STDOUT ") != "x")
      exitChild("'STDOUT ' was not written");

    // createFile takes a leading tilde as part of the name, unlike openFile, readFileIntoString
    // and glob, which throw.
    out = fu::createFile("~home");
    if (!out || out == &std::cout)
      exitChild("'~home' is not a file stream");
    fu::closeFile(out);
    if (!fs::exists("~home"))
      exitChild("createFile does not take '~home' literally");

    // The temporary stream is destroyed at the end of this statement, so the text is in the file
    // before openFile looks at it.
    std::ofstream(" STDIN") << "not standard input";
    std::istream* in = fu::openFile(" STDIN");
    if (!in || in == &std::cin)
      exitChild("' STDIN' is not a file stream");
    fu::closeFile(in);
    if (fu::readFileIntoString(" STDIN") != "not standard input")
      exitChild("' STDIN' was not read as a file");
    exitChild("");
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(StreamOpening, LeadingTildeIsRefusedByTheReaders) {
  EXPECT_EQ(velkErrorOf([] { fu::openFile("~/points.txt"); }), kShellExpansion);
  EXPECT_EQ(velkErrorOf([] { fu::openFile("~"); }), kShellExpansion);
  // The tilde is refused although no slash follows it, and although the rest of the name is the
  // special one for standard input.
  EXPECT_EQ(velkErrorOf([] { fu::openFile("~stdin"); }), kShellExpansion);
  EXPECT_EQ(velkErrorOf([] { fu::readFileIntoString("~/points.txt"); }), kShellExpansion);
  EXPECT_EQ(velkErrorOf([] { fu::glob("~/pts/*.txt"); }), kShellExpansion);

  // Only the first character counts, and an empty name is no expansion.
  const std::string tilde = write("points~", "p");
  // closeFile accepts null, so this line shows only that nothing throws; the next one shows that
  // the file was really opened and read.
  EXPECT_NO_THROW(fu::closeFile(fu::openFile(tilde)));
  EXPECT_EQ(fu::readFileIntoString(tilde), "p");
  EXPECT_EQ(fu::openFile(""), nullptr);
  EXPECT_EQ(fu::readFileIntoString(""), "");
  EXPECT_TRUE(fu::glob("").empty());

  // openExisting takes the name literally (and finds nothing).
  EXPECT_EQ(fu::openExisting("~/points.txt"), nullptr);
}

TEST_F(StreamOpening, UnopenablePathsGiveNullAndEmptyText) {
  fs::create_directory(path("dir"));
  const std::string empty = write("empty", "");

  EXPECT_EQ(fu::openFile(path("missing")), nullptr);
  EXPECT_EQ(fu::readFileIntoString(path("missing")), "");
  EXPECT_EQ(fu::readFileIntoString(empty), "");

  // A directory exists, but cannot be read as a file.
  EXPECT_TRUE(fu::fileExists(path("dir")));
  // On Linux a directory can be opened for reading and only the read itself fails, so a successful
  // open is not enough for openFile to return a stream.
  EXPECT_EQ(fu::openFile(path("dir")), nullptr);
  EXPECT_EQ(fu::readFileIntoString(path("dir")), "");

  // The parent directory does not exist, and createFile does not make it.
  EXPECT_EQ(fu::createFile(path("missing/new.txt")), nullptr);
  EXPECT_EQ(fu::createFile(path("dir")), nullptr);
  EXPECT_EQ(fu::openExisting(path("missing")), nullptr);
  // openExisting must not create the file it fails to find.
  EXPECT_FALSE(fs::exists(path("missing")));
}

TEST_F(StreamOpening, UnreadableFile) {
  // Root can read a file whatever its mode, so the expectations below would fail for a reason
  // unrelated to the library.
  if (::geteuid() == 0)
    GTEST_SKIP() << "permissions do not bind the superuser";
  const std::string name = write("secret", "hidden");
  fs::permissions(name, fs::perms::none);
  // Asking whether a file exists needs search permission on its directory, not read permission on
  // the file, so the answer stays true while the openers return null.
  EXPECT_TRUE(fu::fileExists(name));
  EXPECT_EQ(fu::openFile(name), nullptr);
  EXPECT_EQ(fu::readFileIntoString(name), "");
  EXPECT_EQ(fu::openExisting(name), nullptr);
}

TEST_F(StreamOpening, CreateTruncatesOpenExistingOverwritesInPlace) {
  const std::string name = write("data.txt", "0123456789");

  std::ostream* out = fu::openExisting(name);
  ASSERT_NE(out, nullptr);
  *out << "ab";
  fu::closeFile(out);
  // The two bytes replace "01" at the start and the other eight stay, so the file is neither
  // truncated nor appended to.
  EXPECT_EQ(readLiterally(name), "ab23456789");

  out = fu::createFile(name);
  ASSERT_NE(out, nullptr);
  // Truncation happens when the file is opened, before anything is written or flushed.
  EXPECT_EQ(readLiterally(name), "");
  *out << "new";
  fu::closeFile(out); // flushes
  EXPECT_EQ(readLiterally(name), "new");
}

TEST_F(StreamOpening, FileStreamsReadWhatWasWritten) {
  // Each of the 256 byte values turns up about 20 times in 5000 bytes, so a mode that translated
  // line ends or stopped at some control character would change the result.
  const std::string content = generatedBytes(5000, 1);
  for (bool asBinary : {true, false}) {
    SCOPED_TRACE(asBinary);
    const std::string name = path(asBinary ? "b" : "t");
    std::ostream* out = fu::createFile(name, asBinary);
    ASSERT_NE(out, nullptr);
    out->write(content.data(), static_cast<std::streamsize>(content.size()));
    fu::closeFile(out);

    std::istream* in = fu::openFile(name, asBinary);
    ASSERT_NE(in, nullptr);
    // The empty braces stand for a default-constructed iterator, which marks the end of the
    // stream.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(*in), {}), content);
    fu::closeFile(in);
  }
}

TEST_F(StreamOpening, CloseFileDeletesOnlyFileStreams) {
  // A bare nullptr converts equally well to std::istream* and std::ostream*, so with just those
  // two overloads this call would be ambiguous and would not compile.
  fu::closeFile(nullptr);
  fu::closeFile(static_cast<std::istream*>(nullptr));
  fu::closeFile(static_cast<std::ostream*>(nullptr));

  // The buffers are noted so that the checks below can tell whether closeFile detached or replaced
  // them on the standard streams.
  std::streambuf* coutBuffer = std::cout.rdbuf();
  std::streambuf* cinBuffer = std::cin.rdbuf();
  fu::closeFile(&std::cout);
  fu::closeFile(&std::cin);
  EXPECT_EQ(std::cout.rdbuf(), coutBuffer);
  EXPECT_EQ(std::cin.rdbuf(), cinBuffer);
  EXPECT_TRUE(std::cout.good());

  // Streams on the stack would be freed by a wrong delete, which the
  // sanitizer build reports.
  std::istringstream text("abc");
  fu::closeFile(&text);
  // Reading 'a' shows that the stream is still usable and that closeFile consumed nothing from it.
  EXPECT_EQ(text.get(), 'a');
  std::ostringstream sink;
  fu::closeFile(&sink);
  sink << "still open";
  EXPECT_EQ(sink.str(), "still open");

  // A file stream the caller made itself is closed and deleted too.
  auto* own = new std::ofstream(path("own.txt"));
  *own << "flushed";
  // The cast leaves closeFile with a plain std::ostream*, so it has to find out at run time that
  // this is a file stream. `own` dangles after the call.
  fu::closeFile(static_cast<std::ostream*>(own));
  EXPECT_EQ(readLiterally(path("own.txt")), "flushed");
}

TEST_F(StreamOpening, CloseFileNeverThrowsAndAlwaysDeletes) {
  const std::string existing = write("existing", "content");
  // With this mask set, a stream throws as soon as an operation records one of these bits, so a
  // failing close inside closeFile raises an exception that must not reach the caller.
  const auto failing = std::ios_base::failbit | std::ios_base::badbit;
  // Output to /dev/full is accepted into the buffer and fails on the flush
  // that closing makes; a stream that was never opened fails to close.
  const struct {
    const char* what;
    // Exactly one of `out` and `in` is set in each row; the other is an empty std::function, which
    // tests false and selects the branch below.
    std::function<std::ostream*()> out;
    std::function<std::istream*()> in;
    // False for the output stream that was never opened: writing to it sets badbit, which under
    // the exception mask would throw from the test itself before closeFile is reached.
    bool writes = true;
  } rows[] = {
      {"library's stream, failing flush", [] { return fu::createFile("/dev/full"); }, nullptr},
      {"caller's stream, failing flush", [] { return new std::ofstream("/dev/full"); }, nullptr},
      {"caller's stream, never opened", [] { return new std::ofstream; }, nullptr, false},
      {"caller's stream, closing well", [&] { return new std::ofstream(path("own.txt")); },
       nullptr},
      {"library's input", nullptr, [&] { return fu::openFile(existing); }},
      {"caller's input", nullptr, [&] { return new std::ifstream(existing); }},
      {"caller's input, never opened", nullptr, [] { return new std::ifstream; }},
  };
  // Taken before the first row opens anything, so the comparison after the loop covers the failing
  // closes too. A descriptor must be released even when its flush fails.
  const std::size_t descriptors = openDescriptors();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    bool deleted = false;
    if (row.out) {
      std::ostream* out = row.out();
      ASSERT_NE(out, nullptr);
      // Must come before closeFile, since the stream is gone afterwards and only the flag on the
      // test's stack can still be read.
      watchDeletion(*out, &deleted);
      // Setting the mask throws at once if one of its bits is already recorded, so it is applied
      // while the stream is still good, before any write.
      out->exceptions(failing);
      if (row.writes)
        *out << "pending";
      EXPECT_NO_THROW(fu::closeFile(out));
    } else {
      std::istream* in = row.in();
      ASSERT_NE(in, nullptr);
      watchDeletion(*in, &deleted);
      in->exceptions(failing);
      EXPECT_NO_THROW(fu::closeFile(in));
    }
    EXPECT_TRUE(deleted);
  }
  // The one row that writes to an ordinary file must deliver its buffered text even though the
  // exception mask was set.
  EXPECT_EQ(readLiterally(path("own.txt")), "pending");
  EXPECT_EQ(openDescriptors(), descriptors);
}

// A stream class of the caller's own, derived from the file stream.
struct TaggedOutput : std::ofstream {
  using std::ofstream::ofstream;
};

TEST_F(StreamOpening, CloseFileDeletesTheCallersDerivedFileStreams) {
#ifdef _LIBCPP_VERSION
  // GTEST_SKIP returns from the test, so with libc++ the statements below are compiled but not
  // run.
  GTEST_SKIP() << "libc++ gives the library its own copy of the file stream's type information, "
                  "so a class derived from it elsewhere is not recognised";
#endif
  bool deleted = false;
  auto* out = new TaggedOutput(path("tagged.txt"));
  watchDeletion(*out, &deleted);
  *out << "tagged";
  // Through a std::ostream* the derived class is visible only as run-time type information. A
  // comparison for exactly std::ofstream would miss it and leave the stream open.
  fu::closeFile(static_cast<std::ostream*>(out));
  EXPECT_TRUE(deleted);
  EXPECT_EQ(readLiterally(path("tagged.txt")), "tagged");
}

TEST_F(StreamOpening, ReadFileIntoStringMatchesAPlainRead) {
  // The sizes sit at and next to 4096 and 65536, where reading in blocks tends to lose or repeat a
  // byte, and the last one, 1048579, is no multiple of either.
  for (std::size_t size : {0, 1, 4095, 4096, 65535, 65536, 65537, 200000, (1 << 20) + 3}) {
    SCOPED_TRACE(size);
    // The size doubles as the seed, so each round has different content. The name is reused, and
    // bytes left over from the round before would show up as a mismatch.
    const std::string name = write("gen", generatedBytes(size, static_cast<unsigned>(size)));
    const std::string expected = readLiterally(name);
    // Checks the reference itself first; otherwise two equally short reads would compare equal.
    ASSERT_EQ(expected.size(), size);
    EXPECT_EQ(fu::readFileIntoString(name), expected);
  }
  // Text mode changes nothing: line ends and NUL bytes come through.
  EXPECT_EQ(fu::readFileIntoString(write("crlf", std::string("a\r\nb\0c\n\xff", 8))),
            std::string("a\r\nb\0c\n\xff", 8));
  // A file whose size is not known in advance is read to its end as well.
  const std::string cmdline = readLiterally("/proc/self/cmdline");
  // Linux reports a size of 0 for this file although it has content, so a reader that trusted the
  // size would return "". The assertion makes sure there is content to miss.
  ASSERT_FALSE(cmdline.empty());
  EXPECT_EQ(fu::readFileIntoString("/proc/self/cmdline"), cmdline);
}

TEST_F(StreamOpening, ReadFileIntoStringReadsStandardInput) {
  const std::string content = generatedBytes(300000, 7);
  const std::string name = write("input", content);
  for (const char* special : {"stdin", "StdIn"}) {
    SCOPED_TRACE(special);
    // Each name gets a child of its own, because reading leaves standard input at its end and a
    // second read in the same process would find nothing.
    auto child = [&] {
      const int fd = ::open(name.c_str(), O_RDONLY);
      // dup2 puts the file in place of descriptor 0 before the library reads from standard input,
      // so the read starts at the first byte of the file.
      if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0)
        exitChild("cannot redirect standard input");
      const std::string got = fu::readFileIntoString(special);
      exitChild(got == content ? ""
                               : "read " + std::to_string(got.size()) + " bytes, not the file");
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(StreamOpening, NothingLeaksDescriptors) {
  const std::string name = write("data", generatedBytes(10000, 3));
  fs::create_directory(path("dir"));
  // Counted after the files are made, so that only the library calls below can change the number.
  const std::size_t before = openDescriptors();

  // The count can see a leak: streams left open show in it.
  std::vector<std::istream*> held;
  for (int i = 0; i < 5; ++i)
    held.push_back(fu::openFile(name));
  // Guards the test's own method: if five open streams did not raise the count by five, the equal
  // counts elsewhere would prove nothing.
  EXPECT_EQ(openDescriptors(), before + 5);
  for (std::istream* in : held)
    fu::closeFile(in);
  EXPECT_EQ(openDescriptors(), before);

  // A call that lost a single descriptor would add 200 by the end, and the paths that fail are
  // exercised as often as those that succeed.
  for (int i = 0; i < 200; ++i) {
    fu::closeFile(fu::openFile(name));
    fu::closeFile(fu::createFile(path("out")));
    fu::closeFile(fu::openExisting(name));
    fu::closeFile(fu::openFile(path("dir")));
    fu::closeFile(fu::openExisting(path("missing")));
    // Also shows that openExisting, closed without a write, left the 10000 bytes as they were.
    ASSERT_EQ(fu::readFileIntoString(name).size(), 10000u);
    fu::readFileIntoString(path("dir"));

    fu::MapContext ctx = fu::mapFile(name);
    ASSERT_NE(ctx.address, nullptr) << ctx.errorText;
    ASSERT_EQ(fu::unmapFile(ctx).errorText, "");
    // A mapping that failed may be passed to unmapFile, which answers with an error text instead
    // of touching memory.
    ASSERT_EQ(fu::unmapFile(fu::mapFile(path("missing"), true, 0, 10)).errorText,
              "File not mapped.");

    // The three names are "data", "dir" and the "out" that createFile made earlier in the same
    // round.
    ASSERT_EQ(fu::glob(path("*")).size(), 3u);
    ASSERT_EQ(fu::directoryList(root).size(), 3u);
  }
  EXPECT_EQ(openDescriptors(), before);
}

// ================================================================ queries

class FileQueries : public velk::test::TempDirectory {
protected:
  void SetUp() override {
    // Runs before the lines below, because write() and path() belong to the base fixture.
    TempDirectory::SetUp();
    write("file", "0123456789");
    write("empty", "");
    fs::create_directory(path("dir"));
    fs::create_symlink(path("dir"), path("link-to-dir"));
    fs::create_symlink(path("file"), path("link-to-file"));
    // The link exists but its target does not, so a query that follows links must report it as
    // absent.
    fs::create_symlink(path("missing"), path("dangling"));
    // A link to itself: following it fails with an error other than "not found", which separates
    // functions that throw on such errors from those that answer false.
    fs::create_symlink(path("loop"), path("loop"));
  }
};

// Runs `query`; nullopt when it throws the filesystem exception.
template <typename Query> std::optional<bool> outcome(Query query) {
  try {
    return query();
  } catch (const fs::filesystem_error&) {
    // Only the filesystem exception is turned into nullopt, so a row that expects a throw is not
    // satisfied by another kind of error.
    return std::nullopt;
  }
}

TEST_F(FileQueries, ExistenceQueriesThrowOrAnswerFalse) {
  // An empty optional, equal to what outcome() returns for a throw. It is named so that the table
  // rows read as words.
  const std::optional<bool> throws;
  struct Row {
    std::string name;
    bool fileExists;
    // directoryExists is true for plain files as well: it asks whether anything is there, and
    // isDirectory asks what it is. Both throw for "loop" and for the name of 300 letters, which is
    // longer than the 255 bytes Linux file systems commonly allow, while fileExists answers false.
    std::optional<bool> directoryExists, isDirectory;
    // fileSize does not throw for any of these rows. Its 0 may mean an empty file, a directory, a
    // missing path or a refused query, so it cannot serve as a test for existence.
    std::uint64_t size;
  } rows[] = {
      {"file", true, true, false, 10},
      {"empty", true, true, false, 0},
      {"dir", true, true, true, 0},
      {"link-to-dir", true, true, true, 0},
      {"link-to-file", true, true, false, 10},
      {"missing", false, false, false, 0},
      {"dangling", false, false, false, 0},
      {"file/below", false, false, false, 0},
      // Status queries that the system refuses.
      {"loop", false, throws, throws, 0},
      {std::string(300, 'n'), false, throws, throws, 0},
  };
  for (const Row& row : rows) {
    // Shortens the label, so that a failure on the 300-letter name stays readable.
    SCOPED_TRACE(row.name.substr(0, 20));
    const std::string name = path(row.name);
    EXPECT_EQ(fu::fileExists(name), row.fileExists);
    EXPECT_EQ(outcome([&] { return fu::directoryExists(name); }), row.directoryExists);
    EXPECT_EQ(outcome([&] { return fu::isDirectory(name); }), row.isDirectory);
    EXPECT_EQ(fu::fileSize(name), row.size);
  }
}

TEST_F(FileQueries, CreateDirectories) {
  // False means that the directory was already there; a real failure throws, as the two calls with
  // EXPECT_THROW show.
  EXPECT_FALSE(fu::createDirectory(path("dir")));
  EXPECT_TRUE(fu::createDirectory(path("new")));
  EXPECT_TRUE(fs::is_directory(path("new")));
  // Only one level is made. The missing parent is an error here, while createDirectories would
  // create it.
  EXPECT_THROW(fu::createDirectory(path("absent/child")), fs::filesystem_error);
  EXPECT_THROW(fu::createDirectory(path("file")), fs::filesystem_error);

  EXPECT_TRUE(fu::createDirectories(path("a/b/c")));
  EXPECT_TRUE(fs::is_directory(path("a/b/c")));
  EXPECT_FALSE(fu::createDirectories(path("a/b/c")));
  // One new level is enough for true: "a/b" was there already and just "d" is added.
  EXPECT_TRUE(fu::createDirectories(path("a/b/d")));
  EXPECT_THROW(fu::createDirectories(path("file/sub")), fs::filesystem_error);
  EXPECT_THROW(fu::createDirectories(""), fs::filesystem_error);
}

// The answer says whether anything was created, however the name ends.
TEST_F(FileQueries, CreateDirectoriesOfNamesEndingInASeparatorOrDots) {
  // The rows share one directory and depend on their order: "t/u/" is created by the first row, so
  // the same name gives false in the second.
  const struct {
    const char* name;
    bool created;
    // The directory that must exist afterwards. For "y/../z/" it is "z", and for "p/q/.." it is
    // "p/q": the level before the dots is really created although the whole name leads back to
    // "p".
    const char* exists;
  } rows[] = {
      {"t/u/", true, "t/u"},
      {"t/u/", false, "t/u"},
      {"t/u//", false, "t/u"},
      {"t/v//", true, "t/v"},
      {"w/./", true, "w"},
      {"x/.", true, "x"},
      {"y/../z/", true, "z"},
      {"p/q/..", true, "p/q"},
      {"p/q/..", false, "p/q"},
      {"./r/s/", true, "r/s"},
      {"link-to-dir/n/", true, "dir/n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fu::createDirectories(path(row.name)), row.created);
    EXPECT_TRUE(fs::is_directory(path(row.exists)));
  }
}

TEST_F(FileQueries, DeleteFilesAndDirectories) {
  EXPECT_FALSE(fu::deleteFile(path("missing")));
  EXPECT_TRUE(fu::deleteFile(path("empty")));
  EXPECT_FALSE(fs::exists(path("empty")));

  write("dir/inner", "x");
  // A directory with something in it is refused, and the next check makes sure its content
  // survived the attempt.
  EXPECT_THROW(fu::deleteFile(path("dir")), fs::filesystem_error);
  EXPECT_TRUE(fs::exists(path("dir/inner")));

  // A link goes, not what it points at.
  EXPECT_TRUE(fu::deleteFile(path("link-to-file")));
  EXPECT_TRUE(fs::exists(path("file")));

  // A missing path is no error for deleteDirectory, which has no result to report it with.
  EXPECT_NO_THROW(fu::deleteDirectory(path("missing")));
  fs::create_directories(path("dir/deep/er"));
  fu::deleteDirectory(path("dir"));
  EXPECT_FALSE(fs::exists(path("dir")));
  // Despite its name, the function removes a plain file too.
  fu::deleteDirectory(path("file"));
  EXPECT_FALSE(fs::exists(path("file")));

  fs::create_directory(path("empty-dir"));
  // An empty directory can go through deleteFile; it is the content that made the call on "dir"
  // throw earlier.
  EXPECT_TRUE(fu::deleteFile(path("empty-dir")));
}

TEST_F(FileQueries, RenameTakesTheNewNameFirst) {
  // The destination is the first argument and the source the second, the reverse of std::rename
  // and std::filesystem::rename. Both are strings, so swapped arguments would compile without
  // complaint.
  fu::renameFile(path("new.txt"), path("file"));
  EXPECT_FALSE(fs::exists(path("file")));
  EXPECT_EQ(readLiterally(path("new.txt")), "0123456789");

  fu::renameFile(path("file"), path("new.txt"));
  EXPECT_FALSE(fs::exists(path("new.txt")));
  EXPECT_EQ(readLiterally(path("file")), "0123456789");

  EXPECT_THROW(fu::renameFile(path("x"), path("missing")), fs::filesystem_error);
}

TEST_F(FileQueries, DirectoryListJoinsEntriesToTheGivenPath) {
  write("dir/a.txt", "a");
  write("dir/.hidden", "h");
  fs::create_directory(path("dir/sub"));
  write("dir/sub/deep.txt", "d");
  // Already in byte order, as sorted() returns it: '.' comes before 'a' and 's'.
  // "dir/sub/deep.txt" is left out on purpose, because the listing does not descend into
  // subdirectories.
  const std::vector<std::string> expected = {path("dir/.hidden"), path("dir/a.txt"),
                                             path("dir/sub")};
  EXPECT_EQ(sorted(fu::directoryList(path("dir"))), expected);
  // A trailing separator on the argument must not become a double one in the results.
  EXPECT_EQ(sorted(fu::directoryList(path("dir/"))), expected);
  // A link to a directory is listed through its own name.
  EXPECT_EQ(fu::directoryList(path("link-to-dir")).size(), 3u);

  // Unlike directoryExists, the listing does not throw. A missing path, a plain file and a looping
  // link all give an empty list, the same as an empty directory.
  EXPECT_TRUE(fu::directoryList(path("missing")).empty());
  EXPECT_TRUE(fu::directoryList(path("file")).empty());
  EXPECT_TRUE(fu::directoryList(path("loop")).empty());
}

TEST_F(FileQueries, FileTimesInUtc) {
  // 2001-02-03 04:05:06 UTC, a Saturday and the year's 34th day.
  const timespec times[2] = {{981173106, 0}, {981173106, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path("file").c_str(), times, 0), 0);
  // Changing the times changed the status too, just before `before`. The
  // fine clock: time() reads a coarse one, which can still show the second
  // before the one a file system stamped from the fine clock.
  timespec now{};
  ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
  const std::time_t before = now.tv_sec;

  std::tm changed{}, modified{};
  changed.tm_year = modified.tm_year = -1;
  fu::fileTimes(path("link-to-file"), &changed, &modified);
  EXPECT_EQ(modified.tm_year, 101);
  EXPECT_EQ(modified.tm_mon, 1);
  EXPECT_EQ(modified.tm_mday, 3);
  EXPECT_EQ(modified.tm_hour, 4);
  EXPECT_EQ(modified.tm_min, 5);
  EXPECT_EQ(modified.tm_sec, 6);
  EXPECT_EQ(modified.tm_wday, 6);
  EXPECT_EQ(modified.tm_yday, 33);
  EXPECT_EQ(modified.tm_isdst, 0);
  const std::time_t change = ::timegm(&changed);
  EXPECT_LE(change, before);
  EXPECT_GE(change, before - 60);

  // One record alone is filled as well.
  std::tm only{};
  only.tm_year = -1;
  fu::fileTimes(path("file"), nullptr, &only);
  EXPECT_EQ(only.tm_year, 101);
  fu::fileTimes(path("file"), nullptr, nullptr);
}

TEST_F(FileQueries, FileTimesOfAMissingPathLeaveTheRecordsAlone) {
  std::tm changed{}, modified{};
  // Values that no file time would give, so a write into either record shows up even if it merely
  // zeroed the fields.
  changed.tm_year = modified.tm_year = 4242;
  changed.tm_mday = modified.tm_mday = 31;
  // "loop" belongs here because fileTimes does not throw on a refused query, although
  // directoryExists does.
  for (const char* name : {"missing", "dangling", "loop"}) {
    SCOPED_TRACE(name);
    fu::fileTimes(path(name), &changed, &modified);
    EXPECT_EQ(changed.tm_year, 4242);
    EXPECT_EQ(modified.tm_year, 4242);
    EXPECT_EQ(changed.tm_mday, 31);
    EXPECT_EQ(modified.tm_mday, 31);
  }
}

TEST_F(FileQueries, CanonicalPathResolvesLinksAndDots) {
  write("dir/f", "f");
  // Comparing with path() works only while the temporary root itself contains no symbolic links,
  // because the result is resolved from the top of the file system down.
  EXPECT_EQ(fu::toCanonicalPath(path("dir/../dir/./f")), path("dir/f"));
  EXPECT_EQ(fu::toCanonicalPath(path("link-to-dir/f")), path("dir/f"));
  // The part that does not exist is normalised by its text.
  EXPECT_EQ(fu::toCanonicalPath(path("dir/missing/../x")), path("dir/x"));
  EXPECT_THROW(fu::toCanonicalPath(path("loop/x")), fs::filesystem_error);
}

TEST_F(FileQueries, WorkingDirectoryAndRelativePaths) {
  auto child = [&] {
    // Elsewhere getcwd ends in an added separator; at the root the path already is one, and a
    // second must not follow.
    if (::chdir("/") != 0 || fu::getcwd() != "/")
      exitChild("getcwd at the root is not '/'");
    if (::chdir(root.c_str()) != 0)
      exitChild("chdir failed");
    const std::string cwd = fu::getcwd();
    // The system reports the working directory with links resolved, so this too relies on a root
    // without links.
    if (cwd != root + "/")
      exitChild("getcwd gave " + cwd);
    // Pairs of result and expectation, evaluated after the chdir above. toAbsolutePath only joins
    // text, so "a/../b/./c" keeps its dots, and a relative base is itself made absolute first: "x"
    // against "rel" gives root + "/rel/x".
    const std::pair<std::string, std::string> cases[] = {
        {fu::toAbsolutePath("data.txt"), root + "/data.txt"},
        {fu::toAbsolutePath("a/../b/./c"), root + "/a/../b/./c"},
        {fu::toAbsolutePath("/x/../y"), "/x/../y"},
        {fu::toAbsolutePath("x", "rel"), root + "/rel/x"},
        {fu::toAbsolutePath("", "rel/"), root + "/rel/"},
        // "" is a relative name like any other.
        {fu::toAbsolutePath(""), root + "/"},
        {fu::toAbsolutePath("x", ""), root + "/x"},
        {fu::toAbsolutePath("", ""), root + "/"},
        // What exists is resolved and made absolute; a relative name of
        // which nothing exists stays relative, normalised by its text.
        {fu::toCanonicalPath("dir/../link-to-dir/"), root + "/dir"},
        {fu::toCanonicalPath("link-to-dir/missing/../x"), root + "/dir/x"},
        {fu::toCanonicalPath("missing/./x/../y"), "missing/y"},
        {fu::toCanonicalPath("missing/x/"), "missing/x/"},
        {fu::toCanonicalPath(""), ""},
    };
    for (const auto& [got, expected] : cases)
      if (got != expected)
        exitChild("got " + got + ", expected " + expected);
    exitChild("");
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// ================================================================ NUL bytes

// What a call did, in words: its result, or the exception it threw.
template <typename Call> std::string outcomeOf(Call call) {
  try {
    return call();
  } catch (const fs::filesystem_error& e) {
    // Comparing with the portable condition gives "not found" a fixed wording for the table; other
    // codes appear with the system's own message, which helps to read a failure.
    return e.code() == std::errc::no_such_file_or_directory ? "throws ENOENT"
                                                            : "throws " + e.code().message();
  } catch (const std::exception& e) {
    // Must follow the handler above: filesystem_error derives from std::exception, and the first
    // matching handler wins.
    return std::string("throws ") + e.what();
  }
}

// Closes what a faulty opener returned, so that a failure stays one row.
std::string nameOf(std::istream* stream) {
  // Noted before the stream is closed, because the pointer must not be used once closeFile may
  // have deleted its target.
  const bool opened = stream != nullptr;
  fu::closeFile(stream);
  return opened ? "a stream" : "null";
}

std::string nameOf(std::ostream* stream) {
  const bool opened = stream != nullptr;
  fu::closeFile(stream);
  return opened ? "a stream" : "null";
}

// Pointers convert to bool, so without the two stream overloads an opener's result would come
// here, and the stream it returned would stay open and upset the descriptor count.
std::string nameOf(bool value) { return value ? "true" : "false"; }

// The system would read these names only up to the NUL, where a file and a
// directory exist; every function must take them for names of nothing.
TEST_F(StreamOpening, NamesWithANulByteNameNothing) {
  const std::string file = write("a.txt", "content of a.txt");
  fs::create_directory(path("d"));
  write("d/inner", "i");
  // The s suffix makes a std::string that keeps the NUL. A plain literal would be appended only up
  // to its first NUL, that is, not at all, and the test would run on the ordinary name.
  const std::string nul = file + "\0.bounds"s;
  const std::string nulDir = path("d") + "\0x"s;
  const std::string touched = "touched";

  const struct {
    const char* function;
    std::function<std::string()> call;
    // What outcomeOf must return: the result put into words, or "throws" with the reason. The
    // functions differ on purpose, with openers giving null, queries false or 0, and functions
    // that create, rename or resolve throwing.
    std::string expected;
  } rows[] = {
      {"openFile", [&] { return nameOf(fu::openFile(nul)); }, "null"},
      {"openFile text", [&] { return nameOf(fu::openFile(nul, false)); }, "null"},
      {"createFile", [&] { return nameOf(fu::createFile(nul)); }, "null"},
      {"createFile new", [&] { return nameOf(fu::createFile(path("new") + "\0.txt"s)); }, "null"},
      {"openExisting", [&] { return nameOf(fu::openExisting(nul)); }, "null"},
      {"fileExists", [&] { return nameOf(fu::fileExists(nul)); }, "false"},
      {"readFileIntoString", [&] { return fu::readFileIntoString(nul); }, ""},
      {"directoryExists", [&] { return nameOf(fu::directoryExists(nulDir)); }, "false"},
      {"isDirectory", [&] { return nameOf(fu::isDirectory(nulDir)); }, "false"},
      {"createDirectory", [&] { return nameOf(fu::createDirectory(path("newdir") + "\0x"s)); },
       "throws ENOENT"},
      {"createDirectories",
       [&] { return nameOf(fu::createDirectories(path("newdirs") + "\0/x/y"s)); }, "throws ENOENT"},
      {"deleteDirectory", [&] { return fu::deleteDirectory(nulDir), std::string("done"); }, "done"},
      {"deleteFile", [&] { return nameOf(fu::deleteFile(nul)); }, "false"},
      {"renameFile from", [&] { return fu::renameFile(path("b.txt"), nul), std::string("done"); },
       "throws ENOENT"},
      {"renameFile to",
       [&] { return fu::renameFile(path("b.txt") + "\0x"s, file), std::string("done"); },
       "throws ENOENT"},
      {"fileSize", [&] { return std::to_string(fu::fileSize(nul)); }, "0"},
      {"directoryList", [&] { return std::to_string(fu::directoryList(nulDir).size()); }, "0"},
      {"toCanonicalPath", [&] { return fu::toCanonicalPath(nul); }, "throws ENOENT"},
      {"fileTimes",
       [&] {
         std::tm changed{}, modified{};
         changed.tm_year = modified.tm_year = 4242;
         // The return value says nothing here, so the records are filled with an impossible year
         // beforehand and inspected afterwards.
         fu::fileTimes(nul, &changed, &modified);
         return changed.tm_year == 4242 && modified.tm_year == 4242 ? "untouched" : touched;
       },
       "untouched"},
      {"glob", [&] { return std::to_string(fu::glob(file + "\0*"s).size()); }, "0"},
      {"mapFile whole",
       [&] {
         // The descriptor is part of the text compared, so a failed mapping must also report -1
         // and not a number the caller might close.
         const fu::MapContext ctx = fu::mapFile(nul);
         return ctx.errorText + " " + std::to_string(ctx.descriptor);
       },
       "File doesn't exist or isn't a regular file. Perhaps provide a size? -1"},
      {"mapFile sized",
       [&] {
         // Given a size, mapFile gets as far as opening the file, so the message differs from that
         // of the call without one.
         const fu::MapContext ctx = fu::mapFile(nul, true, 0, 4);
         return ctx.errorText + " " + std::to_string(ctx.descriptor);
       },
       "Mapped file couldn't be opened. -1"},
  };
  const std::size_t descriptors = openDescriptors();
  // The state to which each row is compared. It is checked inside the loop, so that a call with a
  // side effect is reported under its own name and not at the end.
  const std::vector<std::string> listing = sorted(fu::directoryList(root));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.function);
    EXPECT_EQ(outcomeOf(row.call), row.expected);
    // Nothing happened to what the part before the NUL names.
    EXPECT_EQ(readLiterally(file), "content of a.txt");
    // "d" is what the system would see in place of nulDir, so this file would be gone if
    // deleteDirectory had cut the name at the NUL.
    EXPECT_EQ(readLiterally(path("d/inner")), "i");
    EXPECT_EQ(sorted(fu::directoryList(root)), listing);
    EXPECT_EQ(openDescriptors(), descriptors);
  }

  // The string functions never ask the system, and keep the whole name.
  EXPECT_EQ(fu::extension(nul), ".bounds");
  EXPECT_EQ(fu::getFilename(nul), "a.txt\0.bounds"s);
  // The last dot is the one after the NUL, so the stem runs up to it and ends in the NUL byte.
  EXPECT_EQ(fu::stem(nul), "a.txt\0"s);
  EXPECT_EQ(fu::getDirectory(nulDir + "/f"), nulDir + "/");
  EXPECT_EQ(fu::toAbsolutePath(nul), nul);
  EXPECT_EQ(fu::toAbsolutePath("x\0y"s, root), root + "/x\0y"s);
  EXPECT_EQ(fu::toNative(nul), nul);
}

// ================================================================ paths

TEST(PathArithmetic, AbsolutePathAgainstABase) {
  const struct {
    // An empty name yields the base with a separator added, "/srv/", and a base that already ends
    // in one does not get a second. Dots are kept as written, and a backslash is an ordinary
    // character of the name.
    const char *name, *base, *expected;
  } rows[] = {
      {"data.txt", "/srv", "/srv/data.txt"}, {"data.txt", "/srv/", "/srv/data.txt"},
      {"/etc/x", "/srv", "/etc/x"},          {"", "/srv", "/srv/"},
      {"../x/./y", "/srv", "/srv/../x/./y"}, {"a\\b", "/srv", "/srv/a\\b"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " against " + row.base);
    EXPECT_EQ(fu::toAbsolutePath(row.name, row.base), row.expected);
  }
}

TEST(PathArithmetic, StringFunctions) {
  const struct {
    // Extension and stem are not always complementary. For "pts.d/tile" the extension runs from
    // the last dot of the whole name, ".d/tile", while the stem comes from the file name alone,
    // "tile". For "a/." and "a/.." the stem is the full file name and yet the extension is ".". A
    // name without a separator has "./" as its directory, so directory plus file name is still a
    // usable path.
    const char *name, *filename, *directory, *stem, *extension;
  } rows[] = {
      // name            filename     directory   stem        extension
      {"a/b/c.txt", "c.txt", "a/b/", "c", ".txt"},
      {"c.txt", "c.txt", "./", "c", ".txt"},
      {"", "", "./", "", ""},
      {"/c.txt", "c.txt", "/", "c", ".txt"},
      {"/", "", "/", "", ""},
      {"a/b/", "", "a/b/", "", ""},
      {"a/b/c.tar.gz", "c.tar.gz", "a/b/", "c.tar", ".gz"},
      {"noext", "noext", "./", "noext", ""},
      {".bashrc", ".bashrc", "./", "", ".bashrc"},
      {"name.", "name.", "./", "name", "."},
      {"a/.", ".", "a/", ".", "."},
      {"a/..", "..", "a/", "..", "."},
      {"pts.d/tile", "tile", "pts.d/", "tile", ".d/tile"},
      {"a\\b.txt", "a\\b.txt", "./", "a\\b", ".txt"},
      // A trailing backslash counts as a separator when deciding to add one.
      {"dir\\/f", "f", "dir\\", "f", ""},
      {"//srv//x.las", "x.las", "//srv/", "x", ".las"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fu::getFilename(row.name), row.filename);
    EXPECT_EQ(fu::getDirectory(row.name), row.directory);
    EXPECT_EQ(fu::stem(row.name), row.stem);
    EXPECT_EQ(fu::extension(row.name), row.extension);
    // On this platform the conversions to and from native names must leave the text alone, even
    // where it contains backslashes.
    EXPECT_EQ(fu::toNative(row.name), row.name);
    EXPECT_EQ(fu::fromNative(row.name), row.name);
  }
}

TEST(PathArithmetic, IsAbsolutePath) {
  EXPECT_TRUE(fu::isAbsolutePath("/a"));
  EXPECT_TRUE(fu::isAbsolutePath("/"));
  EXPECT_FALSE(fu::isAbsolutePath(""));
  EXPECT_FALSE(fu::isAbsolutePath("a/b"));
  EXPECT_FALSE(fu::isAbsolutePath("./a"));
  // A backslash does not start an absolute path here, in line with its treatment as a plain
  // character in names.
  EXPECT_FALSE(fu::isAbsolutePath("\\a"));
}

// ================================================================ glob

class Globbing : public velk::test::TempDirectory {
protected:
  void SetUp() override {
    TempDirectory::SetUp();
    // Two of the files have pattern characters in their own names, which lets the tests tell a
    // pattern that was expanded from one that was matched literally.
    for (const char* name : {"b.txt", "a.txt", ".hidden.txt", "c.dat", "{a,b}.txt", "*.txt"})
      write(name, name);
    // The directory has to exist before a file can be written into it.
    fs::create_directory(path("sub"));
    write("sub/d.txt", "d");
  }
};

TEST_F(Globbing, Patterns) {
  const struct {
    const char* pattern;
    // Names relative to the root, in byte order, where '*' sorts before letters and '{' after
    // them. "*.txt" leaves out ".hidden.txt", because a leading dot must be matched explicitly.
    // Braces are not expanded: "{a,b}.txt" finds the file of that very name, not "a.txt" and
    // "b.txt". A backslash takes away the meaning of the star after it.
    std::vector<std::string> expected;
  } rows[] = {
      {"*.txt", {"*.txt", "a.txt", "b.txt", "{a,b}.txt"}},
      {"?.txt", {"*.txt", "a.txt", "b.txt"}},
      {"[ab].txt", {"a.txt", "b.txt"}},
      {".*.txt", {".hidden.txt"}},
      {"{a,b}.txt", {"{a,b}.txt"}},
      {"\\*.txt", {"*.txt"}},
      {"s*", {"sub"}},
      {"*/*.txt", {"sub/d.txt"}},
      {"c.dat", {"c.dat"}},
      {"missing.dat", {}},
      {"*.las", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pattern);
    std::vector<std::string> expected;
    for (const std::string& name : row.expected)
      expected.push_back(path(name));
    // Sorted because glob promises no alphabetical order; the next test pins down the order it
    // does keep.
    EXPECT_EQ(sorted(fu::glob(path(row.pattern))), expected);
  }
}

TEST_F(Globbing, KeepsTheDirectoryOrder) {
  // Unsorted: the names come in the order the directory delivers them,
  // which is the order of its listing.
  std::vector<std::string> listed;
  // Hidden names are dropped to match what "*" finds. Nothing may be created or removed between
  // this listing and the glob call, or the two orders could differ.
  for (const std::string& name : fu::directoryList(root))
    if (fu::getFilename(name)[0] != '.')
      listed.push_back(name);
  // Compared without sorting, since the order is the point of the test. A glob that sorted its
  // results would fail wherever the directory's order is not alphabetical.
  EXPECT_EQ(fu::glob(path("*")), listed);
}

// Relative patterns keep their directory part as written.
TEST_F(Globbing, RelativePatterns) {
  auto child = [&] {
    if (::chdir(root.c_str()) != 0)
      exitChild("chdir failed");
    const auto names = fu::glob("sub/*.txt");
    // The result must be "sub/d.txt", neither made absolute nor given a "./" in front.
    exitChild(names == std::vector<std::string>{"sub/d.txt"} ? "" : "wrong names");
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

} // namespace
