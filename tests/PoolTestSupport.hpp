// SPDX-License-Identifier: Apache-2.0
// Phases and watchdogs for the thread pool tests: every wait here is bounded,
// so a faulty pool fails a test instead of hanging it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velk_test {

// Long enough for a loaded 2-core machine under ThreadSanitizer, short enough
// that a hang shows up as a failure within the ctest run.
constexpr std::chrono::seconds kLimit{30};

// A counter that threads raise and others wait for. Copies share one state,
// so a task may hold a copy that outlives the test body's.
class Phase {
public:
  Phase() : m_state(std::make_shared<State>()) {}

  void advance() const {
    {
      std::lock_guard<std::mutex> lock(m_state->mutex);
      ++m_state->value;
    }
    m_state->cv.notify_all();
  }

  // True once the counter has reached `target`; false when `limit` passed first.
  bool reach(int target, std::chrono::milliseconds limit = kLimit) const {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    return m_state->cv.wait_for(lock, limit, [&] { return m_state->value >= target; });
  }

  int value() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->value;
  }

private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    int value = 0;
  };
  std::shared_ptr<State> m_state;
};

// Advances `phase` when the calling thread ends, once its function has
// returned: a task calls it to learn when the worker that runs it is gone.
inline void advanceWhenThreadEnds(const Phase& phase) {
  struct AtThreadExit {
    std::vector<Phase> phases;
    ~AtThreadExit() {
      for (const auto& p : phases)
        p.advance();
    }
  };
  thread_local AtThreadExit atExit;
  atExit.phases.push_back(phase);
}

// A gate that tasks wait at until the test opens it. Tasks hold copies; the
// test's `GateOpener` opens it on the way out so that a failed assertion can
// never leave a worker parked and the pool's destructor waiting for it.
class Gate {
public:
  void open() const { m_phase.advance(); }
  bool wait(std::chrono::milliseconds limit = kLimit) const { return m_phase.reach(1, limit); }

private:
  Phase m_phase;
};

class GateOpener {
public:
  explicit GateOpener(const Gate& gate) : m_gate(gate) {}
  ~GateOpener() { m_gate.open(); }
  GateOpener(const GateOpener&) = delete;
  GateOpener& operator=(const GateOpener&) = delete;

private:
  Gate m_gate;
};

// Ends the process with a message when the scope it guards has not been left
// within `limit`: the backstop for the pool calls that block without a
// timeout of their own (await, join, bounded add, the destructor).
class Watchdog {
public:
  explicit Watchdog(std::chrono::seconds limit = 2 * kLimit)
      : m_thread([this, limit] {
          std::unique_lock<std::mutex> lock(m_mutex);
          if (!m_cv.wait_for(lock, limit, [this] { return m_done; })) {
            std::fprintf(stderr, "watchdog: a pool call blocked for %lld s\n",
                         static_cast<long long>(limit.count()));
            std::abort();
          }
        }) {}

  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = true;
    }
    m_cv.notify_all();
    m_thread.join();
  }

  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_done = false;
  std::thread m_thread;
};

} // namespace velk_test
