// The compressor: ratio 1 is a wire, a stepped tone is reduced by what the curve predicts, the
// models' time constants, the automatic makeup's window and limits, the fast path, the saturator's
// aligned dry path, linked and unlinked pairs, the silent step that brings it to rest, and the
// recovery after infinite input.

#include "fx/comp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "alloc_guard.h"
#include "dft.h"
#include "test_context.h"
#include "test_constants.h"

namespace vn {
namespace {

using vn::test::kRate;
constexpr double kToneHz = 1000.0;   // 48 samples a cycle
constexpr int kStepSettle = 9600;        // 200 ms after a step
constexpr int kMeasure = 4800;       // 100 whole cycles
constexpr double kGainDb = 0.1;      // measured reduction vs the curve: the detector ripples on a sine

float tone(double amplitude, int i) {
    return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * kToneHz * i / kRate));
}

double dbOf(double linear) { return 20.0 * std::log10(linear); }

// Prepared and engaged, the automatic makeup off; a fast attack and a slow release, so a steady
// sine holds the reduction at the curve's value for its peak.
void engage(Comp& c) {
    c.prepare(test::contextAt(kRate));
    c.bypassed_ = 0;
    c.setAutoMakeup(false);
    c.setAttack(0.05f);
    c.setRelease(2000.0f);
}

// The amplitude of the tone in the output over kMeasure samples after kStepSettle, from sample `from`.
double measuredAmplitude(Comp& c, double amplitude, int from) {
    std::vector<double> y;
    for (int i = from; i < from + kStepSettle + kMeasure; ++i) {
        const float out = c.process(tone(amplitude, i));
        if (i >= from + kStepSettle) y.push_back(out);
    }
    return test::binAmplitude(y, static_cast<int>(kMeasure * kToneHz / kRate));
}

TEST(Comp, RatioOneChangesNothing) {
    for (const int model : {0, 1, 2}) {
        for (const float depth : {0.0f, 0.6f, 1.0f}) {
            for (const bool autoMakeup : {false, true}) {
                Comp c;
                c.prepare(test::contextAt(kRate));
                c.bypassed_ = 0;
                c.setModel(model);
                c.setThreshold(-60.0f);
                c.setDepth(depth);
                c.setAutoMakeup(autoMakeup);
                for (int i = 0; i < 4000; ++i) {
                    const float x = tone(0.9, i), r = tone(-0.3, 3 * i);
                    ASSERT_EQ(c.process(x), x) << model << " " << depth << " " << autoMakeup;
                    float l = x, rr = r;
                    c.processLinked(l, rr);
                    ASSERT_EQ(l, x);
                    ASSERT_EQ(rr, r);
                }
                EXPECT_EQ(c.grDb_, 0.0f);
            }
        }
    }
}

TEST(Comp, SteppedToneIsReducedByTheCurve) {
    struct Case {
        int model;
        float thresholdDb, ratio, levelDb, wantDb;
    };
    const Case cases[] = {
        {0, -20.0f, 4.0f, -6.0f, -9.0f},     // VCA: 14 dB over, knee 4: -(3/4)(14 - 2)
        {0, -20.0f, 4.0f, -18.0f, -0.375f},  // in the knee: -(3/4) 2^2 / 8
        {1, -30.0f, 2.0f, -10.0f, -7.0f},    // OPTO, knee 12: -(1/2)(20 - 6)
        {2, -20.0f, 10.0f, -10.0f, -8.55f},  // FET, knee 1: -(9/10)(10 - 0.5)
    };
    for (const Case& k : cases) {
        Comp c;
        engage(c);
        c.setModel(k.model);
        c.setThreshold(k.thresholdDb);
        c.setRatio(k.ratio);
        // Below the threshold nothing happens; after the step up, the curve's reduction.
        const double quiet = std::pow(10.0, (k.thresholdDb - 20.0) / 20.0);
        EXPECT_NEAR(dbOf(measuredAmplitude(c, quiet, 0) / quiet), 0.0, 1e-3) << k.model;
        const double loud = std::pow(10.0, k.levelDb / 20.0);
        EXPECT_NEAR(dbOf(measuredAmplitude(c, loud, kStepSettle + kMeasure) / loud), k.wantDb, kGainDb) << k.model;
        EXPECT_NEAR(c.appliedGainReductionDb(), k.wantDb, kGainDb);
        EXPECT_NEAR(c.detectorPeakDb_, k.levelDb, 0.01);
    }
}

