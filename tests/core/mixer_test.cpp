/*
 * Feeds single frames of eight inputs through prepared mixers and compares the output, and often
 * the mixer's own fields, with values worked out by hand. The frame is weighted by per-input gains
 * with a crosstalk floor, softly limited, and optionally coloured by a saturation stage whose
 * settings setWarmth derives from the amount and the sample rate. Because of that rate, prepare
 * has to come before setWarmth, and a later prepare derives the settings again. With spread on,
 * the main output carries the mid part and each tick leaves the side part in a field.
 */
#include "mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "alloc_guard.h"
#include "test_constants.h"

namespace {

using vn::test::kPi;
// The RMS of a sine of peak 1.25, the reference level that warmth has to preserve.
constexpr double kRefRms = 0.8838834764831843;  // 1.25 / sqrt 2

vn::Mixer preparedMixer(double rate = 96000.0) {
    vn::Mixer m;
    m.prepare(vn::Context{rate, 2, 2});
    return m;
}

// Taking the array by reference makes the compiler insist on exactly eight inputs, the number tick
// reads.
float tickOnce(vn::Mixer& m, const float (&in)[8]) {
    float out = 0.0f;
    m.tick(in, &out);
    return out;
}

TEST(MixerTest, CrosstalkFloorLetsEveryInputLeakIn) {
    struct Case {
        float gain, crosstalk, expected;
    };
    // The largest case gives 36 x 0.08 = 2.88, still under the limit of 3.
    const float in[8] = {1, 2, 3, 4, 5, 6, 7, 8};  // sums to 36, stays below the soft limit
    // Crosstalk sets a floor of 0.05 x amount under each gain, and the larger of the two counts.
    // At 0.5 the floor is 0.025: it lifts a gain of 0.01 but leaves 0.04 as it is.
    const Case cases[] = {
        {0.0f, 1.0f, 36.0f * 0.05f}, {0.0f, 0.0f, 0.0f}, {0.01f, 0.5f, 36.0f * 0.025f},
        {0.04f, 0.5f, 36.0f * 0.04f}, {0.08f, 1.0f, 36.0f * 0.08f},
    };
    for (const Case& c : cases) {
        vn::Mixer m = preparedMixer();
        for (float& g : m.gain_) g = c.gain;
        m.crosstalk_ = c.crosstalk;
        EXPECT_NEAR(tickOnce(m, in) / 36.0f, c.expected / 36.0f, 1e-7f) << c.gain << " " << c.crosstalk;
    }
}

// Inputs at gain +-0 and inputs marked silent (reading a sleeping producer's +0) are left out: the
// sum is then input 1's term alone, with the full sum's bits; a NaN gain keeps its input heard.
TEST(MixerTest, MutedAndSilentInputsLeaveTheSumsBits) {
    struct Case {
        const char* name;
        float gains[8];
        std::uint8_t silent;
        float in[8];
    };
    const float nan = std::nanf("");
    // Bit 4 of the mask stands for in[4]. The muted inputs carry nonzero samples, so letting one
    // through at a wrong gain would change the sum.
    const Case cases[] = {
        {"gains 0 and -0", {0.7f, 0.0f, -0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -0.0f}, 0, {-0.5f, 1, 2, 3, 4, 5, 6, 7}},
        {"input 1 at -0", {0.7f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 0, {-0.0f, 1, 2, 3, 4, 5, 6, 7}},
        {"the noise at gain 1, asleep", {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f}, 1u << 4,
         {0.3f, 1, 2, 3, 0.0f, 5, 6, 7}},
        {"a live input at gain 1", {1.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 1u << 4,
         {0.3f, 1, 2, 3, 0.0f, 5, 6, 7}},
        {"a NaN gain", {1.0f, 0.0f, nan, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 0, {0.3f, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vn::Mixer m = preparedMixer();
        std::copy(std::begin(c.gains), std::end(c.gains), m.gain_);
        m.setSilentInputs(c.silent);
        // The reference starts from +0. With input 1 at -0 the sum is therefore +0, and handing
        // back that input's own -0 would fail the comparison of bits.
        float full = 0.0f;
        for (int i = 0; i < 8; ++i) full += c.in[i] * c.gains[i];
        const float out = tickOnce(m, c.in);
        // NaN bit patterns may differ, so only the fact of a NaN is checked. Treating a NaN gain
        // as muted would give a finite output here.
        if (std::isnan(full)) {
            EXPECT_TRUE(std::isnan(out));
        } else {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(out), std::bit_cast<std::uint32_t>(full));
        }
    }
}

TEST(MixerTest, SoftLimitLeavesThreeAndBendsTowardFive) {
    struct Case {
        float sum, expected;
    };
    // Beyond 3 the excess is bent as 3 + 2 tanh((|x| - 3) / 2) with the sign kept. For 10 that is
    // 3 + 2 tanh(3.5) = 4.996356, for -4 it is -(3 + 2 tanh(0.5)) = -3.9242344, and huge sums
    // settle at 5.
    for (const Case c : {Case{3.0f, 3.0f}, Case{-3.0f, -3.0f}, Case{10.0f, 4.996356f}, Case{-4.0f, -3.9242344f},
                         Case{1e6f, 5.0f}}) {
        vn::Mixer m = preparedMixer();
        m.gain_[6] = 1.0f;
        const float in[8] = {0, 0, 0, 0, 0, 0, c.sum, 0};
        EXPECT_FLOAT_EQ(tickOnce(m, in), c.expected) << c.sum;
        EXPECT_FLOAT_EQ(m.last_, c.expected);
    }
}

TEST(MixerTest, WarmthLawAtBothEnds) {
    vn::Mixer m = preparedMixer(96000.0);
    m.setWarmth(1.0f);
    const vn::SatStage& s = m.sat_;
    EXPECT_FLOAT_EQ(s.ceiling_, 0.55f);
    EXPECT_FLOAT_EQ(s.lpHz_, 9600.0f);
    EXPECT_FLOAT_EQ(s.knee_, 1.1f);
    EXPECT_FLOAT_EQ(s.asym_, 0.7f);
    EXPECT_FLOAT_EQ(s.bias_, 0.32f);
    EXPECT_FLOAT_EQ(s.lpTrack_, 0.35f);
    EXPECT_FLOAT_EQ(s.dcHz_, 20.0f);
    EXPECT_EQ(s.emphOn_, 0);
    // A one-pole coefficient: 9600 / 96000 = 0.1, so 1 - exp(-0.2 pi) is about 0.467.
    EXPECT_NEAR(s.lpCoef_, 1.0 - std::exp(-2.0 * kPi * 9600.0 / 96000.0), 1e-12);

    // Almost 0 rather than 0, because 0 bypasses the stage and would not show the lower end of the
    // law.
    m.setWarmth(1e-6f);
    EXPECT_NEAR(s.ceiling_, 3.0f, 1e-4f);
    EXPECT_FLOAT_EQ(s.dcHz_, 2.0f);
    EXPECT_EQ(s.lpCoef_, 1.0);  // 96 kHz corner is above 0.49 of the rate: off
}

TEST(MixerTest, WarmthKeepsTheReferenceSineAtItsUnclippedRms) {
    for (float w : {0.05f, 0.3f, 0.6f, 1.0f}) {
        vn::Mixer m = preparedMixer();
        m.setWarmth(w);
        const vn::SatStage& s = m.sat_;
        double y[96];
        double mean = 0.0;
        for (int n = 0; n < 96; ++n) {
            // One cycle in 96 points. The added offset is the bias times 2 / pi x 1.25, the mean
            // of the rectified sine; at warmth 1 it is 0.7958 x 0.32, about 0.255.
            const double x = 1.25 * std::sin(2.0 * kPi * n / 96.0) + 1.25 * (2.0 / kPi) * s.bias_;
            y[n] = (x + s.correction(x)) * s.outGain_;
            mean += y[n] / 96.0;
        }
        // The offset and the uneven curve leave a constant part, which is taken out so that only
        // the sine's own level is compared.
        double sum = 0.0;
        for (double v : y) sum += (v - mean) * (v - mean);
        EXPECT_NEAR(std::sqrt(sum / 96.0), kRefRms, 1e-6) << w;
        if (w >= 0.6f) {
            EXPECT_GT(s.outGain_, 1.0f) << w;  // clipping lost level that the gain restores
        }
    }
}

TEST(MixerTest, WarmthSaturatesAndBypassesWhenZero) {
    vn::Mixer m = preparedMixer(96000.0);
    m.gain_[0] = 1.0f;
    m.setWarmth(0.8f);
    // A marker value that any recomputation would overwrite, which shows whether setWarmth did its
    // work or skipped it.
    m.sat_.outGain_ = 123.0f;
    m.setWarmth(0.8f);  // unchanged: nothing recomputed
    EXPECT_EQ(m.sat_.outGain_, 123.0f);
    m.setWarmth(0.8f + 1e-3f);
    EXPECT_NE(m.sat_.outGain_, 123.0f);

    // A loud sine comes out bent, at about its own level.
    double inSq = 0.0, outSq = 0.0, diff = 0.0;
    for (int n = 0; n < 96000; ++n) {
        const float x = static_cast<float>(1.25 * std::sin(2.0 * kPi * 220.0 * n / 96000.0));
        const float in[8] = {x, 0, 0, 0, 0, 0, 0, 0};
        const float y = tickOnce(m, in);
        // Only the second half is measured, after the filters have settled; at 220 Hz it holds 110
        // whole cycles.
        if (n >= 48000) {
            inSq += static_cast<double>(x) * x;
            outSq += static_cast<double>(y) * y;
            diff += (static_cast<double>(y) - x) * (static_cast<double>(y) - x);
        }
    }
    EXPECT_NEAR(10.0 * std::log10(outSq / inSq), 0.0, 1.0);
    // A plain passthrough would give a difference of 0, so this shows that the stage really acts.
    EXPECT_GT(diff / inSq, 1e-3);

    m.setWarmth(0.0f);
    EXPECT_EQ(m.warmth_, 0.0f);
    const float in[8] = {0.3f, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(tickOnce(m, in), 0.3f);  // straight through from the next sample
    m.setWarmth(std::nanf(""));
    EXPECT_EQ(m.warmth_, 0.0f);
}

TEST(MixerTest, PrepareReappliesWarmthForTheNewRate) {
    vn::Mixer m = preparedMixer(96000.0);
    m.setWarmth(1.0f);
    m.prepare(vn::Context{88200.0, 2, 2});
    EXPECT_EQ(m.warmth_, 1.0f);
    // The corner stays at 9600 Hz while the rate drops, so the coefficient rises from about 0.467
    // to 0.495.
    EXPECT_NEAR(m.sat_.lpCoef_, 1.0 - std::exp(-2.0 * kPi * 9600.0 / 88200.0), 1e-12);
    // A rate of 0 falls back to 48 kHz.
    m.prepare(vn::Context{0.0, 1, 2});
    EXPECT_EQ(m.sat_.sampleRate_, 48000.0);
    EXPECT_EQ(m.sat_.stages_, 0);
}

TEST(MixerTest, SpreadSplitsOscillatorsIntoMidAndSide) {
    vn::Mixer m = preparedMixer();
    for (float& g : m.gain_) g = 1.0f;
    const float centred[4] = {0, 0, 0, 0};
    // With all pans in the centre there is no side signal, so spread stays off even though it is
    // requested.
    m.setOscSpread(true, centred, 1.0f);
    EXPECT_EQ(m.spreadOn_, 0);
    EXPECT_EQ(m.sideOut_, 0.0f);

    // Oscillator 1 hard left: gains sqrt 2 and 0, so mid and side are both 1 / sqrt 2.
    const float pans[4] = {-1.0f, 0, 0, 0};
    EXPECT_FALSE(m.setOscSpread(true, pans, 1.0f));
    EXPECT_EQ(m.spreadOn_, 1);
    EXPECT_NEAR(m.mid_[0], 0.70710678f, 1e-6f);
    EXPECT_NEAR(m.side_[0], 0.70710678f, 1e-6f);
    EXPECT_EQ(m.side_[1], 0.0f);
    const float in[8] = {0.5f, 0.25f, 0, 0, 0.125f, 0, 0, 0};
    const float main = tickOnce(m, in);
    EXPECT_NEAR(main, 0.5f * 0.70710678f + 0.25f + 0.125f, 1e-6f);
    EXPECT_NEAR(m.sideOut_, 0.5f * 0.70710678f, 1e-6f);  // noise stays in the middle

    // The width scales the side gain alone: 0.7071 x 0.5 = 0.3536.
    m.setOscSpread(true, pans, 0.5f);
    EXPECT_NEAR(m.side_[0], 0.35355339f, 1e-6f);
    // Switching off has to restore the mid gains to 1, or the panned oscillator would stay at
    // 0.707.
    m.setOscSpread(false, pans, 1.0f);
    EXPECT_EQ(m.spreadOn_, 0);
    EXPECT_EQ(m.sideOut_, 0.0f);
    EXPECT_EQ(m.mid_[0], 1.0f);
}

TEST(MixerTest, TickNeverAllocates) {
    vn::Mixer m = preparedMixer();
    for (float& g : m.gain_) g = 0.5f;
    m.setWarmth(0.7f);
    const float pans[4] = {-0.5f, 0.5f, 0, 0};
    m.setOscSpread(true, pans, 1.0f);
    // Starts after the setup, so it counts the ticks and the one later setWarmth, whose
    // recomputation must not allocate either. Eight inputs at gain 0.5 reach 4 at the peak, which
    // also brings in the soft limit.
    vn::test::AllocGuard guard;
    float out = 0.0f;
    for (int n = 0; n < 1000; ++n) {
        const float x = static_cast<float>(std::sin(0.01 * n));
        const float in[8] = {x, x, x, x, x, x, x, x};
        m.tick(in, &out);
    }
    m.setWarmth(0.2f);
    EXPECT_EQ(guard.count(), 0u);
    EXPECT_TRUE(std::isfinite(out));
}

}  // namespace
