// SPDX-License-Identifier: Apache-2.0
// [example]
// Charbuf: a standard stream over memory the caller owns, written and read in
// place, without a copy.
#include <velk/Charbuf.hpp>

#include <iostream>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

int main() {
  std::cout << std::boolalpha;
  std::vector<char> block(16, '.');
  // The block stands for bytes 1000 to 1015 of a longer stream.
  velk::Charbuf buf(block, 1000);

  std::ostream out(&buf);
  out << "tile 42";
  std::cout << "block: " << std::string(block.begin(), block.end()) << '\n';

  std::istream in(&buf);
  std::string word;
  int number = 0;
  in >> word >> number;
  std::cout << "read: " << word << ' ' << number << '\n';

  // Seeks take absolute stream positions; tellg counts from the block.
  in.clear();
  in.seekg(1005);
  std::cout << "at 1005: '" << static_cast<char>(in.get()) << "', tellg " << in.tellg() << '\n';

  // Writing stops at the end of the block, which never grows: the stream goes
  // bad, and what came before the end stays written.
  out.seekp(1014);
  out << "xyz";
  std::cout << "write past the end failed: " << out.bad() << '\n';
  std::cout << "block: " << std::string(block.begin(), block.end()) << '\n';
}
// [example]
