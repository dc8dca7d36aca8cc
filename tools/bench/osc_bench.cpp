// The virtual-analogue oscillator at the default voice rate (96 kHz: 48 kHz host, factor 2).
// A voice runs four of these, 64 voices at most: 256 oscillators per host sample pair.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

#include "osc_va.h"

namespace {

constexpr double kVoiceRate = 96000.0;
constexpr int kBlock = 512;

vn::OscVA makeOsc(int wave, int core, double hz) {
    vn::OscVA o;
    o.wave_ = wave;
    o.core_ = core;
    o.hz_ = hz;
    vn::Context ctx;
    ctx.rate = kVoiceRate;
    o.prepare(ctx);
    return o;
}

void run(benchmark::State& state, vn::OscVA& o) {
    std::array<float, kBlock> out{};
    for (auto _ : state) {
        for (float& y : out) y = o.generate(0.0f, 0.0f);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// Args: wave (0 SIN, 1 TRI, 2 SAW, 3 PLS), core (0 RAMP, 1 TRIANGLE), note in Hz. The high note
// puts a correction every few samples.
void BM_OscVA(benchmark::State& state) {
    vn::OscVA o = makeOsc(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                          static_cast<double>(state.range(2)));
    run(state, o);
}
BENCHMARK(BM_OscVA)->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {440, 5000}});

// Every imperfection on (reset time, jitter, grit, sag, curve) and, for arg 1, the pulse-width
// axis: the most work a sample can ask of the RAMP core.
void BM_OscVACharacter(benchmark::State& state) {
    vn::OscVA o = makeOsc(static_cast<int>(state.range(0)), vn::OscVA::kRampCore, 440.0);
    o.resetUs_ = 20.0;
    o.jitter_ = o.grit_ = o.sag_ = 0.5f;
    o.curve_ = 0.4f;
    o.pwDepth_ = state.range(1) != 0 ? 0.7f : 0.0f;
    o.pw_ = 0.3f;
    run(state, o);
}
BENCHMARK(BM_OscVACharacter)->ArgsProduct({{0, 1, 2, 3}, {0, 1}});

// Baseline: a naive saw phasor.
void BM_NaiveSaw(benchmark::State& state) {
    std::array<float, kBlock> out{};
    double phase = 0.0;
    const double inc = 440.0 / kVoiceRate;
    for (auto _ : state) {
        for (float& y : out) {
            phase += inc;
            if (phase >= 1.0) phase -= 1.0;
            y = static_cast<float>(2.0 * phase - 1.0);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_NaiveSaw);

}  // namespace
