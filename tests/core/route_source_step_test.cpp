// A route's destination when its source jumps, heard through the flat interface as a host hears
// it: a held note, the route's source stepped from 0 to full and back (channel pressure or the mod
// wheel 0 -> 127 -> 0, each in one message), 48 kHz, blocks of 256. Each step is judged on both
// channels as the chain's edits are:
//   hf    the largest 1 ms of energy above 5 kHz in the 20 ms after the step, against the larger
//         of the steady sound before it and the steady sound after it: at most +3 dB;
//   step  the largest sample-to-sample jump in the 10 ms after the step, against the same: at
//         most +1 dB (the setting passes through the values between the two steady ones, which
//         may move a little faster than either; a click gives several dB);
//   peak  the largest sample in the 20 ms after the step, against the larger steady peak: at most
//         +3 dB.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "capi.h"
#include "mod_routing.h"
#include "render_helper.h"
#include "click_measures.h"
#include "test_constants.h"

namespace {

using vn::ModDestination;
using vn::test::kRate;
constexpr std::size_t kStepMs = 48;
constexpr std::int64_t kUp = 24000;    // 0.5 s: the note has settled
constexpr std::int64_t kDown = 43200;  // 0.9 s
constexpr std::int64_t kLength = 57600;
constexpr double kMaxHfDb = 3.0;
constexpr double kMaxStepDb = 1.0;
constexpr double kMaxPeakDb = 3.0;

struct Write {
    const char* id;
    float value;
};

struct Row {
    const char* name;
    ModDestination dest;
    float depth;
    std::vector<Write> setup = {};
    vn::ModSource source = vn::ModSource::Aftertouch;  // or the mod wheel
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const Row kRows[] = {
    {"Cutoff", ModDestination::Cutoff, 4.0f},
    {"Resonance", ModDestination::Reso, 10.0f},
    {"FilterDrive", ModDestination::FilterDrive, 8.0f},
    {"AmpLevel", ModDestination::Amp, 15.0f},
    {"Pan", ModDestination::Pan, 7.5f},
    {"Pitch", ModDestination::Pitch, 7.5f},
    {"Osc1Level", ModDestination::Osc1Level, -15.0f},
    {"NoiseLevel", ModDestination::NoiseLevel, 15.0f},
    {"Shape1Drive", ModDestination::Shape1Drive, 10.0f, {{"shape_mix", 1.0f}}},
    {"Feedback", ModDestination::Feedback, 10.0f},
    {"ToneSaturation", ModDestination::CharacterWarmth, 4.0f},
    {"ToneSaturationFromWarm", ModDestination::CharacterWarmth, 4.0f, {{"character_warmth", 0.4f}}},
    {"ToneAir", ModDestination::CharacterAir, 10.0f},
    {"ToneWidth", ModDestination::CharacterWidth, 10.0f, {{"voice_spread", 0.8f}}},
    {"FxOut", ModDestination::FxOut, 7.5f},
    {"AmpDrive", ModDestination::AmpDrive, 10.0f, {{"amp_on", 1.0f}}},
    {"AmplifierLevel", ModDestination::AmpLevel, 3.0f, {{"amp_on", 1.0f}}},
    {"StompDrive", ModDestination::StompDrive, 6.0f, {{"stomp_on", 1.0f}}},
    {"TapeMix", ModDestination::TapeMix, 10.0f, {{"tape_on", 1.0f}}},
    {"PlateMix", ModDestination::PlateMix, 10.0f, {{"plate_on", 1.0f}}},
    {"FatDrive", ModDestination::FatDrive, 8.0f, {{"fat_on", 1.0f}}},
    {"CompMakeup", ModDestination::CompMakeup, 4.0f, {{"comp_on", 1.0f}}},
    {"EqMidGain", ModDestination::EqMidGain, 6.0f, {{"eq_on", 1.0f}}},
    {"WahPedal", ModDestination::WahPedal, 15.0f, {{"wah_on", 1.0f}}},
    {"ModFxMix", ModDestination::ModFxMix, 15.0f, {{"modfx_on", 1.0f}}},
    {"WheelToAmpLevel", ModDestination::Amp, 15.0f, {}, vn::ModSource::ModWheel},
    {"WheelToTapeMix", ModDestination::TapeMix, 10.0f, {{"tape_on", 1.0f}}, vn::ModSource::ModWheel},
};

struct Channels {
    std::vector<float> left, right;
};

Channels render(const Row& row) {
    vn::test::Player p(kRate);
    // Both envelopes settle within a tenth of a second, so the note holds still around the steps.
    p.set("env_d", 0.02f);
    p.set("env2_d", 0.02f);
    for (const Write& w : row.setup) p.set(w.id, w.value);
    p.set("mod1_depth", row.depth);
    vn_set_mod_route(p.handle(), 0, vn::toIndex(row.source), vn::toIndex(row.dest));
    const bool wheel = row.source == vn::ModSource::ModWheel;
    const auto to = [wheel](std::int64_t at, int value) {
        return wheel ? vn::test::Event{at, 0xB0, 1, value} : vn::test::Event{at, 0xD0, value, 0};
    };
    Channels out;
    p.render(kLength, {{0, 0x90, 60, 100}, to(kUp, 127), to(kDown, 0)}, out.left, out.right, vn::test::kBlock);
    return out;
}

// The largest mean square of a 1 ms window inside [from, to).
double loudestMs(const std::vector<double>& x, std::int64_t from, std::int64_t to) {
    double sum = 0.0, most = 0.0;
    for (std::int64_t i = from; i < to; ++i) {
        sum += x[i] * x[i];
        if (i - from >= static_cast<std::int64_t>(kStepMs)) sum -= x[i - kStepMs] * x[i - kStepMs];
        if (i - from + 1 >= static_cast<std::int64_t>(kStepMs)) most = std::max(most, sum / double(kStepMs));
    }
    return most;
}

double largestSample(const std::vector<float>& x, std::int64_t from, std::int64_t to) {
    double m = 0.0;
    for (std::int64_t i = from; i < to; ++i) m = std::max(m, double(std::fabs(x[i])));
    return m;
}

struct Heard {
    double hfDb, stepDb, peakDb;
};

// The step at `at`, between the steady stretches [before, at) and [after, afterEnd).
Heard measure(const std::vector<float>& x, std::int64_t at, std::int64_t before, std::int64_t after,
              std::int64_t afterEnd) {
    const std::vector<double> hp = vn::test::highPassed(x, 5000.0);
    const std::int64_t ms = static_cast<std::int64_t>(kStepMs);
    const auto largestJump = [&](std::int64_t from, std::int64_t to) {
        return vn::test::largestStep(x, static_cast<std::size_t>(from), static_cast<std::size_t>(to));
    };
    const double hfSteady = std::max(loudestMs(hp, before, at), loudestMs(hp, after, afterEnd));
    const double stepSteady = std::max(largestJump(before, at), largestJump(after, afterEnd));
    const double peakSteady = std::max(largestSample(x, before, at), largestSample(x, after, afterEnd));
    return {10.0 * std::log10(loudestMs(hp, at, at + 21 * ms) / hfSteady),
            20.0 * std::log10(largestJump(at, at + 10 * ms) / stepSteady),
            20.0 * std::log10(largestSample(x, at, at + 20 * ms) / peakSteady)};
}

class RouteSourceStep : public ::testing::TestWithParam<Row> {};

TEST_P(RouteSourceStep, NeitherStepClicks) {
    const Channels out = render(GetParam());
    const std::int64_t ms = static_cast<std::int64_t>(kStepMs);
    for (const auto& [name, channel] : {std::pair{"left", &out.left}, std::pair{"right", &out.right}}) {
        const Heard up = measure(*channel, kUp, kUp - 200 * ms, kUp + 50 * ms, kDown);
        const Heard down = measure(*channel, kDown, kUp + 50 * ms, kDown + 50 * ms, kLength);
        for (const auto& [edge, heard] : {std::pair{"up", up}, std::pair{"down", down}}) {
            EXPECT_LE(heard.hfDb, kMaxHfDb) << name << ' ' << edge;
            EXPECT_LE(heard.stepDb, kMaxStepDb) << name << ' ' << edge;
            EXPECT_LE(heard.peakDb, kMaxPeakDb) << name << ' ' << edge;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Destinations, RouteSourceStep, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
