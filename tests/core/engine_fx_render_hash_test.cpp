// The effects chain's output, bit for bit: a phrase that moves every effect parameter through
// several values and modulates every block-rate destination from an LFO, rendered through the
// flat interface at three render qualities and three block sizes, hashed and compared with the
// hashes recorded when the output was last known right (the same at every block size: the block-rate
// modulation follows the engine's own control grid). A change that is meant to leave the sound
// alone (a reorganisation of how settings reach the effects) must leave these hashes unchanged;
// a change that is meant to alter the sound records new ones and says why in its commit.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "capi.h"
#include "engine.h"
#include "mod_routing.h"
#include "test_constants.h"

namespace {

using vn::test::kRate;
// Six segments, one for each step of parameter values: in the first two, routes reach one half of
// the block-rate destinations, in the next two the other half; the last two move every value far
// and the notes are released in the last.
constexpr std::int64_t kSegment = 4000;
constexpr int kSteps = 6;
constexpr int kModulatedSteps = 4;
constexpr std::int64_t kLength = kSteps * kSegment;
constexpr std::int64_t kRelease = kLength - kSegment / 2;

constexpr std::string_view kEffectPrefixes[] = {"stomp_", "amp_", "cab_", "comp_", "eq_", "wah_", "fat_",
                                                "ens_", "tape_", "plate_", "modfx_", "character_", "fx_"};

bool isEffectParam(std::string_view id) {
    return std::any_of(std::begin(kEffectPrefixes), std::end(kEffectPrefixes),
                       [&](std::string_view p) { return id.substr(0, p.size()) == p; });
}

bool endsWith(std::string_view id, std::string_view tail) {
    return id.size() > tail.size() && id.substr(id.size() - tail.size()) == tail;
}

// Legacy parameters are left alone: the catch-up migrates a written one into its replacements (the
// ensemble's into the modulation slot, the wah's voice into its resonance, the cabinet size pair
// into a route), which would overwrite the moves of those.
constexpr std::string_view kLegacy[] = {"ens_on",   "ens_rate",  "ens_depth",         "ens_mix",
                                        "ens_feedback", "ens_spread", "wah_voice", "cab_size_mod_src",
                                        "cab_size_mod_depth"};

// Settings of the modulated steps that make more of the parameters and destinations heard: the wah
// follows its envelope from the middle of its sweep, the compressor works (full band, then in three
// bands), the modulation slot runs as ENSEMBLE, FLANGER, PHASER and CHORUS, the pedal as several
// circuits (FACE has the cleanup control), the delay and the reverb duck, the reverb shimmers;
// choices step through their lists.
struct Setting {
    std::string_view id;
    float values[kModulatedSteps];
};
constexpr Setting kSettings[] = {
    {"wah_mode", {1.0f, 1.0f, 1.0f, 1.0f}},
    {"wah_pedal", {0.5f, 0.6f, 0.4f, 0.55f}},
    {"wah_response", {0.0f, 2.0f, 1.0f, 1.0f}},
    {"comp_thresh", {-40.0f, -38.0f, -42.0f, -36.0f}},
    {"comp_multiband", {0.0f, 1.0f, 0.0f, 1.0f}},
    {"comp_auto_makeup", {1.0f, 0.0f, 1.0f, 0.0f}},
    {"modfx_mode", {3.0f, 1.0f, 2.0f, 0.0f}},
    {"modfx_stages", {0.0f, 1.0f, 2.0f, 3.0f}},
    {"tape_duck", {0.5f, 0.6f, 0.4f, 0.7f}},
    {"stomp_circuit", {5.0f, 2.0f, 0.0f, 4.0f}},
    {"stomp_variant", {0.0f, 2.0f, 1.0f, 0.0f}},
    {"plate_aurel_clarity", {0.4f, 0.5f, 0.3f, 0.45f}},
    {"plate_aurel_shimmer", {0.5f, 0.4f, 0.6f, 0.5f}},
    {"plate_aurel_shim_scale", {0.0f, 1.0f, 2.0f, 3.0f}},
    {"plate_aurel_duck", {6.0f, 8.0f, 6.0f, 8.0f}},
    {"plate_aurel_duck_tail", {0.0f, 1.0f, 0.0f, 1.0f}},
};

enum class Kind { Value, Switch, Bus, Position };

struct Param {
    int index;
    float min, max, def;
    Kind kind;
    const Setting* setting;
};

// Every effect parameter of the registry, read from an engine of our own.
std::vector<Param> effectParams() {
    vn::Engine e;
    std::vector<Param> out;
    for (std::int32_t i = 0; i < e.params().size(); ++i) {
        const vn::ParamDef& d = e.params().def(i);
        if (!isEffectParam(d.id) || std::find(std::begin(kLegacy), std::end(kLegacy), d.id) != std::end(kLegacy)) continue;
        const Kind kind = endsWith(d.id, "_on")       ? Kind::Switch
                          : endsWith(d.id, "_fx_bus") ? Kind::Bus
                          : endsWith(d.id, "_pos")    ? Kind::Position
                                                      : Kind::Value;
        const auto s = std::find_if(std::begin(kSettings), std::end(kSettings), [&](const Setting& x) { return x.id == d.id; });
        out.push_back({i, d.min, d.max, d.def, kind, s != std::end(kSettings) ? s : nullptr});
    }
    return out;
}

// Step k's value of the n-th effect parameter. The modulated steps move every value a little off
// its default (or its setting above), so the defaults' sound (delay times, reverb shape) is heard
// while the destinations are modulated, with every effect on and every slot on bus A, which the
// voices feed; the positions rotate the walk order. The last two steps put every value at a
// fraction of its range that differs from parameter to parameter and move one slot in two to bus B
// (a different half in each); the last also turns every other effect off.
float stepValue(const Param& p, std::size_t n, int k) {
    const bool far = k >= kModulatedSteps;
    switch (p.kind) {
        case Kind::Switch: return (k < kSteps - 1 || n % 2 == 0) ? 1.0f : 0.0f;
        case Kind::Bus: return (far && n % 2 == static_cast<std::size_t>(k % 2)) ? 1.0f : 0.0f;
        case Kind::Position: return std::fmod(p.def + 3.0f * static_cast<float>(k), p.max + 1.0f);
        case Kind::Value: break;
    }
    const double span = static_cast<double>(p.max) - p.min;
    if (far) {
        const double f = 0.1 + 0.8 * std::fmod(0.618034 * static_cast<double>(n) + 0.5 * (k - kModulatedSteps), 1.0);
        return static_cast<float>(p.min + span * f);
    }
    constexpr double kNudge[kModulatedSteps] = {0.03, -0.05, 0.07, -0.02};
    const float base = p.setting != nullptr ? p.setting->values[k] : p.def;
    return std::clamp(static_cast<float>(base + span * kNudge[k]), p.min, p.max);
}

std::vector<int> blockRateDestinations() {
    std::vector<int> out;
    for (int d = 0; d < vn::kModDestCount; ++d)
        if ((vn::kGlobalDestMask[static_cast<std::size_t>(d) / 64] >> (d % 64) & 1u) != 0) out.push_back(d);
    return out;
}

// Routes from LFO 1 to one half of the block-rate destinations (the depths alternate in sign).
void routeHalf(vn_handle h, const std::vector<int>& dests, int half) {
    for (int slot = 0; slot < vn::Engine::kRouteSlots; ++slot) vn_clear_mod_route(h, slot);
    const std::size_t n = dests.size() / 2;
    for (std::size_t i = 0; i < n; ++i)
        vn_set_mod_route(h, static_cast<int>(i), static_cast<int>(vn::ModSource::Lfo1), dests[static_cast<std::size_t>(half) * n + i]);
}

std::uint64_t fnv1a(std::uint64_t h, float x) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    for (int b = 0; b < 4; ++b) {
        h ^= (bits >> (8 * b)) & 0xffu;
        h *= 0x100000001b3ull;
    }
    return h;
}

