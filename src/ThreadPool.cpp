// SPDX-License-Identifier: Apache-2.0
#include <velk/ThreadPool.hpp>

#include <algorithm>
#include <exception>
#include <iostream>
#include <system_error>
#include <utility>

// How the pool's threads and joins move, and who may free the pool when.
//
// Levels. A worker runs the pool's tasks; a `join` called from one of them
// runs further tasks on the same thread (its drain), and those may join in
// their turn. So the tasks under way on one thread form a stack of levels:
// level 1 is the worker's own task, level k + 1 a task that a join at level k
// drains. A level lasts from taking the task to the end of its callable's
// destruction. The levels up to the highest that has called `join` no longer
// belong to the pool (`Worker::joined`): what they do is not the pool's task,
// so it is neither counted by `await` nor recorded, and their `await`, `join`
// and `go` behave as from any other thread. Only the top level can be counted
// in m_outstanding (`Worker::counted`): every level below it is inside a join.
//
// A worker thread is in one of three states (`Worker::state`):
//   Member   counted in `live`; leaves the loop once the pool is stopped and
//            the queue is empty, and its std::thread is joined by a join;
//   Joining  a join was called on this thread from a task (or the destruction
//            of its callable) of the pool: the worker left `live`, detached
//            its std::thread, and its stack of joins is under way;
//   Gone     the innermost of those joins has returned, so the pool may be
//            gone: every drain and join below it returns, and the thread ends
//            when its own task returns, without touching the pool again.
// Member -> Joining -> Gone, never back.
//
// A join goes through these steps:
//   1. stop: m_running false; a thread with no join under way enters `joins`
//      and `joiners` (a thread counts once, however many joins it stacks);
//      from a task, the worker is let go (Member -> Joining) and the calling
//      level leaves m_outstanding;
//   2. drain (from a task only): run what is queued on this thread, and stop
//      early once a join inside the drain has returned (Gone);
//   3. wait until `live` is 0: every member worker has left the loop;
//   4. join the std::threads it takes from m_threads, outside the lock;
//   5. leave `joiners`, and wait until it is 0: every other thread's
//      innermost join has drained and joined too, so the queue has been
//      served and every worker has ended (`joiners` counts threads, not
//      joins, so the outer joins of another thread, suspended below its
//      innermost one, are never waited for);
//   6. leave `joins` (from a task: the thread becomes Gone) and return.
// Steps 3 to 5 wait for work that never waits for a join, so joins at once
// on any threads and at any depths all return.
//
// Freeing. The pool is freed only by its destructor, which joins, destroys
// the tasks still queued unrun (while the pool is whole: their destructors
// may call it), and then waits until `joins` is 0, so that no join of
// another thread is still on its way out. That is why a join, `leave` and
// `release` notify m_produceCv with the lock held: a thread that sees their
// counts may go on to free the pool. The destructor may run on a worker, from
// a task or the destruction of its callable: its join lets that worker go,
// and the worker touches the pool no more once it is Gone. A member call
// from any other thread must not overlap the destructor.
//
// `go` waits until `joins` is 0, so that no join under way waits for the
// workers it starts; called from a task of the pool during a join, which
// waits for that task, it throws instead.

namespace velk {

namespace {

const char* const kUnknownException = "Unknown exception";

// libc++ keeps a small callable inside its std::function and copies it on a
// move, leaving the source holding a live copy. The worker moves each task
// out of the queue and removes the source under the pool's lock, where the
// copy's destructor would run, and deadlock if it called the pool. A
// callable kept on the heap moves by its pointer and leaves the source empty,
// so such a task is wrapped in one before it reaches the queue. libstdc++'s
// std::function always leaves its source empty, and needs none of this.
#if defined(__GLIBCXX__)
constexpr bool kMoveMayLeaveACopy = false;
#else
constexpr bool kMoveMayLeaveACopy = true;
#endif

std::function<void()> movableTask(std::function<void()>&& task) {
  std::function<void()> moved(std::move(task));
  if (!task)
    return moved;
  return [inner = std::move(moved)] { inner(); };
}

} // namespace

struct ThreadPool::Worker {
  enum class State { Member, Joining, Gone };

