// Throughput of empty tasks and speedup of equal CPU-bound tasks, for
// velk::ThreadPool and, when they were found at configure time, its peers.
#include <velk/ThreadPool.hpp>

#include <benchmark/benchmark.h>

#if defined(VELK_BENCH_ASIO)
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#endif
#if defined(VELK_BENCH_TBB)
#include <tbb/global_control.h>
#include <tbb/task_group.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace {

constexpr int kEmptyTasks = 1000000;
constexpr int kWorkTasks = 1000;

int allCores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// A fixed amount of arithmetic that the optimiser cannot drop; calibrated
// once so that one call takes about 50 microseconds on this machine.
std::uint64_t spin(std::uint64_t rounds) {
  std::uint64_t x = 88172645463325252ull;
  for (std::uint64_t i = 0; i < rounds; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
  }
  return x;
}

std::uint64_t roundsFor50us() {
  static const std::uint64_t rounds = [] {
    std::uint64_t n = 1 << 16;
    for (;;) {
      auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(spin(n));
      auto took = std::chrono::steady_clock::now() - start;
      if (took > std::chrono::milliseconds(20))
        return static_cast<std::uint64_t>(
            static_cast<double>(n) * 50e3 /
            static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()));
      n *= 2;
    }
  }();
  return rounds;
}

void cpuTask() { benchmark::DoNotOptimize(spin(roundsFor50us())); }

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
  roundsFor50us();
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
  roundsFor50us();
  for (auto _ : state)
    for (int i = 0; i < kWorkTasks; ++i)
      cpuTask();
  state.SetItemsProcessed(state.iterations() * kWorkTasks);
}

// --- peers -----------------------------------------------------------------

#if defined(VELK_BENCH_ASIO)
template <int Tasks, void (*Task)()>
void BM_Asio(benchmark::State& state) {
  roundsFor50us();
  boost::asio::thread_pool pool(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::atomic<int> left{Tasks};
    std::mutex m;
    std::condition_variable cv;
    for (int i = 0; i < Tasks; ++i)
      boost::asio::post(pool, [&] {
        Task();
        if (left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
          std::lock_guard<std::mutex> lock(m);
          cv.notify_all();
        }
      });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return left.load() == 0; });
  }
  pool.join();
  state.SetItemsProcessed(state.iterations() * Tasks);
}
#endif

#if defined(VELK_BENCH_TBB)
template <int Tasks, void (*Task)()>
void BM_Tbb(benchmark::State& state) {
  roundsFor50us();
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
#if defined(VELK_BENCH_TBB)
BENCHMARK(BM_Tbb<kEmptyTasks, emptyTask>)->Name("BM_Tbb_EmptyTasks")->Apply(workers);
BENCHMARK(BM_Tbb<kWorkTasks, cpuTask>)->Name("BM_Tbb_CpuTasks")->Apply(workers);
#endif

BENCHMARK_MAIN();
