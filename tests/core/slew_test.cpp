/*
 * Checks a slew limiter's linear and exponential modes, with separate rise and fall times in
 * seconds. Mode and times are set before prepare, and each tick then moves the stored value toward
 * the input, so every expectation depends on the ticks before it.
 */
#include "slew.h"
#include "test_constants.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using vn::test::kRate;

vn::Slew makeSlew(int mode, double rise, double fall) {
    vn::Slew s;
    s.mode_ = mode;
    s.rise_ = rise;
    s.fall_ = fall;
    s.prepare(vn::Context{kRate, 1, 2});
    return s;
}

float step(vn::Slew& s, float x) {
    float out = 0.0f;
    s.tick(&x, &out);
    return out;
}

TEST(SlewTest, LinearLimitsTheSlopeAndPassesSlowerInput) {
    vn::Slew s = makeSlew(vn::Slew::kLinear, 1.0, 0.5);
    EXPECT_FLOAT_EQ(step(s, 1.0f), static_cast<float>(1.0 / kRate));
    double v = 1.0 / kRate;
    // With the first step above this makes 24000 steps of 1/48000, which is half the way to 1.
    for (int i = 1; i < 24000; ++i) v = step(s, 1.0f);
    EXPECT_NEAR(v, 0.5, 1e-6);
    step(s, 0.0f);
    EXPECT_NEAR(s.value_, 0.5 - 2.0 / kRate, 1e-9);  // falls at twice the rate
    // The distance of 1e-6 is below the fall limit of 2/48000, about 4.2e-5 per sample, so the
    // input is reached exactly.
    const float slow = static_cast<float>(s.value_ - 1e-6);
    EXPECT_EQ(step(s, slow), slow);  // within the slope: untouched
}

TEST(SlewTest, ZeroTimePassesTheInputBitForBit) {
    for (int mode : {vn::Slew::kLinear, vn::Slew::kExp}) {
        vn::Slew s = makeSlew(mode, 0.0, 0.0);
        for (float x : {0.3f, -1e-20f, 7.25f, -3.0f, 1e-38f, 0.0f}) EXPECT_EQ(step(s, x), x) << mode;
    }
}

TEST(SlewTest, ExpRisesWithItsTimeConstantAndSnapsDownWithZeroFall) {
    vn::Slew s = makeSlew(vn::Slew::kExp, 0.01, 0.0);
    float y = 0.0f;
    for (int i = 0; i < 480; ++i) y = step(s, 1.0f);  // one time constant
    EXPECT_NEAR(y, 1.0 - std::exp(-1.0), 1e-4);
    EXPECT_EQ(step(s, -0.2f), -0.2f);
}

}  // namespace
