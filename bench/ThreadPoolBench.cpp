// SPDX-License-Identifier: Apache-2.0
// Throughput of empty tasks and speedup of equal CPU-bound tasks (10 µs,
// 50 µs and 1 ms), each handed over one `add` at a time and in one `addAll`, for
// velk::ThreadPool and, when they were found at configure time, its peers.
#include <velk/ThreadPool.hpp>

#include <benchmark/benchmark.h>

#if defined(VELK_BENCH_ASIO)
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#endif
#if defined(VELK_BENCH_THREAD_POOL)
#include <thread_pool/thread_pool.hpp>
#endif
#if defined(VELK_BENCH_TBB)
#include <tbb/global_control.h>
#include <tbb/task_group.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kEmptyTasks = 1000000;
constexpr int kWorkTasks = 1000;

int allCores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// Busy work for `Micros` microseconds: the task spins on the clock, so it
// keeps its core the whole time and lasts the same on any machine (a sleeping
// task would measure the scheduler, not the pool).
template <int Micros> void spinTask() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(Micros);
  while (std::chrono::steady_clock::now() < end)
    benchmark::ClobberMemory();
}

void shortTask() { spinTask<10>(); }
void cpuTask() { spinTask<50>(); }
void longTask() { spinTask<1000>(); }

// --- velk -----------------------------------------------------------------

void BM_Velk_EmptyTasks(benchmark::State& state) {
  velk::ThreadPool pool(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    for (int i = 0; i < kEmptyTasks; ++i)
      pool.add([] {});
    pool.await();
  }
  state.SetItemsProcessed(state.iterations() * kEmptyTasks);
}

void BM_Velk_CpuTasks(benchmark::State& state) {
  velk::ThreadPool pool(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    for (int i = 0; i < kWorkTasks; ++i)
      pool.add(cpuTask);
    pool.await();
  }
  state.SetItemsProcessed(state.iterations() * kWorkTasks);
}

// One `add` per task, as the two above, for the tasks of the other rows.
template <int Tasks, void (*Task)()> void BM_Velk(benchmark::State& state) {
  velk::ThreadPool pool(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    for (int i = 0; i < Tasks; ++i)
      pool.add(Task);
    pool.await();
  }
  state.SetItemsProcessed(state.iterations() * Tasks);
}

// The same tasks handed over in one `addAll`. Filling the list is part of the
// producer's work, so it is timed.
template <int Tasks, void (*Task)()> void BM_VelkAddAll(benchmark::State& state) {
  velk::ThreadPool pool(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::function<void()>> tasks;
    tasks.reserve(Tasks);
    for (int i = 0; i < Tasks; ++i)
      tasks.emplace_back(Task);
    pool.addAll(std::move(tasks));
    pool.await();
  }
  state.SetItemsProcessed(state.iterations() * Tasks);
}

// The serial time of the same 1000 tasks, the base of every speedup.
template <void (*Task)()> void BM_Serial(benchmark::State& state) {
  for (auto _ : state)
    for (int i = 0; i < kWorkTasks; ++i)
      Task();
  state.SetItemsProcessed(state.iterations() * kWorkTasks);
}

// --- peers -----------------------------------------------------------------

// The peers have no "wait until idle": each batch counts its tasks down and
// the last one wakes the benchmark thread.
template <int Tasks, void (*Task)(), typename Post>
void runCounted(benchmark::State& state, Post post) {
  for (auto _ : state) {
    std::atomic<int> left{Tasks};
    std::mutex m;
    std::condition_variable cv;
    for (int i = 0; i < Tasks; ++i)
      post([&] {
        Task();
        if (left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
          std::lock_guard<std::mutex> lock(m);
          cv.notify_all();
        }
      });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return left.load() == 0; });
  }
  state.SetItemsProcessed(state.iterations() * Tasks);
}

#if defined(VELK_BENCH_ASIO)
template <int Tasks, void (*Task)()> void BM_Asio(benchmark::State& state) {
  boost::asio::thread_pool pool(static_cast<std::size_t>(state.range(0)));
  runCounted<Tasks, Task>(state, [&pool](auto task) { boost::asio::post(pool, task); });
  pool.join();
}
#endif

#if defined(VELK_BENCH_THREAD_POOL)
// A queue and a mutex per worker (libthread-pool-dev).
template <int Tasks, void (*Task)()> void BM_ThreadPoolLib(benchmark::State& state) {
  thread_pool::ThreadPool pool(static_cast<std::size_t>(state.range(0)));
  runCounted<Tasks, Task>(state, [&pool](auto task) { pool.Submit(task); });
}
#endif

