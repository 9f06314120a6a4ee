// SPDX-License-Identifier: Apache-2.0
// [example]
// The thread pool: hand it tasks one by one or as a list, wait for them, read
// the errors of those that threw, and start it again after a join.
#include <velk/ThreadPool.hpp>

#include <atomic>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

int main() {
  velk::ThreadPool pool(4, -1, false); // 4 workers, unbounded queue, quiet
  std::atomic<long> sum{0};

  for (long i = 1; i <= 100; ++i)
    pool.add([&sum, i] { sum += i; });
  pool.await(); // every task has finished
  std::cout << "sum of 1..100: " << sum << '\n';

  // A known list goes in with one call: one lock, one wake-up per task.
  std::vector<std::function<void()>> tasks;
  for (long i = 1; i <= 10; ++i)
    tasks.push_back([&sum, i] { sum += 1000 * i; });
  tasks.push_back([] { throw std::runtime_error("tile 7 is unreadable"); });
  pool.addAll(std::move(tasks));
  pool.await();
  std::cout << "sum after the list: " << sum << '\n';

  // A task that throws does not end its worker; its text is recorded.
  for (const std::string& error : pool.errors())
    std::cout << "error: " << error << '\n';
  pool.clearErrors();

  // join runs what is queued, then stops the workers; go starts them again.
  pool.join();
  pool.add([&sum] { sum = 0; });
  pool.go();
  pool.await();
  std::cout << "after join and go: " << sum << ", " << pool.numThreads() << " workers\n";
}
// [example]
