// SPDX-License-Identifier: Apache-2.0
#include <velk/Charbuf.hpp>

namespace velk {

namespace {

// Serves stream reads and writes straight from a caller's block of memory, with the get and put
// areas laid over the same bytes. `initialize` sets both areas and records the base, the stream
// position that stands for the block's first byte. The seeks work out an index from `buffer`, move
// the areas that `which` names, and answer `kInvalid` when the index is out of range.
const std::streampos kInvalid(std::streamoff(-1));

// Index `off` - `base` without overflow; false when it cannot be formed.
bool difference(std::streamoff off, std::streamoff base, std::streamoff& index) {
  return !__builtin_sub_overflow(off, base, &index);
}

bool sum(std::streamoff a, std::streamoff b, std::streamoff& index) {
  return !__builtin_add_overflow(a, b, &index);
}

} // namespace

Charbuf::Charbuf(char* buf, std::size_t count, std::streampos base) {
  initialize(buf, count, base);
}

// Only the pointer is kept, so the vector must outlive this buffer and must not reallocate
// meanwhile.
Charbuf::Charbuf(std::vector<char>& v, std::streampos base) {
  initialize(v.data(), v.size(), base);
}

Charbuf::~Charbuf() = default;

void Charbuf::initialize(char* buf, std::size_t count, std::streampos base) {
  basePosition = base;
  buffer = buf;
  setg(buf, buf, buf + count);
  setp(buf, buf + count);
}

std::streampos Charbuf::seekpos(std::streampos pos, std::ios_base::openmode which) {
  const std::streamoff count = egptr() - buffer;
  std::streamoff index;
  // With a base of 1000, position 1010 gives index 10.
  if (!difference(std::streamoff(pos), std::streamoff(basePosition), index))
    return kInvalid;
  if (which & std::ios_base::in) {
    if (index < 0 || index >= count)
      return kInvalid;
    setg(buffer, buffer + index, egptr());
  }
  if (which & std::ios_base::out) {
    if (index < 0 || index > count)
      return kInvalid;
    // setp moves pbase() as well, which is why put indexes are measured from `buffer`.
    setp(buffer + index, epptr());
  }
  std::streampos result(index);
  result.state(pos.state());
  return result;
}

std::streampos Charbuf::seekoff(std::streamoff off, std::ios_base::seekdir dir,
                                std::ios_base::openmode which) {
  const std::streamoff count = egptr() - buffer;
  // The index that `dir` and `off` name for a side whose current index is
  // `current`; false when it cannot be formed or lies outside the block.
  auto target = [&](std::streamoff current, std::streamoff& index) {
    // Stays false for any other `dir`, so the return below stops before reading an unset `index`.
    bool formed = false;
    if (dir == std::ios_base::beg)
      formed = difference(off, std::streamoff(basePosition), index);
    else if (dir == std::ios_base::cur)
      formed = sum(current, off, index);
    else if (dir == std::ios_base::end)
      formed = difference(count, off, index);
    return formed && index >= 0 && index <= count;
  };

  std::streampos result(0);
  std::streamoff index;
  if (which & std::ios_base::in) {
    if (!target(gptr() - buffer, index))
      return kInvalid;
    setg(buffer, buffer + index, egptr());
    result = index;
  }
  // When both sides are asked for, the put side's index is the one returned.
  if (which & std::ios_base::out) {
    if (!target(pptr() - buffer, index))
      return kInvalid;
    setp(buffer + index, epptr());
    result = index;
  }
  return result;
}

} // namespace velk
