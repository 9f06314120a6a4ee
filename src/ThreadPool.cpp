#include <velk/ThreadPool.hpp>

#include <exception>
#include <iostream>
#include <utility>

namespace velk {

ThreadPool::ThreadPool(std::size_t numThreads, std::int64_t queueSize, bool verbose)
    : m_queueSize(queueSize), m_numThreads(numThreads), m_verbose(verbose), m_sleepers{0, 0, 0},
      m_outstanding(0), m_running(false) {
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
  for (std::uint64_t i = 0; i < m_numThreads; ++i)
    m_threads.emplace_back([this] { work(); });
}

void ThreadPool::work() {
  for (;;) {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_tasks.empty() && m_running) {
      ++m_sleepers.workers;
      m_consumeCv.wait(lock);
      --m_sleepers.workers;
      // Whatever woke this worker, it re-tests the queue now, so it answers
      // for one notification on its way (see `add`).
      if (m_sleepers.woken > 0)
        --m_sleepers.woken;
    }
    if (m_tasks.empty())
      return;

    ++m_outstanding;
    std::function<void()> task(std::move(m_tasks.front()));
    m_tasks.pop_front();
    // Waking the threads in `await` or a bounded `add` costs the worker a
    // system call and the sleeper a trip through the lock; it is worth it
    // only when one of them can now go on. Taking a task makes room, which
    // only a bounded `add` waits for.
    const bool roomWanted = m_sleepers.producers > 0 && m_queueSize > 0;
    lock.unlock();
    if (roomWanted)
      m_produceCv.notify_all();

    std::string error;
    try {
      task();
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = "Unknown exception";
    }

    lock.lock();
    --m_outstanding;
    if (!error.empty()) {
      if (m_verbose)
        std::cout << "Exception in pool task: " << error << std::endl;
      m_errors.push_back(error);
    }
    // A finish can only end an `await`, and only when it leaves the pool idle.
    const bool idleWanted = m_sleepers.producers > 0 && m_tasks.empty() && m_outstanding == 0;
    lock.unlock();
    if (idleWanted)
      m_produceCv.notify_all();
    // The callable (and what it captured) dies only now, after its
    // completion has been signalled: `error` first, then `task`.
  }
}

void ThreadPool::add(std::function<void()> task) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_queueSize > 0) {
    const auto limit = static_cast<std::uint64_t>(m_queueSize);
    ++m_sleepers.producers;
    m_produceCv.wait(lock, [&] { return m_tasks.size() < limit; });
    --m_sleepers.producers;
  }
  m_tasks.push_back(std::move(task));
  // Waking a sleeping worker is a system call here and, when its processor
  // is idle, an interrupt there; with many workers and short tasks it was
  // most of the cost of a task. It is needed only when some sleeping worker
  // is not already being woken: a worker that is awake, or on its way, takes
  // this task when it next looks at the queue. Each sleeper still gets a
  // notification of its own, so tasks that wait for one another never wait
  // for a worker that nobody woke.
  const bool wake = m_sleepers.workers > m_sleepers.woken;
  if (wake)
    ++m_sleepers.woken;
  lock.unlock();
  if (wake)
    m_consumeCv.notify_one();
}

void ThreadPool::await() {
  std::unique_lock<std::mutex> lock(m_mutex);
  ++m_sleepers.producers;
  m_produceCv.wait(lock, [this] { return m_tasks.empty() && m_outstanding == 0; });
  --m_sleepers.producers;
}

void ThreadPool::join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    threads.swap(m_threads);
  }
  m_consumeCv.notify_all();
  for (auto& thread : threads)
    thread.join();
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
