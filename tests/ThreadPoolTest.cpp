#include <velk/ThreadPool.hpp>

#include "PoolTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using velk::ThreadPool;
using velk_test::Gate;
using velk_test::GateOpener;
using velk_test::Phase;
using namespace std::chrono_literals;

// Every test runs under a watchdog, so a pool call that never returns
// (await, join, a bounded add, the destructor) aborts instead of hanging.
class ThreadPoolTest : public ::testing::Test {
  velk_test::Watchdog m_watchdog;
};

using ThreadPoolDeathTest = ThreadPoolTest;

// The number of threads of this process, read from /proc; -1 where there is
// no such listing.
long threadCount() {
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc/self/task", ec);
  if (ec)
    return -1;
  return static_cast<long>(std::distance(it, std::filesystem::directory_iterator()));
}

TEST_F(ThreadPoolTest, OneWorkerRunsTasksInTheOrderAdded) {
  std::vector<int> order;
  ThreadPool pool(1, -1, false);
  for (int i = 0; i < 1000; ++i)
    pool.add([&order, i] { order.push_back(i); });
  pool.await();
  ASSERT_EQ(order.size(), 1000u);
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(order[i], i);
}

TEST_F(ThreadPoolTest, SeveralWorkersRunEveryTaskOnce) {
  std::vector<std::atomic<int>> runs(5000);
  ThreadPool pool(4, -1, false);
  for (auto& r : runs)
    pool.add([&r] { r.fetch_add(1); });
  pool.await();
  for (std::size_t i = 0; i < runs.size(); ++i)
    ASSERT_EQ(runs[i].load(), 1) << "task " << i;
}

// Each task waits until every one of the batch has started, so a batch ends
// only if every `add` got a worker of its own: a task added while the other
// workers sleep must wake one of them, even when another wake-up is already
// on its way. Several rounds, so that the workers fall asleep in between.
TEST_F(ThreadPoolTest, TasksThatWaitForEachOtherEachGetAWorker) {
  constexpr int kWorkers = 4;
  ThreadPool pool(kWorkers, -1, false);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Phase started;
    std::atomic<int> sawAll{0};
    for (int i = 0; i < kWorkers; ++i)
      pool.add([started, &sawAll] {
        started.advance();
        if (started.reach(kWorkers))
          sawAll.fetch_add(1);
      });
    pool.await();
    ASSERT_EQ(sawAll.load(), kWorkers);
  }
}

