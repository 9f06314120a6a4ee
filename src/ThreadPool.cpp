// SPDX-License-Identifier: Apache-2.0
#include <velk/ThreadPool.hpp>

#include <algorithm>
#include <exception>
#include <iostream>
#include <system_error>
#include <utility>

namespace velk {

namespace {

const char* const kUnknownException = "Unknown exception";

} // namespace

// What a worker thread knows of itself. It lives on the worker's own stack, so
// that a worker whose pool has been freed under it can still read it, and the
// tasks the worker runs reach it through `currentWorker()`.
struct ThreadPool::Worker {
  const ThreadPool* pool;
  // Set by a `join` (or the destructor) called on this thread: the pool has
  // let the worker go and may be freed as soon as that call returns, so the
  // worker touches the pool no more and ends once its task returns.
  bool released;
  // Runs of `pool`'s tasks on this thread that m_outstanding counts: the
  // worker's own task, and those a `join` called from it runs meanwhile.
  std::uint32_t running;
};

ThreadPool::Worker*& ThreadPool::currentWorker() {
  thread_local Worker* current = nullptr;
  return current;
}

bool ThreadPool::calledFromOwnTask() const {
  const Worker* self = currentWorker();
  return self && self->pool == this && (!self->released || self->running > 0);
}

ThreadPool::ThreadPool(std::size_t numThreads, std::int64_t queueSize, bool verbose)
    : m_queueSize(queueSize), m_numThreads(numThreads),
      m_verbose(verbose), m_counts{0, 0, 0, 0, 0, 0}, m_outstanding(0), m_running(false) {
  // Without this, the workers already started would outlive a constructor
  // that throws, and their std::thread objects would end the process.
  try {
    go();
  } catch (...) {
    join();
    throw;
  }
}

ThreadPool::~ThreadPool() { join(); }

void ThreadPool::go() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_running)
    return;
  m_running = true;
  for (std::uint64_t i = 0; i < m_numThreads; ++i) {
    m_threads.emplace_back([this] { work(); });
    ++m_counts.live;
  }
}

void ThreadPool::work() {
  Worker self{this, false, 0};
  currentWorker() = &self;
  serve(self, false);
  currentWorker() = nullptr;
}

void ThreadPool::serve(Worker& self, bool drainOnly) {
  for (;;) {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!drainOnly && m_tasks.empty() && m_running) {
      ++m_counts.workers;
      m_consumeCv.wait(lock);
      --m_counts.workers;
      // Whatever woke this worker, it re-tests the queue now, so it answers
      // for one notification on its way (see `add`).
      if (m_counts.woken > 0)
        --m_counts.woken;
    }
    if (m_tasks.empty()) {
      if (!drainOnly)
        leave();
      return;
    }

    {
      ++m_outstanding;
      std::function<void()> task(std::move(m_tasks.front()));
      m_tasks.pop_front();
      // Waking the threads in `await` or a bounded `add` costs the worker a
      // system call and the sleeper a trip through the lock; it is worth it
      // only when one of them can now go on. Taking a task makes room, which
      // only a bounded `add` waits for.
      const bool roomWanted = m_counts.producers > 0 && m_queueSize > 0;
      lock.unlock();
      if (roomWanted)
        m_produceCv.notify_all();

      std::string error;
      const bool releasedBefore = self.released;
      ++self.running;
      try {
        task();
      } catch (const std::exception& e) {
        const char* what = e.what();
        error = what ? what : kUnknownException;
      } catch (...) {
        error = kUnknownException;
      }
      // A `join` in the task let this worker go and stopped counting the
      // task: the pool may be gone, and a failure has nowhere to go.
      if (self.released != releasedBefore)
        return;
      --self.running;

      lock.lock();
      --m_outstanding;
      if (!error.empty()) {
        if (m_verbose)
          std::cout << "Exception in pool task: " << error << std::endl;
        m_errors.push_back(error);
      }
      // A finish can only end an `await`, and only when it leaves the pool
      // idle.
      const bool idleWanted = m_counts.producers > 0 && m_tasks.empty() && m_outstanding == 0;
      lock.unlock();
      if (idleWanted)
        m_produceCv.notify_all();
      // The callable (and what it captured) dies only now, after its
      // completion has been signalled: `error` first, then `task`.
    }
    // The callable may have held the last owner of the pool, whose
    // destructor then let this worker go: `this` may be gone. (A join that
    // drains is called from a task, whose caller keeps the pool alive.)
    if (self.released && !drainOnly)
      return;
  }
}

void ThreadPool::leave() {
  --m_counts.live;
  // A joiner may free the pool as soon as it sees the count, so it is woken
  // before the lock is released, never after.
  if (m_counts.joiners > 0)
    m_produceCv.notify_all();
}

