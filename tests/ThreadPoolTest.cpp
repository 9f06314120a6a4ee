// SPDX-License-Identifier: Apache-2.0
#include <velk/ThreadPool.hpp>

#include "PoolTestSupport.hpp"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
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

// A pool whose queued tasks are never run must still destroy them: each
// holds a copy of `token`, so its use count tells how many are left.
TEST_F(ThreadPoolTest, DestructorOfAStoppedPoolDestroysQueuedTasksUnrun) {
  for (std::size_t workers : {0u, 2u}) {
    SCOPED_TRACE(workers);
    auto token = std::make_shared<int>(0);
    std::atomic<int> runs{0};
    {
      ThreadPool pool(workers, -1, false);
      pool.join();
      for (int i = 0; i < 10; ++i)
        pool.add([token, &runs] { ++runs; });
      ASSERT_EQ(token.use_count(), 11);
    }
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(token.use_count(), 1);
  }
}

TEST_F(ThreadPoolTest, EveryConcurrentJoinWaitsForTheWorkersToEnd) {
  constexpr int kWorkers = 2;
  constexpr int kJoiners = 3;
  Gate gate;
  Phase started;
  Phase ended;
  Phase returned;
  // On the heap, so that a worker still running after the joins reads freed memory.
  auto pool = std::make_unique<ThreadPool>(kWorkers, -1, false);
  GateOpener opener(gate);
  for (int i = 0; i < kWorkers; ++i)
    pool->add([=] {
      velk_test::advanceWhenThreadEnds(ended);
      started.advance();
      gate.wait();
    });
  ASSERT_TRUE(started.reach(kWorkers)); // each worker is parked with a task
  std::vector<int> endedWhenReturned(kJoiners, -1);
  std::vector<std::thread> joiners;
  for (int j = 0; j < kJoiners; ++j)
    joiners.emplace_back([&, j] {
      pool->join();
      endedWhenReturned[static_cast<std::size_t>(j)] = ended.value();
      returned.advance();
    });
  EXPECT_FALSE(returned.reach(1, 100ms)) << "a join returned while the workers were running";
  gate.open();
  for (auto& t : joiners)
    t.join();
  for (int j = 0; j < kJoiners; ++j)
    EXPECT_EQ(endedWhenReturned[static_cast<std::size_t>(j)], kWorkers) << "joiner " << j;
  pool.reset();
}

// Runs `action` when destroyed. A task that captures one through a
// shared_ptr runs it as the worker destroys the task's callable.
struct OnDestruction {
  std::function<void()> action;
  ~OnDestruction() { action(); }
};

enum class Stop { JoinInTask, ReleaseLastOwnerInTask, LastOwnerInCallable };

struct StopCase {
  const char* name;
  Stop how;
  std::size_t workers;
};

// A task stops its own pool while every other worker is parked at a gate
// with a task of its own and `kQueued` tasks wait behind it. Only the
// stopping worker can run those, and only the others' end can let the stop
// return: the checks below say which of the two happened, and when.
class StopFromTask {
public:
  static constexpr int kQueued = 50;

  explicit StopFromTask(const StopCase& c) : m_case(c), m_runs(kQueued) {}

  void run() {
    auto pool = std::make_shared<ThreadPool>(m_case.workers, -1, false);
    GateOpener opener(m_gate);
    const int others = static_cast<int>(m_case.workers) - 1;
    for (int i = 0; i < others; ++i)
      pool->add([this] {
        velk_test::advanceWhenThreadEnds(m_othersEnded);
        m_othersStarted.advance();
        m_gate.wait();
      });
    ASSERT_TRUE(m_othersStarted.reach(others));
    addStopper(pool);
    for (int i = 0; i < kQueued; ++i)
      pool->add([this, i] {
        m_runs[static_cast<std::size_t>(i)].fetch_add(1);
        m_ran.advance();
      });
    if (m_case.how != Stop::JoinInTask)
      pool.reset(); // the stopper's task now holds the last owner
    m_queued.advance();

    // The gate is still shut, so the stopping worker ran all of them.
    EXPECT_TRUE(m_ran.reach(kQueued)) << "the queue did not drain";
    m_gate.open();
    ASSERT_TRUE(m_stopped.reach(1)) << "the stop did not return";
    EXPECT_TRUE(m_callerEnded.reach(1)) << "the stopping worker's thread did not end";
    EXPECT_EQ(m_ranWhenStopped, kQueued);
    EXPECT_EQ(m_othersEndedWhenStopped, others)
        << "the stop returned before the other workers ended";
    for (int i = 0; i < kQueued; ++i)
      EXPECT_EQ(m_runs[static_cast<std::size_t>(i)].load(), 1) << "task " << i;
    if (m_case.how == Stop::JoinInTask) {
      EXPECT_EQ(m_ranAfterGo, 1) << "go after a join in a task";
      EXPECT_FALSE(m_awaitThrew) << "await from the task after its pool let it go";
    }
  }

private:
  void addStopper(const std::shared_ptr<ThreadPool>& pool) {
    switch (m_case.how) {
    case Stop::JoinInTask:
      pool->add([this, p = pool.get()] {
        begin();
        p->join();
        record();
        // The pool lives on: it starts again, and this task, no longer one
        // of its own, may wait for it.
        p->go();
        p->add([this] { ++m_ranAfterGo; });
        try {
          p->await();
        } catch (const std::system_error&) {
          m_awaitThrew = true;
        }
        m_stopped.advance();
      });
      break;
    case Stop::ReleaseLastOwnerInTask:
      pool->add([this, owner = pool]() mutable {
        begin();
        owner.reset();
        record();
        m_stopped.advance();
      });
      break;
    case Stop::LastOwnerInCallable: {
      auto hook = std::make_shared<OnDestruction>();
      hook->action = [this, owner = pool]() mutable {
        owner.reset();
        record();
        m_stopped.advance();
      };
      pool->add([this, hook = std::move(hook)] { begin(); });
      break;
    }
    }
  }

