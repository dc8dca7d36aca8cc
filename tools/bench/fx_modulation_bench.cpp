// The modulation slot per sample: chorus, flanger and phaser (12 stages), swept by the internal
// sine or by the LFOs, on a mono bus and as a pair; and its silent step.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "fx/modulation.h"

namespace {

constexpr int kBlock = 512;

std::unique_ptr<vn::Modulation> engaged(int mode, int shape) {
    auto m = std::make_unique<vn::Modulation>();
    m->bypassed_ = 0;
    m->setMode(static_cast<float>(mode));
    m->setLfoShape(static_cast<float>(shape));
    m->setStages(3.0f);
    m->setFeedback(0.5f);
    m->setSpread(0.7f);
    vn::Context ctx;
    ctx.rate = 48000.0;
    m->prepare(ctx);
    return m;
}

// range(0): mode; range(1): LFO shape; range(2): 0 mono, 1 pair.
void BM_Modulation(benchmark::State& state) {
    const auto m = engaged(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const bool pair = state.range(2) != 0;
    std::vector<float> x(kBlock);
    for (int i = 0; i < kBlock; ++i) x[static_cast<std::size_t>(i)] = 0.5f * std::sin(0.031f * static_cast<float>(i));
    for (auto _ : state) {
        float acc = 0.0f;
        for (float v : x) {
            if (pair) {
                float l = v, r = -0.5f * v;
                m->processStereo(l, r);
                acc += l + r;
            } else {
                acc += m->process(v);
            }
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Modulation)
    ->ArgsProduct({{vn::Modulation::kChorus, vn::Modulation::kFlanger, vn::Modulation::kPhaser},
                   {vn::Lfo::kSine, vn::Lfo::kTri, vn::Lfo::kLorenz},
                   {0, 1}});

// range(0): LFO shape.
void BM_ModulationSilentStep(benchmark::State& state) {
    const auto m = engaged(vn::Modulation::kChorus, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) m->advanceSilent();
        benchmark::DoNotOptimize(m->sinePhase_);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ModulationSilentStep)->Arg(vn::Lfo::kSine)->Arg(vn::Lfo::kLorenz);

}  // namespace
