// Costs of the runtime's hot paths: buffer create/release, reference counts,
// and reading a module's keys from a parameter set.
#include <benchmark/benchmark.h>

#include <string>

#include "runtime/runtime.h"

namespace {

void BM_CreateReleaseData(benchmark::State& state) {
  vela_module* m = vela_create_module(nullptr, nullptr);
  const int payload = int(state.range(0));
  for (auto _ : state) {
    vela_data* d = vela_create_data(m, 24, 256, payload);
    benchmark::DoNotOptimize(d->payload);
    vela_release_data(d);
  }
  vela_destroy_module(m);
}
BENCHMARK(BM_CreateReleaseData)->Arg(0)->Arg(1400)->Arg(1920 * 1080 * 3 / 2);

void BM_AddrefRelease(benchmark::State& state) {
  vela_module* m = vela_create_module(nullptr, nullptr);
  vela_data* d = vela_create_data(m, 24, 0, 64);
  for (auto _ : state) {
    vela_addref_data(d);
    vela_release_data(d);
  }
  vela_release_data(d);
  vela_destroy_module(m);
}
BENCHMARK(BM_AddrefRelease);

// An encoder reads its 33 keys at creation; the set holds all of them.
void BM_ReadEncoderKeys(benchmark::State& state) {
  vela_module* m = vela_create_module(nullptr, nullptr);
  vela_params* p = vela_create_params(m);
  std::string keys[33];
  for (int i = 0; i < 33; ++i) {
    keys[i] = "h264enc.key_" + std::to_string(i);
    vela_set_param_int(p, keys[i].c_str(), i * 100);
  }
  for (auto _ : state) {
    int sum = 0;
    for (const std::string& k : keys) {
      int v = 0;
      vela_get_param_int(p, k.c_str(), &v, 0);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  vela_release_params(p);
  vela_destroy_module(m);
}
BENCHMARK(BM_ReadEncoderKeys);

}  // namespace

BENCHMARK_MAIN();
