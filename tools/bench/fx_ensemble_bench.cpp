// The ensemble per sample: three bucket-brigade voices with their own sines or with the LFOs,
// on a mono bus and as a pair.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "fx/ensemble.h"

namespace {

constexpr int kBlock = 512;

// range(0): LFO shape; range(1): 0 mono, 1 pair.
void BM_Ensemble(benchmark::State& state) {
    auto e = std::make_unique<vn::Ensemble>();
    vn::Context ctx;
    ctx.rate = 48000.0;
    e->prepare(ctx);
    e->bypassed_ = 0;
    e->setLfoShape(static_cast<float>(state.range(0)));
    e->setFeedback(0.3f);
    const bool pair = state.range(1) != 0;
    std::vector<float> x(kBlock);
    for (int i = 0; i < kBlock; ++i) x[static_cast<std::size_t>(i)] = 0.5f * std::sin(0.031f * static_cast<float>(i));
    for (auto _ : state) {
        float acc = 0.0f;
        for (float v : x) {
            if (pair) {
                float l = v, r = -0.5f * v;
                e->processStereo(l, r);
                acc += l + r;
            } else {
                acc += e->process(v);
            }
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Ensemble)->ArgsProduct({{vn::Lfo::kSine, vn::Lfo::kTri}, {0, 1}});

}  // namespace
