// Wavetable oscillator: zone choice and blend, pulse from two saws, sync, wraps and the pulse out.

#include "osc_wavetable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "alloc_guard.h"
#include "wt_fft.h"

namespace {

using vn::wt::OscWt;
constexpr double kFs = 48000.0;

struct Osc : OscWt {
    explicit Osc(double rate = kFs, int shape = 0) {
        vn::Context c;
        c.rate = rate;
        prepare(c);
        setShape(shape);
    }
    float step(float fm = 0.0f, float sync = 0.0f) {
        const float in[2] = {fm, sync};
        float out[2];
        tick(in, out);
        pulse = out[1];
        return out[0];
    }
    float pulse = 0.0f;
    float ringSum() const {
        float s = 0.0f;
        for (float v : ring_) s += std::abs(v);
        return s;
    }
};

// Zone position of a frequency: 4 log2(f / note 0).
double zoneOf(double hz) { return 4.0 * std::log2(hz / vn::wt::kNote0Hz); }

TEST(OscWt, PortsAndSharedBank) {
    Osc a, b;
    EXPECT_EQ(a.numIns(), 2);
    EXPECT_EQ(a.numOuts(), 2);
    ASSERT_NE(a.bank_, nullptr);
    EXPECT_EQ(a.bank_, b.bank_);  // two oscillators (two engines) at one rate share one bank
    EXPECT_EQ(a.bank_->sampleRate(), kFs);
    Osc c(44100.0);
    EXPECT_NE(c.bank_, a.bank_);
    c.prepare(vn::Context{kFs, 1, 0});
    EXPECT_EQ(c.bank_, a.bank_);
}

TEST(OscWt, ZoneFollowsTheIncrement) {
    struct Case {
        double hz;
        int lo, hi;
    };
    // Below note 0 the lowest zone, unblended; from about 28.2 kHz (zone 47) the top zone only.
    const Case cases[] = {{4.0, 0, 1}, {8.0, 0, 1}, {28200.0, 47, 47}, {40000.0, 47, 47}};
    for (const Case& c : cases) {
        Osc o(96000.0);
        o.hz_ = c.hz;
        o.step();
        EXPECT_EQ(o.mipLo_, c.lo) << c.hz;
        EXPECT_EQ(o.mipHi_, c.hi) << c.hz;
        EXPECT_EQ(o.mipFrac_, 0.0f) << c.hz;
    }
    // In between, log2 is rounded up to a 64th of the mantissa: at most 4 log2(65/64) above.
    for (double hz : {30.0, 261.6, 440.0, 1234.5, 9000.0}) {
        Osc o;
        o.hz_ = hz;
        o.step();
        const double z = o.mipLo_ + double(o.mipFrac_);
        EXPECT_GE(z, zoneOf(hz) - 1e-6) << hz;
        EXPECT_LE(z, zoneOf(hz) + 4.0 * std::log2(65.0 / 64.0)) << hz;
        EXPECT_EQ(o.mipHi_, o.mipLo_ + 1);
    }
}

TEST(OscWt, ZonePairIsChosenOnlyWhenTheIncrementChanges) {
    Osc o;
    o.hz_ = 440.0;
    o.step();
    EXPECT_EQ(o.mipKey_, 440.0 / kFs);
    o.mipLo_ = 5;  // a marker: a recomputation would overwrite it
    o.step();
    EXPECT_EQ(o.mipLo_, 5);
    o.fmDepth_ = 1.0;
    o.step(0.25f);  // any FM input changes the increment
    EXPECT_EQ(o.mipKey_, 1.25 * 440.0 / kFs);
    EXPECT_NE(o.mipLo_, 5);
    o.reset();
    EXPECT_EQ(o.mipKey_, 0.0);
}

TEST(OscWt, ReadBlendsTheTwoZones) {
    Osc o(kFs, 4);
    o.selectMip(1000.0 / kFs);
    ASSERT_GT(o.mipFrac_, 0.0f);
    const vn::wt::Bank& b = *o.bank_;
    for (double p : {0.0, 0.123, 0.5, 0.999}) {
        auto at = [&](int zone) {
            const float* t = b.zoneTable(3, zone);
            const double x = p * 2048.0;
            const int i = int(x);
            return t[i] + (t[i + 1] - t[i]) * float(x - i);
        };
        const float lo = at(o.mipLo_), hi = at(o.mipHi_);
        EXPECT_FLOAT_EQ(o.readWave(p), lo + (hi - lo) * o.mipFrac_) << p;
    }
}

// PLS is two saws a width apart: +1 for the first w of the cycle, -1 after, mean 2w - 1.
TEST(OscWt, PulseIsBuiltFromTwoSaws) {
    for (float w : {0.5f, 0.25f, 0.9f}) {
        Osc o(kFs, 1);
        o.setPulseWidth(w);
        o.selectMip(50.0 / kFs);
        EXPECT_NEAR(o.readWave(w * 0.5), 1.0, 0.01) << w;
        EXPECT_NEAR(o.readWave(w + (1.0 - w) * 0.5), -1.0, 0.01) << w;
        double mean = 0.0;
        for (int n = 0; n < 2048; ++n) mean += o.readWave(n / 2048.0);
        EXPECT_NEAR(mean / 2048.0, 2.0 * w - 1.0, 1e-4) << w;
    }
    Osc o(kFs, 1);
    o.setPulseWidth(0.01f);
    EXPECT_EQ(o.pw_, 0.05f);
    o.setPulseWidth(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(o.pw_, 0.05f);
}

// A 1 kHz sine has unit amplitude and 1000 rising zero crossings per second.
TEST(OscWt, SineHasItsPitchAndLevel) {
    Osc o(kFs, 3);
    o.hz_ = 1000.0;
    int crossings = 0;
    double sumSq = 0.0;
    float prev = o.step();
    for (int n = 0; n < 48000; ++n) {
        const float y = o.step();
        if (prev < 0.0f && y >= 0.0f) ++crossings;
        sumSq += double(y) * y;
        prev = y;
    }
    EXPECT_NEAR(crossings, 1000, 1);
    EXPECT_NEAR(std::sqrt(sumSq / 48000.0), std::sqrt(0.5), 1e-3);
}

TEST(OscWt, WrapsEmitTheirOffset) {
    struct Case {
        double phase, hz, fmDepth;
        float fm;
        double phaseAfter, pulse;
    };
    // inc = 0.02: forward from 0.994 wraps 30 % into the sample; FM of -1 x depth 2 gives
    // D = -0.02, and a backward wrap from 0.01 lands at 0.99 half-way through the sample.
    const Case cases[] = {
        {0.994, 960.0, 0.0, 0.0f, 0.014, 0.3},
        {0.01, 960.0, 2.0, -1.0f, 0.99, 0.5},
        {0.5, 960.0, 0.0, 0.0f, 0.52, 0.0},
    };
    for (const Case& c : cases) {
        Osc o;
        o.phase_ = c.phase;
        o.hz_ = c.hz;
        o.fmDepth_ = c.fmDepth;
        o.step(c.fm);
        EXPECT_NEAR(o.phase_, c.phaseAfter, 1e-12) << c.phase;
        EXPECT_NEAR(o.pulse, c.pulse, 1e-6) << c.phase;
    }
}

// Hard sync at offset s: the phase restarts at the event and runs (1 - s) x inc by the end of the
// sample. The step correction opposes the jump where it happens and is gone 16 samples later.
TEST(OscWt, HardSyncRestartsThePhaseAtTheEvent) {
    Osc o(kFs, 3);  // SIN: smooth, so any jump in the output is the sync's
    o.setSyncMode(OscWt::kSyncHard);
    o.hz_ = 100.0;
    const double inc = 100.0 / kFs;
    o.phase_ = 0.25;  // the sine's crest: the reset jumps from about +1 to 0
    const float before = o.step();
    o.dir_ = -1.0;  // forced: a hard sync restores the direction
    const double phi0 = o.phase_;
    const float y = o.step(0.0f, 0.5f);
    EXPECT_DOUBLE_EQ(o.phase_, 0.5 * inc);
    EXPECT_EQ(o.dir_, 1.0);
    EXPECT_EQ(o.pulse, 0.0f);
    // phi0 ran backwards for the first half (direction -1), then the reset.
    const double jump = double(o.readWave(0.0)) - o.readWave(phi0 - 0.5 * inc);
    ASSERT_LT(jump, -0.99);
    const float plain = o.readWave(o.phase_);
    EXPECT_GT(y - plain, 0.1f);            // pulled back towards the value before the jump
    EXPECT_LT(std::abs(y - before), 0.9f);  // the jump across the event sample is reduced
    for (int n = 1; n < 16; ++n) {
        const float v = o.step();
        EXPECT_GE(v - o.readWave(o.phase_), -0.2f) << n;
    }
    EXPECT_EQ(o.ringSum(), 0.0f);
    const float after = o.step();
    EXPECT_EQ(after, o.readWave(o.phase_));
}

// Aliasing of a hard-synced slave, in dB below its harmonics. The master runs at exactly 19 cycles
// per 2,048 samples, so the block is periodic: harmonics land on multiples of bin 19 and all else
// is aliasing. `corrected` false plays the same oscillator with its corrections discarded.
double hardSyncAliasDb(int shape, double ratio, bool corrected) {
    constexpr int N = vn::wt::kFftSize;
    const double masterInc = 19.0 / N;
    Osc o(kFs, shape);
    o.setSyncMode(OscWt::kSyncHard);
    o.hz_ = masterInc * ratio * kFs;
    std::vector<double> re(N), im(N, 0.0);
    double master = 0.0;
    for (int n = 0; n < 4 * N; ++n) {
        master += masterInc;
        float s = 0.0f;
        if (master >= 1.0) {
            master -= 1.0;
            s = float(1.0 - master / masterInc);
        }
        float y = o.step(0.0f, s);
        if (!corrected) {
            o.ring_.fill(0.0f);
            y = o.readWave(o.phase_);
        }
        if (n >= 3 * N) re[n - 3 * N] = y;
    }
    vn::wt::inverseFft(re.data(), im.data());  // the magnitudes of the forward transform
    double harm = 0.0, alias = 0.0;
    for (int k = 1; k < N / 2; ++k) (k % 19 == 0 ? harm : alias) += re[k] * re[k] + im[k] * im[k];
    return 10.0 * std::log10(alias / harm);
}

// The step corrections land on the samples from the event on and cut the aliasing of the reset.
TEST(OscWt, HardSyncCorrectionsReduceAliasing) {
    struct Case {
        int shape;
        double ratio;
    };
    for (const Case c : {Case{0, 2.37}, Case{3, 2.37}, Case{0, 4.3}, Case{10, 3.3}}) {
        const double plain = hardSyncAliasDb(c.shape, c.ratio, false);
        const double corrected = hardSyncAliasDb(c.shape, c.ratio, true);
        EXPECT_LT(corrected, plain - 3.0) << c.shape << " x" << c.ratio;
        EXPECT_LT(corrected, -25.0) << c.shape << " x" << c.ratio;
    }
}

TEST(OscWt, HardSyncSupersedesAWrapBeforeTheEvent) {
    Osc o;
    o.setSyncMode(OscWt::kSyncHard);
    o.hz_ = 960.0;  // inc = 0.02
    o.phase_ = 0.995;
    o.step(0.0f, 0.5f);  // the phase would wrap 25 % into the sample, before the restart at 50 %
    EXPECT_EQ(o.pulse, 0.0f);
    EXPECT_DOUBLE_EQ(o.phase_, 0.01);
}

TEST(OscWt, SoftSyncReversesTheDirection) {
    Osc o(kFs, 0);
    o.hz_ = 480.0;  // inc = 0.01
    o.setSyncMode(OscWt::kSyncSoft);
    o.phase_ = 0.3;
    o.step(0.0f, 0.25f);
    EXPECT_EQ(o.dir_, -1.0);
    EXPECT_NEAR(o.phase_, 0.3 + 0.25 * 0.01 - 0.75 * 0.01, 1e-12);  // turned at the event
    EXPECT_GT(o.ringSum(), 0.0f);                                   // a ramp correction was added
    o.step();
    EXPECT_NEAR(o.phase_, 0.295 - 0.01, 1e-12);
    o.step(0.0f, 1.0f);
    EXPECT_EQ(o.dir_, 1.0);
    o.step(0.0f, 0.5f);
    EXPECT_EQ(o.dir_, -1.0);
    o.setSyncMode(OscWt::kSyncHard);  // leaving SOFT restores the direction
    EXPECT_EQ(o.dir_, 1.0);
    o.setSyncMode(OscWt::kSyncSoft);
    o.step(0.0f, 0.5f);
    o.setSyncMode(OscWt::kSyncSoft);
    EXPECT_EQ(o.dir_, -1.0);  // an unchanged mode changes nothing
    o.setSyncMode(OscWt::kSyncHard);
    o.dir_ = -1.0;
    o.step(0.0f, 0.5f);
    EXPECT_EQ(o.dir_, 1.0);
}

TEST(OscWt, SyncInputIsIgnoredWhenSyncIsOff) {
    Osc a(kFs, 2), b(kFs, 2);
    a.hz_ = b.hz_ = 300.0;
    for (int n = 0; n < 200; ++n) ASSERT_EQ(a.step(0.0f, n % 7 == 0 ? 0.5f : 0.0f), b.step());
}

TEST(OscWt, ResetKeepsThePhaseOnlyWhenFreeRunning) {
    Osc o;
    o.phase_ = 0.4;
    o.dir_ = -1.0;
    o.ring_[3] = 1.0f;
    o.setFreeRun(true);
    o.reset();
    EXPECT_EQ(o.phase_, 0.4);
    EXPECT_EQ(o.dir_, 1.0);
    EXPECT_EQ(o.ringSum(), 0.0f);
    o.setFreeRun(false);
    o.reset();
    EXPECT_EQ(o.phase_, 0.0);
}

TEST(OscWt, BadInputStaysFiniteAndBounded) {
    for (int shape = 0; shape < 12; ++shape) {
        Osc o(kFs, shape);
        o.setSyncMode(shape % 2 ? OscWt::kSyncHard : OscWt::kSyncSoft);
        o.fmDepth_ = 10.0;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inputs[] = {0.3f, -0.9f, nan, 1e30f, -1e30f, std::numeric_limits<float>::infinity(), 0.0f};
        for (int n = 0; n < 2000; ++n) {
            const float fm = inputs[n % 7];
            const float y = o.step(fm, n % 13 == 0 ? (n % 2 ? nan : 0.7f) : 0.0f);
            ASSERT_TRUE(std::isfinite(y)) << shape << " " << n;
            ASSERT_LT(std::abs(y), 4.0f);
            ASSERT_GE(o.phase_, 0.0);
            ASSERT_LT(o.phase_, 1.0);
            ASSERT_GE(o.pulse, 0.0f);
            ASSERT_LE(o.pulse, 1.0f);
        }
    }
    OscWt unprepared;
    EXPECT_EQ(unprepared.generate(0.0f, 0.0f), 0.0f);
    for (double bad : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN()}) {
        Osc o(bad);
        EXPECT_EQ(o.bank_, nullptr);
        EXPECT_EQ(o.step(), 0.0f);  // silent until prepared with a usable rate
    }
}

TEST(OscWt, RendersWithoutAllocating) {
    Osc o(kFs, 1);
    o.setSyncMode(OscWt::kSyncHard);
    o.fmDepth_ = 0.5;
    o.hz_ = 220.0;
    float sink = 0.0f;
    vn::test::AllocGuard g;
    for (int n = 0; n < 4096; ++n) sink += o.step(std::sin(n * 0.01f), n % 100 == 0 ? 0.4f : 0.0f);
    EXPECT_EQ(g.count(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
