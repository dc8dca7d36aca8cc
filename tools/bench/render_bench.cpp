// Whole-engine rendering through the flat interface: held notes on the default settings at
// 48 kHz in blocks of 256, plain and arpeggiated. "audio_s_per_cpu_s" is seconds of audio rendered
// per second of CPU. The argument of the plain run is the number of keys held; polyphony stops at
// 32, so 64 keys sound 32 voices after stealing (the "voices" counter shows how many sound).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "capi.h"

namespace {

constexpr int kBlock = 256;
constexpr double kRate = 48000.0;

// One timed block, out of line so that callgrind can count the timed blocks alone (an idle
// instance's instructions per output sample against one note's: tools/bench/README.md).
[[gnu::noinline]] void renderTimed(vn_handle h, float* l, float* r) { vn_render_stereo(h, l, r, kBlock); }

// Times one block per iteration, sets the counters and destroys the engine.
void timeBlocks(benchmark::State& state, vn_handle h, std::vector<float>& l, std::vector<float>& r) {
    for (auto _ : state) {
        renderTimed(h, l.data(), r.data());
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["voices"] = vn_active_voices(h);
    vn_destroy(h);
}

// Holds `notes` keys with 32 voices (at a render quality when one is given), renders past the
// attack and times one block per iteration.
void renderHeldNotes(benchmark::State& state, int notes, const float* quality) {
    vn_handle h = vn_create(kRate);
    vn_set_param(h, vn_param_index(h, "poly"), 32.0f);
    if (quality != nullptr) vn_set_param(h, vn_param_index(h, "render_quality"), *quality);
    for (int k = 0; k < notes; ++k) vn_note_on(h, 36 + k, 0.8f);
    std::vector<float> l(kBlock), r(kBlock);
    for (int i = 0; i < 20; ++i) vn_render_stereo(h, l.data(), r.data(), kBlock);  // past the attack
    timeBlocks(state, h, l, r);
}

void BM_RenderHeldNotes(benchmark::State& state) {
    renderHeldNotes(state, static_cast<int>(state.range(0)), nullptr);
}
BENCHMARK(BM_RenderHeldNotes)->ArgName("keys")->Arg(1)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

// An instance that plays nothing: the default patch after a note and the effects' two seconds of
// silence, so nothing sounds and nothing rings. What it costs against one note of the same patch
// (BM_RenderHeldNotes/keys:1) is the cost of an idle instance in a project.
void BM_RenderIdle(benchmark::State& state) {
    vn_handle h = vn_create(kRate);
    std::vector<float> l(kBlock), r(kBlock);
    vn_note_on(h, 57, 0.8f);
    for (int i = 0; i < 40; ++i) vn_render_stereo(h, l.data(), r.data(), kBlock);
    vn_note_off(h, 57);
    for (int i = 0; i < 4 * 48000 / kBlock; ++i) vn_render_stereo(h, l.data(), r.data(), kBlock);
    timeBlocks(state, h, l, r);
}
BENCHMARK(BM_RenderIdle)->Unit(benchmark::kMicrosecond);

// Eight held keys with routes as a player's pad has them, channel pressure moving a step in every
// block (a player pressing into the keys): pressure into the cutoff and the amplitude (per voice)
// and into the bus heads' saturation (block rate, which also reaches every voice's mixer), and the
// mod wheel into the effects' output; range(0) 1 adds an LFO 1 square into the pan (stereo).
void BM_RenderRoutedPressure(benchmark::State& state) {
    vn_handle h = vn_create(kRate);
    const auto set = [h](const char* id, float v) { vn_set_param(h, vn_param_index(h, id), v); };
    set("poly", 32.0f);
    set("character_warmth", 0.3f);
    const int routes[][3] = {{9, 0, 2}, {9, 10, 4}, {9, 192, 4}, {8, 57, 3}};  // source, destination, depth
    for (int slot = 0; slot < 4; ++slot) {
        set(("mod" + std::to_string(slot + 1) + "_depth").c_str(), static_cast<float>(routes[slot][2]));
        vn_set_mod_route(h, slot, routes[slot][0], routes[slot][1]);
    }
    if (state.range(0) != 0) {
        set("lfo_shape", 4.0f);  // SQUARE
        set("mod5_depth", 7.0f);
        vn_set_mod_route(h, 4, 0, 8);
    }
    vn_midi_cc(h, 0, 1, 64);
    for (int k = 0; k < 8; ++k) vn_note_on(h, 48 + 3 * k, 0.8f);
    std::vector<float> l(kBlock), r(kBlock);
    for (int i = 0; i < 20; ++i) vn_render_stereo(h, l.data(), r.data(), kBlock);
    int pressure = 0;
    for (auto _ : state) {
        pressure = (pressure + 5) % 128;
        vn_midi_channel_pressure(h, 0, pressure);
        renderTimed(h, l.data(), r.data());
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate);
    vn_destroy(h);
}
BENCHMARK(BM_RenderRoutedPressure)->ArgName("lfo_pan")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A held chord through arpeggiator A in 1/32 steps at 180 bpm (2000-sample steps): with ratchets
// "x4" (argument 3) every block is cut at several note-ons and gate closings. Argument 0 plays
// one note per step without ratchets.
void BM_RenderArpeggiated(benchmark::State& state) {
    vn_handle h = vn_create(kRate);
    const auto set = [h](const char* id, float v) { vn_set_param(h, vn_param_index(h, id), v); };
    set("poly", 32.0f);
    set("tempo", 180.0f);
    set("arp_on", 1.0f);
    set("arp_rate", 5.0f);
    set("arp_ratchet", static_cast<float>(state.range(0)));
    for (int note : {48, 55, 60, 64, 67, 72}) vn_note_on(h, note, 0.8f);
    std::vector<float> l(kBlock), r(kBlock);
    for (int i = 0; i < 20; ++i) vn_render_stereo(h, l.data(), r.data(), kBlock);
    for (auto _ : state) {
        vn_render_stereo(h, l.data(), r.data(), kBlock);
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate);
    vn_destroy(h);
}
BENCHMARK(BM_RenderArpeggiated)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

// A render-quality change that alternates the voice loop between factor 1 and 2 with every voice
// idle: the block that performs it applies every parameter again and marks the 64 voices, which
// are prepared at the other rate when they next start or a few per block (here the block's four).
void BM_RenderQualitySwitch(benchmark::State& state) {
    vn_handle h = vn_create(kRate);
    const int quality = vn_param_index(h, "render_quality");
    std::vector<float> l(kBlock), r(kBlock);
    vn_render_stereo(h, l.data(), r.data(), kBlock);
    float next = 0.0f;  // ECO (factor 1), then STUDIO (factor 2) at 48 kHz
    for (auto _ : state) {
        vn_set_param(h, quality, next);
        vn_render_stereo(h, l.data(), r.data(), kBlock);
        benchmark::DoNotOptimize(l.data());
        next = 2.0f - next;
    }
    vn_destroy(h);
}
BENCHMARK(BM_RenderQualitySwitch)->Unit(benchmark::kMicrosecond);

// The block after a change of factor in which an eight-note chord starts: its voices are prepared
// at the new rate as they start, besides the block's own four.
void BM_RenderChordAfterQualitySwitch(benchmark::State& state) {
    vn_handle h = vn_create(kRate);
    const int quality = vn_param_index(h, "render_quality");
    std::vector<float> l(kBlock), r(kBlock);
    vn_render_stereo(h, l.data(), r.data(), kBlock);
    float next = 0.0f;
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < 8; ++k) vn_note_off(h, 48 + 3 * k);
        for (int i = 0; i < 4000 && vn_active_voices(h) > 0; ++i) vn_render_stereo(h, l.data(), r.data(), kBlock);
        vn_set_param(h, quality, next);
        vn_render_stereo(h, l.data(), r.data(), kBlock);  // the switch
        next = 2.0f - next;
        state.ResumeTiming();
        for (int k = 0; k < 8; ++k) vn_note_on(h, 48 + 3 * k, 0.8f);
        vn_render_stereo(h, l.data(), r.data(), kBlock);
        benchmark::DoNotOptimize(l.data());
    }
    vn_destroy(h);
}
BENCHMARK(BM_RenderChordAfterQualitySwitch)->Unit(benchmark::kMicrosecond);

// Held notes at one render quality (0 ECO .. 4 MASTER), timed over the same stretch of every note:
// a note's cost changes as its envelopes settle, so the run is one fixed window of one second after
// the attack, not a time that depends on the speed measured.
constexpr int kWindowBlocks = 188;  // 1.003 s in blocks of 256 at 48 kHz

void BM_RenderQualityWindow(benchmark::State& state) {
    const auto quality = static_cast<float>(state.range(0));
    renderHeldNotes(state, static_cast<int>(state.range(1)), &quality);
}
BENCHMARK(BM_RenderQualityWindow)
    ->ArgNames({"quality", "notes"})
    ->ArgsProduct({{0, 2, 4}, {8, 32}})
    ->Iterations(kWindowBlocks)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
