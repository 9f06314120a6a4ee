// SPDX-License-Identifier: Apache-2.0
#include <velk/FileUtils.hpp>

#include "TempDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>

namespace fu = velk::FileUtils;

namespace {

const char* const kNoSize = "File doesn't exist or isn't a regular file. Perhaps provide a size?";

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

std::string mapped(const fu::MapContext& ctx, std::size_t count) {
  return std::string(static_cast<const char*>(ctx.address), count);
}

class MapFile : public velk::test::TempDirectory {
protected:
  void SetUp() override {
    TempDirectory::SetUp();
    page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Three pages and a bit, each page filled with a byte of its own.
    for (char c : {'A', 'B', 'C'})
      content += std::string(page, c);
    content += "tail";
    big = write("big", content);
  }

  // Expects a record that was rejected before any file was opened.
  static void expectRejected(const fu::MapContext& ctx, const std::string& text) {
    EXPECT_EQ(ctx.errorText, text);
    EXPECT_EQ(ctx.descriptor, -1);
    EXPECT_EQ(ctx.size, 0u);
    EXPECT_EQ(ctx.address, nullptr);
  }

  std::size_t page = 0;
  std::string content;
  std::string big;
};

TEST_F(MapFile, FailuresBeforeOpening) {
  // The writable request is refused before the file system is asked:
  // otherwise a missing file would have given the size text.
  expectRejected(fu::mapFile(path("missing"), false, 0, 0), "readOnly must be true.");
  expectRejected(fu::mapFile(big, false, 0, 10), "readOnly must be true.");

  std::filesystem::create_directory(path("dir"));
  const std::string empty = write("empty", "");
  for (const std::string& name : {path("missing"), path("dir"), empty}) {
    SCOPED_TRACE(name);
    expectRejected(fu::mapFile(name), kNoSize);
  }

  expectRejected(fu::mapFile(path("missing"), true, 0, 10), "Mapped file couldn't be opened.");
}

TEST_F(MapFile, WholeFileMatchesItsContent) {
  const std::string small = write("small", "0123456789");
  fu::MapContext ctx = fu::mapFile(small);
  ASSERT_NE(ctx.address, nullptr) << ctx.errorText;
  EXPECT_EQ(ctx.errorText, "");
  EXPECT_EQ(ctx.size, 10u);
  EXPECT_EQ(mapped(ctx, 10), "0123456789");
  EXPECT_TRUE(isOpen(ctx.descriptor));

  const int descriptor = ctx.descriptor;
  ctx = fu::unmapFile(ctx);
  EXPECT_EQ(ctx.errorText, "");
  EXPECT_EQ(ctx.size, 0u);
  EXPECT_EQ(ctx.address, nullptr);
  EXPECT_EQ(ctx.descriptor, descriptor);
  EXPECT_FALSE(isOpen(descriptor));

  // The record no longer holds a mapping.
  EXPECT_EQ(fu::unmapFile(ctx).errorText, "File not mapped.");
}

TEST_F(MapFile, WindowsAtPageOffsets) {
  const struct {
    std::size_t offsetPages, size, expectedSize;
  } rows[] = {
      {0, 0, content.size()},                            // the whole file
      {1, page, page},                                   // exactly the second page
      {2, page + 4, page + 4},                           // the third page and the tail
      {0, page / 2, page / 2},                           // half a page
      {3, 4, 4},                                         // the tail alone
      {0, content.size() + page, content.size() + page}, // past the end
  };
  for (const auto& row : rows) {
    const std::size_t offset = row.offsetPages * page;
    SCOPED_TRACE("offset " + std::to_string(offset) + " size " + std::to_string(row.size));
    fu::MapContext ctx = fu::mapFile(big, true, offset, row.size);
    ASSERT_NE(ctx.address, nullptr) << ctx.errorText;
    EXPECT_EQ(ctx.size, row.expectedSize);
    // Only the bytes up to the end of the file may be read.
    const std::size_t readable = std::min(row.expectedSize, content.size() - offset);
    EXPECT_EQ(mapped(ctx, readable), content.substr(offset, readable));
    EXPECT_EQ(fu::unmapFile(ctx).errorText, "");
  }
}

TEST_F(MapFile, WholeLengthFromAnOffset) {
  // Size 0 with an offset maps the whole file's length from the offset.
  fu::MapContext ctx = fu::mapFile(big, true, page, 0);
  ASSERT_NE(ctx.address, nullptr) << ctx.errorText;
  EXPECT_EQ(ctx.size, content.size());
  EXPECT_EQ(mapped(ctx, content.size() - page), content.substr(page));
  EXPECT_EQ(fu::unmapFile(ctx).errorText, "");
}

TEST_F(MapFile, OffsetOffThePageGrid) {
  for (std::size_t offset : {std::size_t{1}, page / 2, page + 1}) {
    SCOPED_TRACE(offset);
    fu::MapContext ctx = fu::mapFile(big, true, offset, 0);
    EXPECT_EQ(ctx.errorText, "Couldn't map file");
    EXPECT_EQ(ctx.address, nullptr);
    EXPECT_EQ(ctx.size, content.size());
    ASSERT_TRUE(isOpen(ctx.descriptor));

    // Nothing is mapped, so unmapFile leaves the descriptor to the caller.
    const fu::MapContext after = fu::unmapFile(ctx);
    EXPECT_EQ(after.errorText, "File not mapped.");
    EXPECT_EQ(after.descriptor, ctx.descriptor);
    EXPECT_EQ(after.size, ctx.size);
    EXPECT_TRUE(isOpen(ctx.descriptor));
    ::close(ctx.descriptor);
  }
}

TEST_F(MapFile, FailedUnmappingStillClosesTheDescriptor) {
  fu::MapContext ctx = fu::mapFile(big);
  ASSERT_NE(ctx.address, nullptr) << ctx.errorText;

  // An address off the page grid makes munmap refuse.
  fu::MapContext skewed = ctx;
  skewed.address = static_cast<char*>(ctx.address) + 1;
  const fu::MapContext after = fu::unmapFile(skewed);
  EXPECT_EQ(after.errorText, "Couldn't unmap file.");
  EXPECT_EQ(after.address, skewed.address);
  EXPECT_EQ(after.size, ctx.size);
  EXPECT_FALSE(isOpen(ctx.descriptor));

  // The real mapping is still there and readable.
  EXPECT_EQ(mapped(ctx, content.size()), content);
  ASSERT_EQ(::munmap(ctx.address, ctx.size), 0);
}

TEST_F(MapFile, SeesLaterChangesToTheFile) {
  fu::MapContext ctx = fu::mapFile(big);
  ASSERT_NE(ctx.address, nullptr) << ctx.errorText;
  const int fd = ::open(big.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "xyz", 3, 5), 3);
  ::close(fd);
  EXPECT_EQ(mapped(ctx, 10), "AAAAAxyzAA");
  EXPECT_EQ(fu::unmapFile(ctx).errorText, "");
}

