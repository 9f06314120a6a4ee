// SPDX-License-Identifier: Apache-2.0
/// \file
/// A stream buffer over a block of memory that the caller owns, so that a
/// `std::istream` or `std::ostream` reads and overwrites that memory in place,
/// without a copy.
#pragma once

#include <velk/Common.hpp>

#include <cstddef>
#include <ios>
#include <streambuf>
#include <vector>

namespace velk {

/// A `std::streambuf` over a block of memory that the caller owns.
///
/// Reads and writes go straight to the caller's memory, which must outlive
/// the buffer; it is never allocated, copied, grown or freed. Reading past
/// the end gives end-of-file and writing past it fails (the stream sets its
/// bad flag).
///
/// The block stands for a stretch of a longer stream that begins at `base`:
/// positions given to a seek are absolute stream positions, while positions
/// handed back (`tellg`, `tellp`, the result of a seek) count from the
/// block's first byte. With base 0 the two agree. For a 10-byte block at
/// base 100:
///
///     seekg(105)                 next byte is block[5]; tellg() gives 5
///     seekg(110)                 fails: reading does not accept the end
///     seekp(110)                 succeeds: writing accepts the end
///     seekg(0, std::ios::end)    succeeds; the next read gives end-of-file
///     seekg(2, std::ios::end)    moves to block[8]: offsets from the end
///                                count backwards
///     seekg(-2, std::ios::end)   fails, as does any move before the block
///
/// A failed seek returns the invalid position and moves nothing on the side
/// it fails on. Not thread-safe, like every stream buffer.
class VELK_EXPORT Charbuf : public std::streambuf {
public:
  /// An empty buffer: every read gives end-of-file until `initialize`.
  Charbuf() = default;
  /// A buffer over `count` bytes at `buf`, standing for stream position `base`.
  /// Never fails.
  Charbuf(char* buf, std::size_t count, std::streampos base = 0);
  /// A buffer over the current elements of `v`, which must not be resized
  /// while the buffer is in use. Never fails.
  explicit Charbuf(std::vector<char>& v, std::streampos base = 0);
  /// Leaves the memory as it is: the caller owns it.
  ~Charbuf() override;

  /// Points the buffer at `count` bytes at `buf`, standing for stream
  /// position `base`, with both the read and the write position at the
  /// block's first byte. The previous positions are forgotten. Never fails.
  void initialize(char* buf, std::size_t count, std::streampos base = 0);

protected:
  /// Moves the read side (`which` has `in`) to `pos` - base, which must lie
  /// inside the block, and the write side (`out`) to it, where the end is
  /// also accepted. Returns the new index from the block's first byte, or
  /// the invalid position; a read move made before the write side fails
  /// stays.
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

  /// Moves each side named in `which` to an index from `dir`: for `beg`
  /// off - base (an absolute position), for `cur` that side's index + off,
  /// for `end` the block's length - off. The index may be anything from 0
  /// to the length. Returns the index of the last side moved, 0 when
  /// `which` names neither, or the invalid position, in which case the
  /// write side is left alone and a read move already made stays.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;

private:
  // The stream position that the block's first byte stands for.
  std::streampos basePosition = 0;
  // The block's first byte.
  char* buffer = nullptr;
};

} // namespace velk
