// A fixed-size pool of worker threads that run queued tasks.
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

// Runs tasks (`std::function<void()>`) on a fixed number of worker threads.
// Tasks start in the order they were added, front of the queue first; with
// several workers they may finish in any order. The pool's lock is never held
// while a task runs.
//
// A task that throws does not end its worker: the exception's `what()` text
// (or "Unknown exception" for something not derived from std::exception) is
// appended to `errors()` and, on a verbose pool, written to standard output
// as the line
//
//   Exception in pool task: <text>
//
// An exception with an empty text is neither recorded nor printed.
//
// Every member function may be called from any thread except as noted.
// A task may `add` to its own pool when the queue is unbounded; `await`,
// `join` and an `add` on a bounded queue, called from inside a task of the
// same pool, can wait for ever.
//
//   velk::ThreadPool pool(4);
//   for (auto& tile : tiles)
//     pool.add([&tile] { process(tile); });
//   pool.await();               // every task has finished
//   for (auto& e : pool.errors())
//     report(e);
class VELK_EXPORT ThreadPool {
public:
  // Starts `numThreads` workers (see `go`). With `queueSize` > 0, `add` waits
  // while that many tasks are queued; -1 or 0 leaves the queue unbounded.
  // `verbose` also prints each error line on standard output. A pool of 0
  // threads accepts tasks but never runs them. Throws std::system_error when a
  // thread cannot be started.
  explicit ThreadPool(std::size_t numThreads, std::int64_t queueSize = -1, bool verbose = true);

  // Joins the pool (see `join`): queued tasks still run before it returns.
  ~ThreadPool();

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Appends `task` to the back of the queue and wakes a waiting worker. On a
  // bounded queue it first waits until fewer than `queueSize` tasks are queued.
  // A task added while the pool is not running waits for the next `go`.
  void add(std::function<void()> task);

  // Returns once the queue is empty and no task is running. A worker may
  // still be destroying the last task's callable when this returns. On a
  // pool that is not running (0 threads, or before `go`) with tasks queued
  // it waits until they have run.
  void await();

  // Stops the pool: lets the workers run every queued task, waits for them to
  // end and removes them, so that `go` can start the pool again. Tasks added
  // to a pool of 0 threads stay queued. `go` must not be called while another
  // thread is inside `join`.
  void join();

  // Starts `numThreads()` workers unless the pool is already running (a
  // second call does nothing). Throws std::system_error when a thread cannot
  // be started; the workers already started stay and serve the queue.
  void go();

  // The number of workers `go` starts.
  std::size_t numThreads() const;

  // A copy of the error texts recorded so far, oldest first.
  std::vector<std::string> errors() const;

  // Forgets the recorded error texts.
  void clearErrors();

private:
  // The loop of every worker; returns once the pool is not running and the
  // queue is empty.
  void work();

  std::int64_t m_queueSize;
  std::uint64_t m_numThreads;
  bool m_verbose;
  std::vector<std::thread> m_threads;
  std::deque<std::function<void()>> m_tasks;
  std::vector<std::string> m_errors;
  // Who sleeps on which condition variable, so that a notification is sent
  // only when it can wake someone who can go on (see ThreadPool.cpp).
  struct Sleepers {
    std::uint64_t producers; // threads in `await` or a bounded `add`, on m_produceCv
    std::uint64_t workers;   // workers on m_consumeCv
    std::uint64_t woken;     // of those workers, how many a notification is already on its way to
  };
  Sleepers m_sleepers;
  std::uint64_t m_outstanding;
  bool m_running;
  mutable std::mutex m_mutex;
  std::condition_variable m_produceCv;
  std::condition_variable m_consumeCv;
};

} // namespace velk