  const ThreadPool* pool;
  // Levels of the pool's tasks under way on this thread (see the top).
  std::uint32_t depth;
  // The highest level that has called `join`, or 0.
  std::uint32_t joined;
  // The top level's run is still counted in m_outstanding.
  bool counted;
  State state;
};

ThreadPool::Worker*& ThreadPool::currentWorker() {
  thread_local Worker* current = nullptr;
  return current;
}

bool ThreadPool::calledFromOwnTask() const {
  const Worker* self = currentWorker();
  return self && self->pool == this && self->depth > self->joined;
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
  std::unique_lock<std::mutex> lock(m_mutex);
  // Rounds, since a callable destroyed here may add a task (destroyed in the
  // next round) or call `go` (whose workers the next round joins).
  while (m_running || !m_tasks.empty()) {
    if (m_running) {
      lock.unlock();
      join();
    } else {
      std::deque<std::function<void()>> unrun;
      unrun.swap(m_tasks);
      lock.unlock();
      while (!unrun.empty())
        unrun.pop_front();
    }
    lock.lock();
  }
  m_produceCv.wait(lock, [this] { return m_counts.joins == 0; });
}

void ThreadPool::go() {
  const bool fromTask = calledFromOwnTask();
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_running)
    return;
  if (m_counts.joins > 0) {
    // The join under way waits for this task, and this task would wait for it.
    if (fromTask)
      throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                              "ThreadPool::go called from a task of the same pool during a join");
    m_produceCv.wait(lock, [this] { return m_counts.joins == 0; });
    if (m_running)
      return;
  }
  m_running = true;
  for (std::uint64_t i = 0; i < m_numThreads; ++i) {
    m_threads.emplace_back([this] { work(); });
    ++m_counts.live;
  }
}

void ThreadPool::work() {
  Worker self{this, 0, 0, false, Worker::State::Member};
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

      ++self.depth;
      self.counted = true;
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
      if (self.counted) {
        self.counted = false;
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
      self.joined = std::min(self.joined, self.depth);
    }
    // A worker let go ends with its own task; a drain stops once a join on
    // this thread has returned. Neither touches the pool again.
    if (drainOnly ? self.state == Worker::State::Gone : self.state != Worker::State::Member)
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
  if (kMoveMayLeaveACopy)
    task = movableTask(std::move(task));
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
  // most of the cost of a task. It is needed only when the queue holds more
  // tasks than there are notifications on their way to sleepers: a worker
  // that is awake takes a task when it next looks at the queue, and one
  // already being woken takes one when it gets there. Each queued task
  // beyond those still gets a sleeper woken for it, so tasks that wait for
  // one another never wait for a worker that nobody woke.
  const bool wake = m_counts.workers > m_counts.woken && m_tasks.size() > m_counts.woken;
  if (wake)
    ++m_counts.woken;
  lock.unlock();
  if (wake)
    m_consumeCv.notify_one();
}

void ThreadPool::addAll(std::vector<std::function<void()>> tasks) {
  if (kMoveMayLeaveACopy)
    for (auto& task : tasks)
      task = movableTask(std::move(task));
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
  // need one, and one each, up to one per new task and one per queued task
  // beyond those notifications.
  const std::uint64_t unwoken = m_counts.workers - m_counts.woken;
  const std::uint64_t queued = m_tasks.size();
  const std::uint64_t wanted = queued > m_counts.woken ? queued - m_counts.woken : 0;
  const std::uint64_t wake = std::min<std::uint64_t>({added, unwoken, wanted});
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
  Worker* const self = calledFromOwnTask() ? currentWorker() : nullptr;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_running = false;
  bool idleWanted = false;
  if (self) {
    idleWanted = release(*self);
  } else {
    ++m_counts.joins;
    ++m_counts.joiners;
  }
  lock.unlock();
  m_consumeCv.notify_all();
  if (idleWanted)
    m_produceCv.notify_all();

  if (self) {
    // With one worker nobody else would run what is queued.
    serve(*self, true);
    // A join inside the drain returned: the pool may be gone already.
    if (self->state == Worker::State::Gone)
      return;
  }

  lock.lock();
  // Every member worker has now left the loop: those let go took their
  // std::thread out of m_threads, and the rest end without the pool, so they
  // are joined outside the lock.
  m_produceCv.wait(lock, [this] { return m_counts.live == 0; });
  std::vector<std::thread> threads;
  threads.swap(m_threads);
  if (!threads.empty()) {
    lock.unlock();
    for (auto& thread : threads)
      thread.join();
    lock.lock();
  }
  if (--m_counts.joiners == 0)
    m_produceCv.notify_all();
  m_produceCv.wait(lock, [this] { return m_counts.joiners == 0; });
  --m_counts.joins;
  if (self)
    self->state = Worker::State::Gone;
  // Under the lock, as in `leave`: a thread that sees the count may free the
  // pool, or start it again.
  m_produceCv.notify_all();
}

bool ThreadPool::release(Worker& self) {
  self.joined = self.depth;
  bool idleWanted = false;
  if (self.counted) {
    // The task that called join runs on, but no longer for the pool.
    self.counted = false;
    --m_outstanding;
    idleWanted = m_counts.producers > 0 && m_tasks.empty() && m_outstanding == 0;
  }
  if (self.state == Worker::State::Member) {
    // This worker cannot join itself, and nobody else should wait for a
    // thread that ends only when its task returns. Its stack of joins counts
    // once, whatever joins more it runs.
    self.state = Worker::State::Joining;
    ++m_counts.joins;
    ++m_counts.joiners;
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
