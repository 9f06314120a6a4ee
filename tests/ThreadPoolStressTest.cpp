// The pool under load: many tasks, many producers, many start-stop cycles.
#include <velk/ThreadPool.hpp>

#include "PoolTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using velk::ThreadPool;

class ThreadPoolStressTest : public ::testing::Test {
  velk_test::Watchdog m_watchdog;
};

// Producers add `perProducer` tasks each; task i of producer p bumps slot
// p * perProducer + i, so a task lost or run twice shows in its slot.
void produce(ThreadPool& pool, std::vector<std::atomic<unsigned char>>& runs, int producers) {
  const std::size_t perProducer = runs.size() / static_cast<std::size_t>(producers);
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p)
    threads.emplace_back([&, p] {
      const std::size_t first = static_cast<std::size_t>(p) * perProducer;
      for (std::size_t i = first; i < first + perProducer; ++i)
        pool.add([&runs, i] { runs[i].fetch_add(1, std::memory_order_relaxed); });
    });
  for (auto& t : threads)
    t.join();
  pool.await();
}

void expectEachRanOnce(const std::vector<std::atomic<unsigned char>>& runs) {
  std::size_t wrong = 0;
  for (const auto& r : runs)
    wrong += r.load() != 1;
  EXPECT_EQ(wrong, 0u) << "of " << runs.size() << " tasks";
}

TEST_F(ThreadPoolStressTest, MillionTasksFromFourProducersRunOnceEach) {
  std::vector<std::atomic<unsigned char>> runs(1000000);
  ThreadPool pool(4, -1, false);
  produce(pool, runs, 4);
  expectEachRanOnce(runs);
}

TEST_F(ThreadPoolStressTest, BoundedQueueWithFourProducersRunsEveryTaskOnce) {
  std::vector<std::atomic<unsigned char>> runs(100000);
  ThreadPool pool(3, 4, false);
  produce(pool, runs, 4);
  expectEachRanOnce(runs);
}

TEST_F(ThreadPoolStressTest, NoErrorIsLostAcrossManyTasks) {
  constexpr int kTasks = 20000;
  ThreadPool pool(8, -1, false);
  for (int i = 0; i < kTasks; ++i)
    pool.add([i] {
      if (i % 2)
        throw std::runtime_error(std::to_string(i));
    });
  pool.await();
  std::vector<std::string> errors = pool.errors();
  ASSERT_EQ(errors.size(), static_cast<std::size_t>(kTasks / 2));
  std::vector<int> failed;
  for (const auto& e : errors)
    failed.push_back(std::stoi(e));
  std::sort(failed.begin(), failed.end());
  for (int k = 0; k < kTasks / 2; ++k)
    ASSERT_EQ(failed[static_cast<std::size_t>(k)], 2 * k + 1);
}

// Shutdown while work is still queued, over and over: every task runs and
// no join is left waiting.
TEST_F(ThreadPoolStressTest, RepeatedStartAndStopKeepsEveryTask) {
  std::atomic<int> runs{0};
  for (int cycle = 0; cycle < 300; ++cycle) {
    ThreadPool pool(static_cast<std::size_t>(1 + cycle % 4), cycle % 3 == 0 ? 2 : -1, false);
    for (int i = 0; i < 20; ++i)
      pool.add([&] { ++runs; });
    if (cycle % 2)
      pool.join();
  }
  EXPECT_EQ(runs.load(), 300 * 20);
}

} // namespace
