// SPDX-License-Identifier: Apache-2.0
// Checksums many files in parallel: each file is mapped into memory and
// hashed (64-bit FNV-1a) by a task of a thread pool.
//
//   $ checksum_files *.las
//   9f3c0b8e2d41a7c5  a.las
//   ...
#include <velk/FileUtils.hpp>
#include <velk/ThreadPool.hpp>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct Checksum {
  std::uint64_t hash = 0;
  std::string error;
};

std::uint64_t fnv1a(const unsigned char* data, std::uint64_t size) {
  std::uint64_t hash = 14695981039346656037ull;
  for (std::uint64_t i = 0; i < size; ++i)
    hash = (hash ^ data[i]) * 1099511628211ull;
  return hash;
}

Checksum checksumFile(const std::string& name) {
  velk::FileUtils::MapContext ctx = velk::FileUtils::mapFile(name);
  if (!ctx.errorText.empty()) {
    // An empty regular file cannot be mapped, yet it has a checksum.
    const bool emptyFile = velk::FileUtils::fileExists(name) &&
                           !velk::FileUtils::isDirectory(name) &&
                           velk::FileUtils::fileSize(name) == 0;
    return emptyFile ? Checksum{fnv1a(nullptr, 0), ""} : Checksum{0, ctx.errorText};
  }
  Checksum result{fnv1a(static_cast<const unsigned char*>(ctx.address), ctx.size), ""};
  ctx = velk::FileUtils::unmapFile(ctx);
  return result;
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> names(argv + 1, argv + argc);
  std::vector<Checksum> results(names.size());
  {
    std::vector<std::function<void()>> tasks;
    tasks.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
      tasks.emplace_back(
          [&, i] { results[i] = checksumFile(names[i]); }); // each task owns one slot
    velk::ThreadPool pool(std::max(1u, std::thread::hardware_concurrency()));
    pool.addAll(std::move(tasks)); // the whole list under one lock, not one add per file
    pool.await();
  }
  int status = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (results[i].error.empty()) {
      std::printf("%016" PRIx64 "  %s\n", results[i].hash, names[i].c_str());
    } else {
      std::fprintf(stderr, "checksum_files: %s: %s\n", names[i].c_str(), results[i].error.c_str());
      status = 1;
    }
  }
  return status;
}
