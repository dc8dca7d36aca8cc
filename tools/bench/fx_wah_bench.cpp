// The wah per sample: the circuit model, the two state-variable models and a filter-bank model,
// with the treadle still (MANUAL) and swept by the follower (ENV), mono and as a pair.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "fx/wah.h"

namespace {

constexpr int kBlock = 512;

std::vector<float> testSignal() {
    std::vector<float> x(kBlock);
    for (int i = 0; i < kBlock; ++i)
        x[static_cast<std::size_t>(i)] = 0.5f * std::sin(0.031f * static_cast<float>(i)) * (i < kBlock / 2 ? 1.0f : 0.1f);
    return x;
}

// range(0): model; range(1): 0 MANUAL, 1 ENV; range(2): 0 mono, 1 pair.
void BM_Wah(benchmark::State& state) {
    auto w = std::make_unique<vn::Wah>();
    vn::Context ctx;
    ctx.rate = 48000.0;
    w->prepare(ctx);
    w->bypass_ = 0;
    w->setModel(static_cast<vn::Wah::Model>(state.range(0)));
    w->setMode(static_cast<int>(state.range(1)));
    const bool pair = state.range(2) != 0;
    const std::vector<float> x = testSignal();
    for (auto _ : state) {
        float acc = 0.0f;
        for (float v : x) {
            if (pair) {
                float l = v, r = -v;
                w->processPair(l, r);
                acc += l + r;
            } else {
                acc += w->process(v);
            }
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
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
        for (int i = 1; i < kBlock; ++i) w->advanceSilent();
        benchmark::DoNotOptimize(w->envelope_);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_WahSilentStep);

}  // namespace
