/*
 * Checks when a sample-and-hold captures its input, on its internal or an external clock, and how
 * the held value decays. The fields are set before prepare, then signal and clock pairs go through
 * tick one by one. Held value and re-arm state carry over between ticks, so step order matters.
 */
#include "sample_hold.h"

#include <gtest/gtest.h>

namespace {

vn::SampleHold makeSh(double rateHz, float droop, bool external, double sampleRate = 48000.0) {
    vn::SampleHold sh;
    sh.rateHz_ = rateHz;
    sh.droop_ = droop;
    sh.external_ = external ? 1 : 0;
    sh.prepare(vn::Context{sampleRate, 1, 2});
    return sh;
}

float step(vn::SampleHold& sh, float x, float clock = 0.0f) {
    const float in[2] = {x, clock};
    float out = -1.0f;
    sh.tick(in, &out);
    return out;
}

TEST(SampleHoldTest, InternalClockAtZeroNeverSamples) {
    vn::SampleHold sh = makeSh(0.0, 0.0f, false);
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(step(sh, 0.7f), 0.0f);
}

TEST(SampleHoldTest, InternalClockSamplesAtItsRate) {
    vn::SampleHold sh = makeSh(1000.0, 0.0f, false);
    int changes = 0;
    float last = 0.0f;
    // Every input is new and non-zero, so each capture shows as a change: one second at 48 kHz
    // gives about 1000.
    for (int i = 0; i < 48000; ++i) {
        const float y = step(sh, static_cast<float>(i + 1));
        if (y != last) ++changes;
        last = y;
    }
    EXPECT_NEAR(changes, 1000, 1);
}

TEST(SampleHoldTest, ExternalClockNeedsADipBelowTheHysteresisToRearm) {
    vn::SampleHold sh = makeSh(0.0, 0.0f, true);
    struct Step {
        float x, clock, expected;
    };
    const Step steps[] = {
        {1.0f, 0.0f, 0.0f}, {2.0f, 0.5f, 2.0f},  // fires at the threshold
        {3.0f, 0.45f, 2.0f}, {4.0f, 0.5f, 2.0f},  // 0.45 does not re-arm
        {5.0f, 0.39f, 2.0f}, {6.0f, 0.5f, 6.0f},  // below 0.4 it does
    };
    for (const Step& s : steps) EXPECT_EQ(step(sh, s.x, s.clock), s.expected) << s.x;
}

TEST(SampleHoldTest, HeldValueDroopsTowardZeroWithoutCrossing) {
    vn::SampleHold sh = makeSh(0.0, 10.0f, true, 1000.0);  // 0.01 per sample
    step(sh, 0.05f, 1.0f);
    EXPECT_NEAR(step(sh, 9.0f, 1.0f), 0.04f, 1e-6f);
    // From 0.04 the value reaches 0 in four steps; the remaining steps would expose a droop that
    // ran on below zero.
    for (int i = 0; i < 10; ++i) step(sh, 9.0f, 1.0f);
    EXPECT_EQ(step(sh, 9.0f, 1.0f), 0.0f);
    step(sh, 0.0f, 0.0f);  // re-arm
    // 0.025 is not a multiple of 0.01: without the stop at zero, -0.005 would step to +0.005.
    step(sh, -0.025f, 1.0f);
    EXPECT_NEAR(step(sh, 9.0f, 1.0f), -0.015f, 1e-6f);
    for (int i = 0; i < 5; ++i) step(sh, 9.0f, 1.0f);
    EXPECT_EQ(step(sh, 9.0f, 1.0f), 0.0f);
}

}  // namespace