TEST(Comp, DepthScalesTheGainChangeButTheDetectorKeepsMoving) {
    Comp c;
    engage(c);
    c.setThreshold(-40.0f);
    c.setRatio(20.0f);
    c.setDepth(0.0f);
    c.setMakeup(6.0f);
    for (int i = 0; i < 4800; ++i) {
        const float x = tone(0.5, i);
        ASSERT_FLOAT_EQ(c.process(x), x * c.makeupGain_);  // only the makeup
    }
    EXPECT_LT(c.grDb_, -20.0f);
    EXPECT_NEAR(c.detectorPeakDb_, dbOf(0.5), 0.01);
    EXPECT_EQ(c.appliedGainReductionDb(), 0.0f);
    c.setDepth(0.5f);
    EXPECT_FLOAT_EQ(c.appliedGainReductionDb(), 0.5f * c.grDb_);
}

TEST(Comp, FetRunsItsAttackTenTimesFaster) {
    Comp fet, vca;
    fet.prepare(test::contextAt(kRate));
    vca.prepare(test::contextAt(kRate));
    fet.setModel(Comp::kFet);
    fet.setAttack(10.0f);
    vca.setAttack(1.0f);
    EXPECT_EQ(fet.attackCoef_, vca.attackCoef_);
    EXPECT_EQ(fet.releaseCoef_, vca.releaseCoef_);
    EXPECT_EQ(fet.bands_[0].attackCoef_, vca.bands_[0].attackCoef_);
}

TEST(Comp, OptoRecoversMoreSlowlyAfterALongLoudPassage) {
    // Samples until the reduction has come back within 1 dB of 0 after `loud` samples of a loud tone.
    const auto recovery = [](int loud) {
        Comp c;
        engage(c);
        c.setModel(Comp::kOpto);
        c.setThreshold(-30.0f);
        c.setRatio(8.0f);
        c.setAttack(5.0f);
        c.setRelease(100.0f);
        for (int i = 0; i < loud; ++i) c.process(tone(0.7, i));
        int n = 0;
        while (c.grDb_ < -1.0f && n < 10 * static_cast<int>(kRate)) {
            c.process(0.0f);
            ++n;
        }
        return n;
    };
    // After 20 ms the slow tracker has barely moved and the fast release leads; after 2 s it holds
    // the gain back (measured: 39710 and 75111 samples).
    const int shortPassage = recovery(static_cast<int>(0.02 * kRate));
    const int longPassage = recovery(static_cast<int>(2.0 * kRate));
    EXPECT_GT(longPassage, 3 * shortPassage / 2);
}

TEST(Comp, AutoMakeupMatchesTheMeanSquaresWithinItsLimits) {
    struct Case {
        const char* name;
        double dryAmp, wetAmp;
        bool impulsiveWet;  // a unit impulse every 400 samples instead, the last one on the last sample
        float want;
    };
    const Case cases[] = {
        {"identical", 0.5, 0.5, false, 1.0f},
        {"wet 10 dB down", 0.5, 0.5 * 0.31622777, false, 3.1622777f},
        {"wet 30 dB down, lifted 24", 0.5, 0.5 * 0.031622777, false, 15.848932f},
        {"wet 30 dB up, lowered 24", 0.01, 0.01 * 31.622777, false, 0.06309573f},
        {"peaks held under -0.3 dBFS", 0.5, 0.0, true, 0.96605086f},
    };
    for (const Case& k : cases) {
        Comp c;
        c.prepare(test::contextAt(kRate));
        for (int i = 0; i <= static_cast<int>(8.0 * kRate); ++i) {
            const double d = k.dryAmp * std::sin(0.05 * i);
            const double w = k.impulsiveWet ? (i % 400 == 0 ? 1.0 : 0.0) : k.wetAmp * std::sin(0.05 * i);
            c.autoGain(float(d * d), float(w * w), float(std::fabs(d)), float(std::fabs(w)));
        }
        const float g = c.autoGain(0.0f, 0.0f, 0.0f, 0.0f);  // a silent dry sample changes nothing
        EXPECT_NEAR(g / k.want, 1.0f, 2e-3f) << k.name;
    }
}