#if defined(VELK_BENCH_TBB)
template <int Tasks, void (*Task)()> void BM_Tbb(benchmark::State& state) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                            static_cast<std::size_t>(state.range(0)));
  tbb::task_group group;
  for (auto _ : state) {
    for (int i = 0; i < Tasks; ++i)
      group.run(Task);
    group.wait();
  }
  state.SetItemsProcessed(state.iterations() * Tasks);
}
#endif

void emptyTask() {}

// 1, 2 and 4 workers, then 8 and 15 whatever the machine has (oversubscribed
// where it has fewer cores), and every core where that is another count.
void workers(benchmark::internal::Benchmark* b) {
  const int counts[] = {1, 2, 4, 8, 15};
  for (int n : counts)
    b->Arg(n);
  if (std::find(std::begin(counts), std::end(counts), allCores()) == std::end(counts))
    b->Arg(allCores());
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The 1 ms tasks take a second a batch on one worker: only the counts where
// the pool is compared.
void manyWorkers(benchmark::internal::Benchmark* b) {
  b->Arg(4);
  if (allCores() != 4)
    b->Arg(allCores());
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(BM_Velk_EmptyTasks)->Apply(workers);
BENCHMARK(BM_Velk_CpuTasks)->Apply(workers);
BENCHMARK(BM_VelkAddAll<kEmptyTasks, emptyTask>)->Name("BM_Velk_AddAll_EmptyTasks")->Apply(workers);
BENCHMARK(BM_VelkAddAll<kWorkTasks, cpuTask>)->Name("BM_Velk_AddAll_CpuTasks")->Apply(workers);
BENCHMARK(BM_Velk<kWorkTasks, shortTask>)->Name("BM_Velk_ShortTasks")->Apply(workers);
BENCHMARK(BM_VelkAddAll<kWorkTasks, shortTask>)->Name("BM_Velk_AddAll_ShortTasks")->Apply(workers);
BENCHMARK(BM_Velk<kWorkTasks, longTask>)->Name("BM_Velk_LongTasks")->Apply(manyWorkers);
BENCHMARK(BM_VelkAddAll<kWorkTasks, longTask>)
    ->Name("BM_Velk_AddAll_LongTasks")
    ->Apply(manyWorkers);
BENCHMARK(BM_Serial<cpuTask>)
    ->Name("BM_Serial_CpuTasks")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Serial<shortTask>)
    ->Name("BM_Serial_ShortTasks")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Serial<longTask>)
    ->Name("BM_Serial_LongTasks")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#if defined(VELK_BENCH_ASIO)
BENCHMARK(BM_Asio<kEmptyTasks, emptyTask>)->Name("BM_Asio_EmptyTasks")->Apply(workers);
BENCHMARK(BM_Asio<kWorkTasks, cpuTask>)->Name("BM_Asio_CpuTasks")->Apply(workers);
BENCHMARK(BM_Asio<kWorkTasks, shortTask>)->Name("BM_Asio_ShortTasks")->Apply(workers);
BENCHMARK(BM_Asio<kWorkTasks, longTask>)->Name("BM_Asio_LongTasks")->Apply(manyWorkers);
#endif
#if defined(VELK_BENCH_THREAD_POOL)
BENCHMARK(BM_ThreadPoolLib<kEmptyTasks, emptyTask>)
    ->Name("BM_ThreadPoolLib_EmptyTasks")
    ->Apply(workers);
BENCHMARK(BM_ThreadPoolLib<kWorkTasks, cpuTask>)->Name("BM_ThreadPoolLib_CpuTasks")->Apply(workers);
BENCHMARK(BM_ThreadPoolLib<kWorkTasks, shortTask>)
    ->Name("BM_ThreadPoolLib_ShortTasks")
    ->Apply(workers);
BENCHMARK(BM_ThreadPoolLib<kWorkTasks, longTask>)
    ->Name("BM_ThreadPoolLib_LongTasks")
    ->Apply(manyWorkers);
#endif
#if defined(VELK_BENCH_TBB)
BENCHMARK(BM_Tbb<kEmptyTasks, emptyTask>)->Name("BM_Tbb_EmptyTasks")->Apply(workers);
BENCHMARK(BM_Tbb<kWorkTasks, cpuTask>)->Name("BM_Tbb_CpuTasks")->Apply(workers);
BENCHMARK(BM_Tbb<kWorkTasks, shortTask>)->Name("BM_Tbb_ShortTasks")->Apply(workers);
BENCHMARK(BM_Tbb<kWorkTasks, longTask>)->Name("BM_Tbb_LongTasks")->Apply(manyWorkers);
#endif

BENCHMARK_MAIN();
