// What the parameter application and the block-rate modulation cost the effects chain: a full
// pass after a change of effect settings, and the once-per-block pass over the 110 effect
// destinations with nothing modulated and with every destination modulated by a moving amount.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "engine.h"

namespace {

std::unique_ptr<vn::Engine> preparedEngine() {
    auto e = std::make_unique<vn::Engine>();
    e->prepare(48000.0);
    e->catchUpParams();
    return e;
}

// Seven effects switched on with one setting of each toggled between two values, so every
// iteration applies real changes to the chain (and, as any pass does, to the 64 voices).
void BM_FullPassEffectSettings(benchmark::State& state) {
    auto e = preparedEngine();
    vn::Params& p = e->params();
    for (const char* id : {"wah_on", "fat_on", "comp_on", "eq_on", "stomp_on", "tape_on", "modfx_on"})
        p.set(p.indexOf(id), 1.0f);
    const std::int32_t toggled[] = {p.indexOf("wah_pedal"), p.indexOf("fat_drive"), p.indexOf("comp_mix"),
                                    p.indexOf("eq_mid_gain"), p.indexOf("stomp_tone"), p.indexOf("tape_mix"),
                                    p.indexOf("modfx_depth")};
    bool flip = false;
    for (auto _ : state) {
        for (const std::int32_t i : toggled) p.set(i, flip ? 0.25f : 0.75f);
        flip = !flip;
        e->catchUpParams();
        benchmark::DoNotOptimize(e->appliedGen());
    }
}
BENCHMARK(BM_FullPassEffectSettings)->Unit(benchmark::kMicrosecond);

void BM_GlobalDestsNothingModulated(benchmark::State& state) {
    auto e = preparedEngine();
    const std::array<float, vn::kModDestCount> zero{};
    e->applyGlobalDestinations(zero.data());
    for (auto _ : state) {
        e->applyGlobalDestinations(zero.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GlobalDestsNothingModulated);

void BM_GlobalDestsAllModulated(benchmark::State& state) {
    auto e = preparedEngine();
    std::array<float, vn::kModDestCount> amounts{};
    float a = 0.01f;
    for (auto _ : state) {
        a = a < 0.2f ? a + 0.01f : 0.01f;  // a new value every block, as a moving LFO gives
        amounts.fill(a);
        e->applyGlobalDestinations(amounts.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GlobalDestsAllModulated)->Unit(benchmark::kMicrosecond);

}  // namespace
