// COMB: the loop's fundamental on the cutoff, the delays and the allpass table that tune it, the
// saturator alone at resonance 0, and its behaviour before prepare and after bad input.

#include "filter_comb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "alloc_guard.h"
#include "filter_measure.h"
#include "test_constants.h"

namespace {

using vn::test::contextAt;

using vn::test::kPi;
// The comb's peak is a few tenths of a hertz wide at full feedback, so a tuning error of 0.1% costs
// decibels; the interpolated allpass table keeps it to about 0.01 dB.
constexpr double kPeakTolDb = 0.03;

// Small signals at full resonance: loop gain 0.98 cos^2(pi f / rate) (the averaging low-pass and the
// ADAA's average) over a delay of exactly rate / f, with the ADAA's average also on the input:
//   |y / x| = a / (1 - 0.98 a^2) at f, a / (1 + 0.98 a^2) half-way between harmonics (1.5 f).
TEST(Comb, FundamentalSitsOnTheCutoff) {
    struct Case {
        double rate, fc;
    };
    for (const Case& c : {Case{48000.0, 220.0}, Case{48000.0, 1000.0}, Case{48000.0, 5000.0}, Case{96000.0, 1000.0},
                          Case{96000.0, 12000.0}}) {
        vn::Comb m;
        m.prepare(contextAt(c.rate));
        m.setCutoff(c.fc);
        m.setResonance(1.0f);
        const double a = std::cos(kPi * c.fc / c.rate);
        const double a2 = std::cos(kPi * 1.5 * c.fc / c.rate);
        // Twelve time constants of the loop's decay, then 50 periods.
        const int settle = int(12.0 * c.rate / c.fc / (1.0 - 0.98 * a * a));
        const int len = int(50.0 * c.rate / c.fc);
        m.reset();
        const double peak = vn::test::sineGainDb(m, c.rate, c.fc, 1e-4, settle, len);
        m.reset();
        const double trough = vn::test::sineGainDb(m, c.rate, 1.5 * c.fc, 1e-4, settle, len);
        EXPECT_NEAR(peak, vn::test::toDb(a / (1.0 - 0.98 * a * a)), kPeakTolDb) << c.fc << " Hz at " << c.rate;
        EXPECT_NEAR(trough, vn::test::toDb(a2 / (1.0 + 0.98 * a2 * a2)), kPeakTolDb) << c.fc << " Hz at " << c.rate;
    }
}

// Resets skip a line nothing has written since it was last zeroed; one that was written is cleared,
// also when a preparation grows it again.
TEST(Comb, EveryResetAfterASampleClearsTheLine) {
    const struct {
        const char* what;
        bool shrinkFirst, growAfter;
    } cases[] = {{"reset", false, false}, {"shrunk, then reset", true, false}, {"shrunk, then grown", true, true}};
    for (const auto& c : cases) {
        vn::Comb m;
        m.prepare(contextAt(96000.0));
        if (c.shrinkFirst) m.prepare(contextAt(48000.0));
        m.setResonance(1.0f);
        const float in[2] = {1.0f, 0.0f};
        float y = 0.0f;
        for (int i = 0; i < 3000; ++i) m.tick(in, &y);
        if (c.growAfter)
            m.prepare(contextAt(96000.0));
        else
            m.reset();
        int nonZero = 0;
        for (float v : m.delay_) nonZero += v != 0.0f;
        EXPECT_EQ(nonZero, 0) << c.what;
        m.reset();
        for (float v : m.delay_) nonZero += v != 0.0f;
        EXPECT_EQ(nonZero, 0) << c.what;
    }
}

TEST(Comb, DelayLineAndTuningFollowTheRateAndCutoff) {
    struct Case {
        double rate, cutoff;
        float octaves;
        std::uint64_t length;
        int delay;
        double fraction;
    };
    const Case cases[] = {
        {96000.0, 20.0, 0.0f, 4802, 4798, 1.0},
        {48000.0, 20.0, -1.0f, 2402, 2398, 1.0},              // held at 20 Hz
        {96000.0, 20000.0, 2.0f, 4802, 1, 1.0 / 0.45 - 2.0},  // held at 0.45 x rate
        {48000.0, 1000.0, 0.0f, 2402, 46, 1.0},
        {44100.0, 440.0, 0.0f, 2207, 98, 44100.0 / 440.0 - 1.0 - 98.0},
    };
    for (const Case& c : cases) {
        vn::Comb m;
        m.prepare(contextAt(c.rate));
        EXPECT_EQ(m.delayLength_, c.length);
        EXPECT_EQ(m.delay_.size(), c.length);
        m.setCutoff(c.cutoff);
        const float in[2] = {0.0f, c.octaves};
        float y;
        m.tick(in, &y);
        EXPECT_EQ(m.integerDelay_, c.delay) << c.cutoff << " Hz at " << c.rate;
        EXPECT_NEAR(m.fraction_, c.fraction, 1e-9) << c.cutoff << " Hz at " << c.rate;
    }
}

// Each entry's allpass has the row's phase delay at the column's frequency; at 20 Hz that is the
// low-frequency limit eta = (1 - T) / (1 + T).
TEST(Comb, EtaTableHoldsTheAllpassOfEachFractionalDelay) {
    const double rate = 48000.0;
    vn::Comb m;
    m.prepare(contextAt(rate));
    const auto& t = m.etaTable_->eta;
    for (int i = 0; i < vn::Comb::kEtaRows; ++i) {
        const double T = 0.2 + 0.225 * i;
        EXPECT_NEAR(t[i][0], (1.0 - T) / (1.0 + T), 1e-5) << "row " << i;
        for (int j = 0; j < vn::Comb::kEtaColumns; ++j) {
            const double eta = t[i][j];
            ASSERT_LE(std::fabs(eta), 0.999);
            if (std::fabs(eta) == 0.999) continue;  // beyond the allpass's reach
            const double f = 20.0 * std::pow(0.45 * rate / 20.0, j / 63.0);
            const double w = 2.0 * kPi * f / rate;
            const std::complex<double> e = std::polar(1.0, -w);
            const double tau = -(std::arg(eta + e) - std::arg(1.0 + eta * e)) / w;
            EXPECT_NEAR(tau, T, 1e-9) << "row " << i << ", column " << j;
        }
    }
}

TEST(Comb, ResonanceZeroIsTheAntiAliasedSaturatorAlone) {
    vn::Comb m;
    m.prepare(contextAt(48000.0));
    m.setCutoff(300.0);
    m.setDrive(3.0f);
    auto logCosh = [](double u) { return std::fabs(u) + std::log1p(std::exp(-2.0 * std::fabs(u))) - std::log(2.0); };
    double p = 0.0;
    for (int i = 0; i < 2000; ++i) {
        const float x = 0.7f * float(std::sin(0.01 * i)) + (i == 700 ? 0.5f : 0.0f);
        const float in[2] = {x, 0.0f};
        float y;
        m.tick(in, &y);
        const double u = double(x) * 3.0;
        const double want = std::fabs(u - p) > 1e-6 ? (logCosh(u) - logCosh(p)) / (u - p) : std::tanh(0.5 * (u + p));
        ASSERT_NEAR(y, want, 1e-6) << "sample " << i;
        p = u;
    }
}

TEST(Comb, TuningIsRecomputedOnlyWhenTheOctaveInputChanges) {
    vn::Comb m;
    m.prepare(contextAt(48000.0));
    m.setCutoff(500.0);
    float y;
    int changes = 0;
    double last = -1.0;
    for (int i = 0; i < 64; ++i) {
        const float in[2] = {0.0f, float(i) / 64.0f};  // a rising offset: a new tuning every sample
        m.tick(in, &y);
        EXPECT_EQ(m.cachedOffset_, double(float(i) / 64.0f));
        changes += (double(m.integerDelay_) + m.fraction_) != last;
        last = double(m.integerDelay_) + m.fraction_;
    }
    EXPECT_EQ(changes, 64);

    // A constant offset retunes once; reset keeps the tuning.
    m.setCutoff(2000.0);
    EXPECT_TRUE(m.tuningDirty_);
    const float in[2] = {0.0f, 0.5f};
    m.tick(in, &y);
    EXPECT_FALSE(m.tuningDirty_);
    const std::int32_t d = m.integerDelay_;
    const double eta = m.eta_;
    m.reset();
    EXPECT_FALSE(m.tuningDirty_);
    EXPECT_EQ(m.integerDelay_, d);
    EXPECT_EQ(m.eta_, eta);
    EXPECT_EQ(d, int(std::floor(48000.0 / (2000.0 * std::sqrt(2.0)) - 1.0)) - 1);
}

TEST(Comb, SettersClamp) {
    vn::Comb m;
    m.setResonance(2.0f);
    EXPECT_EQ(m.resonance_, 1.0f);
    m.setResonance(-0.5f);
    EXPECT_EQ(m.resonance_, 0.0f);
    m.setCutoff(30000.0);
    EXPECT_EQ(m.cutoff_, 20000.0);
    m.setDrive(0.0f);
    EXPECT_EQ(m.drive_, 0.1f);
}

// Before prepare there is no delay line: a tick is silent instead of indexing an empty line.
TEST(Comb, TickBeforePrepareIsSilent) {
    vn::Comb m;
    m.setResonance(1.0f);
    for (int i = 0; i < 10; ++i) {
        const float in[2] = {0.5f, 0.0f};
        float y = 1.0f;
        m.tick(in, &y);
        EXPECT_EQ(y, 0.0f);
        EXPECT_EQ(m.lastOutput(), 0.0f);
    }
    EXPECT_TRUE(m.delay_.empty());
}

TEST(Comb, NonFiniteInputCorruptsOneSampleAndTickingAllocatesNothing) {
    vn::Comb m;
    m.prepare(contextAt(48000.0));
    m.setCutoff(700.0);
    m.setResonance(1.0f);
    m.setDrive(4.0f);
    vn::test::AllocGuard g;
    float y;
    for (int i = 0; i < 2000; ++i) {
        const float in[2] = {0.3f * float(std::sin(0.09 * i)), 0.0f};
        m.tick(in, &y);
    }
    const float bad[][2] = {{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                            {std::numeric_limits<float>::infinity(), 0.0f},
                            {0.2f, std::numeric_limits<float>::quiet_NaN()}};
    for (const auto& in : bad) {
        m.tick(in, &y);
        EXPECT_TRUE(std::isfinite(m.prevArg_));
        for (int i = 0; i < 3000; ++i) {  // more than one trip round the loop
            const float ok[2] = {0.3f * float(std::sin(0.09 * i)), 0.0f};
            m.tick(ok, &y);
            ASSERT_TRUE(std::isfinite(y) && std::fabs(y) <= 1.0f) << "sample " << i;
        }
    }
    for (float v : m.delay_) ASSERT_TRUE(std::isfinite(v));
    EXPECT_EQ(g.count(), 0u);
}

}  // namespace
