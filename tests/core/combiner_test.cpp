/*
 * Checks the two-input combiner one sample at a time: each input is scaled by its own attenuation,
 * then the mode joins the pair, with the blend used by the crossfade.
 */
#include "combiner.h"

#include <gtest/gtest.h>

namespace {

using Mode = vn::Combiner::Mode;

TEST(CombinerTest, EveryModeOnAttenuatedInputs) {
    struct Case {
        Mode mode;
        float attenA, attenB, blend;
        float a, b;
        float expected;
    };
    // Attenuations may be negative: Sub gives 0.5 - (0.25 x -1) = 0.75, and Max compares 0.3 with
    // -0.8 x -1 = 0.8.
    const Case cases[] = {
        {Mode::Add, 0.5f, 1.0f, 0.0f, 0.8f, 0.25f, 0.65f},
        {Mode::Sub, 1.0f, -1.0f, 0.0f, 0.5f, 0.25f, 0.75f},
        {Mode::Mul, 1.0f, 0.5f, 0.0f, 0.5f, -1.0f, -0.25f},
        {Mode::Amp, 0.5f, 1.0f, 0.0f, 0.8f, 2.0f, 0.4f},    // B clamped to 1
        {Mode::Amp, 1.0f, 1.0f, 0.0f, 0.8f, -0.5f, 0.0f},   // never inverts
        {Mode::Amp, 1.0f, 1.0f, 0.0f, 0.8f, 0.25f, 0.2f},
        {Mode::XFade, 1.0f, 1.0f, 0.0f, 0.8f, -0.4f, 0.8f},  // blend 0: a
        {Mode::XFade, 1.0f, 1.0f, 1.0f, 0.8f, -0.4f, -0.4f}, // blend 1: b
        {Mode::XFade, 1.0f, 1.0f, 0.25f, 1.0f, 0.0f, 0.75f},
        {Mode::Min, 1.0f, 0.5f, 0.0f, 0.3f, 0.8f, 0.3f},
        {Mode::Max, 1.0f, -1.0f, 0.0f, 0.3f, -0.8f, 0.8f},
    };
    for (const Case& c : cases) {
        vn::Combiner comb;
        comb.mode_ = c.mode;
        comb.attenA_ = c.attenA;
        comb.attenB_ = c.attenB;
        comb.blend_ = c.blend;
        const float in[2] = {c.a, c.b};
        // No case expects 99, so a mode that writes nothing fails.
        float out = 99.0f;
        comb.tick(in, &out);
        EXPECT_FLOAT_EQ(out, c.expected) << "mode " << static_cast<int>(c.mode);
    }
}

}  // namespace
