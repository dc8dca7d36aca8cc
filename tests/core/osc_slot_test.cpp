// Oscillator slot: model switch, shared settings, the VA output rolloff and the sync output.

#include "osc_slot.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "alloc_guard.h"

namespace {

using vn::OscSlot;
using vn::OscVA;
using vn::wt::OscWt;
constexpr double kFs = 48000.0;

struct Slot : OscSlot {
    explicit Slot(double rate = kFs) { prepare(vn::Context{rate, 1, 0}); }
    float step(float fm = 0.0f, float sync = 0.0f) {
        const float in[2] = {fm, sync};
        float out[2];
        tick(in, out);
        pulse = out[1];
        return out[0];
    }
    float pulse = 0.0f;
};

TEST(OscSlot, PortsAndPreparation) {
    Slot s;
    EXPECT_EQ(s.numIns(), 2);
    EXPECT_EQ(s.numOuts(), 2);
    EXPECT_NE(s.wt_.bank_, nullptr);
    EXPECT_EQ(s.wt_.sampleRate_, kFs);
    EXPECT_EQ(s.sampleRate_, kFs);
    EXPECT_EQ(s.model(), OscSlot::kModelVa);
}

TEST(OscSlot, SettingsReachBothModels) {
    Slot s;
    s.setPulseWidth(0.3f);
    s.setSyncMode(OscWt::kSyncSoft);
    s.setFmDepth(12.0);
    s.setFreeRun(true);
    s.setHz(123.0);
    s.setWtShape(14);
    EXPECT_EQ(s.pw_, 0.3f);
    EXPECT_EQ(s.wt_.pw_, 0.3f);
    EXPECT_EQ(s.va().syncMode_, OscWt::kSyncSoft);
    EXPECT_EQ(s.wt_.syncMode_, OscWt::kSyncSoft);
    EXPECT_EQ(s.fmDepth_, 10.0);
    EXPECT_EQ(s.wt_.fmDepth_, 10.0);
    EXPECT_EQ(s.freeRun_, 1);
    EXPECT_EQ(s.wt_.freeRun_, 1);
    EXPECT_EQ(s.hz_, 123.0);
    EXPECT_EQ(s.wt_.hz_, 123.0);
    EXPECT_EQ(s.wt_.shape_, 11);
    s.dir_ = s.wt_.dir_ = -1.0;
    s.setSyncMode(OscWt::kSyncOff);  // leaving SOFT turns both models forwards again
    EXPECT_EQ(s.dir_, 1.0);
    EXPECT_EQ(s.wt_.dir_, 1.0);
    for (int m : {2, -1, 1}) {
        s.setModel(m);
        EXPECT_EQ(s.model(), OscSlot::kModelWavetable) << m;
    }
    s.setModel(0);
    EXPECT_EQ(s.model(), OscSlot::kModelVa);
}

TEST(OscSlot, ResetResetsBothModelsAndFreeRunKeepsTheirPhases) {
    Slot s;
    s.phase_ = 0.3;
    s.wt_.phase_ = 0.6;
    s.setFreeRun(true);
    s.reset();
    EXPECT_EQ(s.phase_, 0.3);
    EXPECT_EQ(s.wt_.phase_, 0.6);
    s.setFreeRun(false);
    s.reset();
    EXPECT_EQ(s.phase_, 0.0);
    EXPECT_EQ(s.wt_.phase_, 0.0);
}

// Only the selected model runs; the other keeps its phase and its correction ring, and carries on
// from them when it is selected again.
TEST(OscSlot, SwitchingModelsResetsNeither) {
    Slot a, b;
    for (Slot* s : {&a, &b}) {
        s->setWave(OscVA::kPls);
        s->setWtShape(0);
        s->setHz(997.0);
    }
    std::vector<float> ref;
    for (int n = 0; n < 300; ++n) ref.push_back(a.step());  // VA throughout

    for (int n = 0; n < 150; ++n) ASSERT_EQ(b.step(), ref[n]);
    const double wtPhase = b.wt_.phase_;
    b.setModel(1);
    const double vaPhase = b.phase_;
    const auto vaRing = b.ring_;
    ASSERT_NE(vaRing, decltype(vaRing){});  // the VA ring holds pending output
    b.step();
    EXPECT_NEAR(b.wt_.phase_, wtPhase + 997.0 / kFs, 1e-12);  // the wavetable model runs on from its own phase
    for (int n = 0; n < 40; ++n) b.step();
    EXPECT_EQ(b.phase_, vaPhase);
    EXPECT_EQ(b.ring_, vaRing);
    b.setModel(0);
    for (int n = 150; n < 300; ++n) ASSERT_EQ(b.step(), ref[n]) << n;
}

TEST(OscSlot, RolloffOffLeavesTheVaOutputUntouched) {
    Slot s;
    OscVA plain;
    plain.prepare(vn::Context{kFs, 1, 0});
    for (OscVA* o : {static_cast<OscVA*>(&s), &plain}) {
        o->setWave(OscVA::kSaw);
        o->hz_ = 3000.0;
    }
    for (int n = 0; n < 500; ++n) {
        plain.syncOut_ = 0.0;
        ASSERT_EQ(s.step(), plain.generate(0.0f, 0.0f)) << n;
    }
    EXPECT_EQ(s.rolloffState_, 0.0);
}

// Full rolloff at 48 kHz: T = 40 us = 1.92 samples. Large differences are slew-limited to
// 2 / (fs T) per sample (a -1..+1 swing in about two samples); small ones rise like a one-pole
// whose 10-90 % rise time is T.
TEST(OscSlot, RolloffSlewsLargeStepsAndSmoothsSmallOnes) {
    Slot s;
    s.setRolloff(1.0f);
    const double fsT = kFs * 40e-6;
    EXPECT_NEAR(s.rolloffCoef_ / s.rolloffKnee_, 2.0 / fsT, 1e-12);

    // A full swing: no step beyond the slew limit, and -0.8 to +0.8 in about T (the soft knee
    // of the limiter makes it a little longer).
    auto crossings = [&](double from, double to, double lo, double hi) {
        double y = from, prev = from, tLo = -1.0, tHi = -1.0;
        for (int n = 1; n < 40; ++n) {
            y = vn::osc_slot_detail::rolloffStep(y, to, s.rolloffCoef_, s.rolloffKnee_);
            EXPECT_LE(std::abs(y - prev), 2.0 / fsT + 1e-12);
            if (tLo < 0.0 && y >= lo) tLo = n - 1 + (lo - prev) / (y - prev);
            if (tHi < 0.0 && y >= hi) tHi = n - 1 + (hi - prev) / (y - prev);
            prev = y;
        }
        return tHi - tLo;
    };
    const double swing = crossings(-1.0, 1.0, -0.8, 0.8);
    EXPECT_GT(swing, fsT);
    EXPECT_LT(swing, 1.6 * fsT);

    // A small step rises like a one-pole with a 10-90 % rise time of T.
    const double h = 1e-4;
    EXPECT_NEAR(crossings(0.0, h, 0.1 * h, 0.9 * h), fsT, 0.15);

    EXPECT_EQ(vn::osc_slot_detail::rolloffStep(0.0, 1e-35, 1.0, 1.0), 0.0);
    EXPECT_EQ(vn::osc_slot_detail::rolloffStep(0.0, std::nan(""), 0.5, 1.0), 0.0);
}

TEST(OscSlot, RolloffOnlyShapesTheVaModel) {
    Slot dull, bright;
    for (Slot* s : {&dull, &bright}) {
        s->setWave(OscVA::kPls);
        s->setHz(2000.0);
    }
    dull.setRolloff(1.0f);
    double maxDull = 0.0, maxBright = 0.0;
    float pd = 0.0f, pb = 0.0f;
    for (int n = 0; n < 400; ++n) {
        const float d = dull.step(), b = bright.step();
        maxDull = std::max(maxDull, double(std::abs(d - pd)));
        maxBright = std::max(maxBright, double(std::abs(b - pb)));
        pd = d;
        pb = b;
    }
    EXPECT_LE(maxDull, 2.0 / (kFs * 40e-6) + 1e-6);
    EXPECT_GT(maxBright, maxDull);
    dull.setModel(1);
    bright.setModel(1);
    dull.wt_.phase_ = bright.wt_.phase_;
    for (int n = 0; n < 200; ++n) ASSERT_EQ(dull.step(), bright.step());
}

TEST(OscSlot, SyncOutputOfEitherModel) {
    struct Case {
        int model;
        int sync;  // sync mode; the master pulse is 0.5 when not OFF
        double fmDepth;
        float fm;
        double phase;
        float pulse;
    };
    // inc = 0.02 at 960 Hz: a forward wrap from 0.994 lies 30 % into the sample; FM -1 x 2 gives
    // D = -0.02 and a backward wrap from 0.01, which only the wavetable model reports.
    const Case cases[] = {
        {0, 0, 0.0, 0.0f, 0.994, 0.3f}, {1, 0, 0.0, 0.0f, 0.994, 0.3f},
        {0, 0, 2.0, -1.0f, 0.01, 0.0f}, {1, 0, 2.0, -1.0f, 0.01, 0.5f},
        {0, 1, 0.0, 0.0f, 0.994, 0.0f},  // a hard-synced VA slave emits no pulse of its own
    };
    for (const Case& c : cases) {
        Slot s;
        s.setModel(c.model);
        s.setHz(960.0);
        s.setFmDepth(c.fmDepth);
        s.setSyncMode(c.sync);
        s.phase_ = s.wt_.phase_ = c.phase;
        s.step(c.fm, c.sync ? 0.5f : 0.0f);
        EXPECT_NEAR(s.pulse, c.pulse, 1e-6) << "model " << c.model << " phase " << c.phase;
    }
}

// Started together, the VA model's sine leaves its ring 16 samples late; the wavetable model
// reads the phase after each advance, without delay.
TEST(OscSlot, ModelsReachTheMixerSixteenSamplesApart) {
    Slot va, wt;
    va.setWave(OscVA::kSin);
    wt.setModel(1);
    wt.setWtShape(3);
    const double inc = 441.0 / kFs;
    va.setHz(441.0);
    wt.setHz(441.0);
    for (int n = 0; n < 200; ++n) {
        const float a = va.step(), b = wt.step();
        const double expectVa = n < 16 ? 0.0 : std::sin(2.0 * std::numbers::pi * (n - 16) * inc);
        ASSERT_NEAR(a, expectVa, 1e-5) << n;
        ASSERT_NEAR(b, std::sin(2.0 * std::numbers::pi * (n + 1) * inc), 1e-4) << n;
    }
}

// The wave the test below starts from and returns to.
int gPlainWave = OscVA::kSaw;

// The stored plain-path byte against the full decision: every setter that can leave or re-enter the
// plain saw or sine, applied mid-render and undone later, gives the same bits through tick() as
// through tickFull(), and (but for -0.0, which only takes the full path) changes the sound.
TEST(OscSlot, EverySettingMovedMidRenderMatchesTheFullPath) {
    struct Row {
        const char* name;
        void (*set)(OscSlot&);
        void (*undo)(OscSlot&);
        bool audible;      // from the saw
        bool sineAudible;  // from the sine, which the saw's character, the core, PW depth at 0.5 and
                           // a trimmed reset time leave alone here
    };
    const Row rows[] = {
        {"model", [](OscSlot& o) { o.setModel(1); }, [](OscSlot& o) { o.setModel(0); }, true, true},
        {"wave", [](OscSlot& o) { o.setWave(OscVA::kTri); }, [](OscSlot& o) { o.setWave(gPlainWave); }, true, true},
        {"core", [](OscSlot& o) { o.setCore(1); }, [](OscSlot& o) { o.setCore(0); }, true, false},
        {"sync", [](OscSlot& o) { o.setSyncMode(OscVA::kSyncHard); }, [](OscSlot& o) { o.setSyncMode(0); }, true, true},
        {"soft sync", [](OscSlot& o) { o.setSyncMode(OscVA::kSyncSoft); }, [](OscSlot& o) { o.setSyncMode(0); }, true, true},
        {"rolloff", [](OscSlot& o) { o.setRolloff(0.8f); }, [](OscSlot& o) { o.setRolloff(0.0f); }, true, true},
        {"pw depth", [](OscSlot& o) { o.setPwDepth(0.6f); }, [](OscSlot& o) { o.setPwDepth(0.0f); }, true, false},
        {"jitter", [](OscSlot& o) { o.setCharacter(1.0f, 0, 0, 0); }, [](OscSlot& o) { o.setCharacter(0, 0, 0, 0); }, true, false},
        {"grit", [](OscSlot& o) { o.setCharacter(0, 1.0f, 0, 0); }, [](OscSlot& o) { o.setCharacter(0, 0, 0, 0); }, true, false},
        {"sag", [](OscSlot& o) { o.setCharacter(0, 0, 1.0f, 0); }, [](OscSlot& o) { o.setCharacter(0, 0, 0, 0); }, true, true},
        {"curve", [](OscSlot& o) { o.setCharacter(0, 0, 0, 0.7f); }, [](OscSlot& o) { o.setCharacter(0, 0, 0, 0); }, true, false},
        {"reset time", [](OscSlot& o) { o.setResetUs(30.0); }, [](OscSlot& o) { o.setResetUs(0.0); }, true, false},
        {"pull", [](OscSlot& o) { o.setPull(0.25); }, [](OscSlot& o) { o.setPull(0.0); }, true, true},
        {"pull -0", [](OscSlot& o) { o.setPull(-0.0); }, [](OscSlot& o) { o.setPull(0.0); }, false, false},
    };
    for (const int wave : {OscVA::kSaw, OscVA::kSin})
    for (const Row& r : rows) {
        gPlainWave = wave;
        Slot byte, full, plain;
        for (Slot* s : {&byte, &full, &plain}) {
            s->setWave(wave);
            s->setHz(1234.5);
            s->pullPhase_ = 0.5;
        }
        bool differs = false;
        for (int n = 0; n < 1200; ++n) {
            if (n == 300) r.set(byte), r.set(full);
            if (n == 800) r.undo(byte), r.undo(full);
            const float in[2] = {0.0f, n % 53 == 0 ? 0.4f : 0.0f};  // master pulses that only sync uses
            float a[2], b[2], c[2];
            byte.tick(in, a);
            full.tickFull(in, b);
            plain.tick(in, c);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(a[0]), std::bit_cast<std::uint32_t>(b[0]))
                << wave << " " << r.name << " " << n;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(a[1]), std::bit_cast<std::uint32_t>(b[1]))
                << wave << " " << r.name << " " << n;
            differs = differs || a[0] != c[0];
        }
        EXPECT_EQ(differs, wave == OscVA::kSaw ? r.audible : r.sineAudible) << wave << " " << r.name;
    }
}

TEST(OscSlot, TicksWithoutAllocating) {
    Slot s;
    s.setRolloff(0.5f);
    s.setSyncMode(OscWt::kSyncHard);
    s.setFmDepth(0.3);
    float sink = 0.0f;
    vn::test::AllocGuard g;
    for (int model : {0, 1})
        for (int n = 0; n < 2048; ++n) {
            s.setModel(model);
            sink += s.step(std::sin(n * 0.02f), n % 64 == 0 ? 0.3f : 0.0f);
        }
    EXPECT_EQ(g.count(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