// A sparse file of 3 GiB: beyond what a 32-bit off_t holds, so on a 32-bit
// system it needs the library's 64-bit file offsets to be measured, timed
// and mapped at all. The marker sits in its last page.
TEST_F(MapFile, FilesOfThreeGibibytes) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  constexpr std::uint64_t kSize = 3 * kGiB;
  const std::string name = path("sparse");
  const int fd = ::open64(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::uint64_t last = kSize - page;
  const bool made = ::ftruncate64(fd, static_cast<off64_t>(kSize)) == 0 &&
                    ::pwrite64(fd, "marker", 6, static_cast<off64_t>(last)) == 6;
  const int error = errno;
  // 2001-02-03 04:05:06 UTC.
  const timespec times[2] = {{981173106, 0}, {981173106, 0}};
  const bool timed = ::futimens(fd, times) == 0;
  ::close(fd);
  if (!made)
    GTEST_SKIP() << "no sparse file of 3 GiB here: " << std::strerror(error);
  ASSERT_TRUE(timed);

  EXPECT_EQ(fu::fileSize(name), kSize);
  std::tm modified{};
  modified.tm_year = -1;
  fu::fileTimes(name, nullptr, &modified);
  EXPECT_EQ(modified.tm_year, 101);
  EXPECT_EQ(modified.tm_yday, 33);
  EXPECT_EQ(modified.tm_sec, 6);

  // The last page, from an offset beyond 2 GiB.
  fu::MapContext ctx = fu::mapFile(name, true, last, page);
  EXPECT_EQ(ctx.size, page);
  if (ctx.address) {
    EXPECT_EQ(mapped(ctx, 6), "marker");
    EXPECT_EQ(fu::unmapFile(ctx).errorText, "");
  } else {
    ADD_FAILURE() << "the last page was not mapped: " << ctx.errorText;
    if (ctx.descriptor >= 0)
      ::close(ctx.descriptor);
  }
}

