// SPDX-License-Identifier: Apache-2.0
#include <velk/Charbuf.hpp>

#include <gtest/gtest.h>

#include <istream>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

using velk::Charbuf;

namespace {

// The seek calls return this position on failure. A valid result is an index counted from 0, so it
// can't be mistaken for a failure.
constexpr std::streamoff kInvalid = -1;
const auto in = std::ios_base::in;
const auto out = std::ios_base::out;

// A 10-byte block that stands for stream positions 100 to 109.
class CharbufBlock : public ::testing::Test {
protected:
  char block[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // The third argument is the position of the first byte. Seeks from the beginning count from it,
  // while results are indexes into the block, so position 103 gives index 3. The members are built
  // in this order: the buffer needs the block, and both streams need the buffer.
  Charbuf buf{block, sizeof block, 100};
  std::istream reader{&buf};
  std::ostream writer{&buf};

  std::string blockText() const { return std::string(block, sizeof block); }
};

TEST_F(CharbufBlock, ReadsTheBlockThenEndOfFile) {
  char got[10];
  // Reading exactly ten characters doesn't touch the end, so the stream is still good here. Only
  // the next get finds nothing and sets eofbit.
  ASSERT_TRUE(reader.read(got, 10));
  EXPECT_EQ(std::string(got, 10), "0123456789");
  EXPECT_EQ(reader.get(), std::char_traits<char>::eof());
  EXPECT_TRUE(reader.eof());
}

TEST_F(CharbufBlock, ReadSeeksAreAbsoluteAndTellsRelative) {
  ASSERT_TRUE(reader.seekg(105));
  // With a base other than 0, a told position can't be passed back to seekg: 5 would lie before
  // the block, which starts at 100.
  EXPECT_EQ(reader.tellg(), 5);
  EXPECT_EQ(reader.get(), '5');
  EXPECT_EQ(reader.tellg(), 6);

  ASSERT_TRUE(reader.seekg(100));
  EXPECT_EQ(reader.get(), '0');
  ASSERT_TRUE(reader.seekg(109));
  EXPECT_EQ(reader.get(), '9');
}

TEST_F(CharbufBlock, ReadSeekRules) {
  const struct {
    const char* what;
    std::streamoff off; // a position for seekg(pos)
    bool byOffset;
    std::ios_base::seekdir dir;
    // The value 0 can mark failure because the block holds digits and no NUL character.
    int expected; // next character, EOF, or 0 when the seek fails
  } rows[] = {
      {"the end itself by position", 110, false, std::ios::beg, 0},
      {"before the block by position", 99, false, std::ios::beg, 0},
      {"far beyond by position", 1000, false, std::ios::beg, 0},
      {"0 from the end", 0, true, std::ios::end, std::char_traits<char>::eof()},
      {"2 from the end counts backwards", 2, true, std::ios::end, '8'},
      {"10 from the end is the start", 10, true, std::ios::end, '0'},
      {"-2 from the end", -2, true, std::ios::end, 0},
      {"11 from the end", 11, true, std::ios::end, 0},
      {"-1 from the start", -1, true, std::ios::cur, 0},
      {"3 from the start", 3, true, std::ios::cur, '3'},
      {"10 from the start reaches the end", 10, true, std::ios::cur, std::char_traits<char>::eof()},
      {"11 from the start", 11, true, std::ios::cur, 0},
      {"absolute 107 by offset", 107, true, std::ios::beg, '7'},
      {"absolute 110 by offset: the end", 110, true, std::ios::beg, std::char_traits<char>::eof()},
      {"absolute 99 by offset", 99, true, std::ios::beg, 0},
      {"relative 7 by offset", 7, true, std::ios::beg, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A failed seek leaves failbit set, so each row gets a fresh stream. The buffer is shared
    // between rows and keeps its read position, hence the rewind below. It also makes the offsets
    // from the current position count from index 0.
    std::istream stream(&buf);
    buf.pubseekpos(100, in);
    // The two forms take different paths and differ at the end: position 110 is refused, while
    // offset 110 from the beginning is accepted and then reads EOF. Offsets from the end are
    // subtracted, so 2 gives 10 - 2 = 8.
    if (row.byOffset)
      stream.seekg(row.off, row.dir);
    else
      stream.seekg(std::streampos(row.off));
    if (row.expected == 0) {
      EXPECT_TRUE(stream.fail());
      // A failed seek leaves the read position alone.
      EXPECT_EQ(buf.sgetc(), '0');
    } else {
      // This has to be checked before get, since reading at the end sets failbit too.
      EXPECT_FALSE(stream.fail());
      EXPECT_EQ(stream.get(), row.expected);
    }
  }
}

TEST_F(CharbufBlock, WriteSeeksAcceptTheEnd) {
  // Unlike a read seek by position, a write seek may land on the end. It leaves no room, so the
  // put that follows sets badbit and changes no byte.
  ASSERT_TRUE(writer.seekp(110));
  EXPECT_EQ(writer.tellp(), 10);
  writer.put('x');
  EXPECT_TRUE(writer.bad());
  EXPECT_EQ(blockText(), "0123456789");

  // The first writer is now bad and would refuse any seek, so fresh streams test the limits. From
  // the end, -1 gives index 11 and 11 gives index -1, both outside; 10 gives index 0.
  std::ostream other(&buf);
  EXPECT_FALSE(other.seekp(111));
  EXPECT_FALSE(std::ostream(&buf).seekp(99));
  EXPECT_FALSE(std::ostream(&buf).seekp(-1, std::ios::end));
  EXPECT_FALSE(std::ostream(&buf).seekp(11, std::ios::end));
  EXPECT_TRUE(std::ostream(&buf).seekp(10, std::ios::end));
}

TEST_F(CharbufBlock, WritesLandInPlaceAndReadersSeeThem) {
  ASSERT_TRUE(writer.seekp(103));
  // Writing replaces bytes in place and inserts nothing: indexes 3 and 4 change, and the write
  // position becomes 5.
  writer << "ab";
  ASSERT_TRUE(writer.good());
  EXPECT_EQ(blockText(), "012ab56789");
  EXPECT_EQ(writer.tellp(), 5);

  // Offsets from the current write position, and from the end backwards.
  ASSERT_TRUE(writer.seekp(2, std::ios::cur));
  // Two past index 5 is index 7, so the 'c' replaces the '7'.
  writer << 'c';
  ASSERT_TRUE(writer.seekp(1, std::ios::end));
  writer << 'z';
  EXPECT_EQ(blockText(), "012ab56c8z");

  // The reader works on the same bytes, so no flush is needed between writing and reading.
  ASSERT_TRUE(reader.seekg(103));
  std::string got;
  reader >> got;
  EXPECT_EQ(got, "ab56c8z");
}

TEST_F(CharbufBlock, WritingPastTheEndFails) {
  // Index 6 leaves room for four characters. They stay written although the fifth fails.
  writer.seekp(106);
  writer << "wxyz!";
  EXPECT_TRUE(writer.bad());
  EXPECT_EQ(blockText(), "012345wxyz");
}

TEST_F(CharbufBlock, ReadAndWriteSidesMoveApart) {
  // One buffer keeps two positions: the write goes to index 9 while the read continues from index
  // 1.
  ASSERT_TRUE(writer.seekp(109));
  ASSERT_TRUE(reader.seekg(101));
  writer << 'w';
  EXPECT_EQ(reader.get(), '1');
  EXPECT_EQ(block[9], 'w');
  EXPECT_EQ(writer.tellp(), 10);
  EXPECT_EQ(reader.tellg(), 2);
}

TEST_F(CharbufBlock, BothSidesAtOnce) {
  // By position: the end is refused for reading, so nothing moves.
  EXPECT_EQ(buf.pubseekpos(110, in | out), kInvalid);
  EXPECT_EQ(buf.sgetc(), '0');
  // With both sides named, both move to index 4, which the peek and the write below confirm.
  EXPECT_EQ(buf.pubseekpos(104, in | out), 4);
  EXPECT_EQ(buf.sgetc(), '4');
  buf.sputc('w');
  EXPECT_EQ(blockText(), "0123w56789");

  // The read side moves first and stays when the write side then fails.
  ASSERT_EQ(buf.pubseekpos(100, in), 0);
  ASSERT_EQ(buf.pubseekpos(109, out), 9);
  // The read side goes from 0 to 2, but the write side would go from 9 to 11, past the end. The
  // call reports failure even though one side has moved.
  EXPECT_EQ(buf.pubseekoff(2, std::ios::cur, in | out), kInvalid);
  EXPECT_EQ(buf.sgetc(), '2');
  // A zero offset from the current position moves nothing and serves as a tell.
  EXPECT_EQ(buf.pubseekoff(0, std::ios::cur, out), 9);

  // The result is the write side's index, the last one moved.
  ASSERT_EQ(buf.pubseekpos(100, in), 0);
  EXPECT_EQ(buf.pubseekoff(1, std::ios::cur, in | out), 10);
  EXPECT_EQ(buf.sgetc(), '1');

  // Naming neither side moves nothing and gives position 0.
  EXPECT_EQ(buf.pubseekoff(5, std::ios::end, std::ios_base::openmode{}), 0);
  EXPECT_EQ(buf.sgetc(), '1');
  EXPECT_EQ(buf.pubseekoff(0, std::ios::cur, out), 10);
}

TEST_F(CharbufBlock, PutBackOnlyInsideTheBlock) {
  // At index 0 there is no earlier character to step back to.
  EXPECT_EQ(buf.sungetc(), std::char_traits<char>::eof());
  reader.get();
  EXPECT_TRUE(reader.unget());
  EXPECT_EQ(reader.get(), '0');
}

TEST_F(CharbufBlock, InitializeForgetsThePositions) {
  reader.seekg(107);
  writer.seekp(108);
  char other[4] = {'a', 'b', 'c', 'd'};
  // The streams stay attached to the same buffer object, so they use the new block and base at
  // once. Position 53 is now index 3, and 104, valid before, is out of range.
  buf.initialize(other, sizeof other, 50);
  EXPECT_EQ(reader.tellg(), 0);
  EXPECT_EQ(writer.tellp(), 0);
  ASSERT_TRUE(reader.seekg(53));
  EXPECT_EQ(reader.get(), 'd');
  EXPECT_FALSE(std::istream(&buf).seekg(104));
  writer << 'A';
  EXPECT_EQ(std::string(other, 4), "Abcd");
  EXPECT_EQ(blockText(), "0123456789");
}

TEST(Charbuf, TellThenSeekReturnsAtBaseZero) {
  std::vector<char> data{'p', 'o', 'i', 'n', 't', 's'};
  Charbuf buf(data);
  std::istream reader(&buf);
  for (std::size_t i = 0; i < data.size(); ++i) {
    SCOPED_TRACE(i);
    const std::streampos here = reader.tellg();
    EXPECT_EQ(here, static_cast<std::streamoff>(i));
    const char c = static_cast<char>(reader.get());
    // Going back and reading again leaves the position one further on, ready for the next round.
    // This works because the base defaults to 0, where told and sought positions agree.
    ASSERT_TRUE(reader.seekg(here));
    EXPECT_EQ(reader.get(), c);
  }
  // At the end the position is reported but cannot be sought for reading.
  const std::streampos end = reader.tellg();
  EXPECT_EQ(end, 6);
  EXPECT_FALSE(reader.seekg(end));
}

TEST(Charbuf, EmptyUntilInitialized) {
  Charbuf buf;
  std::istream reader(&buf);
  EXPECT_EQ(reader.get(), std::char_traits<char>::eof());
  // The failed get left failbit set. Without clearing it, the seek would fail whatever the buffer
  // did, and tellg would return -1.
  reader.clear();
  EXPECT_FALSE(reader.seekg(0));
  reader.clear();
  EXPECT_EQ(reader.tellg(), 0);
  std::ostream writer(&buf);
  EXPECT_TRUE((writer << 'x').bad());

  std::string text = "ready";
  buf.initialize(text.data(), text.size());
  reader.clear();
  std::string got;
  EXPECT_TRUE(reader >> got);
  EXPECT_EQ(got, "ready");
}

TEST(Charbuf, VectorBlockWithABase) {
  std::vector<char> data(256);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i);
  Charbuf buf(data, 4096);
  std::istream reader(&buf);
  ASSERT_TRUE(reader.seekg(4096 + 200));
  // The character comes back as an unsigned value, so 200 compares equal even where char is
  // signed.
  EXPECT_EQ(reader.get(), 200);
  EXPECT_EQ(reader.tellg(), 201);
  // Bytes from 0x80 up and NUL read back unchanged.
  ASSERT_TRUE(reader.seekg(4096));
  std::vector<char> got(256);
  ASSERT_TRUE(reader.read(got.data(), 256));
  EXPECT_EQ(got, data);
}

TEST(Charbuf, ExtremeOffsetsFailCleanly) {
  char block[4] = {};
  Charbuf buf(block, sizeof block, 100);
  // These values overflow if the index is computed carelessly: the minimum less the base 100, or 4
  // less the minimum, doesn't fit the type.
  const std::streamoff extremes[] = {std::numeric_limits<std::streamoff>::min(),
                                     std::numeric_limits<std::streamoff>::max()};
  for (std::streamoff off : extremes) {
    SCOPED_TRACE(off);
    for (auto dir : {std::ios::beg, std::ios::cur, std::ios::end})
      EXPECT_EQ(buf.pubseekoff(off, dir, in | out), kInvalid);
    EXPECT_EQ(buf.pubseekpos(off, in), kInvalid);
    EXPECT_EQ(buf.pubseekpos(off, out), kInvalid);
  }
}

} // namespace
