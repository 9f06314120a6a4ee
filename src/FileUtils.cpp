#include <velk/FileUtils.hpp>

#include <fcntl.h>
#include <glob.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iostream>
#include <memory>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace velk {
namespace FileUtils {

namespace {

constexpr const char* kNoShellExpansion = "VELK does not support shell expansion";

std::string toUpper(std::string name) {
  for (char& c : name)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

bool isStdin(std::string name) { return toUpper(std::move(name)) == "STDIN"; }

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
  if (!fileExists(name))
    return nullptr;
  // A directory opens as a file stream on POSIX but fails on the first
  // read; it is no more readable as a file than a missing path.
  std::error_code ec;
  if (fs::is_directory(name, ec))
    return nullptr;
  return openStream<std::ifstream>(name, withBinary(std::ios_base::in, asBinary));
}

std::ostream* createFile(const std::string& name, bool asBinary) {
  const std::string upper = toUpper(name);
  if (upper == "STOUT" || upper == "STDOUT")
    return &std::cout;
  return openStream<std::ofstream>(name, withBinary(std::ios_base::out, asBinary));
}

std::ostream* openExisting(const std::string& name, bool asBinary) {
  return openStream<std::ofstream>(name,
                                   withBinary(std::ios_base::in | std::ios_base::out, asBinary));
}

void closeFile(std::ostream* out) {
  if (auto* file = dynamic_cast<std::ofstream*>(out)) {
    file->close();
    delete file;
  }
}

void closeFile(std::istream* in) {
  if (auto* file = dynamic_cast<std::ifstream*>(in)) {
    file->close();
    delete file;
  }
}

bool fileExists(const std::string& name) {
  if (isStdin(name))
    return true;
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

bool directoryExists(const std::string& name) { return fs::exists(name); }

bool isDirectory(const std::string& name) { return fs::is_directory(name); }

bool isAbsolutePath(const std::string& name) { return fs::path(name).has_root_directory(); }

bool createDirectory(const std::string& name) { return fs::create_directory(name); }

bool createDirectories(const std::string& name) { return fs::create_directories(name); }

void deleteDirectory(const std::string& name) { fs::remove_all(name); }

bool deleteFile(const std::string& name) { return fs::remove(name); }

void renameFile(const std::string& newName, const std::string& oldName) {
  fs::rename(oldName, newName);
}

std::uint64_t fileSize(const std::string& name) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(name, ec);
  return ec ? 0 : size;
}

std::vector<std::string> directoryList(const std::string& name) {
  std::vector<std::string> entries;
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

std::string toCanonicalPath(std::string name) { return fs::weakly_canonical(name).string(); }

std::string toAbsolutePath(const std::string& name) { return fs::absolute(name).string(); }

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
  if (::stat(name.c_str(), &status) != 0)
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
  ctx.descriptor = ::open(name.c_str(), O_RDONLY);
  if (ctx.descriptor == -1) {
    ctx.errorText = "Mapped file couldn't be opened.";
    return ctx;
  }
  ctx.size = size;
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
