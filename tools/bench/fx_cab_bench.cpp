// The cabinet per sample: the convolution with a built-in of 4,096 taps at 48 kHz (32 partitions),
// a crossfade between two built-ins (both engines running), and what a prepare and a staging of a
// user response cost off the audio thread.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "cab_bench_rig.h"
#include "fx/cab.h"
#include "fx_bench_loop.h"

namespace {

using Cab = vn::CabT<128>;

void BM_CabConvolution(benchmark::State& state) {
    auto cab = vn::bench::engagedCab();
    vn::bench::runFxBlocks(
        state, false, [&](float x) { return cab->process(x); }, [](float&, float&) {});
}
BENCHMARK(BM_CabConvolution);

// Every block a new switch, so the iterations measure the crossfade with its two engines.
void BM_CabCrossfade(benchmark::State& state) {
    auto cab = vn::bench::engagedCab();
    int next = 1;
    vn::bench::runFxBlocks(
        state, false,
        [&](float x) {
            if (cab->crossfading_ == 0 && !cab->switchWaiting()) {
                cab->requestBuiltin(next);
                next = next % 9 + 1;
            }
            return cab->process(x);
        },
        [](float&, float&) {});
}
BENCHMARK(BM_CabCrossfade);

void BM_CabPrepare(benchmark::State& state) {
    auto cab = std::make_unique<Cab>();
    vn::Context ctx;
    ctx.rate = 48000.0;
    for (auto _ : state) cab->prepare(ctx);
}
BENCHMARK(BM_CabPrepare)->Unit(benchmark::kMillisecond);

// Building a user response of range(0) samples into an engine (the staging thread's work).
void BM_CabBuildEngine(benchmark::State& state) {
    std::vector<float> ir(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < ir.size(); ++i) ir[i] = (i % 7 == 0 ? 1.0f : -0.1f) / static_cast<float>(i + 1);
    Cab::ConvEngine engine;
    for (auto _ : state) Cab::buildEngine(engine, ir.data(), static_cast<int>(ir.size()));
}
BENCHMARK(BM_CabBuildEngine)->Arg(4096)->Arg(96000)->Unit(benchmark::kMillisecond);

}  // namespace