  void begin() {
    velk_test::advanceWhenThreadEnds(m_callerEnded);
    m_queued.reach(1);
  }

  void record() {
    m_ranWhenStopped = m_ran.value();
    m_othersEndedWhenStopped = m_othersEnded.value();
  }

  StopCase m_case;
  Gate m_gate;
  Phase m_othersStarted, m_othersEnded, m_queued, m_ran, m_stopped, m_callerEnded;
  std::vector<std::atomic<int>> m_runs;
  int m_ranWhenStopped = -1;
  int m_othersEndedWhenStopped = -1;
  int m_ranAfterGo = 0;
  bool m_awaitThrew = false;
};

TEST_F(ThreadPoolTest, JoinOrDestructionFromATaskStopsThePool) {
  const StopCase cases[] = {
      {"join in a task, 1 worker", Stop::JoinInTask, 1},
      {"join in a task, 3 workers", Stop::JoinInTask, 3},
      {"last owner released in a task, 1 worker", Stop::ReleaseLastOwnerInTask, 1},
      {"last owner released in a task, 3 workers", Stop::ReleaseLastOwnerInTask, 3},
      {"last owner held by a task's callable, 1 worker", Stop::LastOwnerInCallable, 1},
      {"last owner held by a task's callable, 3 workers", Stop::LastOwnerInCallable, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StopFromTask(c).run();
  }
}

// The error code `await` threw, or no error when it returned.
std::error_code awaitFrom(ThreadPool& pool) {
  try {
    pool.await();
  } catch (const std::system_error& e) {
    return e.code();
  }
  return {};
}

// Each of these would wait for the task it is called from.
TEST_F(ThreadPoolTest, AwaitFromATaskOfThePoolThrows) {
  const std::error_code deadlock = std::make_error_code(std::errc::resource_deadlock_would_occur);
  for (std::size_t workers : {1u, 3u}) {
    SCOPED_TRACE(workers);
    ThreadPool pool(workers, -1, false);
    std::error_code inTask;
    pool.add([&] { inTask = awaitFrom(pool); });

    std::error_code inDestruction;
    Phase destroyed;
    auto hook = std::make_shared<OnDestruction>();
    hook->action = [&, destroyed] {
      inDestruction = awaitFrom(pool);
      destroyed.advance();
    };
    pool.add([hook = std::move(hook)] {});

    // A task that a join run from a task drains.
    std::error_code inDrainedTask;
    Phase queued;
    pool.add([&, queued] {
      queued.reach(1);
      pool.join();
    });
    pool.add([&] { inDrainedTask = awaitFrom(pool); });
    queued.advance();

    ASSERT_TRUE(destroyed.reach(1));
    pool.join();
    EXPECT_EQ(inTask, deadlock);
    EXPECT_EQ(inDestruction, deadlock);
    EXPECT_EQ(inDrainedTask, deadlock);
  }
}

// --- joins that run tasks on the joining worker -------------------------------

// A join called from a task drains the queue on that worker, and what the
// drain runs may await, join or destroy the pool in its turn. Each case runs
// in a child process under a watchdog of its own, so that a hang fails the
// case with a message and a use of the freed pool stays in the child (where
// AddressSanitizer reports it); the child says what went wrong and exits 1.
struct DrainCase {
  const char* name;
  std::size_t workers;
  // Returns what went wrong, or "" when the pool kept its promises.
  std::string (*run)(std::size_t workers);
};

// Says at once what went wrong, before a pool that hangs in its destructor
// leaves it to the watchdog, and returns it.
std::string failure(const std::string& what) {
  if (!what.empty())
    std::fprintf(stderr, "%s\n", what.c_str());
  return what;
}

// The tasks queued behind the joining one, each of which must run once.
class Counted {
public:
  explicit Counted(int n) : m_runs(static_cast<std::size_t>(n)) {}
  std::function<void()> task(int i) {
    return [this, i] { m_runs[static_cast<std::size_t>(i)].fetch_add(1); };
  }
  void addTo(ThreadPool& pool) {
    for (int i = 0; i < static_cast<int>(m_runs.size()); ++i)
      pool.add(task(i));
  }
  std::string check() const {
    for (std::size_t i = 0; i < m_runs.size(); ++i)
      if (m_runs[i].load() != 1)
        return failure("queued task " + std::to_string(i) + " ran " +
                       std::to_string(m_runs[i].load()) + " times");
    return "";
  }

private:
  std::vector<std::atomic<int>> m_runs;
};

// Queues a task that does nothing and whose callable runs `action` as the
// worker destroys it.
void addDying(ThreadPool& pool, std::function<void()> action) {
  auto hook = std::make_shared<OnDestruction>();
  hook->action = std::move(action);
  pool.add([hook = std::move(hook)] {});
}

// Task A joins; the drain runs task B, whose callable calls `await` on the
// same pool as it is destroyed, and a third task is still queued.
std::string awaitAsADrainedCallableDies(std::size_t workers) {
  Counted queued(3);
  Phase addedAll, destroyed;
  std::error_code code;
  ThreadPool pool(workers, -1, false);
  pool.add([&, addedAll] {
    addedAll.reach(1);
    pool.join();
  });
  addDying(pool, [&, destroyed] {
    code = awaitFrom(pool);
    destroyed.advance();
  });
  queued.addTo(pool);
  addedAll.advance();
  if (!destroyed.reach(1))
    return failure("the drained task's callable was never destroyed");
  pool.join();
  if (code != std::errc::resource_deadlock_would_occur)
    return failure("await from a drained callable's destruction gave '" + code.message() + "'");
  return failure(queued.check());
}

// As above, but the dying callable joins: it stops the pool, helps drain
// what is left, and returns; so does the join that ran it.
std::string joinAsADrainedCallableDies(std::size_t workers) {
  Counted queued(3);
  Phase addedAll, innerReturned, outerReturned;
  ThreadPool pool(workers, -1, false);
  pool.add([&, addedAll, outerReturned] {
    addedAll.reach(1);
    pool.join();
    outerReturned.advance();
  });
  addDying(pool, [&, innerReturned] {
    pool.join();
    innerReturned.advance();
  });
  queued.addTo(pool);
  addedAll.advance();
  if (!innerReturned.reach(1))
    return failure("join from a drained callable's destruction did not return");
  if (!outerReturned.reach(1))
    return failure("the join that drained it did not return");
  pool.join();
  return failure(queued.check());
}

// Tasks A and B both join a pool owned by a raw pointer, and B then deletes
// it, as it may once its join has returned. With one worker B runs inside
// A's drain. With more, B joins while A's join is under way on another
// worker: B waits until A's drain has run task X, which nothing else can run,
// since B and one helper per further worker hold every other worker until X
// has run.
std::string secondJoiningTaskDeletesThePool(std::size_t workers) {
  constexpr int kQueued = 20;
  Counted queued(kQueued);
  const int others = static_cast<int>(workers) - 1; // B and the helpers
  Phase othersStarted, addedAll, xRan, deleted, ended;
  auto* pool = new ThreadPool(workers, -1, false);
  pool->add([pool, others, othersStarted, addedAll, ended] {
    velk_test::advanceWhenThreadEnds(ended);
    addedAll.reach(1);
    othersStarted.reach(others);
    pool->join();
  });
  pool->add([pool, others, othersStarted, addedAll, xRan, deleted, ended] {
    velk_test::advanceWhenThreadEnds(ended);
    othersStarted.advance();
    addedAll.reach(1);
    if (others > 0)
      xRan.reach(1); // A's join is draining
    pool->join();
    delete pool;
    deleted.advance();
  });
  for (int i = 1; i < others; ++i)
    pool->add([othersStarted, xRan] {
      othersStarted.advance();
      xRan.reach(1);
    });
  pool->add([xRan] { xRan.advance(); });
  queued.addTo(*pool);
  addedAll.advance();
  if (!deleted.reach(1))
    return failure("the second join, or the deletion after it, did not return");
  if (!ended.reach(2))
    return failure("a joining worker's thread did not end");
  return failure(queued.check());
}

// Task A joins; the drain runs task B, which joins too, then fails after an
// `await` elsewhere could see it: having joined its pool, B is no longer
// counted, so the await returns and the failure is not recorded.
std::string drainedTaskThatJoinsIsNotCounted(std::size_t workers) {
  Gate gate;
  Phase addedAll, bJoined, awaited, ended;
  auto pool = std::make_unique<ThreadPool>(workers, -1, false);
  ThreadPool* p = pool.get();
  pool->add([p, addedAll] {
    addedAll.reach(1);
    p->join();
  });
  pool->add([p, gate, bJoined, ended] {
    velk_test::advanceWhenThreadEnds(ended);
    p->join();
    bJoined.advance();
    gate.wait();
    throw std::runtime_error("failure after the join");
  });
  addedAll.advance();
  GateOpener opener(gate);
  if (!bJoined.reach(1))
    return failure("the drained task's join did not return");
  std::thread waiter([p, awaited] {
    p->await();
    awaited.advance();
  });
  const bool returned = awaited.reach(1);
  gate.open();
  if (!returned) {
    waiter.detach();
    pool.release(); // it cannot be joined
    return failure("await waited for a task that had joined its pool");
  }
  waiter.join();
  if (!ended.reach(1))
    return failure("the joining worker's thread did not end");
  if (!p->errors().empty())
    return failure("the failure of a task that had joined was recorded: " + p->errors().front());
  return "";
}

// A task of one pool awaits and joins another: that is not its own pool, so
// both work as from any thread, and the task stays its pool's.
std::string awaitAndJoinAnotherPool(std::size_t workers) {
  ThreadPool other(workers, -1, false);
  Phase ran;
  std::error_code code;
  ThreadPool pool(workers, -1, false);
  pool.add([&, ran] {
    other.add([ran] { ran.advance(); });
    code = awaitFrom(other);
    other.add([ran] { ran.advance(); });
    other.join();
    throw std::runtime_error("still counted");
  });
  pool.await();
  if (code)
    return failure("await on another pool from a task gave '" + code.message() + "'");
  if (ran.value() != 2)
    return failure("the other pool ran " + std::to_string(ran.value()) + " of 2 tasks by its join");
  if (pool.errors() != std::vector<std::string>{"still counted"})
    return failure("the task that joined another pool left its own");
  return "";
}

using ThreadPoolDrainDeathTest = ::testing::Test;

// A case run in a child of its own under a watchdog of `limit`: it returns
// what went wrong, or "" when the pool kept its promises.
struct ChildCase {
  std::string name;
  std::function<std::string()> run;
};

void expectEachInAChild(const std::vector<ChildCase>& cases, std::chrono::seconds limit) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          std::string wrong;
          {
            velk_test::Watchdog watchdog(limit);
            wrong = c.run();
          }
          std::fflush(stderr);
          std::_Exit(wrong.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// Long enough for a child under valgrind or qemu, short enough that a hang
// costs CI little.
constexpr std::chrono::seconds kCaseLimit{10};

TEST_F(ThreadPoolDrainDeathTest, TasksThatADrainRunsBelongToThePool) {
  const DrainCase cases[] = {
      {"await as a drained task's callable dies", 1, awaitAsADrainedCallableDies},
      {"join as a drained task's callable dies", 1, joinAsADrainedCallableDies},
      {"the second of two joining tasks deletes the pool, 1 worker", 1,
       secondJoiningTaskDeletesThePool},
      {"the second of two joining tasks deletes the pool, 2 workers", 2,
       secondJoiningTaskDeletesThePool},
      {"the second of two joining tasks deletes the pool, 3 workers", 3,
       secondJoiningTaskDeletesThePool},
      {"a drained task that joins is no longer counted", 1, drainedTaskThatJoinsIsNotCounted},
      {"await and join on another pool from a task, 1 worker", 1, awaitAndJoinAnotherPool},
      {"await and join on another pool from a task, 2 workers", 2, awaitAndJoinAnotherPool},
  };
  std::vector<ChildCase> children;
  for (const auto& c : cases)
    children.push_back({c.name, [&c] { return c.run(c.workers); }});
  expectEachInAChild(children, 2 * velk_test::kLimit);
}

// --- joins at once on several workers, at several depths ----------------------

// Who deletes the pool once the joins have returned.
enum class Deleter { Owner, InnermostTask };

// On each of `levels` levels, `workers` tasks meet and then join, so every
// worker has a join under way and each join's drain runs one task of the
// next level, which joins in its turn. Every one of the joins must return,
// and the queued tasks behind them still run once. The tasks start once all
// are queued: a join stops the pool, and what is added after it stays queued.
std::string joinsOnEveryWorkerAtEveryLevel(std::size_t workers, int levels, Deleter deleter) {
  const int n = static_cast<int>(workers);
  Counted queued(10);
  Phase added, returned, deleted;
  std::vector<Phase> met(static_cast<std::size_t>(levels));
  auto* pool = new ThreadPool(workers, -1, false);
  for (int level = 0; level < levels; ++level)
    for (int i = 0; i < n; ++i) {
      const bool deletes = deleter == Deleter::InnermostTask && level == levels - 1 && i == 0;
      pool->add(
          [pool, n, deletes, added, returned, deleted, m = met[static_cast<std::size_t>(level)]] {
            added.reach(1);
            m.advance();
            m.reach(n);
            pool->join();
            returned.advance();
            if (deletes) {
              delete pool;
              deleted.advance();
            }
          });
    }
  queued.addTo(*pool);
  added.advance();
  const int joins = n * levels;
  if (!returned.reach(joins))
    return failure(std::to_string(returned.value()) + " of " + std::to_string(joins) +
                   " joins returned");
  if (deleter == Deleter::Owner)
    delete pool;
  else if (!deleted.reach(1))
    return failure("the deletion from the innermost task did not return");
  return failure(queued.check());
}

TEST_F(ThreadPoolDrainDeathTest, JoinsOnSeveralWorkersAtSeveralDepthsAllReturn) {
  struct Case {
    const char* name;
    std::size_t workers;
    int levels;
    Deleter deleter;
  };
  const Case cases[] = {
      {"2 workers, 2 levels, the owner deletes", 2, 2, Deleter::Owner},
      {"3 workers, 2 levels, the owner deletes", 3, 2, Deleter::Owner},
      {"2 workers, 3 levels, the owner deletes", 2, 3, Deleter::Owner},
      {"2 workers, 2 levels, an innermost task deletes", 2, 2, Deleter::InnermostTask},
      {"4 workers, 3 levels, an innermost task deletes", 4, 3, Deleter::InnermostTask},
  };
  std::vector<ChildCase> children;
  for (const auto& c : cases)
    children.push_back(
        {c.name, [&c] { return joinsOnEveryWorkerAtEveryLevel(c.workers, c.levels, c.deleter); }});
  expectEachInAChild(children, kCaseLimit);
}

// --- callables whose destruction calls the pool --------------------------------

// Small and cheap to copy, so that a std::function may keep it in place and
// copy it on a move; every copy calls the pool as it dies, as a callable that
// a worker destroys may.
struct CallsPoolAsItDies {
  ThreadPool* pool;
  std::atomic<int>* calls;
  void operator()() const {}
  ~CallsPoolAsItDies() {
    pool->numThreads();
    pool->errors();
    calls->fetch_add(1);
  }
};

std::string smallCallablesThatCallThePoolAsTheyDie(bool batch) {
  std::atomic<int> calls{0};
  std::atomic<int> ran{0};
  {
    ThreadPool pool(2, -1, false);
    if (batch) {
      std::vector<std::function<void()>> tasks;
      for (int i = 0; i < 5; ++i)
        tasks.emplace_back(CallsPoolAsItDies{&pool, &calls});
      tasks.emplace_back([&ran] { ++ran; });
      pool.addAll(std::move(tasks));
    } else {
      for (int i = 0; i < 5; ++i)
        pool.add(CallsPoolAsItDies{&pool, &calls});
      pool.add([&ran] { ++ran; });
    }
    pool.await();
  }
  if (ran.load() != 1)
    return failure("the task behind them ran " + std::to_string(ran.load()) + " times");
  if (calls.load() < 5)
    return failure("only " + std::to_string(calls.load()) + " of the 5 callables died");
  return "";
}

// What the callable of a task that the destructor destroys unrun does.
enum class Dying { Reads, Adds, Joins, StartsAgain };

// A pool with an error recorded and no workers any more destroys a queued
// task unrun; its callable calls the pool as it dies.
std::string unrunCallableCallsThePool(Dying what) {
  auto token = std::make_shared<int>(0);
  std::atomic<int> ran{0};
  std::vector<std::string> seen;
  std::size_t threads = 0;
  {
    ThreadPool pool(1, -1, false);
    pool.add([] { throw std::runtime_error("recorded before the stop"); });
    pool.join();
    addDying(pool, [&, token] {
      switch (what) {
      case Dying::Reads:
        break;
      case Dying::Adds:
        pool.add([token, &ran] { ++ran; });
        break;
      case Dying::Joins:
        pool.join();
        break;
      case Dying::StartsAgain:
        pool.go();
        pool.add([token, &ran] { ++ran; });
        break;
      }
      seen = pool.errors();
      threads = pool.numThreads();
    });
  }
  if (seen != std::vector<std::string>{"recorded before the stop"} || threads != 1)
    return failure("the dying callable saw " + std::to_string(seen.size()) + " errors and " +
                   std::to_string(threads) + " threads");
  if (token.use_count() != 1)
    return failure(std::to_string(token.use_count() - 1) + " callables were never destroyed");
  const int expected = what == Dying::StartsAgain ? 1 : 0;
  if (ran.load() != expected)
    return failure("the task added as the callable died ran " + std::to_string(ran.load()) +
                   " times, not " + std::to_string(expected));
  return "";
}

TEST_F(ThreadPoolDrainDeathTest, CallablesThatCallThePoolAsTheyDie) {
  const std::vector<ChildCase> cases = {
      {"small callables handed over by add",
       [] { return smallCallablesThatCallThePoolAsTheyDie(false); }},
      {"small callables handed over by addAll",
       [] { return smallCallablesThatCallThePoolAsTheyDie(true); }},
      {"destroyed unrun, reads the pool", [] { return unrunCallableCallsThePool(Dying::Reads); }},
      {"destroyed unrun, adds a task", [] { return unrunCallableCallsThePool(Dying::Adds); }},
      {"destroyed unrun, joins", [] { return unrunCallableCallsThePool(Dying::Joins); }},
      {"destroyed unrun, starts the pool again",
       [] { return unrunCallableCallsThePool(Dying::StartsAgain); }},
  };
  expectEachInAChild(cases, kCaseLimit);
}

// --- the destructor and go beside other calls ----------------------------------

// A task blocks in a bounded `add` while the pool is destroyed, by its owner
// or by another task that holds the last owner: the destructor's join still
// makes room, the add returns and what it added runs.
std::string boundedAddInATaskDuringDestruction(bool fromTask) {
  Gate gate;
  Phase parked, blocked, ran, destroyed;
  auto pool = std::make_shared<ThreadPool>(2, 1, false);
  ThreadPool* p = pool.get();
  GateOpener opener(gate);
  std::shared_ptr<ThreadPool> owner = fromTask ? pool : nullptr;
  pool->add([parked, gate, destroyed, owner = std::move(owner)]() mutable {
    parked.advance();
    gate.wait();
    if (owner) {
      owner.reset();
      destroyed.advance();
    }
  });
  parked.reach(1);
  pool->add([p, blocked, ran] {
    p->add([ran] { ran.advance(); }); // the queue is empty: there is room
    blocked.advance();
    p->add([ran] { ran.advance(); }); // the queue is full
    ran.advance();
  });
  if (!blocked.reach(1))
    return failure("the task never reached its second add");
  std::thread destroyer;
  if (fromTask) {
    pool.reset();
    gate.open();
  } else {
    destroyer = std::thread([&pool, destroyed] {
      pool.reset();
      destroyed.advance();
    });
    // Give the destructor a head start; the case holds either way.
    std::this_thread::sleep_for(50ms);
    gate.open();
  }
  const bool done = destroyed.reach(1);
  if (destroyer.joinable())
    destroyer.join();
  if (!done)
    return failure("the destruction did not return");
  if (ran.value() != 3)
    return failure(std::to_string(ran.value()) + " of 3 steps ran");
  return "";
}

// The error code `go` threw, or no error when it returned.
std::error_code goFrom(ThreadPool& pool) {
  try {
    pool.go();
  } catch (const std::system_error& e) {
    return e.code();
  }
  return {};
}

// Another thread's `go` while a join waits for a parked worker: the go waits
// until the join has returned, then starts the pool again.
std::string goWhileAnotherThreadJoins() {
  Gate gate;
  Phase parked, joinReturned, goReturned;
  std::atomic<int> ran{0};
  ThreadPool pool(1, -1, false);
  GateOpener opener(gate);
  pool.add([parked, gate] {
    parked.advance();
    gate.wait();
  });
  parked.reach(1);
  std::thread joiner([&] {
    pool.join();
    joinReturned.advance();
  });
  int joinsSeenByGo = -1;
  std::thread starter([&] {
    // Give the join a head start; if go comes first, it just runs first.
    std::this_thread::sleep_for(50ms);
    pool.go();
    joinsSeenByGo = joinReturned.value();
    goReturned.advance();
  });
  std::this_thread::sleep_for(150ms);
  const int earlyGo = goReturned.value();
  gate.open();
  joiner.join();
  starter.join();
  pool.add([&ran] { ++ran; });
  pool.await();
  if (earlyGo != 0 && joinsSeenByGo != 1)
    return failure("go returned while the join was under way");
  if (ran.load() != 1)
    return failure("the pool did not run a task after the go");
  return "";
}

// A task that a join's drain runs calls `go`: that join waits for the task,
// so the go throws, and the pool stays stopped until a go from outside.
std::string goFromATaskDuringAJoin() {
  Phase addedAll;
  std::error_code code;
  std::atomic<int> ran{0};
  ThreadPool pool(1, -1, false);
  pool.add([&pool, addedAll] {
    addedAll.reach(1);
    pool.join();
  });
  pool.add([&] { code = goFrom(pool); });
  addedAll.advance();
  pool.join();
  if (code != std::errc::resource_deadlock_would_occur)
    return failure("go from a task during a join gave '" + code.message() + "'");
  pool.add([&ran] { ++ran; });
  pool.go();
  pool.await();
  if (ran.load() != 1)
    return failure("the pool did not run a task after the go");
  return "";
}

TEST_F(ThreadPoolDrainDeathTest, DestructionAndGoBesideOtherCalls) {
  const std::vector<ChildCase> cases = {
      {"a bounded add in a task while the owner destroys the pool",
       [] { return boundedAddInATaskDuringDestruction(false); }},
      {"a bounded add in a task while another task destroys the pool",
       [] { return boundedAddInATaskDuringDestruction(true); }},
      {"go while another thread joins", goWhileAnotherThreadJoins},
      {"go from a task during a join", goFromATaskDuringAJoin},
  };
  expectEachInAChild(cases, kCaseLimit);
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

// 0 and every negative size leave the queue unbounded: with the one worker
// parked, every add returns at once (a bound would hold the test until its
// watchdog ends it).
TEST_F(ThreadPoolTest, NonPositiveQueueSizeLeavesTheQueueUnbounded) {
  for (std::int64_t queueSize : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{-7}}) {
    SCOPED_TRACE(queueSize);
    std::atomic<int> runs{0};
    Gate gate;
    Phase started;
    ThreadPool pool(1, queueSize, false);
    GateOpener opener(gate);
    pool.add([=] {
      started.advance();
      gate.wait();
    });
    ASSERT_TRUE(started.reach(1));
    for (int i = 0; i < 20; ++i)
      pool.add([&runs] { ++runs; });
    gate.open();
    pool.await();
    EXPECT_EQ(runs.load(), 20);
  }
}

// The state letter of thread `tid` of this process ('S' while it sleeps), or
// 0 where /proc cannot tell.
char threadState(long tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// A producer blocked on a full queue goes on when a worker takes a task, and
// here nothing else can wake it: the task taken stays parked, so no task
// ends, the pool is never idle and nobody joins. Without the notification
// that taking sends, the add would wait until the test gives up.
TEST_F(ThreadPoolTest, TakingATaskWakesAProducerBlockedOnAFullQueue) {
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "addAll" : "add");
    std::vector<int> order;
    Gate first, second;
    Phase started, added;
    std::atomic<long> producerId{0};
    ThreadPool pool(1, 1, false);
    GateOpener openFirst(first), openSecond(second);
    pool.add([=, &order] {
      started.advance();
      first.wait();
      order.push_back(0);
    });
    ASSERT_TRUE(started.reach(1)); // the worker is parked, the queue empty
    pool.add([=, &order] {
      second.wait();
      order.push_back(1);
    }); // the queue is full
    std::thread producer([&] {
      producerId = static_cast<long>(::syscall(SYS_gettid));
      std::function<void()> last = [&order] { order.push_back(2); };
      if (batch)
        pool.addAll({last});
      else
        pool.add(last);
      added.advance();
    });
    // Asleep after it has started, the producer waits in the pool: nobody
    // holds the pool's lock meanwhile.
    char state = 0;
    for (auto limit = std::chrono::steady_clock::now() + velk_test::kLimit;
         std::chrono::steady_clock::now() < limit;) {
      state = producerId ? threadState(producerId) : 0;
      if (state == 'S' || (producerId && state == 0))
        break;
      std::this_thread::yield();
    }
    if (state == 0) {
      first.open();
      second.open();
      producer.join();
      GTEST_SKIP() << "no thread states in /proc to see the producer wait";
    }
    ASSERT_EQ(state, 'S') << "the producer never waited";
    EXPECT_EQ(added.value(), 0) << "add returned although the queue was full";
    first.open(); // the worker ends the first task and takes the second
    EXPECT_TRUE(added.reach(1)) << "taking a task did not wake the producer";
    second.open();
    producer.join();
    pool.await();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  }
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

// --- addAll ------------------------------------------------------------------

// `count` tasks that append `first`, `first + 1`, ... to `order`.
std::vector<std::function<void()>> appending(std::vector<int>& order, int first, int count) {
  std::vector<std::function<void()>> tasks;
  for (int i = first; i < first + count; ++i)
    tasks.emplace_back([&order, i] { order.push_back(i); });
  return tasks;
}

TEST_F(ThreadPoolTest, OneWorkerRunsAddAllTasksInOrderBetweenAdds) {
  std::vector<int> order;
  ThreadPool pool(1, -1, false);
  pool.add([&order] { order.push_back(0); });
  pool.addAll(appending(order, 1, 998));
  pool.add([&order] { order.push_back(999); });
  pool.addAll(appending(order, 1000, 1000));
  pool.await();
  ASSERT_EQ(order.size(), 2000u);
  for (int i = 0; i < 2000; ++i)
    ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
}

// As for `add`: a batch of tasks that each wait until all have started ends
// only if the one call woke a worker for every task, whichever of the
// workers were asleep or already being woken. Batches smaller than the pool
// leave some sleepers unwoken, whom the next batch must still reach.
TEST_F(ThreadPoolTest, AddAllWakesAWorkerForEveryTask) {
  constexpr int kWorkers = 4;
  ThreadPool pool(kWorkers, -1, false);
  for (int round = 0; round < 40; ++round) {
    const int batch = 1 + round % kWorkers;
    SCOPED_TRACE(::testing::Message() << "round " << round << ", batch " << batch);
    Phase started;
    std::atomic<int> sawAll{0};
    std::vector<std::function<void()>> tasks;
    for (int i = 0; i < batch; ++i)
      tasks.emplace_back([started, &sawAll, batch] {
        started.advance();
        if (started.reach(batch))
          sawAll.fetch_add(1);
      });
    pool.addAll(std::move(tasks));
    pool.await();
    ASSERT_EQ(sawAll.load(), batch);
  }
}

// One worker, a queue of 3, and every task parked at a gate of its own: the
// test lets the worker through one task at a time, so at each step it knows
// how many tasks the queue can hold and hence whether `addAll` may be done.
TEST_F(ThreadPoolTest, BoundedAddAllNeverQueuesMoreThanQueueSize) {
  constexpr int kQueue = 3;
  constexpr int kBatch = 10;
  std::vector<int> order;
  std::vector<Gate> gates(kBatch + 1); // gates[0] parks the first task, then one per batch task
  Phase started;
  Phase returned;
  ThreadPool pool(1, kQueue, false);
  std::deque<GateOpener> openers;
  for (const auto& g : gates)
    openers.emplace_back(g);
  const auto parked = [&](int id) {
    return [&, id, started, gate = gates[static_cast<std::size_t>(id)]] {
      started.advance();
      gate.wait();
      order.push_back(id);
    };
  };
  pool.add(parked(0));
  ASSERT_TRUE(started.reach(1)); // the queue is empty, the worker parked
  std::vector<std::function<void()>> batch;
  for (int id = 1; id <= kBatch; ++id)
    batch.push_back(parked(id));
  std::thread producer([&] {
    pool.addAll(std::move(batch));
    returned.advance();
  });
  EXPECT_FALSE(returned.reach(1, 100ms)) << "addAll returned with " << kBatch << " tasks queued";
  // With the worker parked in task `id`, the queue holds at most the next
  // kQueue, so addAll has queued the last only once id reaches kBatch - kQueue.
  for (int id = 0; id <= kBatch; ++id) {
    if (id < kBatch - kQueue) {
      EXPECT_EQ(returned.value(), 0) << "addAll returned while the worker was in task " << id;
    } else if (id == kBatch - kQueue) {
      EXPECT_TRUE(returned.reach(1)) << "addAll did not return when its last task fitted";
    }
    gates[static_cast<std::size_t>(id)].open();
    if (id < kBatch) {
      ASSERT_TRUE(started.reach(id + 2));
    }
  }
  producer.join();
  pool.await();
  std::vector<int> expected(kBatch + 1);
  for (int id = 0; id <= kBatch; ++id)
    expected[static_cast<std::size_t>(id)] = id;
  EXPECT_EQ(order, expected);
}

TEST_F(ThreadPoolTest, AddAllOfNothingReturnsAtOnceEvenOnAFullQueue) {
  Gate gate;
  Phase started;
  Phase returned;
  std::atomic<int> runs{0};
  ThreadPool pool(1, 1, false);
  GateOpener opener(gate);
  pool.add([=] {
    started.advance();
    gate.wait();
  });
  ASSERT_TRUE(started.reach(1));
  pool.add([&] { ++runs; }); // the queue is full
  std::thread producer([&] {
    pool.addAll({});
    returned.advance();
  });
  EXPECT_TRUE(returned.reach(1)) << "addAll of no task waited for room";
  producer.join();
  gate.open();
  pool.await();
  EXPECT_EQ(runs.load(), 1);
}

struct ProducerCase {
  const char* name;
  std::size_t workers;
  std::int64_t queueSize;
};

// Producers mix `add` and `addAll` (batches of 0 to 19 tasks); task `seq` of
// producer p bumps its own slot, so a task lost or run twice shows there.
// With one worker the tasks start in queue order, so each producer's tasks
// must start in the order it handed them over, however they interleave.
TEST_F(ThreadPoolTest, ConcurrentProducersMixingAddAndAddAll) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 2000;
  const ProducerCase cases[] = {
      {"1 worker, unbounded", 1, -1},
      {"1 worker, queue of 5", 1, 5},
      {"3 workers, unbounded", 3, -1},
      {"3 workers, queue of 5", 3, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::atomic<int>> runs(kProducers * kPerProducer);
    std::vector<std::vector<int>> startOrder(kProducers);
    {
      ThreadPool pool(c.workers, c.queueSize, false);
      const auto task = [&](int p, int seq) {
        return [&, p, seq] {
          runs[static_cast<std::size_t>(p * kPerProducer + seq)].fetch_add(1);
          if (c.workers == 1) // only this worker touches startOrder
            startOrder[static_cast<std::size_t>(p)].push_back(seq);
        };
      };
      std::vector<std::thread> producers;
      for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
          int seq = 0;
          for (int step = 0; seq < kPerProducer; ++step) {
            if (step % 2 == 0) {
              pool.add(task(p, seq++));
              continue;
            }
            const int size = std::min((step * 7 + p) % 20, kPerProducer - seq);
            std::vector<std::function<void()>> batch;
            for (int i = 0; i < size; ++i)
              batch.push_back(task(p, seq++));
            pool.addAll(std::move(batch));
          }
        });
      for (auto& t : producers)
        t.join();
      pool.await();
    }
    for (std::size_t i = 0; i < runs.size(); ++i)
      ASSERT_EQ(runs[i].load(), 1)
          << "task " << i % kPerProducer << " of producer " << i / kPerProducer;
    if (c.workers == 1)
      for (int p = 0; p < kProducers; ++p) {
        const auto& seen = startOrder[static_cast<std::size_t>(p)];
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(kPerProducer));
        for (int seq = 0; seq < kPerProducer; ++seq)
          ASSERT_EQ(seen[static_cast<std::size_t>(seq)], seq) << "producer " << p;
      }
  }
}

