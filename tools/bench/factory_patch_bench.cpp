// The heaviest factory patches against Init in one run: the chord a player's machine pays for, eight
// notes from C3 to C5 at velocity 100 held 2 s on a fresh engine holding the patch (its own polyphony,
// stack and effects), 48 kHz in blocks of 256. "audio_s_per_cpu_s" is seconds of audio per second of
// CPU; a patch's cost against Init is Init's figure over its own. The patches come from the bank the
// build exports (tools/bench/factory-patches.mjs); VELORIN_FACTORY_PATCHES names another file.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "capi.h"

namespace {

constexpr int kBlock = 256;
constexpr double kRate = 48000.0;
constexpr double kHold = 2.0;
constexpr float kVelocity = 100.0f / 127.0f;
constexpr int kChord[8] = {48, 52, 55, 59, 62, 65, 69, 72};

// The patches over 3.5 times Init's cost in the bank's table when this was written, heaviest first.
const char* const kHeaviest[] = {"Antiphon_Choir_Vox",   "Barking_Reed_Keys",   "Comet_Riser_SFX",
                                 "Abyssal_Trench_Drone", "Scooped_Brass_Section", "Raindrop_Ripple_Lead",
                                 "Anvil_Ring_Mod_Bells", "Event_Horizon_Pad",   "Mirrorball_Stab_Chords",
                                 "Stoked_Ember_Pad",     "Scooped_Surf_Keys",   "Rotary_Drawbar_Organ",
                                 "Late_Night_Tine_Piano", "Scattered_Iron_Bells", "Prism_Glass_Pad",
                                 "Slendro_Gamelan_Bells"};

struct Patch {
    std::string name;
    std::vector<std::pair<std::string, float>> values;
    std::vector<std::array<int, 3>> routes;
};

std::vector<Patch> readPatches(const char* path) {
    std::vector<Patch> out;
    std::ifstream in(path);
    Patch p;
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        std::string k;
        s >> k;
        if (k == "preset") {
            p = Patch{};
            s >> p.name;
        } else if (k == "v") {
            std::string id;
            float v = 0.0f;
            s >> id >> v;
            p.values.emplace_back(id, v);
        } else if (k == "r") {
            std::array<int, 3> r{};
            s >> r[0] >> r[1] >> r[2];
            p.routes.push_back(r);
        } else if (k == "end") {
            out.push_back(p);
        }
    }
    return out;
}

vn_handle engineHolding(const Patch* p) {
    vn_handle h = vn_create(kRate);
    if (p != nullptr) {
        for (const auto& [id, v] : p->values) vn_set_param_deferred(h, vn_param_index(h, id.c_str()), v);
        for (const auto& r : p->routes) vn_set_mod_route(h, r[0], r[1], r[2]);
    }
    return h;
}

// One chord a iteration; the engine's making and applying are not timed.
void chord(benchmark::State& state, const Patch* p) {
    std::vector<float> l(kBlock), r(kBlock);
    const int blocks = static_cast<int>(kHold * kRate / kBlock);
    for (auto _ : state) {
        state.PauseTiming();
        vn_handle h = engineHolding(p);
        vn_render_stereo(h, l.data(), r.data(), kBlock);  // the settings land
        state.ResumeTiming();
        for (const int n : kChord) vn_note_on(h, n, kVelocity);
        for (int b = 0; b < blocks; ++b) vn_render_stereo(h, l.data(), r.data(), kBlock);
        benchmark::DoNotOptimize(l.data());
        state.PauseTiming();
        vn_destroy(h);
        state.ResumeTiming();
    }
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(blocks * kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

std::vector<Patch>& patches() {
    static std::vector<Patch> all = [] {
        const char* env = std::getenv("VELORIN_FACTORY_PATCHES");
        return readPatches(env != nullptr && *env != 0 ? env : VELORIN_FACTORY_PATCHES);
    }();
    return all;
}

const int kRegistered = [] {
    benchmark::RegisterBenchmark("BM_FactoryChord/Init", [](benchmark::State& s) { chord(s, nullptr); })
        ->Unit(benchmark::kMillisecond);
    for (const char* name : kHeaviest) {
        const Patch* found = nullptr;
        for (const Patch& p : patches())
            if (p.name == name) found = &p;
        if (found == nullptr) {
            std::fprintf(stderr, "factory_patch_bench: %s is not in the bank\n", name);
            continue;
        }
        benchmark::RegisterBenchmark((std::string("BM_FactoryChord/") + name).c_str(),
                                     [found](benchmark::State& s) { chord(s, found); })
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

}  // namespace
