// SPDX-License-Identifier: Apache-2.0
/// \file
/// A fixed-size pool of worker threads that run queued tasks.
#pragma once

#include <velk/Common.hpp>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velk {

/// Runs tasks (`std::function<void()>`) on a fixed number of worker threads.
/// Tasks start in the order they were added, front of the queue first; with
/// several workers they may finish in any order. The pool's lock is never held
/// while a task runs.
///
/// A task that throws does not end its worker: the exception's `what()` text
/// (or "Unknown exception" for something not derived from std::exception, or
/// whose `what()` returns null) is appended to `errors()` and, on a verbose
/// pool, written to standard output as the line
///
///     Exception in pool task: <text>
///
/// An exception with an empty text is neither recorded nor printed.
///
/// Every member function may be called from any thread, and from the pool's
/// own tasks, except as noted. A task may `add` or `addAll` to its own pool
/// when the queue is unbounded; a bounded `add` or `addAll` called from a task
/// can wait for ever when every worker does the same. `await` called from a
/// task of the same pool throws; `join` and the destructor called from one
/// stop the pool (see `join`). Here and below, a task's calls include those
/// made while its worker destroys its callable, after the task has run.
///
/// No call may overlap the destructor, except from the pool's own tasks
/// (those the destructor's join still runs or waits for, a bounded `add`
/// blocked in one of them included) and from the destruction of the tasks it
/// destroys unrun (see the destructor). The error line of a verbose pool is
/// written while the pool's lock is held, so that lines never interleave: a
/// standard output that blocks holds up every worker, `add` and `await` of the
/// pool until the write returns.
///
///     velk::ThreadPool pool(4);
///     for (auto& tile : tiles)
///       pool.add([&tile] { process(tile); });
///     pool.await();               // every task has finished
///     for (auto& e : pool.errors())
///       report(e);
class VELK_EXPORT ThreadPool {
public:
  /// Starts `numThreads` workers (see `go`). With `queueSize` > 0, `add` waits
  /// while that many tasks are queued; 0 or any negative value leaves the
  /// queue unbounded. `verbose` also prints each error line on standard
  /// output. A pool of 0 threads accepts tasks but never runs them. Throws
  /// std::system_error when a thread cannot be started; the workers already
  /// started are joined first.
  explicit ThreadPool(std::size_t numThreads, std::int64_t queueSize = -1, bool verbose = true);

  /// Joins the pool (see `join`): on a running pool the queued tasks still run
  /// before it returns. Then it destroys the tasks still queued (on a pool
  /// without workers: joined, or of 0 threads) without running them, oldest
  /// first, while the pool is still whole: their destructors may call any
  /// member function. A task one of them adds is destroyed unrun in turn;
  /// after a `go` from one of them the new workers run what is queued and the
  /// destructor joins them. Last, it waits until every join of another thread
  /// has returned. May be called from a task of the pool, for instance by
  /// releasing the last `shared_ptr` that owns it: see `join`.
  ~ThreadPool();

  /// Not copyable: the queue and the workers belong to this one pool.
  ThreadPool(const ThreadPool&) = delete;
  /// Not assignable, for the same reason.
  ThreadPool& operator=(const ThreadPool&) = delete;

  /// Appends `task` to the back of the queue and wakes a waiting worker, unless
  /// the workers already being woken are as many as the tasks queued. On a
  /// bounded queue it first waits until fewer than `queueSize` tasks are queued.
  /// A task added to a pool without workers (0 threads, or joined) waits for
  /// the next `go`; one that a task adds during a `join` still runs before
  /// that join returns. Throws std::bad_alloc when the queue cannot grow; the
  /// task is then destroyed unrun.
  void add(std::function<void()> task);

  /// Appends `tasks` to the back of the queue in their order, under one
  /// acquisition of the lock, and wakes up to as many waiting workers as there
  /// are new tasks, by the rule of `add`: the cheap way to hand the pool a
  /// known list, since each `add` meets the workers on the lock. An empty
  /// vector does nothing.
  ///
  /// On a bounded queue it appends as many as there is room for, waits until
  /// fewer than `queueSize` tasks are queued, and goes on, so the queue never
  /// holds more than `queueSize`. Tasks of another thread's `add` or `addAll`
  /// may then stand between two such chunks; those of one call stay in order.
  /// Like a bounded `add`, it waits for ever on a pool without workers when
  /// there is no room for the rest (until a `go`), and can when called from a
  /// task (certainly so with one worker and more tasks than `queueSize`).
  ///
  /// Otherwise it behaves as that many calls of `add`: tasks added to a pool
  /// without workers wait for the next `go`; those a task adds during a `join`
  /// run before that join returns. Should queueing throw (std::bad_alloc), the
  /// tasks ahead of the one that failed stay queued and will run, the rest are
  /// destroyed unrun, and the exception propagates.
  void addAll(std::vector<std::function<void()>> tasks);

