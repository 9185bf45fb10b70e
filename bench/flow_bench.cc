// Scheduler and flow costs: post-to-run round trip, empty-task throughput
// by worker count, and the per-hop cost of a buffer through echo chains.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/inst.h"
#include "runtime/module_services.h"
#include "tests/runtime/flow_modules.h"

namespace {

std::atomic<long> g_ran{0};

int empty_run(vela_task_slice*) {
  g_ran.fetch_add(1, std::memory_order_release);
  return 0;
}
int plain_create(vela_inst*, vela_params*) {
  return 0;
}
const char* plain_err(int) {
  return "bench: error.";
}

struct bench_graph {
  vela_module* m = nullptr;
  vela_task_queue* q = nullptr;
  vela_inst* inst = nullptr;
  explicit bench_graph(int workers) {
    m = vela_create_module(nullptr, nullptr);
    static const vela_module_desc desc = {1,         plain_create, nullptr, nullptr,
                                          plain_err, nullptr,      nullptr, nullptr,
                                          nullptr,   nullptr,      nullptr};
    static const vela_task_desc task = {0, nullptr, nullptr, empty_run};
    vela_register_module(m, "b.empty", &desc, &task, 1);
    q = vela_create_task_queue(m, nullptr, nullptr);
    for (int i = 0; i < workers; ++i) vela_create_thread(q, -1, 0, nullptr, nullptr);
    inst = vela_create_inst("b.empty", q, nullptr);
  }
  ~bench_graph() { vela_destroy_module(m); }
};

// One post, then wait until the worker has run it.
void BM_PostToRunRoundTrip(benchmark::State& state) {
  bench_graph g(1);
  for (auto _ : state) {
    const long before = g_ran.load(std::memory_order_acquire);
    vela_inst_post_task(g.inst, 0, 1, nullptr, 0);
    while (g_ran.load(std::memory_order_acquire) == before) {
    }
  }
}
BENCHMARK(BM_PostToRunRoundTrip)->UseRealTime();

// Batches of empty tasks drained by 1, 2, 4 or 8 workers.
void BM_EmptyTaskThroughput(benchmark::State& state) {
  bench_graph g(int(state.range(0)));
  constexpr int kBatch = 4096;
  for (auto _ : state) {
    const long target = g_ran.load(std::memory_order_acquire) + kBatch;
    for (int i = 0; i < kBatch; ++i) vela_inst_post_task(g.inst, 0, 1, nullptr, 0);
    while (g_ran.load(std::memory_order_acquire) < target) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_EmptyTaskThroughput)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

// A chain of echo instances, each queueing its input and emitting it from a
// task. Callback form: one worker, the last instance reports to a callback.
// Synchronous form: no worker, the fetch runs the chain in the caller.
struct echo_chain {
  vela_module* m = nullptr;
  vela_task_queue* q = nullptr;
  std::vector<vela_inst*> insts;
  static inline std::atomic<long> arrived{0};
  static void on_output(vela_inst*, vela_chl*, vela_data*, void*) {
    arrived.fetch_add(1, std::memory_order_release);
  }
  echo_chain(int length, bool sync) {
    m = vela_create_module(nullptr, nullptr);
    flowtest::register_nodes(m);
    q = vela_create_task_queue(m, nullptr, nullptr);
    if (!sync) vela_create_thread(q, -1, 0, nullptr, nullptr);
    for (int i = 0; i < length; ++i) {
      const bool last = i == length - 1;
      vela_inst* inst =
          !last  ? vela_create_inst("t.echo", q, nullptr)
          : sync ? vela_create_inst_sync("t.echo", q, nullptr)
                 : vela_create_inst_ex("t.echo", q, nullptr, on_output, nullptr, nullptr);
      if (!insts.empty()) vela_chl_link(insts.back(), nullptr, inst, nullptr);
      insts.push_back(inst);
    }
  }
  ~echo_chain() { vela_destroy_module(m); }
};

void BM_EchoChainCallback(benchmark::State& state) {
  echo_chain c(int(state.range(0)), false);
  vela_data* d = vela_create_data(c.m, 0, 0, 64);
  for (auto _ : state) {
    const long before = echo_chain::arrived.load(std::memory_order_acquire);
    vela_chl_iput_data(c.insts.front(), nullptr, d);
    while (echo_chain::arrived.load(std::memory_order_acquire) == before) {
    }
  }
  vela_release_data(d);
  state.counters["ns_per_hop"] =
      benchmark::Counter(double(state.iterations()) * double(state.range(0)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EchoChainCallback)->Arg(1)->Arg(4)->Arg(16)->UseRealTime();

void BM_EchoChainSync(benchmark::State& state) {
  echo_chain c(int(state.range(0)), true);
  vela_data* d = vela_create_data(c.m, 0, 0, 64);
  for (auto _ : state) {
    vela_chl_iput_data(c.insts.front(), nullptr, d);
    vela_data* out = vela_chl_sync_oput_data(c.insts.back(), nullptr);
    vela_release_data(out);
  }
  vela_release_data(d);
  state.counters["ns_per_hop"] =
      benchmark::Counter(double(state.iterations()) * double(state.range(0)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The whole chain runs in the calling thread: CPU time, which a shared
// machine's preemption does not inflate.
BENCHMARK(BM_EchoChainSync)->Arg(1)->Arg(4)->Arg(16)->Arg(32)->Arg(64)->Arg(128);

}  // namespace

BENCHMARK_MAIN();
