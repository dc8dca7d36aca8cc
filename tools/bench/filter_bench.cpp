// Filters and shapers: one bank per model at 96 kHz over a fixed 512-sample block, a bare one-pole
// as the baseline, and the waveshaper per render quality.

#include <benchmark/benchmark.h>

#include <array>

#include "filter_bank.h"
#include "filter_one_pole.h"
#include "param_choices.h"
#include "shaper.h"

namespace {

constexpr int kBlock = 512;

std::array<float, kBlock> makeBlock() {
    std::array<float, kBlock> b{};
    unsigned seed = 2024u;
    for (float& v : b) {
        seed = seed * 1664525u + 1013904223u;
        v = 0.5f * float(int(seed >> 8) - (1 << 23)) / float(1 << 23);
    }
    return b;
}

vn::Context ctx96() {
    vn::Context c;
    c.rate = 96000.0;
    return c;
}

void BM_FilterBankTick(benchmark::State& state) {
    const auto block = makeBlock();
    vn::FilterBank bank;
    bank.prepare(ctx96());
    bank.setModel(vn::FilterBank::Model(state.range(0)));
    bank.setCutoff(1000.0);
    bank.setResonance(2.0f);
    bank.setDrive(2.0f);
    for (auto _ : state) {
        for (float x : block) {
            const float in[2] = {x, 0.0f};
            float y;
            bank.tick(in, &y);
            benchmark::DoNotOptimize(y);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.SetLabel(vn::param_choices::kFilterModel[std::size_t(state.range(0))]);
}
BENCHMARK(BM_FilterBankTick)->DenseRange(0, 13);

void BM_OnePoleBare(benchmark::State& state) {
    const auto block = makeBlock();
    vn::OnePole op;
    op.prepare(ctx96());
    op.setCutoff(1000.0);
    op.setDrive(2.0f);
    for (auto _ : state) {
        for (float x : block) {
            const float in[2] = {x, 0.0f};
            float y;
            op.tick(in, &y);
            benchmark::DoNotOptimize(y);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_OnePoleBare);

// Argument: quality * 4 + curve.
void BM_ShaperTick(benchmark::State& state) {
    const auto block = makeBlock();
    vn::Shaper s;
    s.setCurve(vn::Shaper::Curve(state.range(0) % 4));
    s.setDrive(8.0f);
    s.setMix(0.5f);
    s.setQuality(vn::RenderQuality(state.range(0) / 4));
    s.prepare(ctx96());
    for (auto _ : state) {
        for (float x : block) {
            float y;
            s.tick(&x, &y);
            benchmark::DoNotOptimize(y);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ShaperTick)
    ->Arg(2 * 4 + 0)
    ->Arg(2 * 4 + 1)
    ->Arg(2 * 4 + 2)
    ->Arg(2 * 4 + 3)
    ->Arg(4 * 4 + 0)
    ->Arg(4 * 4 + 1)
    ->Arg(4 * 4 + 2)
    ->Arg(4 * 4 + 3);

}  // namespace
