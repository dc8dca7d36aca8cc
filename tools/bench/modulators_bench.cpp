// Per-sample cost of the voice modulators: the envelope in each personality, the LFO's control-rate
// sine, its full-rate sine, and a chaotic shape at a slow and a capped rate.

#include <benchmark/benchmark.h>

#include "adsr.h"
#include "lfo.h"

namespace {

constexpr int kBlock = 512;
const vn::Context kContext{96000.0, 2, 2};

// Holds the key for most of the block so attack, decay and sustain all run, then releases.
void BM_AdsrTick(benchmark::State& state) {
    vn::Adsr env;
    env.setPersonality(static_cast<std::int32_t>(state.range(0)));
    env.setPunch(static_cast<float>(state.range(1)) * 0.5f);
    env.setAttack(0.001f);
    env.setDecay(0.002f);
    env.prepare(kContext);
    float out = 0.0f;
    for (auto _ : state) {
        env.gate(false);
        for (int i = 0; i < kBlock; ++i) {
            if (i == 3 * kBlock / 4) env.beginRelease();
            env.tick(nullptr, &out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_AdsrTick)->ArgNames({"snap", "punch"})->ArgsProduct({{0, 1}, {0, 2}});

void lfoBlock(benchmark::State& state, int shape, double hz, bool control) {
    vn::Lfo lfo;
    lfo.setRandomSeed(1);
    lfo.prepare(kContext);
    lfo.setShape(static_cast<float>(shape));
    lfo.setHz(hz);
    float out = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            if (control)
                lfo.tickControl(&out);
            else
                lfo.tick(nullptr, &out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_LfoSineControl(benchmark::State& state) { lfoBlock(state, vn::Lfo::kSine, 2.0, true); }
BENCHMARK(BM_LfoSineControl);

void BM_LfoSineTick(benchmark::State& state) { lfoBlock(state, vn::Lfo::kSine, 2.0, false); }
BENCHMARK(BM_LfoSineTick);

void BM_LfoSawTick(benchmark::State& state) { lfoBlock(state, vn::Lfo::kSawUp, 2.0, false); }
BENCHMARK(BM_LfoSawTick);

// A slow chaotic LFO takes one Runge-Kutta step per sample; an audio-rate one is capped at eight.
void BM_LfoLorenzTick(benchmark::State& state) {
    lfoBlock(state, vn::Lfo::kLorenz, static_cast<double>(state.range(0)), false);
}
BENCHMARK(BM_LfoLorenzTick)->ArgName("hz")->Arg(2)->Arg(100000);

void BM_LfoRosslerTick(benchmark::State& state) {
    lfoBlock(state, vn::Lfo::kRossler, static_cast<double>(state.range(0)), false);
}
BENCHMARK(BM_LfoRosslerTick)->ArgName("hz")->Arg(2)->Arg(100000);

}  // namespace
