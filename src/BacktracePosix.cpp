// SPDX-License-Identifier: Apache-2.0
// Stack capture and its printable form, over the POSIX backtrace and
// dladdr services and the ELF loader's list of images.
#include <velk/Utils.hpp>

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace velk {
namespace Utils {

namespace {

constexpr int kMaxFrames = 100;

std::uintptr_t numeric(const void* address) { return reinterpret_cast<std::uintptr_t>(address); }

// Differences are taken on the low 32 bits: an offset inside one image
// always fits, and the record keeps a 32-bit field.
std::int32_t lowDistance(std::uintptr_t to, std::uintptr_t from) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(to) -
                                   static_cast<std::uint32_t>(from));
}

// The loaded image whose segments hold an address, as the loader lists it.
struct ImageSearch {
  std::uintptr_t address = 0;
  bool found = false;
  // What the loader added to the image's own addresses (its dlpi_addr): 0
  // for a program linked at a fixed address.
  std::uintptr_t bias = 0;
  const char* name = nullptr;
  bool isProgram = false;
};

int matchImage(dl_phdr_info* info, std::size_t, void* data) {
  auto& search = *static_cast<ImageSearch*>(data);
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD ||
        search.address - (info->dlpi_addr + segment.p_vaddr) >= segment.p_memsz)
      continue;
    search.found = true;
    search.bias = info->dlpi_addr;
    search.name = info->dlpi_name;
    // The program's headers are the ones the kernel handed over. Some
    // loaders list the program without a name, others by its argv[0].
    search.isProgram = numeric(info->dlpi_phdr) == ::getauxval(AT_PHDR);
    return 1;
  }
  return 0;
}

ImageSearch findImage(const void* address) {
  ImageSearch search;
  search.address = numeric(address);
  ::dl_iterate_phdr(matchImage, &search);
  return search;
}

// The real path of the program's file, links resolved: what the kernel runs
// as this process when the loader lists it without a name, else that name
// resolved; empty when neither can be read.
std::string resolveProgramPath(const char* listedName) {
  if (listedName && listedName[0] != '\0') {
    char path[PATH_MAX];
    return ::realpath(listedName, path) ? path : "";
  }
  char path[PATH_MAX];
  const ::ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) == sizeof path)
    return "";
  return std::string(path, static_cast<std::size_t>(length));
}

// The program's path, looked up at its first frame and kept for the rest of
// the capture.
class ProgramPath {
public:
  const std::string& get(const char* listedName) {
    if (!m_known) {
      m_path = resolveProgramPath(listedName);
      m_known = true;
    }
    return m_path;
  }

private:
  bool m_known = false;
  std::string m_path;
};

// The image's name: dladdr names the program by the argv[0] it was started
// with, which need not name its file at all.
std::string imageName(const ImageSearch& image, const Dl_info& info, ProgramPath& program) {
  if (image.found && image.isProgram) {
    const std::string& path = program.get(image.name);
    if (!path.empty())
      return path;
  }
  return info.dli_fname ? info.dli_fname : "";
}

BacktraceEntry resolve(void* address, ProgramPath& program) {
  BacktraceEntry entry;
  entry.addr = address;
  Dl_info info;
  if (::dladdr(address, &info) == 0)
    return entry;
  const ImageSearch image = findImage(address);
  entry.libname = imageName(image, info, program);
  if (info.dli_sname && info.dli_saddr) {
    entry.symname = info.dli_sname;
    entry.offset = lowDistance(numeric(address), numeric(info.dli_saddr));
  } else {
    // No exported symbol covers the address: a line-number lookup on the
    // file needs the address as the file has it, that is less the load bias,
    // which for a program linked at a fixed address is 0 and not where its
    // first page lies.
    entry.offset =
        lowDistance(numeric(address), image.found ? image.bias : numeric(info.dli_fbase));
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

  ProgramPath program;
  std::deque<BacktraceEntry> entries;
  for (int i = 0; i < count; ++i)
    entries.push_back(resolve(frames[i], program));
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
