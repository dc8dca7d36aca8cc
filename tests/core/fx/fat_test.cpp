// The saturation slot: neutral settings pass bit for bit, the SQUASH path's 31-sample alignment,
// the half-band design, the curves' asymptotes, the SQUASH and density gain laws, the transient
// shaper's range, the auto gain that removes the drive's level change, linked pairs, the clearing
// rules of mode and auto-gain changes, the silent step that comes to rest, and driven stages that
// leave no DC offset.

#include "fx/fat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "alloc_guard.h"
#include "kaiser.h"
#include "test_context.h"
#include "test_constants.h"
#include "white_noise.h"

namespace vn {
namespace {

using vn::test::kRate;

// Prepared and engaged with every processor around the stage off.
void engagePlain(Fat& f, int mode, float drive) {
    // A prepared Fat starts bypassed, so the flag is cleared by hand; without that the tests would
    // only see their input come back. Shape and oversampling keep their defaults here, so a test
    // that depends on either has to set it afterwards.
    f.prepare(test::contextAt(kRate));
    f.bypass_ = 0;
    f.setMode(mode);
    f.setDrive(drive);
    f.setColor(0.0f);
    f.setDensity(0.0f);
    f.setTransient(0.0f);
    f.setBody(0.0f);
    f.setMix(1.0f);
    f.setOutput(0.0f);
    // With the auto gain on, a level change made by the stage would be partly hidden from the
    // tests that measure it.
    f.setAutoGain(false);
}

using vn::test::noise;

// Equality is exact, so a stage that multiplies by a gain merely close to 1, or filters and adds
// back, fails here. Mono and pair calls alternate on one object, which also catches state left by
// one path that colours the other.
TEST(Fat, NeutralSettingsPassBitExactly) {
    for (const int mode : {0, 1, 2, 3}) {
        Fat f;
        engagePlain(f, mode, 0.0f);
        // The auto gain stays on deliberately: with no drive to compensate it has to hold exactly
        // 1, or the low bits would change.
        f.setAutoGain(true);
        std::uint32_t seed = 7;
        for (int i = 0; i < 2000; ++i) {
            const float x = noise(seed), y = noise(seed);
            ASSERT_EQ(f.process(x), x) << mode;
            float l = x, r = y;
            f.processPair(l, r);
            ASSERT_EQ(l, x);
            ASSERT_EQ(r, y);
        }
    }
}

// Drive and transient are at full, so any processing that slipped past the bypass would show in
// the samples.
TEST(Fat, BypassedLeavesSamplesAndStateAlone) {
    Fat f;
    f.prepare(test::contextAt(kRate));
    f.setDrive(1.0f);
    f.setTransient(1.0f);
    EXPECT_EQ(f.process(0.9f), 0.9f);
    float l = 0.9f, r = -0.4f;
    f.processPair(l, r);
    EXPECT_EQ(l, 0.9f);
    EXPECT_EQ(r, -0.4f);
    // A level planted by hand shows whether the silent step also respects the bypass; an engaged
    // Fat would let it decay.
    f.level_ = 0.5f;
    f.advanceSilent();
    EXPECT_EQ(f.level_, 0.5f);
}

TEST(Fat, HalfBandSumsToOneAndIsHalfGainAtItsCutoff) {
    // Frequencies are fractions of the rate the filter itself runs at, so 0.5 is its Nyquist limit
    // and 0.25 is the point where a signal folds when every second sample is dropped.
    const auto h = designHb<Fat::kHalfbandTaps>(0.22, 9.0);
    const auto gainAt = [&](double f) {
        std::complex<double> s = 0.0;
        // The response is summed directly from the float taps in double precision, so the figures
        // include the rounding of the taps but next to none from the sum.
        for (std::size_t n = 0; n < h.size(); ++n) s += double(h[n]) * std::polar(1.0, -2.0 * std::numbers::pi * f * double(n));
        return 20.0 * std::log10(std::abs(s));
    };
    EXPECT_NEAR(gainAt(0.0), 0.0, 1e-6);
    // -6.02 dB is a gain of one half: 20 log10(0.5).
    EXPECT_NEAR(gainAt(0.22), -6.02, 0.05);
    EXPECT_NEAR(gainAt(0.25), -34.0, 0.5);
    // Over 90 dB down from 0.28 on: the float taps' first sidelobe peaks at -91.7 dB near 0.287.
    for (int i = 0; i <= 220; ++i) EXPECT_LT(gainAt(0.28 + 0.001 * i), -91.5) << 0.28 + 0.001 * i;
}

// The delay exists only when SQUASH, a drive above 0 and oversampling come together; dropping any
// one of them has to bring it back to 0. The dry path must follow the same rule, or a partial mix
// would comb-filter.
TEST(Fat, OversampledSquashIs31SamplesLateAndItsDryPathMatches) {
    struct Case {
        const char* name;
        int mode;
        float drive;
        bool oversampling;
        int wantDelay;
    };
    const Case cases[] = {
        {"SQUASH oversampled", Fat::kSquash, 0.3f, true, 31},
        {"SQUASH in ECO", Fat::kSquash, 0.3f, false, 0},
        {"SQUASH at drive 0", Fat::kSquash, 0.0f, true, 0},
        {"TUBE", Fat::kTube, 0.3f, true, 0},
        {"IRON", Fat::kIron, 0.3f, true, 0},
    };
    constexpr float kImpulse = 1e-3f;  // the curve is nearly linear here
    for (const Case& c : cases) {
        // The dry path alone (mix 0): the impulse, exactly wantDelay samples late.
        Fat dry;
        engagePlain(dry, c.mode, c.drive);
        dry.setOversampling(c.oversampling);
        dry.setMix(0.0f);
        // Each of the 64 samples is compared exactly, so the dry path has to be a pure delay: one
        // impulse of unchanged height and zeros everywhere else.
        for (int i = 0; i < 64; ++i) ASSERT_EQ(dry.process(i == 0 ? kImpulse : 0.0f), i == c.wantDelay ? kImpulse : 0.0f) << c.name << " at " << i;
        // The wet peak is checked for a driven SQUASH only, once with the half-band filters and
        // once without.
        if (c.mode != Fat::kSquash || c.drive == 0.0f) continue;

        // The wet path (mix 1) peaks there, its neighbours at about 0.173 of the peak.
        Fat wet;
        engagePlain(wet, c.mode, c.drive);
        wet.setOversampling(c.oversampling);
        std::vector<float> y;
        for (int i = 0; i < 64; ++i) y.push_back(wet.process(i == 0 ? kImpulse : 0.0f));
        const auto peak = std::max_element(y.begin(), y.end()) - y.begin();
        EXPECT_EQ(peak, c.wantDelay) << c.name;
        // The fixed indices 30 to 32 surround the peak at 31, so they mean something only in the
        // oversampled case. Equal neighbours on both sides show that the delay is a whole number
        // of samples.
        if (c.oversampling) {
            EXPECT_NEAR(y[30] / y[31], 0.173, 0.01);
            EXPECT_NEAR(y[32] / y[31], 0.173, 0.01);
        }
    }
}

TEST(Fat, CurvesApproachTheirAsymptotes) {
    using namespace fat_detail;
    struct Case {
        const char* name;
        float (*curve)(float);
        float in, want;
    };
    // The iron curve is not monotonic: it rises to 0.8512 near 1.08, falls back to 0.7979 at
    // 1.2533 and stays there. The round squash values fit t - t^3/3, so 0.5 gives 0.5 - 0.0417 =
    // 0.4583; the hard ones are straight up to a ceiling of 2/3. The lambdas capture nothing, so
    // they convert to the plain function pointer while fixing the second argument.
    const Case cases[] = {
        {"soft clip at 3", softClip, 3.0f, 1.0f},
        {"soft clip beyond", softClip, 50.0f, 1.0f},
        {"soft clip below", softClip, -7.0f, -1.0f},
        {"soft clip small", softClip, 1e-3f, 1e-3f},
        {"iron at its top", ironCurve, 1.2533141f, 0.7978846f},
        {"iron beyond", ironCurve, 40.0f, 0.7978846f},
        {"iron below", ironCurve, -40.0f, -0.7978846f},
        {"iron's hump", ironCurve, 1.0796f, 0.8512f},
        {"squash round at 1", [](float t) { return squashCurve(t, 0.0f); }, 1.0f, 2.0f / 3.0f},
        {"squash round at 0.5", [](float t) { return squashCurve(t, 0.0f); }, 0.5f, 0.4583333f},
        {"squash round beyond", [](float t) { return squashCurve(t, 0.0f); }, -9.0f, -2.0f / 3.0f},
        {"squash hard at 0.5", [](float t) { return squashCurve(t, 1.0f); }, 0.5f, 0.5f},
        {"squash hard at 0.7", [](float t) { return squashCurve(t, 1.0f); }, 0.7f, 2.0f / 3.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.curve(c.in), c.want, 1e-4f) << c.name;

    // TUBE's even term rides on the clipped level: 1 + 0.35 x shape before the DC blocker, which
    // passes the first sample as it is.
    for (const float shape : {0.0f, 0.5f, 1.0f}) {
        // A new object for each shape, because only the very first sample passes the DC blocker
        // unchanged.
        Fat f;
        engagePlain(f, Fat::kTube, 1.0f);
        f.setShape(shape);
        // Full drive is a gain of about 31.6, which takes 0.5 far beyond the 3 where the soft clip
        // reaches 1. Shape 0.5 then wants 1 + 0.175 = 1.175.
        EXPECT_FLOAT_EQ(f.process(0.5f), 1.0f + 0.35f * shape);
    }
}

TEST(Fat, SquashAndDensityGainLaws) {
    using namespace fat_detail;
    struct Case {
        const char* name;
        float (*law)(float, float);
        float levelDb, density, wantDb;
    };
    // Above -1 dB squash takes off 0.75 dB per dB: 8 dB is 9 over, giving -6.75. Density takes off
    // 2/3 dB per dB above -12, down to a floor of -12 dB times the density: at 0 dB the slope asks
    // for -8, which half density limits to -6. Density sets that floor, not the slope. The squash
    // lift is likewise held to 6 dB at density 0.5 and vanishes at 0.
    const Case cases[] = {
        {"squash at 0 dB", squashGainDb, 0.0f, 0.0f, -0.75f},
        {"squash 9 dB over", squashGainDb, 8.0f, 0.0f, -6.75f},
        {"squash between", squashGainDb, -12.0f, 1.0f, 0.0f},
        {"squash lift, capped", squashGainDb, -40.0f, 0.5f, 6.0f},
        {"squash lift", squashGainDb, -30.0f, 1.0f, 3.0f},
        {"squash no lift without density", squashGainDb, -40.0f, 0.0f, 0.0f},
        {"density under -12", densityGainDb, -20.0f, 1.0f, 0.0f},
        {"density 12 dB over", densityGainDb, 0.0f, 1.0f, -8.0f},
        {"density capped", densityGainDb, 12.0f, 1.0f, -12.0f},
        {"density capped by half", densityGainDb, 0.0f, 0.5f, -6.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.law(c.levelDb, c.density), c.wantDb, 1e-5f) << c.name;
}

TEST(Fat, TransientShaperReachesNineDecibelsEitherWay) {
    Fat f;
    engagePlain(f, Fat::kTape, 0.0f);
    f.setTransient(1.0f);
    for (int i = 0; i < 4800; ++i) f.process(0.8f * std::sin(0.3f * i));  // a sharp attack
    EXPECT_NEAR(f.transientMax_, 9.0f, 1e-4f);
    // The order matters: the cut comes from a level that is falling, so the loud passage has to
    // build one up first.
    for (int i = 0; i < 4800; ++i) f.process(0.0f);  // the decay after it
    EXPECT_NEAR(f.transientMin_, -9.0f, 1e-4f);
}

TEST(Fat, AutoGainRemovesTheDrivesLevelChange) {
    for (const int mode : {0, 1, 2, 3}) {
        Fat f;
        engagePlain(f, mode, 0.6f);
        f.setAutoGain(true);
        double in = 0.0, out = 0.0;
        for (int i = 0; i < 48000; ++i) {
            const float x = 0.05f * std::sin(2.0f * std::numbers::pi_v<float> * 440.0f * i / 48000.0f);
            const float y = f.process(x);
            // The first half second lets the gain settle; the second holds 220 whole cycles of 440
            // Hz, so the ratio of the sums is free of partial-cycle error.
            if (i >= 24000) {
                in += double(x) * x;
                out += double(y) * y;
            }
        }
        EXPECT_NEAR(10.0 * std::log10(out / in), 0.0, 1.0) << mode;
    }
}

// Driving an asymmetric wave (a saw over a narrow pulse, both without DC) into a curve leaves an
// offset that follows the playing; TAPE, TUBE and IRON couple their output through a 5 Hz blocker
// and leave none, mono or paired (the bass-heavy IRON shape at work too).
TEST(Fat, DrivenStagesLeaveNoDcOffset) {
    for (const int mode : {Fat::kTape, Fat::kTube, Fat::kIron}) {
        Fat f, pair;
        // The mono and pair paths get separate objects, since sharing one would mix their blocker
        // states.
        for (Fat* p : {&f, &pair}) {
            engagePlain(*p, mode, 0.7f);
            p->setShape(1.0f);
        }
        const int second = 48000;
        double sum = 0.0, squares = 0.0, pairSum = 0.0;
        for (int i = 0; i < 2 * second; ++i) {
            // 100 and 150 Hz: the second holds 50 whole periods of the pair.
            const double saw = 2.0 * (i % 480) / 480.0 - 1.0;
            // 80 samples at 0.75 and 240 at -0.25 cancel over each 320-sample period.
            const double pulse = i % 320 < 80 ? 0.75 : -0.25;
            const float x = float(0.4 * saw + 0.2 * pulse);
            const float y = f.process(x);
            // The right channel is the left inverted, so the two sides of the pair are driven in
            // opposite directions; the left one is measured.
            float l = x, r = -x;
            pair.processPair(l, r);
            // A 5 Hz blocker has a time constant of about 32 ms, so its start-up transient is long
            // gone after one second.
            if (i >= second) {
                sum += y;
                squares += double(y) * y;
                pairSum += l;
            }
        }
        const double mean = sum / second, rms = std::sqrt(squares / second);
        // The offset limit is relative to the level, so a stage that had gone nearly silent is
        // ruled out first.
        EXPECT_GT(rms, 0.05) << mode;
        EXPECT_LT(std::fabs(mean), 1e-4 * rms) << mode;  // 80 dB under the signal
        EXPECT_LT(std::fabs(pairSum / second), 1e-4 * rms) << mode;
    }
}

// Every processor is at work and the match is exact, so a linked detector has to combine two equal
// channels into the value one channel gives; a plain sum of both would read too high and change
// the gains.
TEST(Fat, IdenticalChannelsOfAPairSoundLikeTheMonoPath) {
    for (const int mode : {0, 1, 2, 3}) {
        Fat mono, pair;
        for (Fat* f : {&mono, &pair}) {
            f->prepare(test::contextAt(kRate));
            f->bypass_ = 0;
            f->setMode(mode);
            f->setDrive(0.7f);
            f->setColor(0.4f);
            f->setDensity(0.8f);
            f->setTransient(-0.5f);
            f->setBody(0.6f);
            f->setMix(0.7f);
            f->setOutput(-3.0f);
        }
        std::uint32_t seed = 3;
        for (int i = 0; i < 4000; ++i) {
            const float x = noise(seed);
            const float m = mono.process(x);
            float l = x, r = x;
            pair.processPair(l, r);
            ASSERT_EQ(l, m) << mode << " at " << i;
            ASSERT_EQ(r, m);
        }
    }
}

TEST(Fat, ModeChangeRestartsTheRingsAndKeepsTheFilters) {
    Fat f;
    engagePlain(f, Fat::kSquash, 0.5f);
    std::uint32_t seed = 11;
    for (int i = 0; i < 500; ++i) f.process(noise(seed));
    const float inputLp = f.chan_[0].inputLp;
    // Without something in the ring beforehand, finding zeros after the mode change would prove
    // nothing.
    ASSERT_NE(f.chan_[0].dry[0], 0.0f);
    f.setMode(Fat::kTube);
    // Both channels are checked, although the mono calls above fed the first. Old ring contents
    // would otherwise come out as a burst of the previous mode's sound.
    for (const Fat::Chan& c : f.chan_) {
        for (float v : c.up.hist_) EXPECT_EQ(v, 0.0f);
        for (float v : c.down.hist_) EXPECT_EQ(v, 0.0f);
        for (float v : c.dry) EXPECT_EQ(v, 0.0f);
        EXPECT_EQ(c.heldOdd, 0.0f);
    }
    EXPECT_EQ(f.chan_[0].inputLp, inputLp);
}

TEST(Fat, AutoGainSwitchRestartsAtOne) {
    Fat f;
    engagePlain(f, Fat::kTube, 0.8f);
    f.setAutoGain(true);
    for (int i = 0; i < 4800; ++i) f.process(0.3f * std::sin(0.05f * i));
    // The gain must have moved away from 1, or the reset below could not be seen.
    ASSERT_NE(f.autoGain_, 1.0);
    f.setAutoGain(false);
    EXPECT_EQ(f.autoGain_, 1.0);
    // The energies restart too, so switching the auto gain on again does not begin from the old
    // passage.
    EXPECT_EQ(f.energyIn_, 0.0f);
    EXPECT_EQ(f.energyOut_, 0.0f);
}

TEST(Fat, SilentStepComesToRest) {
    for (const int mode : {0, 3}) {
        Fat f;
        f.prepare(test::contextAt(kRate));
        f.bypass_ = 0;
        f.setMode(mode);
        f.setDrive(0.8f);
        f.setDensity(0.5f);
        f.setTransient(0.7f);
        f.setBody(1.0f);
        std::uint32_t seed = 5;
        for (int i = 0; i < 4800; ++i) f.process(noise(seed));
        int n = 0;
        // The loop ends at the first step that changes none of the three values, with ten seconds
        // as the limit should they never settle.
        while (n < 10 * static_cast<int>(kRate)) {
            const float level = f.level_;
            const double gain = f.autoGain_;
            const float body = f.chan_[0].body;
            f.advanceSilent();
            ++n;
            if (f.level_ == level && f.autoGain_ == gain && f.chan_[0].body == body) break;
        }
        // The level may stall at a tiny remainder, but the gain and the body state have to arrive
        // exactly. The two envelopes are not part of the stop condition, so they get a looser
        // bound of their own.
        EXPECT_LE(f.level_, 1e-9f) << mode;
        EXPECT_EQ(f.autoGain_, 1.0);
        EXPECT_EQ(f.chan_[0].body, 0.0f);
        EXPECT_LE(f.fastEnv_, 1e-6f);
        EXPECT_LE(f.slowEnv_, 1e-6f);
    }
}

TEST(Fat, SettersClamp) {
    Fat f;
    f.prepare(test::contextAt(kRate));
    f.setMode(9);
    f.setDrive(2.0f);
    f.setColor(-3.0f);
    f.setTransient(4.0f);
    // NaN falls to the lower limit, mix 0, which leaves the dry gain at 1.
    f.setMix(std::nanf(""));
    f.setOutput(30.0f);
    EXPECT_EQ(f.mode_, Fat::kSquash);
    EXPECT_EQ(f.drive_, 1.0f);
    // 31.622777 is 30 dB, the gain at the top of the drive range: 10^(30/20).
    EXPECT_FLOAT_EQ(f.driveGain_, 31.622777f);
    EXPECT_NEAR(f.driveLpHz_, 5692.0f, 1.0f);
    EXPECT_EQ(f.color_, -1.0f);
    EXPECT_EQ(f.transient_, 1.0f);
    EXPECT_EQ(f.mix_, 0.0f);
    EXPECT_EQ(f.dryGain_, 1.0f);
    EXPECT_EQ(f.outputDb_, 12.0f);
    // Zero has to give a gain of exactly 1, here and for the drive below, since the bit-exact
    // neutral setting depends on it.
    f.setOutput(0.0f);
    EXPECT_EQ(f.outputGain_, 1.0f);
    f.setDrive(0.0f);
    EXPECT_EQ(f.driveGain_, 1.0f);
}

TEST(Fat, ProcessingNeverAllocates) {
    Fat f;
    f.prepare(test::contextAt(kRate));
    f.bypass_ = 0;
    f.setColor(0.5f);
    f.setTransient(0.5f);
    f.process(0.1f);  // warm-up
    std::uint32_t seed = 1;
    // The guard starts after the warm-up call and covers the mode changes as well, so those may
    // not allocate either.
    test::AllocGuard guard;
    for (const int mode : {0, 1, 2, 3}) {
        f.setMode(mode);
        for (int i = 0; i < 1000; ++i) {
            f.process(noise(seed));
            float l = noise(seed), r = noise(seed);
            f.processPair(l, r);
            f.advanceSilent();
        }
    }
    EXPECT_EQ(guard.count(), 0u);
}

}  // namespace
}  // namespace vn