void ThreadPool::add(std::function<void()> task) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_queueSize > 0) {
    const auto limit = static_cast<std::uint64_t>(m_queueSize);
    ++m_counts.producers;
    m_produceCv.wait(lock, [&] { return m_tasks.size() < limit; });
    --m_counts.producers;
  }
  m_tasks.push_back(std::move(task));
  // Waking a sleeping worker is a system call here and, when its processor
  // is idle, an interrupt there; with many workers and short tasks it was
  // most of the cost of a task. It is needed only when some sleeping worker
  // is not already being woken: a worker that is awake, or on its way, takes
  // this task when it next looks at the queue. Each sleeper still gets a
  // notification of its own, so tasks that wait for one another never wait
  // for a worker that nobody woke.
  const bool wake = m_counts.workers > m_counts.woken;
  if (wake)
    ++m_counts.woken;
  lock.unlock();
  if (wake)
    m_consumeCv.notify_one();
}

void ThreadPool::addAll(std::vector<std::function<void()>> tasks) {
  std::size_t next = 0;
  std::unique_lock<std::mutex> lock(m_mutex);
  while (next < tasks.size()) {
    std::size_t count = tasks.size() - next;
    if (m_queueSize > 0) {
      const auto limit = static_cast<std::uint64_t>(m_queueSize);
      ++m_counts.producers;
      m_produceCv.wait(lock, [&] { return m_tasks.size() < limit; });
      --m_counts.producers;
      count = std::min<std::size_t>(count, static_cast<std::size_t>(limit - m_tasks.size()));
    }
    const std::size_t end = next + count;
    try {
      for (; next < end; ++next)
        m_tasks.push_back(std::move(tasks[next]));
    } catch (...) {
      // The tasks already queued still need their workers.
      wakeWorkers(lock, count - (end - next));
      throw;
    }
    wakeWorkers(lock, count);
    if (next < tasks.size())
      lock.lock();
  }
}

void ThreadPool::wakeWorkers(std::unique_lock<std::mutex>& lock, std::size_t added) {
  // As in `add`: only sleepers that no notification is already on its way to
  // need one, and one each, up to one per new task.
  const std::uint64_t unwoken = m_counts.workers - m_counts.woken;
  const std::uint64_t wake = std::min<std::uint64_t>(added, unwoken);
  m_counts.woken += wake;
  lock.unlock();
  // Waking every sleeper is one system call where `wake` calls of notify_one
  // would be as many; the sleepers already being woken answer for one
  // notification each whichever one reaches them.
  if (wake > 1 && wake == unwoken)
    m_consumeCv.notify_all();
  else
    for (std::uint64_t i = 0; i < wake; ++i)
      m_consumeCv.notify_one();
}

void ThreadPool::await() {
  // The task would wait for its own end.
  if (calledFromOwnTask())
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                            "ThreadPool::await called from a task of the same pool");
  std::unique_lock<std::mutex> lock(m_mutex);
  ++m_counts.producers;
  m_produceCv.wait(lock, [this] { return m_tasks.empty() && m_outstanding == 0; });
  --m_counts.producers;
}

void ThreadPool::join() {
  Worker* const self = currentWorker();
  const bool fromTask = calledFromOwnTask();
  std::vector<std::thread> threads;
  bool idleWanted = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    threads.swap(m_threads);
    ++m_counts.joins;
    if (fromTask && !self->released)
      idleWanted = release(*self);
  }
  m_consumeCv.notify_all();
  if (idleWanted)
    m_produceCv.notify_all();

  if (fromTask) {
    // This worker cannot join itself; once let go it ends by itself as soon
    // as its task returns. Another join may hold its std::thread instead, and
    // then joins it after that.
    for (auto& thread : threads)
      if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    // With one worker nobody else would run what is queued.
    serve(*self, true);
  }
  for (auto& thread : threads)
    if (thread.joinable())
      thread.join();

  std::unique_lock<std::mutex> lock(m_mutex);
  --m_counts.joins;
  // Under the lock, as in `leave`: a joiner that sees the count may free the pool.
  if (m_counts.joiners > 0)
    m_produceCv.notify_all();
  // A join called from a task waits for the other workers to leave, and for
  // nothing more, since another join may be waiting for this very thread.
  // Any other join waits for every join under way to end instead: those hold
  // the threads it did not take.
  ++m_counts.joiners;
  m_produceCv.wait(lock, [&] { return fromTask ? m_counts.live == 0 : m_counts.joins == 0; });
  --m_counts.joiners;
}

bool ThreadPool::release(Worker& self) {
  self.released = true;
  leave();
  if (self.running == 0)
    return false; // between tasks: destroying a callable
  // The task that called join runs on, but no longer for the pool.
  --self.running;
  --m_outstanding;
  return m_counts.producers > 0 && m_tasks.empty() && m_outstanding == 0;
}

std::size_t ThreadPool::numThreads() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<std::size_t>(m_numThreads);
}

std::vector<std::string> ThreadPool::errors() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_errors;
}

void ThreadPool::clearErrors() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_errors.clear();
}

} // namespace velk
