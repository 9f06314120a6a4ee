// SPDX-License-Identifier: Apache-2.0
#include <velk/FileUtils.hpp>

#include <fcntl.h>
#include <glob.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iostream>
#include <limits>
#include <memory>
#include <string_view>
#include <system_error>
#include <typeinfo>

namespace fs = std::filesystem;

namespace velk {
namespace FileUtils {

namespace {

constexpr const char* kNoShellExpansion = "VELK does not support shell expansion";

// The special names are ASCII words: the locale's `toupper` would turn
// "stdin" into something else under a Turkish locale, where 'i' has a dotted
// capital.
bool equalsIgnoringAsciiCase(std::string_view name, std::string_view upper) {
  if (name.size() != upper.size())
    return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const char folded = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (folded != upper[i])
      return false;
  }
  return true;
}

bool isStdin(const std::string& name) { return equalsIgnoringAsciiCase(name, "STDIN"); }

bool isStdout(const std::string& name) {
  return equalsIgnoringAsciiCase(name, "STOUT") || equalsIgnoringAsciiCase(name, "STDOUT");
}

// The system reads a name up to its first NUL byte, so a name holding one
// would silently stand for a shorter one ("a.txt\0.bounds" for "a.txt").
// Such a name names nothing: it is refused before it reaches the system.
bool hasNul(const std::string& name) { return name.find('\0') != std::string::npos; }

// What a function that can only report failure by throwing says of a name
// with a NUL byte: the same as of a missing file.
void refuseNul(const char* operation, const std::string& name) {
  if (hasNul(name))
    throw fs::filesystem_error(operation, fs::path(name),
                               std::make_error_code(std::errc::no_such_file_or_directory));
}

// The stream `stream` as a `File` (a std::ofstream or std::ifstream), or
// null. Under libc++ the file-stream templates are instantiated in this
// library, whose version script keeps that type information local, so a
// stream the caller created carries another copy and the dynamic_cast fails
// although the type is the same; the mangled names still agree, so the
// exact type is recognised by its name.
template <typename File, typename Stream> File* asFileStream(Stream* stream) {
  if (!stream)
    return nullptr;
  if (auto* file = dynamic_cast<File*>(stream))
    return file;
  if (std::strcmp(typeid(*stream).name(), typeid(File).name()) == 0)
    return static_cast<File*>(stream);
  return nullptr;
}

// Closes and deletes `file` whatever exceptions its owner enabled: a failing
// flush or close is not reported, and the stream is gone all the same.
template <typename File> void closeAndDelete(File* file) noexcept {
  try {
    file->exceptions(std::ios_base::goodbit);
    file->close();
  } catch (...) {
    // Nothing to report: the descriptor is released by the destructor.
  }
  delete file;
}

void refuseShellExpansion(const std::string& name) {
  if (!name.empty() && name.front() == '~')
    throw velk_error(kNoShellExpansion);
}

std::ios_base::openmode withBinary(std::ios_base::openmode mode, bool asBinary) {
  return asBinary ? mode | std::ios_base::binary : mode;
}

template <typename Stream>
Stream* openStream(const std::string& name, std::ios_base::openmode mode) {
  auto stream = std::make_unique<Stream>(name, mode);
  return stream->good() ? stream.release() : nullptr;
}

bool endsInSeparator(std::string_view path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// Reads `buf` to its end. `sizeHint` (the file's size, when known) lets a
// regular file arrive in one read straight into the result; whatever lies
// beyond it, or everything of a stream of unknown length, comes in chunks.
std::string readAll(std::streambuf& buf, std::size_t sizeHint) {
  std::string result(sizeHint, '\0');
  std::size_t used = 0;
  while (used < result.size()) {
    std::streamsize got =
        buf.sgetn(&result[used], static_cast<std::streamsize>(result.size() - used));
    if (got <= 0)
      break;
    used += static_cast<std::size_t>(got);
  }
  result.resize(used);
  if (used < sizeHint)
    return result;

  char chunk[1 << 16];
  for (;;) {
    std::streamsize got = buf.sgetn(chunk, sizeof chunk);
    if (got <= 0)
      break;
    result.append(chunk, static_cast<std::size_t>(got));
  }
  return result;
}

struct InputCloser {
  void operator()(std::istream* in) const { closeFile(in); }
};

// Releases the expansion whatever happens while its names are copied.
struct GlobResult {
  glob_t value{};
  GlobResult() = default;
  GlobResult(const GlobResult&) = delete;
  GlobResult& operator=(const GlobResult&) = delete;
  ~GlobResult() { ::globfree(&value); }
};

} // namespace

// -------------------------------------------------------------------
// Opening and closing streams
// -------------------------------------------------------------------

std::istream* openFile(const std::string& name, bool asBinary) {
  refuseShellExpansion(name);
  if (isStdin(name))
    return &std::cin;
  if (hasNul(name) || !fileExists(name))
    return nullptr;
  // A directory opens as a file stream on POSIX but fails on the first
  // read; it is no more readable as a file than a missing path.
  std::error_code ec;
  if (fs::is_directory(name, ec))
    return nullptr;
  return openStream<std::ifstream>(name, withBinary(std::ios_base::in, asBinary));
}

std::ostream* createFile(const std::string& name, bool asBinary) {
  if (isStdout(name))
    return &std::cout;
  if (hasNul(name))
    return nullptr;
  return openStream<std::ofstream>(name, withBinary(std::ios_base::out, asBinary));
}

std::ostream* openExisting(const std::string& name, bool asBinary) {
  if (hasNul(name))
    return nullptr;
  return openStream<std::ofstream>(name,
                                   withBinary(std::ios_base::in | std::ios_base::out, asBinary));
}

void closeFile(std::ostream* out) noexcept {
  if (auto* file = asFileStream<std::ofstream>(out))
    closeAndDelete(file);
}

void closeFile(std::istream* in) noexcept {
  if (auto* file = asFileStream<std::ifstream>(in))
    closeAndDelete(file);
}

bool fileExists(const std::string& name) {
  if (isStdin(name))
    return true;
  if (hasNul(name))
    return false;
  try {
    return fs::status(name).type() != fs::file_type::not_found;
  } catch (const fs::filesystem_error&) {
    return false;
  }
}

std::string readFileIntoString(const std::string& name) {
  std::unique_ptr<std::istream, InputCloser> in(openFile(name, false));
  if (!in)
    return {};
  std::size_t sizeHint = 0;
  if (in.get() != &std::cin) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(name, ec);
    if (!ec)
      sizeHint = static_cast<std::size_t>(size);
  }
  try {
    return readAll(*in->rdbuf(), sizeHint);
  } catch (const std::ios_base::failure&) {
    // The file stream reports a failing read by throwing; what cannot be
    // read is reported as an empty result.
    return {};
  }
}

// -------------------------------------------------------------------
// Filesystem queries and changes
// -------------------------------------------------------------------

bool directoryExists(const std::string& name) { return !hasNul(name) && fs::exists(name); }

bool isDirectory(const std::string& name) { return !hasNul(name) && fs::is_directory(name); }

bool isAbsolutePath(const std::string& name) { return fs::path(name).has_root_directory(); }

bool createDirectory(const std::string& name) {
  refuseNul("cannot create directory", name);
  return fs::create_directory(name);
}

// Walks the path one element at a time rather than trusting the standard
// create_directories, whose answer for "a/b/" (and "a/.", "a/b/..") is false
// under libc++ although it created both directories.
bool createDirectories(const std::string& name) {
  refuseNul("cannot create directories", name);
  if (name.empty())
    throw fs::filesystem_error("cannot create directories", fs::path(name),
                               std::make_error_code(std::errc::no_such_file_or_directory));
  bool created = false;
  fs::path prefix;
  for (const fs::path& element : fs::path(name)) {
    prefix /= element;
    if (element.empty() || element == "." || element == "..")
      continue;
    std::error_code ec;
    if (!fs::is_directory(prefix, ec))
      created = fs::create_directory(prefix) || created;
  }
  return created;
}

void deleteDirectory(const std::string& name) {
  // Like a missing path, a name that names nothing is no error.
  if (!hasNul(name))
    fs::remove_all(name);
}

bool deleteFile(const std::string& name) { return !hasNul(name) && fs::remove(name); }

void renameFile(const std::string& newName, const std::string& oldName) {
  refuseNul("cannot rename", oldName);
  refuseNul("cannot rename", newName);
  fs::rename(oldName, newName);
}

std::uint64_t fileSize(const std::string& name) {
  if (hasNul(name))
    return 0;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(name, ec);
  return ec ? 0 : size;
}

std::vector<std::string> directoryList(const std::string& name) {
  std::vector<std::string> entries;
  if (hasNul(name))
    return entries;
  try {
    for (const fs::directory_entry& entry : fs::directory_iterator(name))
      entries.push_back(entry.path().string());
  } catch (const fs::filesystem_error&) {
    return {};
  }
  return entries;
}

std::string getcwd() {
  std::string cwd = fs::current_path().string();
  if (!endsInSeparator(cwd))
    cwd += '/';
  return cwd;
}

// The standard weakly_canonical, spelt out: libc++ makes a path absolute
// even where none of it exists ("missing/x", ""), libstdc++ keeps it
// relative as the standard says. The longest leading part that exists is
// resolved, the rest appended, and the whole normalised by its text.
std::string toCanonicalPath(std::string name) {
  refuseNul("cannot make canonical path", name);
  const fs::path path(name);
  if (fs::exists(fs::status(path)))
    return fs::canonical(path).string();
  fs::path existing;
  auto element = path.begin();
  for (; element != path.end(); ++element) {
    fs::path longer = existing / *element;
    if (!fs::exists(fs::status(longer)))
      break;
    existing = std::move(longer);
  }
  fs::path result = existing.empty() ? fs::path() : fs::canonical(existing);
  for (; element != path.end(); ++element)
    result /= *element;
  return result.lexically_normal().string();
}

// Joined by hand: libstdc++'s absolute refuses "" while libc++'s joins it to
// the current directory like any relative path, which is what this does.
std::string toAbsolutePath(const std::string& name) {
  const fs::path path(name);
  return path.is_absolute() ? name : (fs::current_path() / path).string();
}

std::string toAbsolutePath(const std::string& name, std::string base) {
  return (fs::path(toAbsolutePath(base)) / name).string();
}

// -------------------------------------------------------------------
// Path arithmetic
// -------------------------------------------------------------------

std::string getFilename(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string getDirectory(const std::string& name) {
  std::string parent = fs::path(name).parent_path().string();
  if (parent.empty())
    return "./";
  if (!endsInSeparator(parent))
    parent += '/';
  return parent;
}

std::string stem(const std::string& name) {
  std::string file = getFilename(name);
  if (file == "." || file == "..")
    return file;
  const std::size_t dot = file.rfind('.');
  if (dot != std::string::npos)
    file.resize(dot);
  return file;
}

std::string extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

void fileTimes(const std::string& name, std::tm* statusChangeTime, std::tm* modificationTime) {
  struct stat status;
  if (hasNul(name) || ::stat(name.c_str(), &status) != 0)
    return;
  if (statusChangeTime)
    ::gmtime_r(&status.st_ctime, statusChangeTime);
  if (modificationTime)
    ::gmtime_r(&status.st_mtime, modificationTime);
}

std::string toNative(const std::string& name) { return name; }

std::string fromNative(const std::string& name) { return name; }

// -------------------------------------------------------------------
// Globbing
// -------------------------------------------------------------------

std::vector<std::string> glob(std::string pattern) {
  refuseShellExpansion(pattern);
  if (hasNul(pattern))
    return {};
  GlobResult expansion;
  // The outcome is deliberately ignored: no match and unreadable
  // directories both leave whatever names were found.
  ::glob(pattern.c_str(), GLOB_NOSORT, nullptr, &expansion.value);
  std::vector<std::string> names;
  names.reserve(expansion.value.gl_pathc);
  for (std::size_t i = 0; i < expansion.value.gl_pathc; ++i)
    names.emplace_back(expansion.value.gl_pathv[i]);
  return names;
}

// -------------------------------------------------------------------
// Memory mapping
// -------------------------------------------------------------------

MapContext mapFile(const std::string& name, bool readOnly, std::uint64_t offset,
                   std::uint64_t size) {
  MapContext ctx;
  if (!readOnly) {
    ctx.errorText = "readOnly must be true.";
    return ctx;
  }
  if (size == 0) {
    size = fileSize(name);
    if (size == 0) {
      ctx.errorText = "File doesn't exist or isn't a regular file. Perhaps provide a size?";
      return ctx;
    }
  }
  if (!hasNul(name))
    ctx.descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (ctx.descriptor == -1) {
    ctx.errorText = "Mapped file couldn't be opened.";
    return ctx;
  }
  ctx.size = size;
  // Cut to size_t or off_t, the request would map something else, shorter or
  // elsewhere; mmap refuses what it cannot address, and so does this.
  if (size > std::numeric_limits<std::size_t>::max() ||
      offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    ctx.errorText = "Couldn't map file";
    return ctx;
  }
  void* address = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED,
                         ctx.descriptor, static_cast<off_t>(offset));
  if (address == MAP_FAILED) {
    ctx.errorText = "Couldn't map file";
    return ctx;
  }
  ctx.address = address;
  return ctx;
}

MapContext unmapFile(MapContext ctx) {
  if (!ctx.address) {
    ctx.errorText = "File not mapped.";
    return ctx;
  }
  if (::munmap(ctx.address, static_cast<std::size_t>(ctx.size)) == 0) {
    ctx.size = 0;
    ctx.address = nullptr;
    ctx.errorText.clear();
  } else {
    ctx.errorText = "Couldn't unmap file.";
  }
  ::close(ctx.descriptor);
  return ctx;
}

} // namespace FileUtils
} // namespace velk
