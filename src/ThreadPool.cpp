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
//
// A `join` called from a task runs further tasks of the pool on the same
// thread, and those may join again, so the tasks on this thread form a stack
// of levels: level 1 is the worker's own task, level k + 1 a task that a join
// at level k runs. Only the top level can belong to the pool: every level
// below it is inside a join, which let it go.
struct ThreadPool::Worker {
  const ThreadPool* pool;
  // Set by the first `join` (or the destructor) called on this thread: the
  // worker has left the pool's counts and its std::thread, and ends once its
  // own task returns.
  bool released;
  // Levels of the pool's tasks, each with the destruction of its callable,
  // under way on this thread.
  std::uint32_t depth;
  // The levels up to this one called `join` and no longer belong to the pool:
  // what they do is not the pool's own task.
  std::uint32_t freeDepth;
  // The level whose run m_outstanding counts, or 0.
  std::uint32_t counted;
  // Joins of the pool under way on this thread, one inside another.
  std::uint32_t joining;
  // Joins of the pool that have returned on this thread. Once the innermost
  // join returns, the pool may be freed (by that task, say), so every join
  // and drain below it returns without touching the pool again.
  std::uint64_t completions;
};

ThreadPool::Worker*& ThreadPool::currentWorker() {
  thread_local Worker* current = nullptr;
  return current;
}

bool ThreadPool::calledFromOwnTask() const {
  const Worker* self = currentWorker();
  return self && self->pool == this && self->depth > self->freeDepth;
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

ThreadPool::~ThreadPool() {
  join();
  // Another join may have let this one return and still be on its way out
  // of the pool: the members die only once it is gone.
  std::unique_lock<std::mutex> lock(m_mutex);
  m_produceCv.wait(lock, [this] { return m_counts.joins == 0; });
}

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
  Worker self{this, false, 0, 0, 0, 0, 0};
  currentWorker() = &self;
  serve(self, false);
  currentWorker() = nullptr;
}

void ThreadPool::serve(Worker& self, bool drainOnly) {
  const std::uint64_t seen = self.completions;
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

      const std::uint32_t level = ++self.depth;
      self.counted = level;
      std::string error;
      try {
        task();
      } catch (const std::exception& e) {
        const char* what = e.what();
        error = what ? what : kUnknownException;
      } catch (...) {
        error = kUnknownException;
      }
      // A `join` in the task stopped counting it, and once that join has
      // returned the pool may be gone: a failure then has nowhere to go.
      const bool counted = self.counted == level;
      self.counted = 0; // every level below is inside a join
      if (counted) {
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
      }
      // The callable (and what it captured) dies only now, after its
      // completion has been signalled, but still as a task of this level:
      // `await` or `join` from its destructor is called from the pool's task.
      task = nullptr;
      --self.depth;
      self.freeDepth = std::min(self.freeDepth, self.depth);
    }
    // The task or its callable may have joined the pool, or destroyed it: a
    // worker let go ends, and a drain under a join that has since returned
    // on this thread stops, neither touching the pool again.
    if (drainOnly ? self.completions != seen : self.released)
      return;
  }
}

void ThreadPool::leave() {
  --m_counts.live;
  // A joiner may free the pool as soon as it sees the count, so it is woken
  // before the lock is released, never after.
  if (m_counts.joins > 0)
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
  std::unique_lock<std::mutex> lock(m_mutex);
  m_running = false;
  ++m_counts.joins;
  ++m_counts.joiners;
  bool idleWanted = false;
  if (fromTask) {
    ++self->joining;
    idleWanted = release(*self);
  }
  lock.unlock();
  m_consumeCv.notify_all();
  if (idleWanted)
    m_produceCv.notify_all();

  if (fromTask) {
    // With one worker nobody else would run what is queued.
    const std::uint64_t seen = self->completions;
    serve(*self, true);
    // A join inside the drain returned, and did this one's work with its own:
    // the pool may be gone already.
    if (self->completions != seen)
      return;
  }

  lock.lock();
  // Every worker has now left or been let go, and those let go took their
  // std::thread out of m_threads: the rest end without the pool, so the join
  // that takes them may join them outside the lock.
  m_produceCv.wait(lock, [this] { return m_counts.live == 0; });
  std::vector<std::thread> threads;
  threads.swap(m_threads);
  lock.unlock();
  for (auto& thread : threads)
    thread.join();
  lock.lock();

  // Done: the workers have ended. Every join returns only once every other
  // join under way is done as well, so that none of them still drains or
  // joins when the pool's owner frees it; the joins below this one on its
  // own thread wait for it, and end with it.
  --m_counts.joiners;
  const std::uint64_t below = fromTask ? self->joining - 1 : 0;
  m_produceCv.notify_all();
  m_produceCv.wait(lock, [&] { return m_counts.joiners == below; });
  if (fromTask) {
    m_counts.joiners -= below;
    m_counts.joins -= self->joining;
    self->joining = 0;
    ++self->completions;
  } else {
    --m_counts.joins;
  }
  // Under the lock, as in `leave`: a thread that sees the counts may free the pool.
  m_produceCv.notify_all();
}

bool ThreadPool::release(Worker& self) {
  self.freeDepth = self.depth;
  bool idleWanted = false;
  if (self.counted == self.depth && self.depth > 0) {
    // The task that called join runs on, but no longer for the pool.
    self.counted = 0;
    --m_outstanding;
    idleWanted = m_counts.producers > 0 && m_tasks.empty() && m_outstanding == 0;
  }
  if (!self.released) {
    // This worker cannot join itself, and nobody else should wait for a
    // thread that ends only when its task returns.
    self.released = true;
    const auto me = std::this_thread::get_id();
    const auto it = std::find_if(m_threads.begin(), m_threads.end(),
                                 [&](const std::thread& t) { return t.get_id() == me; });
    if (it != m_threads.end()) {
      it->detach();
      m_threads.erase(it);
    }
    leave();
  }
  return idleWanted;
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
