// The wah per sample: the circuit model, the two state-variable models and a filter-bank model,
// with the treadle still (MANUAL) and swept by the follower (ENV), mono and as a pair.

#include <benchmark/benchmark.h>

#include <memory>

#include "fx/wah.h"
#include "fx_bench_loop.h"

namespace {

using vn::bench::kFxBlock;

// range(0): model; range(1): 0 MANUAL, 1 ENV; range(2): 0 mono, 1 pair.
void BM_Wah(benchmark::State& state) {
    auto w = std::make_unique<vn::Wah>();
    vn::Context ctx;
    ctx.rate = 48000.0;
    w->prepare(ctx);
    w->bypass_ = 0;
    w->setModel(static_cast<vn::Wah::Model>(state.range(0)));
    w->setMode(static_cast<int>(state.range(1)));
    vn::bench::runFxBlocks(
        state, state.range(2) != 0, [&](float x) { return w->process(x); },
        [&](float& l, float& r) { w->processPair(l, r); });
}
BENCHMARK(BM_Wah)->ArgsProduct({{vn::Wah::kVox, vn::Wah::kMuTron, vn::Wah::kMorley, vn::Wah::kSynLadder}, {0, 1}, {0, 1}});

// A sleeping chain's steps with the follower falling after one loud sample.
void BM_WahSilentStep(benchmark::State& state) {
    auto w = std::make_unique<vn::Wah>();
    vn::Context ctx;
    ctx.rate = 48000.0;
    w->prepare(ctx);
    w->bypass_ = 0;
    w->setMode(vn::Wah::kEnv);
    for (auto _ : state) {
        w->process(0.5f);
        for (int i = 1; i < kFxBlock; ++i) w->advanceSilent();
        benchmark::DoNotOptimize(w->envelope_);
    }
    state.SetItemsProcessed(state.iterations() * kFxBlock);
}
BENCHMARK(BM_WahSilentStep);

}  // namespace
