// Stack capture and its printable form, over the POSIX backtrace and
// dladdr services.
#include <velk/Utils.hpp>

#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <utility>

namespace velk {
namespace Utils {

namespace {

constexpr int kMaxFrames = 100;

// Differences are taken on the low 32 bits: an offset inside one image
// always fits, and the record keeps a 32-bit field.
std::int32_t lowDistance(const void* to, const void* from) {
  const auto high = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(to));
  const auto low = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(from));
  return static_cast<std::int32_t>(high - low);
}

BacktraceEntry resolve(void* address) {
  BacktraceEntry entry;
  entry.addr = address;
  Dl_info info;
  if (::dladdr(address, &info) == 0)
    return entry;
  if (info.dli_fname)
    entry.libname = info.dli_fname;
  if (info.dli_sname && info.dli_saddr) {
    entry.symname = info.dli_sname;
    entry.offset = lowDistance(address, info.dli_saddr);
  } else {
    // No exported symbol covers the address: the offset into the image is
    // what a line-number lookup on the file needs.
    entry.offset = lowDistance(address, info.dli_fbase);
  }
  return entry;
}

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width)
    text.append(width - text.size(), ' ');
  return text;
}

std::string hexAddress(const void* address) {
  char text[2 + 16 + 1];
  std::snprintf(text, sizeof text, "0x%016" PRIxPTR, reinterpret_cast<std::uintptr_t>(address));
  return text;
}

} // namespace

// Kept out of line: its own frame is the one `backtrace` drops.
__attribute__((noinline)) std::deque<BacktraceEntry> backtraceImpl() {
  // The addresses go to a fixed local array, so the heap is untouched until
  // they are all in; an allocation failure cannot cut the capture short.
  void* frames[kMaxFrames];
  const int count = std::min(::backtrace(frames, kMaxFrames), kMaxFrames);

  std::deque<BacktraceEntry> entries;
  for (int i = 0; i < count; ++i)
    entries.push_back(resolve(frames[i]));
  return entries;
}

std::vector<std::string> backtrace() {
  std::deque<BacktraceEntry> entries = backtraceImpl();
  if (!entries.empty())
    entries.pop_front();

  std::size_t widest = 0;
  for (BacktraceEntry& entry : entries) {
    if (entry.libname.empty())
      entry.libname = "???";
    widest = std::max(widest, entry.libname.size());
  }
  const std::size_t libColumn = widest + 2;

  std::vector<std::string> lines;
  lines.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const BacktraceEntry& entry = entries[i];
    std::string line = padded(std::to_string(i), 4);
    line += padded(entry.libname, libColumn);
    line += entry.symname.empty() ? hexAddress(entry.addr) : demangle(entry.symname);
    line += " + ";
    line += std::to_string(entry.offset);
    lines.push_back(std::move(line));
  }
  return lines;
}

} // namespace Utils
} // namespace velk
