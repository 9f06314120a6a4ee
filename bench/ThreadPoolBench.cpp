// Throughput of empty tasks and speedup of equal CPU-bound tasks, for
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
#include <mutex>
#include <thread>

namespace {

constexpr int kEmptyTasks = 1000000;
constexpr int kWorkTasks = 1000;

int allCores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// 50 microseconds of busy work: the task spins on the clock, so it keeps its
// core the whole time and lasts the same on any machine (a sleeping task
// would measure the scheduler, not the pool).
void cpuTask() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
  while (std::chrono::steady_clock::now() < end)
    benchmark::ClobberMemory();
}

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

// The serial time of the same 1000 tasks, the base of every speedup.
void BM_Serial_CpuTasks(benchmark::State& state) {
  for (auto _ : state)
    for (int i = 0; i < kWorkTasks; ++i)
      cpuTask();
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

void workers(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(4);
  if (allCores() != 1 && allCores() != 4)
    b->Arg(allCores());
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(BM_Velk_EmptyTasks)->Apply(workers);
BENCHMARK(BM_Velk_CpuTasks)->Apply(workers);
BENCHMARK(BM_Serial_CpuTasks)->Unit(benchmark::kMillisecond)->UseRealTime();
#if defined(VELK_BENCH_ASIO)
BENCHMARK(BM_Asio<kEmptyTasks, emptyTask>)->Name("BM_Asio_EmptyTasks")->Apply(workers);
BENCHMARK(BM_Asio<kWorkTasks, cpuTask>)->Name("BM_Asio_CpuTasks")->Apply(workers);
#endif
#if defined(VELK_BENCH_THREAD_POOL)
BENCHMARK(BM_ThreadPoolLib<kEmptyTasks, emptyTask>)
    ->Name("BM_ThreadPoolLib_EmptyTasks")
    ->Apply(workers);
BENCHMARK(BM_ThreadPoolLib<kWorkTasks, cpuTask>)->Name("BM_ThreadPoolLib_CpuTasks")->Apply(workers);
#endif
#if defined(VELK_BENCH_TBB)
BENCHMARK(BM_Tbb<kEmptyTasks, emptyTask>)->Name("BM_Tbb_EmptyTasks")->Apply(workers);
BENCHMARK(BM_Tbb<kWorkTasks, cpuTask>)->Name("BM_Tbb_CpuTasks")->Apply(workers);
#endif

BENCHMARK_MAIN();