std::uint64_t renderHash(const std::vector<Param>& params, int quality, int block) {
    const std::vector<int> dests = blockRateDestinations();
    vn_handle h = vn_create(kRate);
    const auto set = [h](const char* id, float v) { vn_set_param(h, vn_param_index(h, id), v); };
    set("render_quality", static_cast<float>(quality));
    set("lfo_rate", 6.0f);
    for (int slot = 1; slot <= vn::Engine::kRouteSlots; ++slot)
        set(("mod" + std::to_string(slot) + "_depth").c_str(), slot % 2 == 0 ? -3.0f : 4.0f);
    const auto writeStep = [&](int k) {
        for (std::size_t n = 0; n < params.size(); ++n)
            vn_set_param_deferred(h, params[n].index, stepValue(params[n], n, k));
    };
    writeStep(0);

    std::vector<float> left(static_cast<std::size_t>(block)), right(static_cast<std::size_t>(block));
    std::uint64_t hash = 0xcbf29ce484222325ull;
    std::int64_t pos = 0;
    int step = 1;
    bool released = false;
    routeHalf(h, dests, 0);
    for (const int note : {45, 52, 57, 64}) vn_note_on(h, note, 0.8f);
    while (pos < kLength) {
        // Actions fall on block boundaries: a block is cut short at the next one.
        const std::int64_t nextAction = step < kSteps ? step * kSegment : (released ? kLength : kRelease);
        if (pos == nextAction) {
            if (step < kSteps) {
                writeStep(step);
                if (step == 2) routeHalf(h, dests, 1);
                ++step;
            } else {
                for (const int note : {45, 52, 57, 64}) vn_note_off(h, note);
                released = true;
            }
            continue;
        }
        const int n = static_cast<int>(std::min<std::int64_t>({block, kLength - pos, nextAction - pos}));
        vn_render_stereo(h, left.data(), right.data(), n);
        for (int i = 0; i < n; ++i) hash = fnv1a(fnv1a(hash, left[static_cast<std::size_t>(i)]), right[static_cast<std::size_t>(i)]);
        pos += n;
    }
    vn_destroy(h);
    return hash;
}

TEST(EngineFxRenderHash, EveryEffectParameterAndDestinationRendersAsRecorded) {
#ifdef VELORIN_EXACT_MATH
    GTEST_SKIP() << "the hashes hold for the shared approximations";
#endif
    struct Case {
        int quality;  // ECO, STUDIO, MASTER
        int block;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {0, 64, 0x2bcf526360bc3069ull}, {0, 256, 0x2bcf526360bc3069ull}, {0, 1000, 0x2bcf526360bc3069ull},
        {2, 64, 0xd50d67909b3f8e57ull}, {2, 256, 0xd50d67909b3f8e57ull}, {2, 1000, 0xd50d67909b3f8e57ull},
        {4, 64, 0x276047c661348816ull}, {4, 256, 0x276047c661348816ull}, {4, 1000, 0x276047c661348816ull},
    };
    const std::vector<Param> params = effectParams();
    for (const Case& c : cases) {
        const std::uint64_t got = renderHash(params, c.quality, c.block);
        EXPECT_EQ(got, c.hash) << "quality " << c.quality << ", blocks of " << c.block << ": 0x" << std::hex << got;
    }
}

}  // namespace
