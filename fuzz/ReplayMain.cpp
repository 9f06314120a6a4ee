// SPDX-License-Identifier: Apache-2.0
// Runs inputs through a fuzz target's LLVMFuzzerTestOneInput without
// libFuzzer, so that any compiler builds the target and a crashing input
// reproduces under gdb or valgrind:
//
//   replay_bounds fuzz/corpus/bounds            every file of the directory
//   replay_bounds crash-1234 other-input        just these files
//
// Each input lives in a heap block of exactly its size, as under libFuzzer,
// so AddressSanitizer and valgrind see a read one past its end. Exits 0 when
// every input passed (a failed property aborts), 1 when an argument cannot be
// read or no input was found.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The regular files an argument names: itself, or a directory's files in
// name order so that every run replays in the same order.
bool collectInputs(const fs::path& argument, std::vector<fs::path>& inputs) {
  std::error_code ec;
  if (fs::is_regular_file(argument, ec)) {
    inputs.push_back(argument);
    return true;
  }
  if (!fs::is_directory(argument, ec)) {
    std::fprintf(stderr, "replay: no such file or directory: %s\n", argument.c_str());
    return false;
  }
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(argument, ec))
    if (entry.is_regular_file(ec))
      files.push_back(entry.path());
  if (ec) {
    std::fprintf(stderr, "replay: cannot list %s: %s\n", argument.c_str(), ec.message().c_str());
    return false;
  }
  std::sort(files.begin(), files.end());
  inputs.insert(inputs.end(), files.begin(), files.end());
  return true;
}

bool replay(const fs::path& input) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(input, ec);
  std::ifstream in(input, std::ios::binary);
  const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[ec ? 0 : size]);
  if (ec || !in.read(reinterpret_cast<char*>(exact.get()), static_cast<std::streamsize>(size))) {
    std::fprintf(stderr, "replay: cannot read %s\n", input.c_str());
    return false;
  }
  std::fprintf(stderr, "replay: %s (%ju bytes)\n", input.c_str(), size);
  LLVMFuzzerTestOneInput(exact.get(), size);
  return true;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> inputs;
  bool readable = true;
  for (int i = 1; i < argc; ++i)
    readable = collectInputs(argv[i], inputs) && readable;
  for (const fs::path& input : inputs)
    readable = replay(input) && readable;
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no inputs (usage: %s FILE_OR_DIRECTORY...)\n", argv[0]);
    return 1;
  }
  if (!readable)
    return 1;
  std::fprintf(stderr, "replay: %zu inputs passed\n", inputs.size());
  return 0;
}
