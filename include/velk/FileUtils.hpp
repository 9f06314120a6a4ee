// SPDX-License-Identifier: Apache-2.0
/// \file
/// Files and streams: opening files and the standard streams by name,
/// filesystem queries, path arithmetic, globbing and read-only memory mapping.
///
/// Paths are plain `std::string`s in the system's native form; the string
/// functions split on '/' only (a backslash is an ordinary file-name
/// character). Every function that resolves a relative path reads the
/// process-wide current directory, which the library never changes.
#pragma once

#include <velk/Common.hpp>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <string>
#include <vector>

namespace velk {
/// Files and streams: opening files and the standard streams by name,
/// filesystem queries, path arithmetic, globbing and memory mapping.
namespace FileUtils {

// -------------------------------------------------------------------
/// \name Opening and closing streams
///
/// The name "STDIN" stands for standard input and "STDOUT" (or "STOUT") for
/// standard output, matched in any ASCII letter case whatever the locale, and
/// with nothing trimmed: "stdin" and "StdIn" are standard input, " STDIN" is a
/// file. The standard
/// streams are shared process objects: `closeFile` never closes them. A file
/// stream returned here belongs to the caller until it is handed to
/// `closeFile`. `asBinary` makes no difference on POSIX systems.
///
/// A name containing a NUL byte names nothing, here and in every function
/// below that reaches the file system: the system would read only the part
/// before the NUL, so the name is refused before it gets there and nothing is
/// opened, created, removed, renamed or mapped. Each function answers as for
/// a missing file: null, false, 0, an empty result, untouched records or the
/// record's error text; `deleteDirectory` does nothing; `createDirectory`,
/// `createDirectories`, `renameFile` and `toCanonicalPath` throw
/// filesystem_error with std::errc::no_such_file_or_directory. The string
/// functions and `toAbsolutePath`, which never ask the file system about the
/// name, keep the NUL like any other byte.
/// @{

/// Opens `name` for reading: `&std::cin` for the standard-input name, else a
/// new `std::ifstream`. Returns null when the file is missing, is a directory
/// or cannot be opened. Throws velk_error("VELK does not support shell
/// expansion") when `name` begins with '~' ("~", "~/pts.txt"; "pts~" is fine).
VELK_EXPORT std::istream* openFile(const std::string& name, bool asBinary = true);

/// Creates or truncates `name` for writing: `&std::cout` for "STDOUT" or
/// "STOUT", else a new `std::ofstream`. Returns null when the file cannot be
/// created (missing directory, no permission). A leading '~' is literal.
VELK_EXPORT std::ostream* createFile(const std::string& name, bool asBinary = true);

/// Opens the existing file `name` for writing in place: nothing is truncated
/// and writing starts at its first byte. Returns a new `std::ofstream`, or
/// null when the file is missing or not writable (nothing is created). No
/// special names; a leading '~' is literal.
VELK_EXPORT std::ostream* openExisting(const std::string& name, bool asBinary = true);

/// Flushes, closes and deletes `out` when it is a `std::ofstream`, one of
/// this library's or one the caller created (a class the caller derived from
/// it counts too, except under libc++, where only the exact type is
/// recognised across the library's boundary). Never throws: a failing flush or
/// close is not reported, whatever exceptions were enabled on the stream, and
/// the stream is deleted all the same. Every other stream, `std::cout`
/// included, is left untouched; null does nothing.
VELK_EXPORT void closeFile(std::ostream* out) noexcept;

/// Closes and deletes `in` when it is a `std::ifstream`, as the overload
/// above does for output. Never throws. Every other stream, `std::cin`
/// included, is left untouched; null does nothing.
VELK_EXPORT void closeFile(std::istream* in) noexcept;

/// Does nothing; lets `closeFile(nullptr)` pick no stream overload.
inline void closeFile(std::nullptr_t) noexcept {}

/// True for the standard-input name, and when anything at all exists at
/// `name` (a file, a directory, a device; symbolic links followed, so a
/// dangling link is absent). Never throws: a failing status query (no
/// permission, a loop of links) gives false.
VELK_EXPORT bool fileExists(const std::string& name);

/// The whole content of `name`, every byte unchanged; the standard-input name
/// reads standard input to its end. Returns "" for a file that is missing,
/// is a directory or cannot be read. Throws velk_error for a leading '~', as
/// `openFile` does.
VELK_EXPORT std::string readFileIntoString(const std::string& name);
/// @}

// -------------------------------------------------------------------
/// \name Filesystem queries and changes
///
/// Unless said otherwise these throw std::filesystem::filesystem_error when
/// the system refuses the query (no permission on a parent, a loop of
/// symbolic links, an over-long name); a missing path is not an error.
/// @{

/// True when anything exists at `name`, a regular file as much as a
/// directory (symbolic links followed). Throws filesystem_error.
VELK_EXPORT bool directoryExists(const std::string& name);

/// True when `name` is a directory (symbolic links followed). Throws
/// filesystem_error.
VELK_EXPORT bool isDirectory(const std::string& name);

/// True when `name` begins with '/'. Never fails.
///
///     "/a" => true,  "a/b" => false,  "" => false
VELK_EXPORT bool isAbsolutePath(const std::string& name);

/// Creates the directory `name`, whose parent must exist. True when it was
/// created, false when a directory already stood there. Throws
/// filesystem_error (missing parent, a file in the way).
VELK_EXPORT bool createDirectory(const std::string& name);

/// Creates `name` and every missing parent. True when anything was created,
/// also for a name ending in '/' ("a/b/") or in "." or "..". Throws
/// filesystem_error, also for "".
VELK_EXPORT bool createDirectories(const std::string& name);

/// Removes `name` and everything below it; a plain file is removed too and a
/// missing path is no error. Throws filesystem_error.
VELK_EXPORT void deleteDirectory(const std::string& name);

/// Removes a file or an empty directory. True when something was removed,
/// false when nothing existed. Throws filesystem_error, also for a non-empty
/// directory.
VELK_EXPORT bool deleteFile(const std::string& name);

/// Renames `oldName` to `newName`: the name the file gets comes first.
/// Throws filesystem_error.
VELK_EXPORT void renameFile(const std::string& newName, const std::string& oldName);

/// The size in bytes of the regular file `name` (symbolic links followed).
/// Returns 0 for a directory, a missing path or any other failure, the same
/// as for an empty file.
VELK_EXPORT std::uint64_t fileSize(const std::string& name);

/// The entries of the directory `name`, in the order the system delivers
/// them, each joined to `name` ("pts" and "pts/" both list "pts/a.txt");
/// subdirectories are listed, not descended into, and "." and ".." are
/// left out. Returns an empty list when `name` is missing, is not a
/// directory or cannot be read to the end.
VELK_EXPORT std::vector<std::string> directoryList(const std::string& name);

/// The current working directory, ending in '/' ("/" at the root). Throws
/// filesystem_error.
VELK_EXPORT std::string getcwd();

/// `name` with its longest existing leading part resolved (symbolic links,
/// "." and ".."; made absolute) and the rest appended and normalised by its
/// text. A relative name of which nothing exists stays relative. Throws
/// filesystem_error.
///
///     "/tmp/a/../b" => "/tmp/b",  "missing/./x" => "missing/x",  "" => ""
VELK_EXPORT std::string toCanonicalPath(std::string name);

/// `name` made absolute against the current directory, with nothing
/// normalised ("." and ".." stay). Throws filesystem_error when the current
/// directory cannot be read.
///
///     "/etc/x"   => "/etc/x"
///     "data.txt" => "<cwd>/data.txt"
///     ""         => "<cwd>/"
VELK_EXPORT std::string toAbsolutePath(const std::string& name);

/// `name` resolved against `base`, which is first made absolute against the
/// current directory (so "" stands for it); nothing is normalised. Throws
/// filesystem_error as the overload above does.
///
///     name        base      =>  result
///     "data.txt"  "/srv"    =>  "/srv/data.txt"
///     "data.txt"  "/srv/"   =>  "/srv/data.txt"
///     "/etc/x"    "/srv"    =>  "/etc/x"
///     ""          "/srv"    =>  "/srv/"
VELK_EXPORT std::string toAbsolutePath(const std::string& name, std::string base);
/// @}

// -------------------------------------------------------------------
/// \name Path arithmetic (pure string functions, they never touch the disk)
/// @{

/// The text after the last '/'.
///
///     "a/b/c.txt" => "c.txt",  "c.txt" => "c.txt",  "a/b/" => "",
///     "a\b.txt"   => "a\b.txt"
VELK_EXPORT std::string getFilename(const std::string& name);

/// The parent directory, ending in a separator, ready for a file name to be
/// appended.
///
///     "a/b/c.txt" => "a/b/",  "/c.txt" => "/",  "/" => "/",
///     "a/b/"      => "a/b/",  "c.txt"  => "./", ""  => "./"
VELK_EXPORT std::string getDirectory(const std::string& name);

/// The file name without its last extension.
///
///     "a/b/c.tar.gz" => "c.tar",  ".bashrc" => "",   "name." => "name",
///     "pts.d/tile"   => "tile",   "a/."     => ".",  "a/.."  => ".."
VELK_EXPORT std::string stem(const std::string& name);

/// The text from the last dot of the whole string on, the dot included; ""
/// when there is none. A dot in a directory counts when the file name has none.
///
///     "a/b/c.tar.gz" => ".gz",  ".bashrc" => ".bashrc",  "noext" => "",
///     "pts.d/tile"   => ".d/tile"
VELK_EXPORT std::string extension(const std::string& name);

/// Fills the records that are not null with the file's last status change
/// and last modification, in UTC, to the whole second (symbolic links
/// followed). When the file's status cannot be read both records are left
/// untouched; nothing is reported.
VELK_EXPORT void fileTimes(const std::string& name, std::tm* statusChangeTime,
                           std::tm* modificationTime);

/// An unchanged copy: POSIX paths are already native.
VELK_EXPORT std::string toNative(const std::string& name);
/// An unchanged copy: POSIX paths are already native.
VELK_EXPORT std::string fromNative(const std::string& name);
/// @}

// -------------------------------------------------------------------
/// \name Globbing
/// @{

/// The existing paths that match `pattern`, in directory order (unsorted).
/// POSIX patterns: '*', '?' and [...] within one component, '\' quotes, and
/// a leading '.' matches only a literal '.'; no braces, no '~'. Each result
/// keeps the pattern's directory part and directories carry no trailing
/// '/'. A pattern that matches nothing (or "") gives an empty list.
/// Throws velk_error("VELK does not support shell expansion") when
/// `pattern` begins with '~'; unreadable directories are passed over.
///
///     "pts/*.txt"  => {"pts/b.txt", "pts/a.txt"}
VELK_EXPORT std::vector<std::string> glob(std::string pattern);
/// @}

// -------------------------------------------------------------------
/// \name Memory mapping
/// @{

/// The outcome of `mapFile` and `unmapFile`. A plain record: destroying or
/// copying it neither unmaps nor closes anything. It holds a usable mapping
/// exactly when `address` is not null.
struct VELK_EXPORT MapContext {
  /// The mapped file's descriptor; -1 when no file was opened. After
  /// `unmapFile` it keeps the number of the closed descriptor.
  int descriptor = -1;
  /// The length of the mapping in bytes; 0 until the file is open and again
  /// after a successful `unmapFile`.
  std::uint64_t size = 0;
  /// The first mapped byte, or null.
  void* address = nullptr;
  /// Empty after success, else one of the failure texts of `mapFile` and
  /// `unmapFile`.
  std::string errorText;
};

/// Maps `size` bytes of `name` read-only, from `offset` on, which must be a
/// multiple of the page size. `size` 0 stands for the size of the whole file,
/// whatever `offset` is. The mapping may reach past the end of the file;
/// reading past it faults, so callers stop at the end. The descriptor is
/// close-on-exec, so commands started meanwhile do not inherit it. The record
/// is the only report of the outcome. Never throws for a
/// failure of the file system; `errorText` then says what failed:
///
///     "readOnly must be true."              `readOnly` is false
///     "File doesn't exist or isn't a regular file. Perhaps provide a size?"
///                                           `size` is 0 and so is the file's
///     "Mapped file couldn't be opened."     `open` failed
///     "Couldn't map file"                   `mmap` failed (a bad `offset`, or
///                                           a `size` or `offset` beyond what
///                                           the system can address);
///                                           `descriptor` is still open, and
///                                           closing it is the caller's affair
[[nodiscard]] VELK_EXPORT MapContext mapFile(const std::string& name, bool readOnly = true,
                                             std::uint64_t offset = 0, std::uint64_t size = 0);

/// Removes the mapping of `ctx` and closes its descriptor. On success the
/// result has `size` 0, a null `address` and an empty `errorText`. Otherwise
/// `errorText` is "File not mapped." (no mapping; nothing is closed) or
/// "Couldn't unmap file." (the mapping stays, the descriptor is closed all
/// the same, so the record must not be passed in again).
[[nodiscard]] VELK_EXPORT MapContext unmapFile(MapContext ctx);
/// @}

} // namespace FileUtils
} // namespace velk