  /// Returns once the queue is empty and no task is running. A worker may
  /// still be destroying the last task's callable when this returns. On a
  /// pool without workers (0 threads, or joined) with tasks queued it returns
  /// only after a `go` has started workers and they have run them. Throws
  /// std::system_error with std::errc::resource_deadlock_would_occur when
  /// called from a task of this pool (or from the destruction of its
  /// callable), which would wait for its own end: a destructor that calls it
  /// must catch that, or the exception ends the process.
  void await();

  /// Stops the pool: the workers run every queued task, then end; `join` waits
  /// for them and removes them, so that `go` can start the pool again. Tasks
  /// added to a pool without workers (0 threads, or already joined) stay
  /// queued. Any number of threads may join at once, and tasks may join at
  /// any depth (a task that a join's drain runs may join in turn): each join
  /// returns once the queue has been served, every worker has ended and every
  /// other join under way has done the same work, so the pool may then be
  /// destroyed.
  ///
  /// Called from a task of this pool, the calling worker helps drain the
  /// queue, then waits for the other workers to end. From then on the calling
  /// worker no longer belongs to the pool: the rest of its task is not counted
  /// by `await`, an exception it throws is neither recorded nor printed, its
  /// own calls of `await`, `join` and `go` are those of any other thread, and
  /// its thread ends as soon as the task returns, without touching the pool
  /// again, so the pool may be destroyed meanwhile (by that task, say). Throws
  /// only std::system_error, should the system fail to join a worker thread.
  void join();

  /// Starts `numThreads()` workers unless the pool is already running (a
  /// second call does nothing). A `go` while joins are under way first waits
  /// until they have all returned, so a join never waits for the workers it
  /// starts. Throws std::system_error with
  /// std::errc::resource_deadlock_would_occur when called from a task of this
  /// pool while a join is under way (that join waits for the task), and
  /// std::system_error when a thread cannot be started; the workers already
  /// started stay and serve the queue.
  void go();

  /// The number of workers `go` starts, as given to the constructor. Never
  /// fails.
  std::size_t numThreads() const;

  /// A copy of the error texts recorded so far, oldest first. Throws only
  /// std::bad_alloc.
  std::vector<std::string> errors() const;

  /// Forgets the recorded error texts. Never fails.
  void clearErrors();

private:
  struct Worker;

  // The worker thread's record of itself, or null on a thread that is not a
  // worker of any pool.
  static Worker*& currentWorker();
  // True while a task of this pool (or the destruction of its callable) runs
  // on the calling thread, at a level that has not called `join`.
  bool calledFromOwnTask() const;

  // The body of every worker thread: runs `serve` for it.
  void work();
  // The worker loop: takes and runs tasks until the pool is not running and
  // the queue is empty, or until a `join` on this thread lets `self` go. With
  // `drainOnly` (a `join` called from a task) it returns as soon as the queue
  // is empty, or once a join inside it has returned, and never leaves the
  // pool's counts.
  void serve(Worker& self, bool drainOnly);
  // Wakes as many sleeping workers as `added` new tasks can keep busy,
  // releasing `lock` (held on entry) before it notifies.
  void wakeWorkers(std::unique_lock<std::mutex>& lock, std::size_t added);
  // Takes the calling worker out of `live` (under the lock).
  void leave();
  // Lets `self` go for a `join` called on its thread (under the lock), and
  // counts the thread's joins the first time; true when that leaves the pool
  // idle, so `await` must be woken.
  bool release(Worker& self);

  std::int64_t m_queueSize;
  std::uint64_t m_numThreads;
  bool m_verbose;
  std::vector<std::thread> m_threads;
  std::deque<std::function<void()>> m_tasks;
  std::vector<std::string> m_errors;
  // Who sleeps on which condition variable, so that a notification is sent
  // only when it can wake someone who can go on, and what a join waits for
  // (see ThreadPool.cpp, which also says what states a worker and a join go
  // through).
  struct Counts {
    std::uint64_t producers; // threads in `await` or a bounded `add`, on m_produceCv
    std::uint64_t workers;   // workers on m_consumeCv
    std::uint64_t woken;     // of those workers, how many a notification is already on its way to
    std::uint64_t joiners;   // threads whose innermost join still drains or joins threads
    std::uint64_t live;      // workers in `serve` that no `join` has let go
    std::uint64_t joins;     // threads with joins under way (a thread's nested joins count once)
  };
  Counts m_counts;
  std::uint64_t m_outstanding;
  bool m_running;
  mutable std::mutex m_mutex;
  std::condition_variable m_produceCv;
  std::condition_variable m_consumeCv;
};

} // namespace velk
