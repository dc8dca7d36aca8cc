// The virtual-analogue oscillator's phase, synchronisation, corrections and settings.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "alloc_guard.h"
#include "dsp_hash.h"
#include "osc_va.h"
#include "osc_va_make.h"

namespace {

using vn::OscVA;
using vn::test::makeOsc;

TEST(OscVA, InjectionPlacement) {
    const vn::blep::Table& blep = vn::blep::sharedBlepTable();
    OscVA o = makeOsc(48000.0, OscVA::kSaw, 440.0);
    o.ringIdx_ = 5;

    // An event a whole sample away: the ideal step starts exactly at the next sample.
    o.injectBlep(1.0, 1.0);
    int loudest = 0;
    for (int i = 0; i < OscVA::kRingSize; ++i)
        if (std::abs(o.ring_[i]) > std::abs(o.ring_[loudest])) loudest = i;
    EXPECT_EQ(loudest, 6);
    EXPECT_EQ(o.ring_[6], blep[16][0]);

    // Near offset 0 the earliest tap lies 16 samples away and adds nothing.
    o.reset();
    o.ringIdx_ = 5;
    o.injectBlep(1.0, 1e-9);
    EXPECT_EQ(o.ring_[(5 - 16) & 31], 0.0f);
    EXPECT_NE(o.ring_[(5 - 15) & 31], 0.0f);

    // Equal and opposite events cancel.
    o.injectBlep(0.7, 0.3);
    o.injectBlep(-0.7, 0.3);
    o.injectBlamp(1.3, 0.8);
    o.injectBlamp(-1.3, 0.8);
    OscVA ref = makeOsc(48000.0, OscVA::kSaw, 440.0);
    ref.ringIdx_ = 5;
    ref.injectBlep(1.0, 1e-9);
    for (int i = 0; i < OscVA::kRingSize; ++i) EXPECT_NEAR(o.ring_[i], ref.ring_[i], 1e-7f) << i;
}

// Reset time flattens high notes; the trim pre-distorts the pitch so they stay in tune.
TEST(OscVA, EffectiveFrequencyUnderResetTime) {
    struct Case {
        int core;
        double resetUs, trim, hz, expected;
    };
    const Case cases[] = {
        {OscVA::kRampCore, 0.0, 1.0, 440.0, 440.0},
        {OscVA::kRampCore, 100.0, 1.0, 440.0, 440.0},
        {OscVA::kRampCore, 100.0, 0.0, 440.0, 440.0 / 1.044},
        {OscVA::kRampCore, 100.0, 0.5, 440.0, (0.5 * 440.0 + 0.5 * 440.0 / 0.956) / (1.0 + 1e-4 * (0.5 * 440.0 + 0.5 * 440.0 / 0.956))},
        {OscVA::kTriangleCore, 100.0, 0.0, 440.0, 440.0 / 1.088},  // the reset counts twice
        {OscVA::kTriangleCore, 100.0, 1.0, 440.0, 440.0},
        {OscVA::kRampCore, 100.0, 1.0, 10000.0, 5000.0},  // T x hz = 1: the trim cannot apply
    };
    for (const Case& c : cases) {
        OscVA o = makeOsc(96000.0, OscVA::kSaw, c.hz);
        o.setCore(c.core);
        o.resetUs_ = c.resetUs;
        o.hfTrim_ = c.trim;
        o.generate(0.0f, 0.0f);
        EXPECT_NEAR(o.phase_ * 96000.0, c.expected, 1e-9) << c.resetUs << " us, trim " << c.trim << ", " << c.hz << " Hz";
    }
}

// With no frequency the phase stands still; the wave at that phase appears 16 samples late.
TEST(OscVA, StandingPhaseAppearsSixteenSamplesLate) {
    const struct {
        int wave;
        float expected;
    } cases[] = {
        {OscVA::kSin, static_cast<float>(std::sin(0.6 * std::numbers::pi))},
        {OscVA::kTri, 0.2f},
        {OscVA::kSaw, -0.4f},
        {OscVA::kPls, 1.0f},
    };
    for (const auto& c : cases) {
        OscVA o = makeOsc(48000.0, c.wave, 0.0);
        o.phase_ = 0.3;
        for (int n = 0; n < OscVA::kLatency; ++n) ASSERT_EQ(o.generate(0.0f, 0.0f), 0.0f) << n;
        for (int n = 0; n < 8; ++n) EXPECT_FLOAT_EQ(o.generate(0.0f, 0.0f), c.expected) << c.wave;
        EXPECT_EQ(o.phase_, 0.3);
    }
}

TEST(OscVA, SyncPulseMarksForwardWrapsOnly) {
    OscVA o = makeOsc(48000.0, OscVA::kSaw, 4800.0);  // increment 0.1
    o.phase_ = 0.97;
    float in[2] = {0.0f, 0.0f}, out[2] = {};
    o.tick(in, out);
    EXPECT_NEAR(out[1], 0.3f, 1e-6f);  // (1 - 0.97) / 0.1
    EXPECT_NEAR(o.phase_, 0.07, 1e-12);

    // Negative FM carries the phase backwards through 0: a wrap, but no pulse.
    o.fmDepth_ = 1.0;
    o.phase_ = 0.05;
    in[0] = -2.0f;
    o.tick(in, out);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_NEAR(o.phase_, 0.95, 1e-12);
    o.tick(in, out);  // no wrap: the pulse is cleared again
    EXPECT_EQ(out[1], 0.0f);
}

TEST(OscVA, HardSyncRestartsThePhaseInsideTheSample) {
    OscVA o = makeOsc(48000.0, OscVA::kSaw, 2400.0);  // increment 0.05
    o.setSyncMode(OscVA::kSyncHard);
    o.phase_ = 0.99;  // wraps on its own at 0.2 of the sample, before the master's 0.25
    o.syncOut_ = 0.0;
    o.generate(0.0f, 0.25f);
    EXPECT_NEAR(o.phase_, 0.75 * 0.05, 1e-12);
    EXPECT_EQ(o.dir_, 1.0);
    EXPECT_EQ(o.syncOut_, 0.0);

    // A master pulse with sync OFF changes nothing.
    OscVA free = makeOsc(48000.0, OscVA::kSaw, 2400.0);
    free.phase_ = 0.5;
    free.generate(0.0f, 0.25f);
    EXPECT_NEAR(free.phase_, 0.55, 1e-12);
}

TEST(OscVA, SoftSyncReversesAndReflects) {
    OscVA o = makeOsc(48000.0, OscVA::kSaw, 480.0);  // increment 0.01
    o.setSyncMode(OscVA::kSyncSoft);
    o.phase_ = 0.3;
    o.generate(0.0f, 0.5f);
    EXPECT_EQ(o.dir_, -1.0);
    EXPECT_NEAR(o.phase_, 0.3, 1e-12);  // up by half a step, back down by half
    o.generate(0.0f, 0.5f);
    EXPECT_EQ(o.dir_, 1.0);

    // Running backwards into phase 0: reflected, forwards again, slope change band-limited.
    o.reset();
    o.dir_ = -1.0;
    o.phase_ = 0.004;
    o.generate(0.0f, 0.0f);
    EXPECT_EQ(o.dir_, 1.0);
    EXPECT_NEAR(o.phase_, 0.006, 1e-12);
    // The saw's slope goes from -2 to +2 per unit of phase at 0.4 of the sample.
    const float expected = static_cast<float>(0.01 * 4.0 * vn::blep::residualAt(vn::blep::sharedBlampTable(), 1.0 - 0.4));
    EXPECT_NEAR(o.ring_[o.ringIdx_], expected, 1e-7f);
}

// A PLS width that moves across the standing phase steps the output band-limited.
TEST(OscVA, PulseWidthChangeAcrossThePhase) {
    struct Case {
        double from, to, phase;
        bool crossedBefore;
        double step, offset;
    };
    const Case cases[] = {
        {0.3, 0.6, 0.45, false, 2.0, 0.5},   // width grew past the phase: low -> high
        {0.6, 0.3, 0.45, false, -2.0, 0.5},  // shrank past it: high -> low
        {0.6, 0.35, 0.45, false, -2.0, 0.6},
        {0.3, 0.4, 0.45, false, 0.0, 0.0},   // the edge stays on one side
        {0.6, 0.5, 0.45, false, 0.0, 0.0},
        {0.3, 0.6, 0.45, true, 0.0, 0.0},    // just after an edge crossing: already handled
    };
    for (const Case& c : cases) {
        OscVA o = makeOsc(48000.0, OscVA::kPls, 0.0);
        o.pw_ = static_cast<float>(c.from);
        o.phase_ = c.phase;
        o.generate(0.0f, 0.0f);
        OscVA expected = o;
        o.edgeCrossed_ = c.crossedBefore;
        o.pw_ = static_cast<float>(c.to);
        o.generate(0.0f, 0.0f);

        expected.pw_ = static_cast<float>(c.to);
        expected.injectBlep(c.step, c.offset);
        expected.prevPw_ = static_cast<float>(c.to);  // no width change left to correct
        expected.generate(0.0f, 0.0f);
        for (int i = 0; i < OscVA::kRingSize; ++i)
            ASSERT_NEAR(o.ring_[i], expected.ring_[i], 1e-6f) << c.from << " -> " << c.to << ", slot " << i;
    }
}

TEST(OscVA, RandomSequence) {
    OscVA o = makeOsc(48000.0, OscVA::kSaw, 440.0);
    o.seed_ = 1234;
    o.reset();
    float first[3];
    for (float& r : first) {
        r = o.instabilityNoise();
        EXPECT_GE(r, -1.0f);
        EXPECT_LT(r, 1.0f);
    }
    EXPECT_EQ(o.noiseCount_, 3u);
    // The sequence is (seed << 32 | counter) through the finaliser.
    const auto top = static_cast<std::int32_t>(static_cast<std::uint32_t>(vn::mix64((1234ULL << 32) | 1u) >> 32));
    EXPECT_EQ(first[1], static_cast<float>(top) * 0x1p-31f);
    o.reset();  // restarts it
    for (float r : first) EXPECT_EQ(o.instabilityNoise(), r);

    // Without sag, jitter and grit the RAMP core draws nothing, whatever it plays.
    for (int wave = OscVA::kSin; wave <= OscVA::kPls; ++wave) {
        for (float depth : {0.0f, 0.7f}) {
            OscVA p = makeOsc(48000.0, wave, 3000.0);
            p.pwDepth_ = depth;
            p.fmDepth_ = 1.5;
            for (int n = 0; n < 2000; ++n) p.generate(static_cast<float>(std::sin(n * 0.01)), 0.0f);
            EXPECT_EQ(p.noiseCount_, 0u) << wave;
        }
    }
}

// The seed's fixed symmetry point sits 2.5 % to 5 % off the middle, on either side.
TEST(OscVA, BaseSymmetryFromSeed) {
    int low = 0, high = 0;
    OscVA o;
    for (std::uint32_t seed = 0; seed < 2000; ++seed) {
        o.seed_ = seed;
        const double b = o.baseBeta();
        const bool inLow = b >= 0.45 && b <= 0.475;
        const bool inHigh = b >= 0.525 && b <= 0.55;
        ASSERT_TRUE(inLow || inHigh) << seed << ": " << b;
        (inLow ? low : high)++;
    }
    EXPECT_GT(low, 800);
    EXPECT_GT(high, 800);
    o.reset();
    EXPECT_EQ(o.beta_, o.baseBeta());
}

TEST(OscVA, SettingRules) {
    struct Case {
        const char* name;
        void (*apply)(OscVA&);
        double dir;
    };
    const Case cases[] = {
        {"saw to tri", [](OscVA& o) { o.setWave(OscVA::kTri); }, 1.0},
        {"saw to sin", [](OscVA& o) { o.setWave(OscVA::kSin); }, -1.0},
        {"saw to saw", [](OscVA& o) { o.setWave(OscVA::kSaw); }, -1.0},
        {"core", [](OscVA& o) { o.setCore(OscVA::kTriangleCore); }, 1.0},
        {"same core", [](OscVA& o) { o.setCore(OscVA::kRampCore); }, -1.0},
        {"sync off", [](OscVA& o) { o.setSyncMode(OscVA::kSyncOff); }, 1.0},
        {"sync hard", [](OscVA& o) { o.setSyncMode(OscVA::kSyncHard); }, 1.0},
        {"sync soft", [](OscVA& o) { o.setSyncMode(OscVA::kSyncSoft); }, -1.0},
    };
    for (const Case& c : cases) {
        OscVA o = makeOsc(48000.0, OscVA::kSaw, 440.0);
        o.syncMode_ = OscVA::kSyncSoft;
        o.seed_ = 99;
        o.dir_ = -1.0;
        o.beta_ = 0.7;
        c.apply(o);
        EXPECT_EQ(o.dir_, c.dir) << c.name;
        if (o.core_ == OscVA::kTriangleCore) {
            EXPECT_EQ(o.beta_, o.baseBeta()) << c.name;
        }
    }
    OscVA o;
    o.setWave(9);
    EXPECT_EQ(o.wave_, OscVA::kPls);
    o.setSyncMode(-3);
    EXPECT_EQ(o.syncMode_, OscVA::kSyncOff);
}

TEST(OscVA, PrepareDerivesCoefficients) {
    OscVA o;
    o.rolloff_ = 1.0f;
    vn::Context ctx;
    ctx.rate = 48000.0;
    o.prepare(ctx);
    const double g = std::tan(std::numbers::pi * 3.0 / 48000.0);
    EXPECT_DOUBLE_EQ(o.sagCoef_, g / (1.0 + g));
    // 40 us rise time: small steps settle as a one-pole, large ones slew a full swing in 40 us.
    EXPECT_NEAR(o.rolloffCoef_, 1.0 - std::exp(-std::log(9.0) / 1.92), 1e-12);
    EXPECT_NEAR(o.rolloffCoef_ / o.rolloffKnee_, 2.0 / 1.92, 1e-12);
    o.setRolloff(0.0f);
    EXPECT_EQ(o.rolloffCoef_, 0.0);
    EXPECT_EQ(o.rolloffKnee_, 0.0);

    ctx.rate = 0.0;  // refused: the last good rate stays
    o.prepare(ctx);
    EXPECT_EQ(o.sampleRate_, 48000.0);
}

TEST(OscVA, ResetKeepsThePhaseOnlyWhenFreeRunning) {
    OscVA o = makeOsc(48000.0, OscVA::kSaw, 440.0);
    for (int n = 0; n < 100; ++n) o.generate(0.0f, 0.0f);
    const double phase = o.phase_;
    o.freeRun_ = 1;
    o.reset();
    EXPECT_EQ(o.phase_, phase);
    for (float v : o.ring_) EXPECT_EQ(v, 0.0f);
    o.freeRun_ = 0;
    o.reset();
    EXPECT_EQ(o.phase_, 0.0);
}

TEST(OscVA, NonFiniteInputDoesNotStick) {
    OscVA o = makeOsc(48000.0, OscVA::kSaw, 440.0);
    o.fmDepth_ = 1.0;
    o.generate(std::numeric_limits<float>::quiet_NaN(), 0.0f);
    o.generate(std::numeric_limits<float>::infinity(), 0.0f);
    EXPECT_TRUE(o.phase_ >= 0.0 && o.phase_ < 1.0);
    for (int n = 0; n < 64; ++n) o.generate(0.0f, 0.0f);
    for (int n = 0; n < 256; ++n) ASSERT_TRUE(std::isfinite(o.generate(0.0f, 0.0f))) << n;
}

// The plain saw and sine paths must give the same bits and the same state as the full path, also
// where they hand a sample over: a pitch or rate change, deep or non-finite FM, a phase written from
// outside, sync pulses with sync off and on, a character setting at -0.0, a change of wave.
TEST(OscVA, PlainSawAndSinePathsMatchTheFullPathBitForBit) {
    struct Case {
        const char* name;
        double hz, fmDepth;
        void (*at)(OscVA& o, int n);  // changes both oscillators before sample n
        float (*fm)(int n);
        float (*sync)(int n);
    };
    const auto none = [](OscVA&, int) {};
    const auto noFm = [](int) { return 0.0f; };
    const auto noSync = [](int) { return 0.0f; };
    const Case cases[] = {
        {"plain", 440.0, 0.0, none, noFm, noSync},
        {"pitch and rate moves", 17000.0, 0.0,
         [](OscVA& o, int n) {
             if (n == 300) o.hz_ = 523.25;
             if (n == 700) o.hz_ = std::numeric_limits<double>::infinity();
             if (n == 710) o.hz_ = 97.0;
             if (n == 900) o.prepare(vn::Context{96000.0, 2, 2});
         },
         noFm, noSync},
        {"fm deep and non-finite", 3000.0, 9.0, none,
         [](int n) {
             if (n == 500) return std::numeric_limits<float>::quiet_NaN();
             return n % 200 < 100 ? 0.0f : static_cast<float>(std::sin(0.05 * n) * 1.5);
         },
         noSync},
        {"phase from outside", 1000.0, 0.0,
         [](OscVA& o, int n) {
             if (n == 100) o.phase_ = 1.7;
             if (n == 400) o.phase_ = -0.3;
             if (n == 600) o.phase_ = 0.999999;
         },
         noFm, noSync},
        {"sync pulses, off then hard, soft", 2500.0, 0.0,
         [](OscVA& o, int n) {
             if (n == 400) o.setSyncMode(OscVA::kSyncHard);
             if (n == 700) o.setSyncMode(OscVA::kSyncSoft);
             if (n == 900) o.setSyncMode(OscVA::kSyncOff);
         },
         noFm, [](int n) { return n % 37 == 0 ? 0.4f : 0.0f; }},
        {"negative zero settings", 800.0, 0.0,
         [](OscVA& o, int n) {
             if (n == 200) o.jitter_ = -0.0f;
             if (n == 300) o.pull_ = -0.0;
             if (n == 500) o.jitter_ = 0.0f, o.pull_ = 0.0;
         },
         noFm, noSync},
        {"wave changes", 1500.0, 0.0,
         [](OscVA& o, int n) {
             if (n == 300) o.setWave(o.wave_ == OscVA::kSin ? OscVA::kSaw : OscVA::kSin);
             if (n == 500) o.setWave(OscVA::kTri);
             if (n == 800) o.setWave(OscVA::kSin);
         },
         noFm, noSync},
    };
    for (const int wave : {OscVA::kSaw, OscVA::kSin})
    for (const Case& c : cases) {
        OscVA fast = makeOsc(48000.0, wave, c.hz);
        fast.fmDepth_ = c.fmDepth;
        OscVA full = fast;
        for (int n = 0; n < 1200; ++n) {
            c.at(fast, n);
            c.at(full, n);
            fast.syncOut_ = full.syncOut_ = 0.0;
            const float a = fast.generate(c.fm(n), c.sync(n));
            const float b = full.generateFull(c.fm(n), c.sync(n));
            ASSERT_EQ(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b))
                << wave << " " << c.name << " " << n;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(fast.phase_), std::bit_cast<std::uint64_t>(full.phase_))
                << wave << " " << c.name << " " << n;
            ASSERT_EQ(fast.syncOut_, full.syncOut_) << wave << " " << c.name << " " << n;
            ASSERT_EQ(fast.dir_, full.dir_) << wave << " " << c.name << " " << n;
        }
    }
}

TEST(OscVA, RendersWithoutAllocating) {
    OscVA osc[6];
    for (int i = 0; i < 6; ++i) {
        osc[i] = makeOsc(96000.0, i % 4, 1234.0);
        osc[i].core_ = i / 4;
        osc[i].jitter_ = osc[i].grit_ = osc[i].sag_ = 0.5f;
        osc[i].resetUs_ = 20.0;
        osc[i].syncMode_ = i % 2 ? OscVA::kSyncHard : OscVA::kSyncSoft;
    }
    vn::test::AllocGuard g;
    for (int n = 0; n < 20000; ++n) {
        float in[2] = {0.1f, n % 37 == 0 ? 0.5f : 0.0f}, out[2];
        for (OscVA& o : osc) o.tick(in, out);
    }
    EXPECT_EQ(g.count(), 0u);
}

}  // namespace
