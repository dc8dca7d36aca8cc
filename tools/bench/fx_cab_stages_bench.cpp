// The cabinet's body scaling, geometry and microphone stages per sample: body scaling still and
// gliding (a design every 32 samples), with and without the comb of a four-driver cabinet; the
// geometry stage settled; the microphone with all five slots.

#include <benchmark/benchmark.h>

#include <memory>

#include "cab_bench_rig.h"
#include "fx/cab.h"
#include "fx_bench_loop.h"

namespace {

using Cab = vn::CabT<128>;

// range(0): built-in (0 without a comb, 9 with three drivers); range(1): 0 still, 1 gliding.
void BM_CabScale(benchmark::State& state) {
    auto cab = vn::bench::engagedCab();
    cab->builtinIndex_ = static_cast<int>(state.range(0));
    cab->size_ = 2.0f;
    cab->recomputeScale();
    const bool glide = state.range(1) != 0;
    int n = 0;
    vn::bench::runFxBlocks(
        state, false,
        [&](float x) {
            if (glide && ++n % 1024 == 0) {
                cab->size_ = cab->size_ == 2.0f ? 0.5f : 2.0f;
                cab->recomputeScale();
            }
            return cab->processScale(x);
        },
        [](float&, float&) {});
}
BENCHMARK(BM_CabScale)->ArgsProduct({{0, 9}, {0, 1}});

void BM_CabGeometry(benchmark::State& state) {
    auto cab = vn::bench::engagedCab();
    cab->size_ = 1.5f;
    cab->reso_ = 1.0f;
    cab->recomputeGeometry();
    vn::bench::runFxBlocks(state, false, [&](float x) { return cab->processGeometry(x); }, [](float&, float&) {});
}
BENCHMARK(BM_CabGeometry);

void BM_CabMic(benchmark::State& state) {
    auto cab = vn::bench::engagedCab();
    cab->micType_ = 1;
    cab->micPosition_ = 4.0f;
    cab->micDistance_ = 1.0f;
    cab->recomputeMic();
    vn::bench::runFxBlocks(state, false, [&](float x) { return cab->processMic(x); }, [](float&, float&) {});
}
BENCHMARK(BM_CabMic);

// One design of the correction cascade, as the gliding size asks for every 32 samples.
void BM_CabScaleDesign(benchmark::State& state) {
    auto cab = vn::bench::engagedCab();
    cab->builtinIndex_ = 3;
    cab->size_ = 2.0f;
    cab->recomputeScale();
    float size = 1.0f;
    for (auto _ : state) {
        size = size == 1.0f ? 1.5f : 1.0f;
        cab->designScale(size, false);
        benchmark::DoNotOptimize(cab->scaleSections_[0].target[0]);
    }
}
BENCHMARK(BM_CabScaleDesign);

}  // namespace
