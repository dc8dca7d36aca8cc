// The parameter catch-up: one full application pass over the 64 voices after a single parameter
// change (every value re-applied, by design), the same with a change that re-pitches every voice,
// a catch-up with nothing to do (the guard), and render blocks whose every block carries a new
// value of one automated parameter, as a host writes it. For the effects chain: a pass after a
// change of effect settings, and the once-per-block pass over the 110 effect destinations with
// nothing modulated and with every destination modulated by a moving amount.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include "capi.h"
#include "engine.h"

namespace {

std::unique_ptr<vn::Engine> preparedEngine() {
    auto e = std::make_unique<vn::Engine>();
    e->prepare(48000.0);
    e->catchUpParams();
    return e;
}

// One value toggled between two settings, so every iteration is a real change.
void runPass(benchmark::State& state, std::int32_t index, float a, float b) {
    auto e = preparedEngine();
    bool flip = false;
    for (auto _ : state) {
        e->params().set(index, flip ? a : b);
        flip = !flip;
        e->catchUpParams();
        benchmark::DoNotOptimize(e->appliedGen());
    }
    state.SetItemsProcessed(state.iterations() * e->voiceManager().poolCount());
}

void BM_FullPassCutoff(benchmark::State& state) {
    auto probe = std::make_unique<vn::Engine>();
    runPass(state, probe->paramIndex().cutoff, 800.0f, 1600.0f);
}
BENCHMARK(BM_FullPassCutoff)->Unit(benchmark::kMicrosecond);

void BM_FullPassRepitch(benchmark::State& state) {
    auto probe = std::make_unique<vn::Engine>();
    runPass(state, probe->paramIndex().oscFine[1], -7.0f, 7.0f);
}
BENCHMARK(BM_FullPassRepitch)->Unit(benchmark::kMicrosecond);

void BM_CatchUpNothingChanged(benchmark::State& state) {
    auto e = preparedEngine();
    for (auto _ : state) {
        e->catchUpParams();
        benchmark::DoNotOptimize(e->appliedGen());
    }
}
BENCHMARK(BM_CatchUpNothingChanged);

// Eight held notes; before each block of 256 the host stores the next point of a cutoff sweep
// through the deferred setter, so every render starts with a full pass.
void BM_RenderBlockAutomatedCutoff(benchmark::State& state) {
    constexpr int kBlock = 256;
    constexpr double kRate = 48000.0;
    vn_handle h = vn_create(kRate);
    const int cutoff = vn_param_index(h, "cutoff");
    for (int k = 0; k < 8; ++k) vn_note_on(h, 48 + k, 0.8f);
    std::vector<float> l(kBlock), r(kBlock);
    for (int i = 0; i < 20; ++i) vn_render_stereo(h, l.data(), r.data(), kBlock);  // past the attack
    float value = 400.0f;
    for (auto _ : state) {
        value = value < 8000.0f ? value * 1.01f : 400.0f;
        vn_set_param_deferred(h, cutoff, value);
        vn_render_stereo(h, l.data(), r.data(), kBlock);
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate);
    vn_destroy(h);
}
BENCHMARK(BM_RenderBlockAutomatedCutoff)->Unit(benchmark::kMicrosecond);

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
