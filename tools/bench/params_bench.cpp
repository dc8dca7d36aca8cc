// The parameter store's write path and the registry JSON.

#include <benchmark/benchmark.h>

#include "engine.h"

namespace {

void BM_ParamsSet(benchmark::State& state) {
    vn::Engine engine;
    vn::Params& p = engine.params();
    float v = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < p.size(); ++i) p.set(i, v);
        // Flips between 0 and 1, so a pass never hands set() the number the previous pass did.
        v = v == 0.0f ? 1.0f : 0.0f;
        benchmark::DoNotOptimize(p.valueGen());
    }
    // Counts one item per set() call, not per pass.
    state.SetItemsProcessed(state.iterations() * p.size());
}
BENCHMARK(BM_ParamsSet);

void BM_RegistryJson(benchmark::State& state) {
    // Built outside the loop, so only toJson() is timed.
    vn::Engine engine;
    for (auto _ : state) benchmark::DoNotOptimize(engine.params().toJson());
}
BENCHMARK(BM_RegistryJson);

}  // namespace
