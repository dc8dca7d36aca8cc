// The parameter catch-up: one full application pass over the 64 voices after a single parameter
// change (every value re-applied, by design), the same with a change that re-pitches every voice,
// and a catch-up with nothing to do (the guard).

#include <benchmark/benchmark.h>

#include <memory>

#include "engine.h"

namespace {

std::unique_ptr<vn::Engine> preparedEngine() {
    auto e = std::make_unique<vn::Engine>();
    e->prepare(48000.0);
    e->catchUpParams();
    return e;
}

// One value toggled between two settings, so every iteration is a real change.
void runPass(benchmark::State& state, std::int32_t index, float a, float b) {
    auto e = preparedEngine();
    bool flip = false;
    for (auto _ : state) {
        e->params().set(index, flip ? a : b);
        flip = !flip;
        e->catchUpParams();
        benchmark::DoNotOptimize(e->appliedGen());
    }
    state.SetItemsProcessed(state.iterations() * e->voiceManager().poolCount());
}

void BM_FullPassCutoff(benchmark::State& state) {
    auto probe = std::make_unique<vn::Engine>();
    runPass(state, probe->paramIndex().cutoff, 800.0f, 1600.0f);
}
BENCHMARK(BM_FullPassCutoff)->Unit(benchmark::kMicrosecond);

void BM_FullPassRepitch(benchmark::State& state) {
    auto probe = std::make_unique<vn::Engine>();
    runPass(state, probe->paramIndex().oscFine[1], -7.0f, 7.0f);
}
BENCHMARK(BM_FullPassRepitch)->Unit(benchmark::kMicrosecond);

void BM_CatchUpNothingChanged(benchmark::State& state) {
    auto e = preparedEngine();
    for (auto _ : state) {
        e->catchUpParams();
        benchmark::DoNotOptimize(e->appliedGen());
    }
}
BENCHMARK(BM_CatchUpNothingChanged);

}  // namespace
