// The amplifier per sample: every model through each solver choice (ECO, quiet input with voices
// sounding, loud input, silence with no voice), and the oversampling chain alone as the baseline.

#include <benchmark/benchmark.h>

#include <memory>

#include "fx/amp.h"
#include "fx_bench_loop.h"

namespace {

// range(0): model; range(1): 0 ECO, 1 quiet with voices (predictor), 2 loud, 3 idle silence.
void BM_Amp(benchmark::State& state) {
    auto a = std::make_unique<vn::Amp>();
    vn::Context ctx;
    ctx.rate = 48000.0;
    a->preamp_.prepare(ctx);
    a->setModel(static_cast<vn::AmpModel>(state.range(0)));
    a->bypass_ = 0;
    const int mode = static_cast<int>(state.range(1));
    a->setQuality(mode == 0 ? 0 : 4);
    a->setInputDb(mode == 2 ? 0.0f : -36.0f);
    a->preamp_.idle_ = mode == 3 ? 1 : 0;
    const float scale = mode == 3 ? 0.0f : 1.0f;
    vn::bench::runFxBlocks(
        state, false, [&](float x) { return a->processFull(scale * x); }, [](float&, float&) {});
}
BENCHMARK(BM_Amp)->ArgsProduct({benchmark::CreateDenseRange(0, 9, 1), {0, 1, 2, 3}});

// The chain's stereo pair: the left and right twins, the right on the left's signal at -6 dB and
// inverted.
void BM_AmpPair(benchmark::State& state) {
    auto l = std::make_unique<vn::Amp>();
    auto r = std::make_unique<vn::Amp>();
    vn::Context ctx;
    ctx.rate = 48000.0;
    const int mode = static_cast<int>(state.range(1));
    for (vn::Amp* a : {l.get(), r.get()}) {
        a->preamp_.prepare(ctx);
        a->setModel(static_cast<vn::AmpModel>(state.range(0)));
        a->bypass_ = 0;
        a->setQuality(mode == 0 ? 0 : 4);
        a->setInputDb(mode == 2 ? 0.0f : -36.0f);
        a->preamp_.idle_ = mode == 3 ? 1 : 0;
    }
    const float scale = mode == 3 ? 0.0f : 1.0f;
    vn::bench::runFxBlocks(
        state, true, [](float x) { return x; },
        [&](float& a, float& b) {
            a *= scale;
            b *= scale;
            vn::Amp::processPair(*l, *r, a, b);
        });
}
BENCHMARK(BM_AmpPair)->ArgsProduct({benchmark::CreateDenseRange(0, 9, 1), {0, 1, 2, 3}});

// Up and down again without the stages: what the oversampling alone costs.
void BM_AmpOversampling(benchmark::State& state) {
    auto p = std::make_unique<vn::Preamp>();
    vn::bench::runFxBlocks(
        state, false,
        [&](float x) {
            float sub[8];
            p->upsample(x, sub);
            return p->downsample(sub);
        },
        [](float&, float&) {});
}
BENCHMARK(BM_AmpOversampling);

}  // namespace
