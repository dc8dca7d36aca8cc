#include "ramp.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// At 1024 Hz the segment slopes are exact binary fractions: rise 128 samples, hold 64, fall 256.
constexpr double kRampRate = 1024.0;

vn::Ramp makeRamp(float hold, float rest) {
    vn::Ramp r;
    r.up_ = 0.125f;
    r.hold_ = hold;
    r.down_ = 0.25f;
    r.rest_ = rest;
    r.prepare(vn::Context{kRampRate, 1, 2});
    return r;
}

float step(vn::Ramp& r) {
    float out = -1.0f;
    r.tick(nullptr, &out);
    return out;
}

TEST(RampTest, OneShotRisesHoldsFallsAndWaitsForATrigger) {
    vn::Ramp r = makeRamp(0.0625f, vn::Ramp::kNoRepeat);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(step(r), 0.0f);  // waits
    r.trigger();
    std::vector<float> out;
    for (int i = 0; i < 600; ++i) out.push_back(step(r));
    EXPECT_EQ(out[0], 1.0f / 128.0f);
    EXPECT_EQ(out[127], 1.0f);          // top of the rise
    EXPECT_EQ(out[127 + 64], 1.0f);     // last sample of the 64-sample hold
    EXPECT_EQ(out[128 + 64], 1.0f - 1.0f / 256.0f);
    EXPECT_EQ(out[447], 0.0f);          // bottom of the fall
    EXPECT_EQ(out[446], 1.0f / 256.0f);
    EXPECT_EQ(out[599], 0.0f);
    EXPECT_EQ(r.state_, vn::Ramp::kIdle);
}

TEST(RampTest, ZeroHoldGoesStraightIntoTheFall) {
    vn::Ramp r = makeRamp(0.0f, vn::Ramp::kNoRepeat);
    r.trigger();
    for (int i = 0; i < 127; ++i) step(r);
    EXPECT_EQ(step(r), 1.0f);
    EXPECT_EQ(step(r), 1.0f - 1.0f / 256.0f);
}

TEST(RampTest, TriggerDuringTheFallRisesFromTheCurrentLevel) {
    vn::Ramp r = makeRamp(0.0f, vn::Ramp::kNoRepeat);
    r.trigger();
    for (int i = 0; i < 128 + 128; ++i) step(r);  // half way down
    ASSERT_EQ(r.out_, 0.5f);
    r.trigger();
    EXPECT_EQ(step(r), 0.5f + 1.0f / 128.0f);
    for (int i = 0; i < 62; ++i) step(r);
    EXPECT_EQ(step(r), 1.0f);  // half the rise time from half way
}

TEST(RampTest, ShortRestRepeatsWithoutTriggers) {
    vn::Ramp r = makeRamp(0.0625f, 0.5f);
    std::vector<float> out;
    for (int i = 0; i < 3000; ++i) out.push_back(step(r));
    EXPECT_EQ(out[0], 0.0f);  // the first sample leaves idle
    EXPECT_EQ(out[128], 1.0f);
    constexpr int kPeriod = 128 + 64 + 256 + 512;  // up + hold + down + rest
    for (int i = 1; i + kPeriod < 3000; ++i) ASSERT_EQ(out[static_cast<std::size_t>(i)], out[static_cast<std::size_t>(i + kPeriod)]) << i;
    EXPECT_EQ(out[448 + 200], 0.0f);  // resting
    EXPECT_FALSE(r.resting());        // but not idle for good: the voice must keep ticking it
}

// A one-shot ramp back at the bottom rests: its tick would change nothing, so the voice skips it.
TEST(RampTest, OneShotRestsOnlyWhileIdle) {
    vn::Ramp r = makeRamp(0.0f, vn::Ramp::kNoRepeat);
    EXPECT_TRUE(r.resting());
    r.trigger();
    EXPECT_FALSE(r.resting());
    for (int i = 0; i < 1000 && !r.resting(); ++i) step(r);
    ASSERT_TRUE(r.resting());
    EXPECT_EQ(r.out_, 0.0f);
    EXPECT_EQ(step(r), 0.0f);
    r.rest_ = 1.0f;  // a rest below the maximum repeats by itself
    EXPECT_FALSE(r.resting());
}

}  // namespace