// Thread counts are read in a child of its own, where no earlier test can
// leave a joined thread still winding down in the listing.
TEST_F(ThreadPoolDeathTest, GoTwiceStartsTheWorkersOnce) {
  if (threadCount() < 0)
    GTEST_SKIP() << "no /proc/self/task to count threads in";
  EXPECT_EXIT(
      {
        const long before = threadCount();
        ThreadPool pool(3, -1, false);
        const long started = threadCount();
        pool.go();
        pool.go();
        const long after = threadCount();
        if (started != before + 3 || after != started) {
          std::fprintf(stderr, "threads: %ld, then %ld, then %ld\n", before, started, after);
          std::exit(1);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ThreadPoolTest, PoolOfNoThreadsRunsNothing) {
  std::atomic<int> runs{0};
  {
    ThreadPool pool(0, -1, false);
    EXPECT_EQ(pool.numThreads(), 0u);
    pool.add([&] { ++runs; });
    pool.go();
    pool.join();
    EXPECT_EQ(runs.load(), 0);
  }
  EXPECT_EQ(runs.load(), 0);
}

TEST_F(ThreadPoolTest, JoinRunsEveryQueuedTask) {
  std::atomic<int> runs{0};
  Gate gate;
  Phase started;
  ThreadPool pool(2, -1, false);
  GateOpener opener(gate);
  for (int i = 0; i < 2; ++i)
    pool.add([=, &runs] {
      started.advance();
      gate.wait();
      ++runs;
    });
  for (int i = 0; i < 500; ++i)
    pool.add([&] { ++runs; });
  // Both workers are parked, so the 500 are still queued when the gate opens.
  ASSERT_TRUE(started.reach(2));
  gate.open();
  pool.join();
  EXPECT_EQ(runs.load(), 502);
}

TEST_F(ThreadPoolTest, DestructorRunsEveryQueuedTask) {
  std::atomic<int> runs{0};
  {
    Gate gate;
    Phase started;
    ThreadPool pool(1, -1, false);
    GateOpener opener(gate);
    pool.add([=] {
      started.advance();
      gate.wait();
    });
    for (int i = 0; i < 500; ++i)
      pool.add([&] { ++runs; });
    ASSERT_TRUE(started.reach(1));
  } // the opener releases the gate, then the pool's destructor joins
  EXPECT_EQ(runs.load(), 500);
}

TEST_F(ThreadPoolTest, GoAfterJoinStartsTheWorkersAgain) {
  std::atomic<int> runs{0};
  ThreadPool pool(2, -1, false);
  pool.add([&] { ++runs; });
  pool.join();
  ASSERT_EQ(runs.load(), 1);

  // Stopped: a task waits in the queue until the next go.
  pool.add([&] { ++runs; });
  pool.join();
  EXPECT_EQ(runs.load(), 1);
  pool.go();
  pool.await();
  EXPECT_EQ(runs.load(), 2);

  for (int cycle = 0; cycle < 20; ++cycle) {
    pool.join();
    pool.go();
    pool.add([&] { ++runs; });
  }
  pool.await();
  EXPECT_EQ(runs.load(), 22);
}

TEST_F(ThreadPoolTest, AwaitWaitsForTheRunningTask) {
  Gate gate;
  Phase started;
  Phase returned;
  std::atomic<bool> finished{false};
  ThreadPool pool(2, -1, false);
  GateOpener opener(gate);
  pool.add([=, &finished] {
    started.advance();
    gate.wait();
    finished = true;
  });
  ASSERT_TRUE(started.reach(1)); // the task has left the queue
  std::thread waiter([&] {
    pool.await();
    returned.advance();
  });
  EXPECT_FALSE(returned.reach(1, 100ms)) << "await returned while a task was running";
  gate.open();
  EXPECT_TRUE(returned.reach(1));
  waiter.join();
  EXPECT_TRUE(finished.load());
}

TEST_F(ThreadPoolTest, BoundedQueueMakesAddWaitUntilATaskIsTaken) {
  std::vector<int> order;
  Gate gate;
  Phase started;
  Phase added;
  ThreadPool pool(1, 2, false);
  GateOpener opener(gate);
  pool.add([=, &order] {
    started.advance();
    gate.wait();
    order.push_back(0);
  });
  ASSERT_TRUE(started.reach(1)); // queue empty, worker parked
  pool.add([&] { order.push_back(1); });
  pool.add([&] { order.push_back(2); }); // queue full
  std::thread producer([&] {
    pool.add([&] { order.push_back(3); });
    added.advance();
  });
  EXPECT_FALSE(added.reach(1, 100ms)) << "add returned although the queue was full";
  gate.open();
  EXPECT_TRUE(added.reach(1));
  producer.join();
  pool.await();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(ThreadPoolTest, TaskMayAddToItsOwnUnboundedPool) {
  std::atomic<int> runs{0};
  ThreadPool pool(3, -1, false);
  std::function<void(int)> spawn = [&](int depth) {
    ++runs;
    if (depth > 0)
      for (int i = 0; i < 2; ++i)
        pool.add([&spawn, depth] { spawn(depth - 1); });
  };
  pool.add([&] { spawn(9); });
  pool.await();
  EXPECT_EQ(runs.load(), 1023); // a full binary tree of depth 9
}

struct NotAnException {};

// One worker, so the failures are recorded in the order the tasks stand.
void addFailingTasks(ThreadPool& pool, std::atomic<int>& after) {
  pool.add([] { throw std::runtime_error("first failure"); });
  pool.add([] { throw std::runtime_error(""); });
  pool.add([] { throw NotAnException{}; });
  pool.add([] { throw std::logic_error("last failure"); });
  pool.add([&after] { ++after; });
}

const std::vector<std::string> kRecorded = {"first failure", "Unknown exception", "last failure"};

TEST_F(ThreadPoolTest, ErrorsAreRecordedInOrderAndTheWorkerGoesOn) {
  std::atomic<int> after{0};
  ThreadPool pool(1, -1, false);
  pool.add([] {}); // a clean task records nothing
  addFailingTasks(pool, after);
  pool.await();
  EXPECT_EQ(after.load(), 1);
  EXPECT_EQ(pool.errors(), kRecorded);

  pool.clearErrors();
  EXPECT_TRUE(pool.errors().empty());
  pool.add([] { throw std::runtime_error("again"); });
  pool.await();
  EXPECT_EQ(pool.errors(), std::vector<std::string>{"again"});
}

// std::cout is process-wide: its buffer is swapped only inside a child.
std::string outputOfPool(bool verbose, std::vector<std::string>& errors) {
  std::ostringstream captured;
  std::streambuf* saved = std::cout.rdbuf(captured.rdbuf());
  {
    std::atomic<int> after{0};
    ThreadPool pool(1, -1, verbose);
    addFailingTasks(pool, after);
    pool.await();
    errors = pool.errors();
  }
  std::cout.rdbuf(saved);
  return captured.str();
}

TEST_F(ThreadPoolDeathTest, VerbosePoolPrintsOneLinePerRecordedError) {
  EXPECT_EXIT(
      {
        std::vector<std::string> errors;
        const std::string out = outputOfPool(true, errors);
        const std::string expected = "Exception in pool task: first failure\n"
                                     "Exception in pool task: Unknown exception\n"
                                     "Exception in pool task: last failure\n";
        if (out != expected || errors != kRecorded) {
          std::fprintf(stderr, "printed:\n%s", out.c_str());
          std::exit(1);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ThreadPoolDeathTest, QuietPoolPrintsNothing) {
  EXPECT_EXIT(
      {
        std::vector<std::string> errors;
        const std::string out = outputOfPool(false, errors);
        if (!out.empty() || errors != kRecorded) {
          std::fprintf(stderr, "printed:\n%s", out.c_str());
          std::exit(1);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The children of the death tests re-run this program rather than fork a
  // process that holds pool threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  return RUN_ALL_TESTS();
}