TEST_F(ThreadPoolTest, TaskMayAddAllToItsOwnUnboundedPool) {
  std::atomic<int> runs{0};
  ThreadPool pool(3, -1, false);
  std::function<void(int)> spawn = [&](int depth) {
    ++runs;
    if (depth == 0)
      return;
    std::vector<std::function<void()>> children;
    for (int i = 0; i < 3; ++i)
      children.emplace_back([&spawn, depth] { spawn(depth - 1); });
    pool.addAll(std::move(children));
  };
  pool.add([&] { spawn(6); });
  pool.await();
  EXPECT_EQ(runs.load(), 1093); // a full ternary tree of depth 6
}

// What a task adds while a join drains the queue runs before the join
// returns; what is added to a pool without workers waits for the next go,
// and is destroyed unrun if none comes.
TEST_F(ThreadPoolTest, AddAllFollowsTheLifecycleOfAdd) {
  std::atomic<int> runs{0};
  const auto counting = [&runs](int count) {
    std::vector<std::function<void()>> tasks;
    for (int i = 0; i < count; ++i)
      tasks.emplace_back([&runs] { ++runs; });
    return tasks;
  };
  {
    Gate gate;
    Phase started;
    ThreadPool pool(2, -1, false);
    GateOpener opener(gate);
    pool.add([&, started, gate] {
      started.advance();
      gate.wait();
      pool.addAll(counting(20)); // before or after the join began, they run before it returns
    });
    ASSERT_TRUE(started.reach(1));
    std::thread joiner([&] { pool.join(); });
    gate.open();
    joiner.join();
    EXPECT_EQ(runs.load(), 20) << "tasks added during the join";

    pool.addAll(counting(10)); // joined: they wait
    EXPECT_EQ(runs.load(), 20);
    pool.go();
    pool.await();
    EXPECT_EQ(runs.load(), 30) << "tasks added to a joined pool, after go";
  }
  auto token = std::make_shared<int>(0);
  {
    ThreadPool pool(0, -1, false);
    std::vector<std::function<void()>> tasks;
    for (int i = 0; i < 10; ++i)
      tasks.emplace_back([token, &runs] { ++runs; });
    pool.addAll(std::move(tasks));
    ASSERT_EQ(token.use_count(), 11);
  }
  EXPECT_EQ(runs.load(), 30);
  EXPECT_EQ(token.use_count(), 1);
}

struct NotAnException {};

struct NullWhat : std::exception {
  const char* what() const noexcept override { return nullptr; }
};

// One worker, so the failures are recorded in the order the tasks stand.
void addFailingTasks(ThreadPool& pool, std::atomic<int>& after) {
  pool.add([] { throw std::runtime_error("first failure"); });
  pool.add([] { throw std::runtime_error(""); });
  pool.add([] { throw NotAnException{}; });
  pool.add([] { throw NullWhat{}; });
  pool.add([] { throw std::logic_error("last failure"); });
  pool.add([&after] { ++after; });
}

const std::vector<std::string> kRecorded = {"first failure", "Unknown exception",
                                            "Unknown exception", "last failure"};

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
