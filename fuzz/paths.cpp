// SPDX-License-Identifier: Apache-2.0
// Fuzz target for the path arithmetic: getFilename, getDirectory, stem,
// extension and isAbsolutePath of any bytes, embedded NULs included.
//
// Properties, each of which aborts with a description on stderr:
// - getFilename is the end of the name after its last '/': it holds no '/',
//   and what stands before it is empty or ends in '/';
// - extension is empty when the name has no '.', and otherwise the end of
//   the name from its last '.';
// - stem is the file name itself for "." and ".." and for a file name
//   without a '.'; otherwise it and the file name's extension give the file
//   name;
// - getDirectory is "./" or ends in a separator, and, without the one it
//   may have added, is a leading part of the name;
// - isAbsolutePath tells whether the name begins with '/'.

#include <velk/FileUtils.hpp>

#include "FuzzCheck.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using velk_fuzz::Checker;
namespace FileUtils = velk::FileUtils;

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void checkFilename(const std::string& name, const std::string& file, const Checker& check) {
  check.require(file.find('/') == std::string::npos, "getFilename holds a '/'");
  check.require(endsWith(name, file), "getFilename is not the end of the name");
  const std::size_t before = name.size() - file.size();
  check.require(before == 0 || name[before - 1] == '/', "getFilename does not start after a '/'");
}

void checkExtension(const std::string& name, const Checker& check) {
  const std::string ext = FileUtils::extension(name);
  if (name.find('.') == std::string::npos) {
    check.require(ext.empty(), "extension of a name without '.' is not empty");
    return;
  }
  check.require(!ext.empty() && ext[0] == '.' && ext.find('.', 1) == std::string::npos &&
                    endsWith(name, ext),
                "extension is not the end of the name from its last '.'");
}

void checkStem(const std::string& name, const std::string& file, const Checker& check) {
  const std::string stem = FileUtils::stem(name);
  if (file == "." || file == ".." || file.find('.') == std::string::npos) {
    check.require(stem == file, "stem of a file name without an extension is not the file name");
    return;
  }
  check.require(stem + FileUtils::extension(file) == file,
                "stem and extension of the file name do not give the file name");
}

void checkDirectory(const std::string& name, const Checker& check) {
  const std::string directory = FileUtils::getDirectory(name);
  if (directory == "./")
    return;
  check.require(!directory.empty() && (directory.back() == '/' || directory.back() == '\\'),
                "getDirectory does not end in a separator");
  check.require(name.compare(0, directory.size() - 1, directory, 0, directory.size() - 1) == 0,
                "getDirectory is not a leading part of the name");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(velk_fuzz::asText(data, size));
  const Checker check("paths", name);
  const std::string file = FileUtils::getFilename(name);
  checkFilename(name, file, check);
  checkExtension(name, check);
  checkStem(name, file, check);
  checkDirectory(name, check);
  check.require(FileUtils::isAbsolutePath(name) == (!name.empty() && name[0] == '/'),
                "isAbsolutePath does not follow the leading '/'");
  return 0;
}