TEST(Comp, AutoMakeupRetargetsEvery32UpdatesAndGlides) {
    Comp c;
    c.prepare(test::contextAt(kRate));
    for (int i = 0; i < 31; ++i) c.autoGain(0.25f, 0.0025f, 0.5f, 0.05f);
    EXPECT_EQ(c.autoGainTarget_, 1.0f);
    c.autoGain(0.25f, 0.0025f, 0.5f, 0.05f);
    EXPECT_GT(c.autoGainTarget_, 1.0f);
    EXPECT_LT(c.autoGainNow_, c.autoGainTarget_);  // a 20 ms glide, not a jump
    c.setAutoMakeup(false);
    EXPECT_EQ(c.autoGain(0.25f, 0.0025f, 0.5f, 0.05f), 1.0f);
}

TEST(Comp, FastPathAppliesTheMakeupExactlyAndFreezesTheMeans) {
    Comp c;
    engage(c);
    c.setThreshold(-20.0f);
    c.setRatio(1.0f);
    c.setMakeup(6.0f);
    c.setMix(0.5f);
    for (int i = 0; i < 2000; ++i) {
        const float x = tone(0.5, i);
        ASSERT_FLOAT_EQ(c.process(x), x + (x * std::pow(10.0f, 0.3f) - x) * 0.5f);
    }
    EXPECT_EQ(c.msDry_, 0.0f);
    EXPECT_EQ(c.msWet_, 0.0f);
}

TEST(Comp, SaturatorDelaysTheDryPathToMatchItsWetPath) {
    // Mix 0: the dry path alone, exactly kSatDelay samples late.
    Comp c;
    c.prepare(test::contextAt(kRate));
    EXPECT_EQ(Comp::kSatDelay, Shaper::dryDelay(c.satShaper_[0].quality_, Shaper::Curve::Tube));
    c.bypassed_ = 0;
    c.setSat(0.7f);
    c.setMix(0.0f);
    for (int i = 0; i < 200; ++i) {
        const float want = i >= Comp::kSatDelay ? tone(0.4, i - Comp::kSatDelay) : 0.0f;
        ASSERT_EQ(c.process(tone(0.4, i)), want) << i;
    }

    // Half mix of a quiet tone (the saturator nearly linear): dry and wet add in phase; 26 samples
    // apart they would all but cancel.
    Comp h;
    engage(h);
    h.setSat(1.0f);
    h.setMix(0.5f);
    EXPECT_NEAR(dbOf(measuredAmplitude(h, 0.001, 0) / 0.001), 0.0, 0.05);
}

TEST(Comp, FullBandPairsAreLinkedAndThreeBandPairsAreNot) {
    for (const bool multiband : {false, true}) {
        // The right channel's output, quiet, beside a loud or a silent left channel.
        const auto right = [&](double leftAmp) {
            Comp c;
            engage(c);
            c.setThreshold(-30.0f);
            c.setRatio(8.0f);
            c.setMultiband(multiband);
            c.setDepth(1.0f);
            std::vector<float> out;
            for (int i = 0; i < 9600; ++i) {
                float l = tone(leftAmp, i), r = tone(0.01, 3 * i);
                c.processLinked(l, r);
                out.push_back(r);
            }
            return out;
        };
        const std::vector<float> alone = right(0.0), beside = right(0.8);
        double sumAlone = 0.0, sumBeside = 0.0;
        for (std::size_t i = 4800; i < alone.size(); ++i) {
            sumAlone += double(alone[i]) * alone[i];
            sumBeside += double(beside[i]) * beside[i];
        }
        if (multiband)
            EXPECT_EQ(alone, beside);
        else
            EXPECT_LT(10.0 * std::log10(sumBeside / sumAlone), -10.0);
    }
}

