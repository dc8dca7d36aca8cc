// The voice loop's laws on their own: the pan law, the bus DC blocker and the envelope follower.

#include <gtest/gtest.h>

#include <cmath>

#include "voice_loop_detail.h"

namespace vn {
namespace {

using namespace voice_loop_detail;

TEST(PanLaw, EqualPowerWithUnityInTheCentre) {
    struct Case {
        float p, left, right;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f},                  // exactly unity: a centred voice reaches both sides unchanged
        {-1.0f, 1.4142135f, 0.0f},           // hard left
        {1.0f, 0.0f, 1.4142135f},            // hard right
        {-0.5f, 1.3065630f, 0.5411961f},     // cos and sin of pi/8, times sqrt 2
    };
    for (const Case& c : cases) {
        float l = -1.0f, r = -1.0f;
        panGains(c.p, l, r);
        EXPECT_NEAR(l, c.left, 1e-7f) << c.p;
        EXPECT_NEAR(r, c.right, 1e-7f) << c.p;
        EXPECT_NEAR(l * l + r * r, 2.0f, 1e-6f) << c.p;
    }
    float l = 0.0f, r = 0.0f;
    panGains(0.0f, l, r);
    EXPECT_EQ(l, 1.0f);
    EXPECT_EQ(r, 1.0f);
    panGains(-1.0f, l, r);
    EXPECT_EQ(r, 0.0f);
}

TEST(DcBlocker, RemovesAnOffsetAndLetsSilenceDieOut) {
    const float r = static_cast<float>(std::exp(-31.41592653589793 / 48000.0));  // 5 Hz at 48 kHz
    EXPECT_NEAR(r, 0.9993457f, 1e-7f);
    float x1 = 0.0f, y1 = 0.0f;
    // A step of 0.5: the first output passes it, then it decays with the pole.
    EXPECT_EQ(dcBlock(0.5f, x1, y1, r), 0.5f);
    float y = 0.0f;
    for (int i = 1; i < 48000; ++i) y = dcBlock(0.5f, x1, y1, r);
    EXPECT_LT(std::fabs(y), 1e-6f);

    // Exact silence after silence: the memory falls by 0.99 per sample and is flushed below 1e-9.
    x1 = 0.0f;
    y1 = 0.25f;
    EXPECT_EQ(dcBlock(0.0f, x1, y1, r), 0.25f * 0.99f);
    int n = 1;
    while (y1 != 0.0f && n < 100000) {
        dcBlock(0.0f, x1, y1, r);
        ++n;
    }
    EXPECT_EQ(y1, 0.0f);
    EXPECT_LT(n, 2100);  // 0.25 x 0.99^n < 1e-9 within about 1930 samples
}

TEST(EnvelopeFollower, TargetOfTheRectifier) {
    EXPECT_EQ(followerTarget(0.0f), 0.0f);
    EXPECT_NEAR(followerTarget(0.5f), 0.5545f, 5e-5f);
    EXPECT_NEAR(followerTarget(1.8f), 1.9984f, 5e-5f);
    EXPECT_EQ(followerTarget(7.0f), followerTarget(1.8f));
    EXPECT_EQ(followerTarget(INFINITY), followerTarget(1.8f));
}

TEST(EnvelopeFollower, SettlesAtTheTargetWithoutOpticalLagAndStaysInRange) {
    const double rate = 48000.0;
    const float times[4] = {0.01f, 0.1f, 0.5f, 2.0f};
    float coef[4];
    for (int k = 0; k < 4; ++k) coef[k] = static_cast<float>(1.0 - std::exp(-1.0 / (times[k] * rate)));

    float fast = 0.0f, slow = 0.0f, out = 0.0f;
    for (int i = 0; i < 48000; ++i) out = followerStep(0.5f, coef, 0.0f, fast, slow);
    EXPECT_NEAR(out, followerTarget(0.5f), 1e-4f);

    // Full optical weight: the output is max(fast, slow)^0.7 once settled, and never above 4.
    fast = slow = 0.0f;
    for (int i = 0; i < 20 * 48000; ++i) out = followerStep(1.8f, coef, 1.0f, fast, slow);
    EXPECT_NEAR(out, std::pow(followerTarget(1.8f), 0.7f), 1e-3f);
    EXPECT_LE(out, 4.0f);

    // Silence afterwards: the fast stage falls with the release time; nothing goes negative.
    for (int i = 0; i < 4800; ++i) {
        out = followerStep(0.0f, coef, 1.0f, fast, slow);
        ASSERT_GE(out, 0.0f);
    }
    EXPECT_NEAR(fast, followerTarget(1.8f) * std::exp(-1.0f), 2e-3f);  // one release time constant
    EXPECT_GT(slow, fast);  // the 2 s fall holds the optical stage up
}

}  // namespace
}  // namespace vn
