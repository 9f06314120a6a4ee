// SPDX-License-Identifier: Apache-2.0
// The pool under load: many tasks, many producers, many start-stop cycles.
#include <velk/ThreadPool.hpp>

#include "PoolTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using velk::ThreadPool;
using velk_test::Phase;

class ThreadPoolStressTest : public ::testing::Test {
  velk_test::Watchdog m_watchdog;
};

// Producers add `perProducer` tasks each; task i of producer p bumps slot
// p * perProducer + i, so a task lost or run twice shows in its slot. With a
// `batch` above 1 they hand them over in `addAll` calls of that many.
void produce(ThreadPool& pool, std::vector<std::atomic<unsigned char>>& runs, int producers,
             std::size_t batch = 1) {
  const std::size_t perProducer = runs.size() / static_cast<std::size_t>(producers);
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p)
    threads.emplace_back([&, p, batch] {
      const std::size_t first = static_cast<std::size_t>(p) * perProducer;
      const auto task = [&runs](std::size_t i) {
        return [&runs, i] { runs[i].fetch_add(1, std::memory_order_relaxed); };
      };
      std::vector<std::function<void()>> tasks;
      for (std::size_t i = first; i < first + perProducer; ++i) {
        if (batch <= 1) {
          pool.add(task(i));
          continue;
        }
        tasks.emplace_back(task(i));
        if (tasks.size() == batch || i + 1 == first + perProducer)
          pool.addAll(std::exchange(tasks, {}));
      }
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

// Batches larger than the queue, so each addAll fills it again and again
// while the other producers' batches and the workers cut in.
TEST_F(ThreadPoolStressTest, AddAllFromFourProducersRunsEveryTaskOnce) {
  for (std::int64_t queueSize : {std::int64_t{-1}, std::int64_t{7}}) {
    SCOPED_TRACE(queueSize);
    std::vector<std::atomic<unsigned char>> runs(100000);
    ThreadPool pool(3, queueSize, false);
    produce(pool, runs, 4, 50);
    expectEachRanOnce(runs);
  }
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

// Cycles of go, adds from several producers, tasks that throw, and join. In
// odd cycles the pool is joined while the producers are still adding, so some
// tasks land in a pool whose workers have left: they must wait for the next
// go, not vanish. In even cycles the producers finish first and `await` must
// see every task added so far run and every failure recorded.
class PoolCycles {
public:
  static constexpr int kCycles = 200;
  static constexpr int kProducers = 3;
  static constexpr int kPerProducer = 150;
  static constexpr int kTasks = kCycles * kProducers * kPerProducer;

  PoolCycles() : m_runs(kTasks) {}

  // Task `id` counts its run, then every seventh throws a standard exception
  // naming it and every seventh after that throws something else.
  std::function<void()> task(int id) {
    return [this, id] {
      m_runs[static_cast<std::size_t>(id)].fetch_add(1, std::memory_order_relaxed);
      m_ran.fetch_add(1, std::memory_order_relaxed);
      if (id % 7 == 0)
        throw std::runtime_error("task " + std::to_string(id));
      if (id % 7 == 3)
        throw id;
    };
  }

  // Producer `p` of `cycle` adds its tasks, advancing `halfway` after half.
  void produce(ThreadPool& pool, int cycle, int p, const Phase& halfway) {
    const int first = (cycle * kProducers + p) * kPerProducer;
    for (int k = 0; k < kPerProducer; ++k) {
      if (k == kPerProducer / 2)
        halfway.advance();
      pool.add(task(first + k));
    }
  }

  static int failuresAmong(int tasks) {
    int failures = 0;
    for (int id = 0; id < tasks; ++id)
      failures += id % 7 == 0 || id % 7 == 3;
    return failures;
  }

  int ran() const { return m_ran.load(); }

  void expectEachRanOnce() const {
    int wrong = 0;
    for (const auto& r : m_runs)
      wrong += r.load() != 1;
    EXPECT_EQ(wrong, 0) << "of " << kTasks << " tasks";
  }

  // Every failure once: the named ones by name, the others as "Unknown exception".
  static void expectEveryError(const std::vector<std::string>& errors) {
    std::vector<std::string> expected;
    for (int id = 0; id < kTasks; ++id) {
      if (id % 7 == 0)
        expected.push_back("task " + std::to_string(id));
      else if (id % 7 == 3)
        expected.push_back("Unknown exception");
    }
    std::vector<std::string> got = errors;
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(got == expected) << got.size() << " errors recorded, " << expected.size()
                                 << " expected";
  }

private:
  std::vector<std::atomic<unsigned char>> m_runs;
  std::atomic<int> m_ran{0};
};

TEST_F(ThreadPoolStressTest, CyclesOfGoAddThrowAndJoinLoseNothing) {
  PoolCycles cycles;
  ThreadPool pool(3, -1, false);
  for (int cycle = 0; cycle < PoolCycles::kCycles; ++cycle) {
    pool.go();
    const bool joinUnderThem = cycle % 2 == 1;
    const Phase halfway;
    std::vector<std::thread> producers;
    for (int p = 0; p < PoolCycles::kProducers; ++p)
      producers.emplace_back([&, p] { cycles.produce(pool, cycle, p, halfway); });
    if (joinUnderThem) {
      EXPECT_TRUE(halfway.reach(PoolCycles::kProducers)) << "cycle " << cycle;
      pool.join();
    }
    for (auto& t : producers)
      t.join();
    if (!joinUnderThem) {
      pool.await();
      const int added = (cycle + 1) * PoolCycles::kProducers * PoolCycles::kPerProducer;
      ASSERT_EQ(cycles.ran(), added) << "cycle " << cycle;
      ASSERT_EQ(pool.errors().size(), static_cast<std::size_t>(PoolCycles::failuresAmong(added)))
          << "cycle " << cycle;
      pool.join();
    }
  }
  // The last cycle joined under its producers: what it left queued runs now.
  pool.go();
  pool.join();
  cycles.expectEachRanOnce();
  PoolCycles::expectEveryError(pool.errors());
}

// How a task ends its own pool in `OwnPoolEndedByItsTask`.
enum class TaskStop { Join, JoinThenGo, ReleaseLastOwner, LastOwnerInCallable };

// Destroys what it holds, then advances `done`. A task that captures it
// holds the pool through it, so the pool dies with the task's callable.
struct LastOwnerHook {
  std::shared_ptr<ThreadPool> pool;
  Phase done;
  ~LastOwnerHook() {
    pool.reset();
    done.advance();
  }
};

// Cycles of pools of 1 to 4 workers that one of their own tasks joins or
// destroys while others still wait in the queue and other workers are busy.
// Every task runs once, the stop returns, and the stopping worker's thread
// ends; ASan and TSan see that nothing touches a freed pool meanwhile.
TEST_F(ThreadPoolStressTest, OwnPoolEndedByItsTaskLosesNothing) {
  constexpr int kCycles = 400;
  constexpr int kTasks = 60;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE(cycle);
    const auto how = static_cast<TaskStop>(cycle % 4);
    const std::size_t workers = 1 + static_cast<std::size_t>(cycle / 4) % 4;
    const int stopAt = cycle % kTasks;
    std::vector<std::atomic<unsigned char>> runs(kTasks);
    Phase ownerDropped, stopped, callerEnded;
    auto pool = std::make_shared<ThreadPool>(workers, -1, false);
    for (int i = 0; i < kTasks; ++i) {
      auto count = [&runs, i] { runs[static_cast<std::size_t>(i)].fetch_add(1); };
      if (i != stopAt) {
        pool->add(count);
        continue;
      }
      auto begin = [=] {
        count();
        velk_test::advanceWhenThreadEnds(callerEnded);
        ownerDropped.reach(1);
      };
      switch (how) {
      case TaskStop::Join:
      case TaskStop::JoinThenGo:
        pool->add([=, p = pool.get()] {
          begin();
          p->join();
          if (how == TaskStop::JoinThenGo)
            p->go();
          stopped.advance();
        });
        break;
      case TaskStop::ReleaseLastOwner:
        pool->add([=, owner = pool]() mutable {
          begin();
          owner.reset();
          stopped.advance();
        });
        break;
      case TaskStop::LastOwnerInCallable: {
        auto hook = std::make_shared<LastOwnerHook>();
        hook->pool = pool;
        hook->done = stopped;
        pool->add([=, hook = std::move(hook)] { begin(); });
        break;
      }
      }
    }
    const bool joinOnly = how == TaskStop::Join || how == TaskStop::JoinThenGo;
    std::shared_ptr<ThreadPool> kept = joinOnly ? pool : nullptr;
    pool.reset();
    ownerDropped.advance();
    ASSERT_TRUE(stopped.reach(1));
    ASSERT_TRUE(callerEnded.reach(1));
    if (kept) {
      kept->go();
      kept->add([] {});
      kept->await();
      kept.reset();
    }
    std::size_t wrong = 0;
    for (const auto& r : runs)
      wrong += r.load() != 1;
    ASSERT_EQ(wrong, 0u) << "of " << kTasks << " tasks";
  }
}

// Cycles in which two outside threads and one of the pool's own tasks join
// at once, then the pool is destroyed at once: every join returns only once
// the workers have ended, so none of them touches the freed pool.
TEST_F(ThreadPoolStressTest, JoinsFromEverywhereAtOnceThenDestruction) {
  constexpr int kCycles = 300;
  constexpr int kTasks = 40;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE(cycle);
    std::vector<std::atomic<unsigned char>> runs(kTasks);
    Phase added, callerEnded;
    auto pool = std::make_unique<ThreadPool>(1 + static_cast<std::size_t>(cycle) % 3, -1, false);
    ThreadPool* p = pool.get();
    for (int i = 0; i < kTasks; ++i)
      pool->add([&runs, i, p, added, callerEnded] {
        runs[static_cast<std::size_t>(i)].fetch_add(1);
        if (i == kTasks / 4) {
          velk_test::advanceWhenThreadEnds(callerEnded);
          added.reach(1); // a task added after the join would rightly wait for a go
          p->join();
        }
      });
    added.advance();
    std::vector<std::thread> joiners;
    for (int j = 0; j < 2; ++j)
      joiners.emplace_back([p] { p->join(); });
    for (auto& t : joiners)
      t.join();
    pool.reset();
    ASSERT_TRUE(callerEnded.reach(1));
    std::size_t wrong = 0;
    for (const auto& r : runs)
      wrong += r.load() != 1;
    ASSERT_EQ(wrong, 0u) << "of " << kTasks << " tasks";
  }
}

// Cycles of pools of 1 to 4 workers whose tasks, chosen at random, join the
// pool at whatever depth the drains have taken them to, on several workers at
// once; in every other cycle the first of them whose join returns deletes the
// pool. Every join returns, and every task that does not join runs once.
TEST_F(ThreadPoolStressTest, JoinsAtRandomDepthsOnEveryWorkerAllReturn) {
  constexpr int kCycles = 200;
  constexpr int kTasks = 30;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE(cycle);
    std::mt19937 random(static_cast<std::uint32_t>(cycle));
    const std::size_t workers = 1 + static_cast<std::size_t>(cycle) % 4;
    const bool taskDeletes = cycle % 2 == 1;
    std::vector<std::atomic<unsigned char>> runs(kTasks);
    std::atomic<bool> deleterChosen{false};
    Phase added, returned, deleted;
    int joiners = 0;
    auto* pool = new ThreadPool(workers, -1, false);
    for (int i = 0; i < kTasks; ++i) {
      if (random() % 3 != 0) {
        pool->add([&runs, i] { runs[static_cast<std::size_t>(i)].fetch_add(1); });
        continue;
      }
      ++joiners;
      const int spins = static_cast<int>(random() % 50);
      pool->add([&deleterChosen, pool, spins, taskDeletes, added, returned, deleted] {
        added.reach(1);
        for (int k = 0; k < spins; ++k)
          std::this_thread::yield();
        pool->join();
        const bool deletes = taskDeletes && !deleterChosen.exchange(true);
        returned.advance();
        if (deletes) {
          delete pool;
          deleted.advance();
        }
      });
    }
    added.advance();
    if (joiners == 0)
      pool->join();
    ASSERT_TRUE(returned.reach(joiners)) << returned.value() << " of " << joiners << " joins";
    if (taskDeletes && joiners > 0)
      ASSERT_TRUE(deleted.reach(1));
    else
      delete pool;
    std::size_t counted = 0;
    for (const auto& r : runs)
      counted += r.load();
    ASSERT_EQ(counted, static_cast<std::size_t>(kTasks - joiners));
  }
}

} // namespace
