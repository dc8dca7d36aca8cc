// The three-band splitter: the crossover sums to an all-pass with neutral gains, the corners clamp,
// the band curve's downward and upward laws, and silence that lifts the bands to their limit and
// then comes to rest.

#include "fx/multiband.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "test_context.h"

namespace vn {
namespace {

constexpr double kFlatDb = 1e-4;   // float output of an all-pass, measured by its impulse response
constexpr float kCurveDb = 1e-3f;  // a curve point read after the envelope has jumped to the level

double magnitudeDb(const std::vector<double>& h, double hz, double rate) {
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < h.size(); ++i) sum += h[i] * std::polar(1.0, -2.0 * std::numbers::pi * hz / rate * double(i));
    return 20.0 * std::log10(std::abs(sum));
}

class MultibandFlat : public ::testing::TestWithParam<double> {};

TEST_P(MultibandFlat, NeutralBandsSumToAnAllPass) {
    const double rate = GetParam();
    Multiband m;
    m.prepare(test::contextAt(rate));  // depth 0, trims 0
    constexpr float kAmp = 0.25f;
    std::vector<double> h(16384);
    double differs = 0.0;
    for (std::size_t i = 0; i < h.size(); ++i) {
        const float x = i == 0 ? kAmp : 0.0f;
        h[i] = m.process(x) / kAmp;
        differs += std::fabs(h[i] - (i == 0 ? 1.0 : 0.0));
    }
    for (const double hz : {20.0, 100.0, 200.0, 700.0, 2500.0, 8000.0, 0.45 * rate})
        EXPECT_NEAR(magnitudeDb(h, hz, rate), 0.0, kFlatDb) << hz << " Hz at " << rate;
    EXPECT_GT(differs, 0.1);  // the crossovers' phase is there: it is not a wire
    for (float g : m.bandGainDb_) EXPECT_EQ(g, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Rates, MultibandFlat, ::testing::Values(44100.0, 48000.0, 96000.0));

TEST(Multiband, CornersClampToTheirRanges) {
    struct Case {
        double low, high, wantLow, wantHigh;
    };
    const Case cases[] = {
        {10.0, 20000.0, 40.0, 12000.0},
        {200.0, 2500.0, 200.0, 2500.0},
        {1000.0, 500.0, 800.0, 800.0},
        {-5.0, 0.0, 40.0, 800.0},
    };
    Multiband m;
    m.prepare(test::contextAt(48000.0));
    for (const Case& c : cases) {
        m.setCorners(c.low, c.high);
        EXPECT_EQ(m.lowCornerHz(), c.wantLow) << c.low;
        EXPECT_EQ(m.highCornerHz(), c.wantHigh) << c.high;
    }
}

TEST(Multiband, BandCurveCompressesAboveAndLiftsBelowTheThreshold) {
    struct Case {
        std::uint16_t model;
        float thresholdDb, levelDb, depth, wantDb;
    };
    const Case cases[] = {
        {0, 0.0f, -30.0f, 1.0f, 0.0f},         // between the two points: untouched
        {0, 0.0f, -16.0f, 1.0f, -0.416667f},   // 2 dB into the 4 dB knee: -5/6 x 4 / 8
        {0, 0.0f, -10.0f, 1.0f, -5.0f},        // 8 dB over: -5/6 x (8 - 2)
        {1, 0.0f, 0.0f, 1.0f, -10.0f},         // OPTO's 12 dB knee: -5/6 x (18 - 6)
        {2, -24.0f, -30.0f, 1.0f, -9.583333f},  // FET's 1 dB knee: -5/6 x (12 - 0.5)
        {0, 0.0f, -44.0f, 1.0f, 0.375f},       // 2 dB under -42, in the knee: 3/4 x 4 / 8
        {0, 0.0f, -60.0f, 1.0f, 12.0f},        // 18 dB under: 3/4 x (18 - 2)
        {0, 0.0f, -100.0f, 1.0f, 18.0f},       // the lift's limit
        {0, 0.0f, -100.0f, 0.5f, 9.0f},        // scaled by the depth
        {0, 0.0f, -10.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        Multiband m;
        m.prepare(test::contextAt(48000.0));
        m.model_ = c.model;
        m.thresholdDb_ = c.thresholdDb;
        m.depth_ = c.depth;
        m.attackCoef_ = m.releaseCoef_ = 1.0f;  // the envelope jumps to the level
        for (int i = 0; i < 200; ++i) m.advanceBandEnv(1, c.levelDb);  // OPTO's slow tracker catches up
        EXPECT_NEAR(m.bandGainDb_[1], c.wantDb, kCurveDb) << "model " << c.model << " at " << c.levelDb << " dB";
        EXPECT_EQ(m.bandGainDb_[0], 0.0f);  // the other bands did not move
    }
}

TEST(Multiband, SilenceLiftsEveryBandToItsLimitAndThenRests) {
    for (const std::uint16_t model : {std::uint16_t{0}, std::uint16_t{1}}) {
        Multiband m;
        m.prepare(test::contextAt(48000.0));
        m.model_ = model;
        m.depth_ = 0.6f;
        m.releaseCoef_ = 0.01f;
        for (int i = 0; i < 4800; ++i) m.process(0.5f * std::sin(0.05f * i));
        EXPECT_FALSE(m.crossoverAtRest());
        EXPECT_FALSE(m.restedWhileSilent());
        int steps = 0;
        while (!m.restedWhileSilent() && steps < 2000000) {
            m.advanceSilent();
            ++steps;
        }
        ASSERT_TRUE(m.restedWhileSilent()) << "model " << model;
        EXPECT_TRUE(m.crossoverAtRest());
        for (int i = 0; i < Multiband::kBands; ++i) {
            EXPECT_NEAR(m.bandEnvDb_[static_cast<std::size_t>(i)], -140.0f, 0.1f);
            EXPECT_FLOAT_EQ(m.bandGainDb_[static_cast<std::size_t>(i)], 18.0f * 0.6f);
        }
        // Rested: a further silent step changes nothing.
        const auto env = m.bandEnvDb_, slow = m.bandSlowDb_, gain = m.bandGainDb_;
        m.advanceSilent();
        EXPECT_EQ(m.bandEnvDb_, env);
        EXPECT_EQ(m.bandSlowDb_, slow);
        EXPECT_EQ(m.bandGainDb_, gain);
    }
}

}  // namespace
}  // namespace vn
