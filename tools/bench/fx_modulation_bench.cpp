// The modulation slot per sample: chorus, flanger and phaser (12 stages), swept by the internal
// sine or by the LFOs, on a mono bus and as a pair; and its silent step.

#include <benchmark/benchmark.h>

#include <memory>

#include "fx/modulation.h"
#include "fx_bench_loop.h"

namespace {

using vn::bench::kFxBlock;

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
    vn::bench::runFxBlocks(
        state, state.range(2) != 0, [&](float x) { return m->process(x); },
        [&](float& l, float& r) { m->processStereo(l, r); });
}
BENCHMARK(BM_Modulation)
    ->ArgsProduct({{vn::Modulation::kChorus, vn::Modulation::kFlanger, vn::Modulation::kPhaser},
                   {vn::Lfo::kSine, vn::Lfo::kTri, vn::Lfo::kLorenz},
                   {0, 1}});

// range(0): LFO shape.
void BM_ModulationSilentStep(benchmark::State& state) {
    const auto m = engaged(vn::Modulation::kChorus, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (int i = 0; i < kFxBlock; ++i) m->advanceSilent();
        benchmark::DoNotOptimize(m->sinePhase_);
    }
    state.SetItemsProcessed(state.iterations() * kFxBlock);
}
BENCHMARK(BM_ModulationSilentStep)->Arg(vn::Lfo::kSine)->Arg(vn::Lfo::kLorenz);

}  // namespace