TEST(Comp, SilenceReleasesToRestAtTheReleaseRate) {
    Comp c;
    engage(c);
    c.setThreshold(-40.0f);
    c.setRatio(10.0f);
    c.setRelease(50.0f);
    for (int i = 0; i < 4800; ++i) c.process(tone(0.5, i));
    const float start = c.grDb_;
    ASSERT_LT(start, -20.0f);
    EXPECT_FALSE(c.atRest(false));
    int n = 0;
    while (!c.atRest(false)) {
        c.advanceSilent();
        ++n;
    }
    const double want = std::log(0.001 / -start) / std::log(1.0 - c.releaseCoef_);
    EXPECT_NEAR(n, want, 0.01 * want);
    const float peak = c.detectorPeakDb_;
    c.advanceSilentPair();
    EXPECT_EQ(c.detectorPeakDb_, peak);  // the silent step measures nothing
}

TEST(Comp, ThreeBandModeFollowsTheThresholdAndRestsOnceTheBandsDo) {
    Comp c;
    engage(c);
    c.setMultiband(true);
    c.setThreshold(-60.0f);
    EXPECT_EQ(c.bands_[0].thresholdDb_, -24.0f);
    EXPECT_EQ(c.bands_[1].thresholdDb_, -24.0f);
    c.setThreshold(-10.0f);
    EXPECT_EQ(c.bands_[1].thresholdDb_, -4.0f);
    c.setDepth(0.5f);
    c.setRelease(20.0f);
    for (int i = 0; i < 4800; ++i) {
        float l = tone(0.9, i), r = tone(0.9, 7 * i);
        c.processLinked(l, r);
    }
    EXPECT_LT(c.appliedGainReductionDb(), -1.0f);
    EXPECT_FALSE(c.atRest(true));
    int n = 0;
    while (!c.atRest(true) && n < 10 * static_cast<int>(kRate)) {
        c.advanceSilentPair();
        ++n;
    }
    EXPECT_TRUE(c.atRest(true));
    EXPECT_FLOAT_EQ(c.bands_[1].bandGainDb_[2], 9.0f);  // the upward limit, times the depth
    EXPECT_EQ(c.appliedGainReductionDb(), 0.0f);
}

