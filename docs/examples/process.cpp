// SPDX-License-Identifier: Apache-2.0
// [example]
// Environment, shell commands and backtraces.
#include <velk/Utils.hpp>

#include <iostream>
#include <string>
#include <vector>

namespace ut = velk::Utils;

int main() {
  std::cout << std::boolalpha;
  ut::setenv("VELK_GUIDE", "on");
  std::string value = "junk";
  int status = ut::getenv("VELK_GUIDE", value);
  std::cout << "getenv: " << status << " \"" << value << "\"\n";
  ut::unsetenv("VELK_GUIDE");
  status = ut::getenv("VELK_GUIDE", value);
  std::cout << "after unsetenv: " << status << " \"" << value << "\"\n";

  // The child inherits the environment, and its output is captured.
  ut::setenv("VELK_GUIDE", "inherited");
  std::string output;
  status = ut::run_shell_command("echo \"$VELK_GUIDE\"", output);
  std::cout << "shell: " << status << " \"" << output.substr(0, output.size() - 1) << "\"\n";
  status = ut::run_shell_command("exit 3", output);
  std::cout << "exit 3: " << status << '\n';
  status = ut::run_shell_command("kill -TERM $$", output);
  std::cout << "killed by SIGTERM: " << status << '\n';

  // Frame numbers, images, symbols and offsets differ from build to build:
  // print them on standard error, and only the count here.
  const std::vector<std::string> frames = ut::backtrace();
  for (const std::string& frame : frames)
    std::cerr << frame << '\n';
  std::cout << "backtrace has frames: " << !frames.empty() << '\n';
}
// [example]
