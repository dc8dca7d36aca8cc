// The compressor: full-band by model on a mono bus and a linked pair, the three-band mode, the
// saturator with the automatic makeup, and the silent step while the chain sleeps.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "fx/comp.h"

namespace {

constexpr int kBlock = 512;

std::unique_ptr<vn::Comp> engaged(int model, bool multiband, float sat) {
    auto c = std::make_unique<vn::Comp>();
    vn::Context ctx;
    ctx.rate = 48000.0;
    c->prepare(ctx);
    c->bypassed_ = 0;
    c->setModel(model);
    c->setThreshold(-30.0f);
    c->setRatio(4.0f);
    c->setMultiband(multiband);
    c->setSat(sat);
    c->setAutoMakeup(sat != 0.0f);
    return c;
}

// range(0): model 0 VCA, 1 OPTO, 2 FET, 3 three-band; range(1): 1 with saturator and auto makeup.
void BM_CompMono(benchmark::State& state) {
    const int model = static_cast<int>(state.range(0));
    const auto c = engaged(model % 3, model == 3, state.range(1) != 0 ? 0.5f : 0.0f);
    for (auto _ : state) {
        float acc = 0.0f;
        for (int i = 0; i < kBlock; ++i) acc += c->process(0.5f * std::sin(0.031f * static_cast<float>(i)));
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_CompMono)->ArgsProduct({{0, 1, 2, 3}, {0, 1}});

// range(0): 0 full-band VCA, 1 three-band.
void BM_CompLinked(benchmark::State& state) {
    const auto c = engaged(0, state.range(0) != 0, 0.0f);
    for (auto _ : state) {
        float acc = 0.0f;
        for (int i = 0; i < kBlock; ++i) {
            float l = 0.5f * std::sin(0.031f * static_cast<float>(i)), r = -l;
            c->processLinked(l, r);
            acc += l + r;
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_CompLinked)->DenseRange(0, 1);

// The three-band silent step with its filters at rest (the chain calls it until the bands rest).
void BM_CompSilentThreeBand(benchmark::State& state) {
    const auto c = engaged(0, true, 0.0f);
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) c->advanceSilentPair();
        benchmark::DoNotOptimize(c->bands_[0].bandEnvDb_[0]);
        c->bands_[0].bandEnvDb_.fill(-60.0f);
        c->bands_[1].bandEnvDb_.fill(-60.0f);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_CompSilentThreeBand);

}  // namespace
