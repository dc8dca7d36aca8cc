// The pulse-width axis: the phase-distorted sine and the DIFF and SUM mixes of SAW and TRI.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "osc_va.h"

namespace {

using vn::OscVA;

// The cases fill this by position, so the field order matters: depth, width and dc are all floats
// and a swap would still compile.
struct Setting {
    int wave;
    int mode;
    float depth, width, dc;
};

// Writes the fields directly, so the setters' clamping and side effects are bypassed and each case
// must pass valid values. prepare() runs last, when the whole setting is in place.
OscVA makeOsc(const Setting& s, double fs, double hz) {
    OscVA o;
    o.wave_ = s.wave;
    o.pwMode_ = s.mode;
    o.pwDepth_ = s.depth;
    o.pw_ = s.width;
    o.pwDc_ = s.dc;
    o.hz_ = hz;
    vn::Context ctx;
    ctx.rate = fs;
    o.prepare(ctx);
    return o;
}

// Takes the oscillator by value, so rendering advances a copy. The first kLatency samples are the
// delay, not yet the wave.
std::vector<float> render(OscVA o, int n) {
    std::vector<float> y(n);
    for (float& v : y) v = o.generate(0.0f, 0.0f);
    return y;
}

// Values of the mixes away from their events, read at a slow note (480 samples per cycle):
// there the output is the normalised naive mix, 16 samples late.
TEST(OscVAPulseWidth, ShapesAwayFromTheirEvents) {
    struct Case {
        const char* name;
        Setting s;
        // Phase in cycles, paired with the output expected there.
        std::vector<std::pair<double, double>> phaseValue;
    };
    // Worked example, saw diff at width 0.25: at phase 0.125 the saw is -0.75 and its shifted
    // copy, wrapped to 0.875, is 0.75. The difference -1.5 divided by 1.5 gives -1. With dc 1, the
    // offset 0.5 lifts -1.5 to -1 and needs no division.
    const Case cases[] = {
        {"saw diff 0.5: a square", {OscVA::kSaw, OscVA::kPwDiff, 1.0f, 0.5f, 0.0f}, {{0.25, -1.0}, {0.75, 1.0}}},
        {"saw sum 0.5: twice the frequency", {OscVA::kSaw, OscVA::kPwSum, 1.0f, 0.5f, 0.0f},
         {{0.125, -0.5}, {0.375, 0.5}, {0.625, -0.5}, {0.875, 0.5}}},
        {"saw diff 0.25, no dc: normalised by 1.5", {OscVA::kSaw, OscVA::kPwDiff, 1.0f, 0.25f, 0.0f},
         {{0.125, -1.0}, {0.5, 1.0 / 3.0}}},
        {"saw diff 0.25, dc 1: E = 0.5 fills -1..1", {OscVA::kSaw, OscVA::kPwDiff, 1.0f, 0.25f, 1.0f},
         {{0.125, -1.0}, {0.5, 1.0}, {0.875, 1.0}}},
        {"saw sum ignores dc", {OscVA::kSaw, OscVA::kPwSum, 1.0f, 0.5f, 1.0f}, {{0.125, -0.5}, {0.375, 0.5}}},
        {"tri diff 0.5: the plain triangle", {OscVA::kTri, OscVA::kPwDiff, 1.0f, 0.5f, 0.0f},
         {{0.125, -0.5}, {0.375, 0.5}, {0.75, 0.0}}},
        {"tri sum 0.5: silence", {OscVA::kTri, OscVA::kPwSum, 1.0f, 0.5f, 0.0f}, {{0.125, 0.0}, {0.375, 0.0}}},
        {"tri diff 0.25, half depth", {OscVA::kTri, OscVA::kPwDiff, 0.5f, 0.25f, 0.0f},
         // (tri(p) - 0.5 tri(p - 0.25)) / max(1, |1 + 0.5 x 0|, |0 + 0.5|)
         {{0.125, -0.5 - 0.5 * -0.5}, {0.375, 0.5 - 0.5 * -0.5}}},
        {"sin 0.25 full depth: first half-cycle in a quarter", {OscVA::kSin, OscVA::kPwDiff, 1.0f, 0.25f, 0.0f},
         {{0.125, 1.0}, {0.625, -1.0}, {0.875, std::sin(2.0 * std::numbers::pi * (0.5 + 0.625 * 2.0 / 3.0))}}},
        {"sin 0.25 half depth", {OscVA::kSin, OscVA::kPwDiff, 0.5f, 0.25f, 0.0f},
         {{0.125, std::sin(2.0 * std::numbers::pi * 0.125 * 1.5)}}},
        {"pls ignores the axis", {OscVA::kPls, OscVA::kPwDiff, 1.0f, 0.3f, 1.0f}, {{0.1, 1.0}, {0.6, -1.0}}},
    };
    constexpr double kFs = 48000.0, kHz = 100.0, kSamplesPerCycle = 480.0;
    for (const Case& c : cases) {
        const std::vector<float> y = render(makeOsc(c.s, kFs, kHz), 600);
        for (auto [phase, value] : c.phaseValue) {
            // Phase 0.25 is read at 120 + 16 = 136. Corrections spread about 16 samples around a
            // jump or kink, so a new phase must keep further than that from every event; the
            // closest here, 0.1, is 48 samples away.
            const auto n = static_cast<std::size_t>(std::lround(phase * kSamplesPerCycle)) + OscVA::kLatency;
            EXPECT_NEAR(y[n], value, 1e-6) << c.name << " at phase " << phase;
        }
    }
}

// Whole signals at a high note, corrections included: mixes that reduce to other waves must
// match those waves sample for sample.
TEST(OscVAPulseWidth, MixesThatReduceToOtherWaves) {
    struct Case {
        const char* name;
        Setting mix, reference;
        // The reference plays at the note times the factor and is scaled by gain before
        // comparison; gain 0 demands silence.
        double referenceHzFactor, gain;
    };
    // For the octave case, the first half-cycle sums to (2p - 1) + 2p = 4p - 1, a full-height saw
    // at double speed.
    const Case cases[] = {
        {"saw diff 0.5 is the inverted square", {OscVA::kSaw, OscVA::kPwDiff, 1.0f, 0.5f, 0.0f},
         {OscVA::kPls, OscVA::kPwDiff, 0.0f, 0.5f, 0.0f}, 1.0, -1.0},
        {"saw sum 0.5 is the saw an octave up", {OscVA::kSaw, OscVA::kPwSum, 1.0f, 0.5f, 0.0f},
         {OscVA::kSaw, OscVA::kPwDiff, 0.0f, 0.5f, 0.0f}, 2.0, 1.0},
        {"tri diff 0.5 is the triangle", {OscVA::kTri, OscVA::kPwDiff, 1.0f, 0.5f, 0.0f},
         {OscVA::kTri, OscVA::kPwDiff, 0.0f, 0.5f, 0.0f}, 1.0, 1.0},
        {"tri sum 0.5 cancels", {OscVA::kTri, OscVA::kPwSum, 1.0f, 0.5f, 0.0f},
         {OscVA::kTri, OscVA::kPwDiff, 0.0f, 0.5f, 0.0f}, 1.0, 0.0},
        {"pls with depth is pls", {OscVA::kPls, OscVA::kPwSum, 0.8f, 0.3f, 0.5f},
         {OscVA::kPls, OscVA::kPwDiff, 0.0f, 0.3f, 0.0f}, 1.0, 1.0},
    };
    // About 10.2 samples per cycle, not a whole number, so events fall at many different offsets
    // within a sample and neighbouring corrections overlap.
    constexpr double kFs = 48000.0, kHz = 4700.0;
    for (const Case& c : cases) {
        const std::vector<float> mix = render(makeOsc(c.mix, kFs, kHz), 2000);
        const std::vector<float> ref = render(makeOsc(c.reference, kFs, kHz * c.referenceHzFactor), 2000);
        double worst = 0.0;
        // Compares from sample 0, so the start-up must agree as well.
        for (std::size_t n = 0; n < mix.size(); ++n) worst = std::max(worst, std::abs(mix[n] - c.gain * ref[n]));
        EXPECT_LT(worst, 2e-5) << c.name;
    }
}

}  // namespace
