// The wavetable oscillator and the oscillator slot per model, at 96 kHz, 512-sample blocks.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

#include "osc_slot.h"
#include "osc_wavetable.h"

namespace {

constexpr double kRate = 96000.0;
constexpr int kBlock = 512;

// A fixed FM signal: a slow sine, so the zone pair is re-chosen every sample.
std::array<float, kBlock> fmBlock() {
    std::array<float, kBlock> b{};
    for (int n = 0; n < kBlock; ++n) b[static_cast<std::size_t>(n)] = 0.2f * std::sin(0.013f * n);
    return b;
}

// Args: shape, FM on.
void BM_OscWt(benchmark::State& state) {
    vn::wt::OscWt osc;
    osc.prepare(vn::Context{kRate, 2, 2});
    osc.setShape(static_cast<int>(state.range(0)));
    osc.hz_ = 220.0;
    osc.fmDepth_ = state.range(1) ? 1.0 : 0.0;
    const auto fm = fmBlock();
    float in[2] = {0.0f, 0.0f}, out[2];
    for (auto _ : state) {
        for (int n = 0; n < kBlock; ++n) {
            in[0] = fm[static_cast<std::size_t>(n)];
            osc.tick(in, out);
            benchmark::DoNotOptimize(out[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_OscWt)->ArgsProduct({{0, 1, 4, 9}, {0, 1}});

// Hard sync from a master at 150 Hz: a step correction per master cycle.
void BM_OscWtHardSync(benchmark::State& state) {
    vn::wt::OscWt osc;
    osc.prepare(vn::Context{kRate, 2, 2});
    osc.setSyncMode(vn::wt::OscWt::kSyncHard);
    osc.hz_ = 377.0;
    const double masterInc = 150.0 / kRate;
    double master = 0.0;
    float in[2] = {0.0f, 0.0f}, out[2];
    for (auto _ : state) {
        for (int n = 0; n < kBlock; ++n) {
            master += masterInc;
            in[1] = 0.0f;
            if (master >= 1.0) {
                master -= 1.0;
                in[1] = static_cast<float>(1.0 - master / masterInc);
            }
            osc.tick(in, out);
            benchmark::DoNotOptimize(out[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_OscWtHardSync);

// Arg: model (0 VA with rolloff, 1 wavetable); SAW in both.
void BM_OscSlot(benchmark::State& state) {
    vn::OscSlot slot;
    slot.prepare(vn::Context{kRate, 2, 2});
    slot.setModel(static_cast<int>(state.range(0)));
    slot.setWave(vn::OscVA::kSaw);
    slot.setWtShape(0);
    slot.setRolloff(0.5f);
    slot.setHz(220.0);
    float in[2] = {0.0f, 0.0f}, out[2];
    for (auto _ : state) {
        for (int n = 0; n < kBlock; ++n) {
            slot.tick(in, out);
            benchmark::DoNotOptimize(out[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_OscSlot)->DenseRange(0, 1);

// A bank build for a new rate (what a cache miss costs in prepare).
void BM_BankBuild(benchmark::State& state) {
    for (auto _ : state) {
        vn::wt::Bank bank;
        benchmark::DoNotOptimize(bank.prepare(kRate));
    }
}
BENCHMARK(BM_BankBuild)->Unit(benchmark::kMillisecond);

}  // namespace