// 4 GiB + one page, of a file small enough to open anywhere: a 32-bit size_t
// would cut the size to one page, and a mapping of that page must not pass
// for the one asked for.
TEST_F(MapFile, SizeOfFourGibibytesAndAPageIsNeverCut) {
  const std::uint64_t huge = (std::uint64_t{4} << 30) + page;
  fu::MapContext ctx = fu::mapFile(big, true, 0, huge);
  EXPECT_EQ(ctx.size, huge);
  if (huge > std::numeric_limits<std::size_t>::max()) {
    EXPECT_EQ(ctx.errorText, "Couldn't map file");
    EXPECT_EQ(ctx.address, nullptr);
    ASSERT_TRUE(isOpen(ctx.descriptor));
    ::close(ctx.descriptor);
  } else {
    // The mapping reaches past the end of the file, which only reading there
    // would fault.
    ASSERT_NE(ctx.address, nullptr) << ctx.errorText;
    EXPECT_EQ(mapped(ctx, content.size()), content);
    EXPECT_EQ(fu::unmapFile(ctx).errorText, "");
  }
}

// Offsets from 2^63 up are beyond every off_t; sizes from 2^63 up beyond
// every address space (and a 32-bit size_t). Each fails as mmap does, with
// its exact text, never as a shorter or shifted mapping, and leaves the
// record opened but not mapped: the size asked for, the descriptor open and
// left to the caller.
TEST_F(MapFile, OffsetsAndSizesNoMappingCanHold) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  const std::uint64_t onGrid = ~std::uint64_t{page - 1};
  const struct {
    std::uint64_t offset, size;
  } rows[] = {
      {kHalf, 0},            // the file's own length, from 2^63
      {kHalf, page},         // one page there
      {kHalf + page, 1},     // further on
      {kMax & onGrid, page}, // the last page of the 64-bit range
      {kMax, 1},             // its last byte, off the page grid too
      {0, kHalf},            // sizes no address space holds
      {0, kMax},
      {page, kMax & onGrid},
      {kHalf, kMax}, // and both at once
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("offset " + std::to_string(row.offset) + " size " + std::to_string(row.size));
    const fu::MapContext ctx = fu::mapFile(big, true, row.offset, row.size);
    EXPECT_EQ(ctx.errorText, "Couldn't map file");
    EXPECT_EQ(ctx.address, nullptr);
    EXPECT_EQ(ctx.size, row.size == 0 ? content.size() : row.size);
    ASSERT_TRUE(isOpen(ctx.descriptor));
    const fu::MapContext after = fu::unmapFile(ctx);
    EXPECT_EQ(after.errorText, "File not mapped.");
    EXPECT_TRUE(isOpen(ctx.descriptor));
    ::close(ctx.descriptor);
  }
}

TEST(MapContext, DefaultRecordHoldsNothing) {
  const fu::MapContext ctx;
  EXPECT_EQ(ctx.descriptor, -1);
  EXPECT_EQ(ctx.size, 0u);
  EXPECT_EQ(ctx.address, nullptr);
  EXPECT_EQ(fu::unmapFile(ctx).errorText, "File not mapped.");
}

} // namespace
