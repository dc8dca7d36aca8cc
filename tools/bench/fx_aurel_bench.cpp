// The reverb slot, one sample per call as the chain drives it: each mode with its own early field,
// and the hall with the shape bank in use and the shimmer loop running.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "fx/aurel.h"

namespace {

constexpr int kBlock = 512;

std::unique_ptr<vn::Plate> engagedSlot(int mode, double shape, double shimmer) {
    auto p = std::make_unique<vn::Plate>();
    p->bypassed_ = 0;
    vn::Context ctx;
    ctx.rate = 48000.0;
    p->prepare(ctx);
    p->reverb_.target_.mode = mode;
    p->reverb_.target_.shape = shape;
    p->reverb_.target_.shimmer = shimmer;
    p->reverb_.push();
    p->processCore(0.0f);  // the first sample takes the structural changes (a rebuild): not timed
    return p;
}

void run(benchmark::State& state, vn::Plate& p) {
    int n = 0;
    for (auto _ : state) {
        float acc = 0.0f;
        for (int i = 0; i < kBlock; ++i, ++n) {
            float l = 0.3f * std::sin(0.013f * static_cast<float>(n)), r = l;
            p.processStereoCore(l, r);
            acc += l + r;
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// range(0): the mode index.
void BM_AurelMode(benchmark::State& state) {
    const auto p = engagedSlot(static_cast<int>(state.range(0)), 0.0, 0.0);
    run(state, *p);
}
BENCHMARK(BM_AurelMode)->DenseRange(0, 9);

void BM_AurelShapeBankAndShimmer(benchmark::State& state) {
    const auto p = engagedSlot(0, 0.5, 0.5);
    run(state, *p);
}
BENCHMARK(BM_AurelShapeBankAndShimmer);

}  // namespace