TEST(Comp, RecoversAfterInfiniteInputInEveryMode) {
    struct Case {
        const char* name;
        int model;
        bool multiband, sat, pair;
    };
    const Case cases[] = {
        {"VCA", Comp::kVca, false, false, false},  {"OPTO pair", Comp::kOpto, false, false, true},
        {"FET sat", Comp::kFet, false, true, false}, {"FET sat pair", Comp::kFet, false, true, true},
        {"three-band", Comp::kVca, true, false, false}, {"three-band OPTO pair", Comp::kOpto, true, false, true},
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case& k : cases) {
        // One compressor hears 1 s of +-inf, the other 1 s of silence; then both the same tone.
        auto make = [&k](Comp& c) {
            engage(c);
            c.setModel(k.model);
            c.setMultiband(k.multiband);
            c.setSat(k.sat ? 0.5f : 0.0f);
            c.setAutoMakeup(k.sat);
            c.setThreshold(-30.0f);
            c.setRatio(4.0f);
            c.setRelease(100.0f);
        };
        Comp hit, clean;
        make(hit);
        make(clean);
        const int second = static_cast<int>(kRate);
        for (int i = 0; i < second; ++i) {
            const float x = (i & 1) != 0 ? inf : -inf;
            float l = x, r = -x, zl = 0.0f, zr = 0.0f;
            if (k.pair) {
                hit.processLinked(l, r);
                clean.processLinked(zl, zr);
            } else {
                hit.process(x);
                clean.process(0.0f);
            }
        }
        double sumHit = 0.0, sumClean = 0.0;
        for (int i = 0; i < second; ++i) {
            float l = tone(0.5, i), r = tone(0.5, i), cl = l, cr = r;
            if (k.pair) {
                hit.processLinked(l, r);
                clean.processLinked(cl, cr);
            } else {
                l = hit.process(l);
                cl = clean.process(cl);
            }
            if (i < Comp::kSatDelay) continue;  // the dry path's delay line still holds the burst
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << k.name << " sample " << i;
            if (i >= second / 2) {
                sumHit += double(l) * l;
                sumClean += double(cl) * cl;
            }
        }
        EXPECT_NEAR(10.0 * std::log10(sumHit / sumClean), 0.0, 0.05) << k.name;
        EXPECT_TRUE(std::isfinite(hit.grDb_) && std::isfinite(hit.appliedGainReductionDb())) << k.name;
    }
}

TEST(Comp, BypassedPassesAndRests) {
    Comp c;
    c.prepare(test::contextAt(kRate));
    c.setThreshold(-60.0f);
    c.setRatio(20.0f);
    float l = 0.9f, r = -0.9f;
    c.processLinked(l, r);
    EXPECT_EQ(c.process(0.9f), 0.9f);
    EXPECT_EQ(l, 0.9f);
    EXPECT_EQ(r, -0.9f);
    EXPECT_TRUE(c.atRest(true));
}

TEST(Comp, SettersClamp) {
    Comp c;
    c.prepare(test::contextAt(kRate));
    c.setModel(7);
    c.setThreshold(-90.0f);
    c.setRatio(0.5f);
    c.setAttack(500.0f);
    c.setRelease(1.0f);
    c.setMakeup(40.0f);
    c.setMix(2.0f);
    c.setDepth(-1.0f);
    c.setBandTrim(2, 30.0f);
    c.setBandTrim(3, 5.0f);  // no such band: ignored
    c.setSat(std::nanf(""));
    EXPECT_EQ(c.model_, Comp::kVca);
    EXPECT_EQ(c.thresholdDb_, -60.0f);
    EXPECT_EQ(c.ratio_, 1.0f);
    EXPECT_EQ(c.attackMs_, 100.0f);
    EXPECT_EQ(c.releaseMs_, 5.0f);
    EXPECT_EQ(c.makeupDb_, 24.0f);
    EXPECT_FLOAT_EQ(c.makeupGain_, 15.848932f);
    EXPECT_EQ(c.mix_, 1.0f);
    EXPECT_EQ(c.bands_[1].depth_, 0.0f);
    EXPECT_EQ(c.bands_[1].bandTrimDb_[2], 24.0f);
    EXPECT_EQ(c.sat_, 0.0f);
    EXPECT_EQ(c.satInvDrive_, 1.0f);
}

TEST(Comp, ProcessingNeverAllocates) {
    Comp c;
    engage(c);
    c.setThreshold(-30.0f);
    c.setRatio(4.0f);
    c.setSat(0.5f);
    c.setAutoMakeup(true);
    c.process(0.1f);  // warm-up
    test::AllocGuard guard;
    for (const bool multiband : {false, true}) {
        c.setMultiband(multiband);
        for (int i = 0; i < 2000; ++i) {
            c.process(tone(0.5, i));
            float l = tone(0.5, i), r = tone(0.2, i);
            c.processLinked(l, r);
            c.advanceSilent();
            c.advanceSilentPair();
        }
    }
    EXPECT_EQ(guard.count(), 0u);
}

}  // namespace
}  // namespace vn
