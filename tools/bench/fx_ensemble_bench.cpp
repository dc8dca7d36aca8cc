// The ensemble per sample: three bucket-brigade voices with their own sines or with the LFOs,
// on a mono bus and as a pair.

#include <benchmark/benchmark.h>

#include <memory>

#include "fx/ensemble.h"
#include "fx_bench_loop.h"

namespace {

// range(0): LFO shape; range(1): 0 mono, 1 pair.
void BM_Ensemble(benchmark::State& state) {
    auto e = std::make_unique<vn::Ensemble>();
    vn::Context ctx;
    ctx.rate = 48000.0;
    e->prepare(ctx);
    e->bypassed_ = 0;
    e->setLfoShape(static_cast<float>(state.range(0)));
    e->setFeedback(0.3f);
    vn::bench::runFxBlocks(
        state, state.range(1) != 0, [&](float x) { return e->process(x); },
        [&](float& l, float& r) { e->processStereo(l, r); });
}
BENCHMARK(BM_Ensemble)->ArgsProduct({{vn::Lfo::kSine, vn::Lfo::kTri}, {0, 1}});

}  // namespace
