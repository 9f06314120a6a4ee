// SPDX-License-Identifier: Apache-2.0
// [example]
// Files and streams: create, write and read files by name, take paths apart,
// glob, and map a file into memory. Works in a scratch directory of its own.
#include <velk/FileUtils.hpp>

#include <algorithm>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

namespace fu = velk::FileUtils;

int main() {
  std::cout << std::boolalpha;
  const std::string dir = "velk-guide-files/";
  fu::deleteDirectory(dir); // left over from an earlier run, if any
  fu::createDirectories(dir + "tiles");

  for (const char* name : {"tiles/a.txt", "tiles/b.txt", "tiles/c.csv"}) {
    std::ostream* out = fu::createFile(dir + name);
    if (!out)
      return 1;
    *out << "points of " << name << '\n';
    fu::closeFile(out); // flushes, closes and deletes the stream
  }

  const std::string path = dir + "tiles/a.txt";
  std::cout << "exists: " << fu::fileExists(path) << ", size: " << fu::fileSize(path) << '\n';
  std::cout << "content: " << fu::readFileIntoString(path);
  std::cout << "missing: \"" << fu::readFileIntoString(dir + "none.txt") << "\"\n";

  std::cout << "directory " << fu::getDirectory(path) << ", file " << fu::getFilename(path)
            << ", stem " << fu::stem(path) << ", extension " << fu::extension(path) << '\n';

  // Globbing gives directory order; sort for a stable listing.
  std::vector<std::string> texts = fu::glob(dir + "tiles/*.txt");
  std::sort(texts.begin(), texts.end());
  for (const std::string& text : texts)
    std::cout << "glob: " << text << '\n';

  fu::MapContext ctx = fu::mapFile(path);
  if (!ctx.address) {
    std::cerr << ctx.errorText << '\n';
    return 1;
  }
  const std::string mapped(static_cast<const char*>(ctx.address), 6);
  std::cout << "mapped " << ctx.size << " bytes, starting \"" << mapped << "\"\n";
  ctx = fu::unmapFile(ctx);
  std::cout << "unmapped: \"" << ctx.errorText << "\"\n";
  std::cout << "unmapped again: \"" << fu::unmapFile(ctx).errorText << "\"\n";

  fu::deleteDirectory(dir);
  std::cout << "removed: " << !fu::fileExists(dir) << '\n';
}
// [example]
