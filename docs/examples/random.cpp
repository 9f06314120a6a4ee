// SPDX-License-Identifier: Apache-2.0
// [example]
// Random numbers: a seeded Mersenne Twister gives the same stream on every
// platform; the unseeded one and quick() read the system's random device.
#include <velk/Utils.hpp>

#include <iostream>
#include <random>

int main() {
  std::cout << std::boolalpha;
  velk::Utils::Random seeded(42);
  std::cout << "seed 42:";
  for (int i = 0; i < 3; ++i)
    std::cout << ' ' << seeded.generator()();
  std::cout << '\n';

  // A text seed: the same text gives the same stream.
  velk::Utils::Random a("tile 7"), b("tile 7");
  std::cout << "same text, same draw: " << (a.generator()() == b.generator()()) << '\n';

  // Distributions draw from generator(); which values a standard library's
  // distribution makes of the stream is its own affair, so only the range is
  // shown here.
  velk::Utils::Random device; // seeded from /dev/urandom
  std::uniform_int_distribution<int> die(1, 6);
  const int roll = die(device.generator());
  std::cout << "die roll in [1, 6]: " << (roll >= 1 && roll <= 6) << '\n';

  // The C library's rand, mapped onto a range.
  velk::Utils::random_seed(7);
  const double x = velk::Utils::random(-1.0, 1.0);
  std::cout << "random(-1, 1) in range: " << (x >= -1.0 && x <= 1.0) << '\n';
}
// [example]
