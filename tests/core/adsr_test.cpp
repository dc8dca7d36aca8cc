// The envelope generator: stage timing of both personalities, retrigger fade, sing, loop, punch,
// damp, following, the display progress and the stage-length limit.

#include "adsr.h"
#include "adsr_punch.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>

#include "alloc_guard.h"
#include "test_constants.h"

namespace {

using vn::test::kRate;

vn::Adsr makeEnv(std::int32_t personality, double rate = kRate) {
    vn::Adsr env;
    env.setPersonality(personality);
    env.prepare(vn::Context{rate, 1, 2});
    return env;
}

float tickOnce(vn::Adsr& env) {
    float out = -1.0f;
    env.tick(nullptr, &out);
    return out;
}

// Ticks until the stage changes or the limit passes; returns the ticks spent.
int runWhileStage(vn::Adsr& env, std::int32_t stage, int limit = 10000000) {
    int n = 0;
    while (env.stage() == stage && n < limit) {
        tickOnce(env);
        ++n;
    }
    return n;
}

TEST(Adsr, SnapAttackLandsOnThePeakAtItsLengthThenHoldsOrDecays) {
    struct Case {
        float hold;
        std::int32_t stageAfter;
        std::int32_t holdLength;
    };
    for (const Case c : {Case{0.0f, vn::Adsr::kDecay, 0}, Case{0.005f, vn::Adsr::kHold, 240}}) {
        vn::Adsr env = makeEnv(vn::Adsr::kSnap);
        env.setAttack(0.01f);
        env.setHold(c.hold);
        env.gate(false);
        EXPECT_EQ(env.attackLength(), 480);
        for (int i = 1; i < 480; ++i) {
            const float v = tickOnce(env);
            ASSERT_NEAR(v, i / 480.0, 1e-6) << "tick " << i;
            ASSERT_EQ(env.stage(), vn::Adsr::kAttack);
        }
        EXPECT_EQ(tickOnce(env), 1.0f);
        EXPECT_EQ(env.stage(), c.stageAfter);
        if (c.stageAfter == vn::Adsr::kHold) {
            EXPECT_EQ(env.holdLength(), c.holdLength);
            EXPECT_EQ(runWhileStage(env, vn::Adsr::kHold), 240);
        }
        EXPECT_LT(tickOnce(env), 1.0f);  // the next tick is already decaying
        EXPECT_EQ(env.stage(), vn::Adsr::kDecay);
    }
}

TEST(Adsr, AnalogAttackTakesLnOf13Over03TimeConstantsAndDecaysWithoutASustainStage) {
    vn::Adsr env = makeEnv(vn::Adsr::kAnalog);
    env.setAttack(0.01f);
    env.setDecay(0.05f);
    env.setSustain(0.6f);
    env.gate(false);
    // 1.3 (1 - (1 - c)^n) >= 1 with ln(1 - c) = -1 / (0.01 x 48000): n = 480 ln(1.3 / 0.3) = 703.8.
    EXPECT_NEAR(480.0 * std::log(1.3 / 0.3), 703.8, 0.05);
    EXPECT_EQ(runWhileStage(env, vn::Adsr::kAttack), 704);
    EXPECT_EQ(env.output(), 1.0);
    for (int i = 0; i < 5 * 48000; ++i) {
        tickOnce(env);
        ASSERT_EQ(env.stage(), vn::Adsr::kDecay);
    }
    EXPECT_NEAR(env.output(), 0.6, 1e-6);
    EXPECT_EQ(env.stageProgressForDisplay(), 1.0f);
}

TEST(Adsr, HardRetriggerFadesTo0In6msThenAttacksFrom0) {
    vn::Adsr env = makeEnv(vn::Adsr::kSnap);
    env.setSustain(0.5f);
    env.gate(false);
    runWhileStage(env, vn::Adsr::kAttack);
    runWhileStage(env, vn::Adsr::kDecay);
    ASSERT_EQ(env.stage(), vn::Adsr::kSustain);
    ASSERT_EQ(env.output(), 0.5);

    env.gate(true);
    EXPECT_EQ(env.fadeLength(), 288);
    for (int i = 1; i < 288; ++i) {
        ASSERT_NEAR(tickOnce(env), 0.5 * (288 - i) / 288.0, 1e-7) << "tick " << i;
        ASSERT_EQ(env.stageProgressForDisplay(), 0.0f);
    }
    EXPECT_EQ(tickOnce(env), 0.0f);  // the 288th tick lands on 0
    EXPECT_EQ(env.fadeCount(), 0);
    EXPECT_NEAR(tickOnce(env), 1.0 / 480.0, 1e-7);  // then the attack from 0

    // Nothing sounding: the attack starts at once.
    vn::Adsr quiet = makeEnv(vn::Adsr::kSnap);
    quiet.gate(true);
    EXPECT_EQ(quiet.fadeCount(), 0);
    EXPECT_NEAR(tickOnce(quiet), 1.0 / 480.0, 1e-7);
}

TEST(Adsr, SingingRetriggerStartsFromTheOutputAndRaisesThePeakUpTo128) {
    vn::Adsr env = makeEnv(vn::Adsr::kSnap);
    env.setSustain(0.8f);
    env.gate(false);
    runWhileStage(env, vn::Adsr::kAttack);
    runWhileStage(env, vn::Adsr::kDecay);
    ASSERT_NEAR(env.output(), 0.8, 1e-7);

    env.gate(false);  // sing is on by default
    EXPECT_NEAR(env.output(), 0.8, 1e-7);
    EXPECT_NEAR(env.peak(), 1.2, 1e-7);
    for (int i = 0; i < env.attackLength(); ++i) tickOnce(env);
    EXPECT_NEAR(env.output(), 1.2, 1e-7);

    env.gate(false);
    EXPECT_EQ(env.peak(), 1.28);

    env.setSing(false);
    env.gate(false);
    EXPECT_EQ(env.output(), 0.0);
    EXPECT_EQ(env.peak(), 1.0);
}

TEST(Adsr, ReleaseEndsAndIdleIgnoresIt) {
    vn::Adsr idle = makeEnv(vn::Adsr::kSnap);
    idle.beginRelease();
    EXPECT_EQ(idle.stage(), vn::Adsr::kIdle);
    EXPECT_EQ(tickOnce(idle), 0.0f);

    // At 1 kHz a 1 ms SNAP release is one sample long.
    vn::Adsr snap = makeEnv(vn::Adsr::kSnap, 1000.0);
    snap.setRelease(0.001f);
    snap.gate(false);
    tickOnce(snap);
    snap.beginRelease();
    EXPECT_EQ(snap.releaseLength(), 1);
    EXPECT_EQ(tickOnce(snap), 0.0f);
    EXPECT_EQ(snap.stage(), vn::Adsr::kIdle);

    // Damp: a 30 ms exponential whatever the personality and the release time.
    for (std::int32_t personality : {vn::Adsr::kAnalog, vn::Adsr::kSnap}) {
        vn::Adsr env = makeEnv(personality);
        env.setRelease(10.0f);
        env.setSustain(1.0f);
        env.gate(false);
        runWhileStage(env, vn::Adsr::kAttack);
        const double start = env.output();
        env.beginDamp();
        EXPECT_TRUE(env.damped());
        const double c = 1.0 - std::exp(-1.0 / (0.03 * kRate));
        const int expected = static_cast<int>(std::ceil(std::log(1e-4 / start) / std::log(1.0 - c)));
        EXPECT_NEAR(runWhileStage(env, vn::Adsr::kRelease), expected, 1) << personality;
        EXPECT_EQ(env.output(), 0.0);
    }
}

TEST(Adsr, PersonalitySwitchMidStageContinuesFromTheOutput) {
    struct Case {
        const char* name;
        std::int32_t from;
        bool release;
    };
    const Case cases[] = {{"snap to analog, attack", vn::Adsr::kSnap, false},
                          {"analog to snap, attack", vn::Adsr::kAnalog, false},
                          {"snap to analog, release", vn::Adsr::kSnap, true},
                          {"analog to snap, release", vn::Adsr::kAnalog, true}};
    for (const Case& c : cases) {
        vn::Adsr env = makeEnv(c.from);
        env.setAttack(0.1f);
        env.setRelease(0.1f);
        env.gate(false);
        for (int i = 0; i < 2000; ++i) tickOnce(env);
        if (c.release) {
            env.beginRelease();
            for (int i = 0; i < 2000; ++i) tickOnce(env);
        }
        double prev = env.output();
        env.setPersonality(c.from == vn::Adsr::kSnap ? vn::Adsr::kAnalog : vn::Adsr::kSnap);
        for (int i = 0; i < 4; ++i) {
            const double v = tickOnce(env);
            EXPECT_LT(std::fabs(v - prev), 2e-3) << c.name << " tick " << i;  // a 0.1 s stage moves ~2e-4
            prev = v;
        }
    }
}

TEST(Adsr, LoopRepeatsAttackAndDecayWhileHeld) {
    for (std::int32_t personality : {vn::Adsr::kAnalog, vn::Adsr::kSnap}) {
        vn::Adsr env = makeEnv(personality);
        env.setAttack(0.002f);
        env.setDecay(0.005f);
        env.setSustain(0.3f);
        env.setLoop(true);
        env.gate(false);
        int attacks = 0;
        std::int32_t last = env.stage();
        for (int i = 0; i < 48000; ++i) {
            const float v = tickOnce(env);
            ASSERT_GE(v, 0.0f);
            ASSERT_LE(v, 1.0f);
            if (env.stage() == vn::Adsr::kAttack && last != vn::Adsr::kAttack) ++attacks;
            ASSERT_NE(env.stage(), vn::Adsr::kSustain);
            last = env.stage();
        }
        EXPECT_GT(attacks, 20) << personality;  // one cycle lasts well under 50 ms
    }

    // Loop switched on while a SNAP envelope sustains restarts the attack from the sustain level.
    vn::Adsr env = makeEnv(vn::Adsr::kSnap);
    env.setSustain(0.4f);
    env.gate(false);
    runWhileStage(env, vn::Adsr::kAttack);
    runWhileStage(env, vn::Adsr::kDecay);
    ASSERT_EQ(env.stage(), vn::Adsr::kSustain);
    EXPECT_EQ(env.stageProgressForDisplay(), 1.0f);
    env.setLoop(true);
    tickOnce(env);
    EXPECT_EQ(env.stage(), vn::Adsr::kAttack);
    EXPECT_NEAR(tickOnce(env), 0.4f + 0.6f / 480.0f, 1e-6);
}

// A held ANALOG decay without punch or loop takes a short path; with loop on (the sustain too far
// for it to act yet) the same decay runs through the stage machine. Whatever changes mid-decay,
// both continue identically, so the short path keeps every state the stage machine reads later.
TEST(Adsr, HeldDecayContinuesLikeTheStageMachineAfterAnyChange) {
    const std::function<void(vn::Adsr&)> changes[] = {
        [](vn::Adsr& e) { e.setPunch(0.5f); },  [](vn::Adsr& e) { e.setPunch(-0.8f); },
        [](vn::Adsr& e) { e.beginRelease(); },  [](vn::Adsr& e) { e.beginDamp(); },
        [](vn::Adsr& e) { e.setPersonality(vn::Adsr::kSnap); },
        [](vn::Adsr& e) { e.setDecay(0.05f); }, [](vn::Adsr& e) { e.setSustain(0.2f); },
        [](vn::Adsr& e) { e.setTimeScale(0.5); }, [](vn::Adsr& e) { e.setSustain(0.0f); },  // guarded toward 0
    };
    for (std::size_t k = 0; k < std::size(changes); ++k) {
        vn::Adsr plain = makeEnv(vn::Adsr::kAnalog);
        vn::Adsr looped = makeEnv(vn::Adsr::kAnalog);
        looped.setLoop(true);
        for (vn::Adsr* e : {&plain, &looped}) {
            e->setDecay(0.1f);
            e->gate(false);
            runWhileStage(*e, vn::Adsr::kAttack);
            ASSERT_EQ(e->stage(), vn::Adsr::kDecay);
        }
        for (int i = 0; i < 3000; ++i) ASSERT_EQ(tickOnce(plain), tickOnce(looped)) << "before, tick " << i;
        changes[k](plain);
        changes[k](looped);
        // Both stay clear of the loop's re-attack here (the SNAP decay lasts 4800 samples).
        for (int i = 0; i < 3000; ++i) ASSERT_EQ(tickOnce(plain), tickOnce(looped)) << "change " << k << ", tick " << i;
        EXPECT_EQ(plain.stage(), looped.stage()) << k;
    }
}

// The decay's punch clocks (time since the peak, the pure exponential) keep time while punch is 0,
// though the fast build only counts those samples: punch switched on late, after a decay change or in
// a follower bends as if they had been stepped every sample. The bend is measured against a twin
// that stays at punch 0 (punch does not move the RC value under it).
TEST(Adsr, PunchSwitchedOnLateFindsTheDecayClocksWhereTheyWouldBe) {
    constexpr double kSustain = 0.25;
    constexpr float kPunch = 0.6f;
    auto decaying = [] {
        vn::Adsr e = makeEnv(vn::Adsr::kAnalog);
        e.setSustain(static_cast<float>(kSustain));
        e.setDecay(0.2f);
        e.gate(false);
        runWhileStage(e, vn::Adsr::kAttack);
        return e;
    };
    struct Case {
        int before;       // decay samples at punch 0
        float decayAt;    // a new decay time after half of them, 0 for none
        bool follower;    // a fresh envelope takes over the running state halfway
    };
    for (const Case c : {Case{10, 0.0f, false}, Case{30000, 0.0f, false}, Case{30000, 0.1f, false},
                         Case{30000, 0.0f, true}}) {
        vn::Adsr bent = decaying();
        vn::Adsr plain = decaying();
        ASSERT_EQ(bent.stage(), vn::Adsr::kDecay);
        double progress = 0.0;  // in decay times
        double x = 0.2 * kRate;  // samples per decay time
        for (int i = 0; i < c.before; ++i) {
            if (i == c.before / 2 && c.decayAt > 0.0f) {
                bent.setDecay(c.decayAt);
                plain.setDecay(c.decayAt);
                x = c.decayAt * kRate;
            }
            if (i == c.before / 2 && c.follower) {
                vn::Adsr next = makeEnv(vn::Adsr::kAnalog);
                next.setSustain(static_cast<float>(kSustain));
                next.setDecay(0.2f);
                next.followRunningState(bent);
                bent = next;
            }
            tickOnce(bent);
            tickOnce(plain);
            progress += 1.0 / x;
        }
        bent.setPunch(kPunch);
        for (int i = 0; i < 3; ++i) {
            tickOnce(bent);
            tickOnce(plain);
            progress += 1.0 / x;
            // The exponential clock is e^-p for the decay coefficient 1 - e^(-1/x).
            const double expected = vn::adsr_detail::analogDecayBend(progress, std::exp(-progress), kPunch);
            ASSERT_NEAR((bent.output() - plain.output()) / (1.0 - kSustain), expected, 1e-9)
                << c.before << " " << c.decayAt << " " << c.follower << ", tick " << i;
        }
    }
}

// A decay that starts at the sustain has no span to bend: any punch gives the unbent output, also
// after the sustain moves away under it, and the release that follows.
TEST(Adsr, PunchLeavesADecayWithoutSpanUnbent) {
    for (const float punch : {0.4f, 1.0f, -0.3f, -0.7f, -1.0f}) {
        vn::Adsr bent = makeEnv(vn::Adsr::kAnalog);
        vn::Adsr plain = makeEnv(vn::Adsr::kAnalog);
        for (vn::Adsr* e : {&bent, &plain}) {
            e->setSustain(1.0f);
            e->setDecay(0.05f);
            e->gate(false);
            runWhileStage(*e, vn::Adsr::kAttack);
            ASSERT_EQ(e->stage(), vn::Adsr::kDecay);
        }
        bent.setPunch(punch);  // from the decay on: punch bends the attack as well
        for (int i = 0; i < 30000; ++i) {
            if (i == 10000) {
                bent.setSustain(0.5f);
                plain.setSustain(0.5f);
            }
            if (i == 20000) {
                bent.beginRelease();
                plain.beginRelease();
            }
            const float b = tickOnce(bent), p = tickOnce(plain);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(b), std::bit_cast<std::uint32_t>(p)) << punch << ", tick " << i;
        }
        EXPECT_EQ(bent.stage(), vn::Adsr::kRelease);
    }
}

// A SNAP sustain and the idle stage take a short path too: the level holds, and loop, release and a
// new gate leave it.
TEST(Adsr, SustainHoldsUntilLoopReleaseOrGate) {
    vn::Adsr env = makeEnv(vn::Adsr::kSnap);
    env.setSustain(0.4f);
    env.setLevel(0.5);
    for (int round = 0; round < 2; ++round) {
        env.gate(false);
        runWhileStage(env, vn::Adsr::kAttack);
        runWhileStage(env, vn::Adsr::kDecay);
        ASSERT_EQ(env.stage(), vn::Adsr::kSustain);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(tickOnce(env), 0.2f);
        env.setLevel(1.0);  // the output level still applies on the held stage
        EXPECT_EQ(tickOnce(env), 0.4f);
        env.beginRelease();
        EXPECT_LT(tickOnce(env), 0.4f);
        runWhileStage(env, vn::Adsr::kRelease);
        ASSERT_EQ(env.stage(), vn::Adsr::kIdle);
        for (int i = 0; i < 10; ++i) ASSERT_EQ(tickOnce(env), 0.0f);
        env.setLevel(0.5);
    }
    env.setPersonality(vn::Adsr::kAnalog);  // idle under either personality
    EXPECT_EQ(tickOnce(env), 0.0f);
    env.gate(false);
    EXPECT_GT(tickOnce(env), 0.0f);
    EXPECT_EQ(env.stage(), vn::Adsr::kAttack);
}

TEST(Adsr, PunchBendsTheCurvesButKeepsTheirEnds) {
    // Outputs at a quarter of the SNAP attack and decay for full positive and negative punch, against
    // the straight attack and the cubic decay without punch.
    for (std::int32_t personality : {vn::Adsr::kAnalog, vn::Adsr::kSnap}) {
        double attackQuarter[3] = {};
        double decayQuarter[3] = {};
        int attackTicks[3] = {};
        const float punches[3] = {-1.0f, 0.0f, 1.0f};
        for (int p = 0; p < 3; ++p) {
            vn::Adsr env = makeEnv(personality);
            env.setAttack(0.01f);
            env.setDecay(0.1f);
            env.setSustain(0.2f);
            env.setPunch(punches[p]);
            env.gate(false);
            int n = 0;
            while (env.stage() == vn::Adsr::kAttack) {
                const float v = tickOnce(env);
                ASSERT_GE(v, 0.0f);
                ASSERT_LE(v, 1.0f);
                if (++n == 120) attackQuarter[p] = v;
            }
            attackTicks[p] = n;
            EXPECT_EQ(env.output(), 1.0);
            for (int i = 1; i <= 96000; ++i) {  // 20 decay times
                const float v = tickOnce(env);
                ASSERT_GE(v, 0.2f - 1e-6f);
                ASSERT_LE(v, 1.0f);
                if (i == 1200) decayQuarter[p] = v;
            }
            EXPECT_NEAR(env.output(), 0.2, 1e-6) << personality << " punch " << punches[p];
        }
        EXPECT_EQ(attackTicks[0], attackTicks[1]);
        EXPECT_EQ(attackTicks[2], attackTicks[1]);
        EXPECT_LT(attackQuarter[0], attackQuarter[1]) << personality;  // slow start
        EXPECT_GT(attackQuarter[2], attackQuarter[1]) << personality;  // early climb
        EXPECT_GT(decayQuarter[0], decayQuarter[1]) << personality;    // towards a straight fall
        EXPECT_LT(decayQuarter[2], decayQuarter[1]) << personality;    // fast first drop
    }
}

TEST(Adsr, PunchCurvesMeetThePlainCurvesAtTheStageEnds) {
    using namespace vn::adsr_detail;
    for (double punch : {-1.0, -0.75, -0.5, -0.25, 0.25, 1.0}) {
        EXPECT_NEAR(snapAttackBend(0.0, punch), 0.0, 1e-15) << punch;
        EXPECT_NEAR(snapAttackBend(1.0, punch), 0.0, 1e-15) << punch;
        EXPECT_NEAR(snapDecayBend(0.0, punch), 0.0, 1e-15) << punch;
        EXPECT_NEAR(snapDecayBend(1.0, punch), 0.0, 1e-15) << punch;
        // At the peak the fast component (0.879) and the tail (0.121) add up to the whole span.
        EXPECT_NEAR(analogDecayBend(0.0, 1.0, punch), 0.0, 1e-9) << punch;
        EXPECT_NEAR(analogAttackShape(0.0, 0.0, 1.0, 0.0, punch), 0.0, 1e-15) << punch;
        EXPECT_NEAR(analogAttackShape(1.0, 0.0, 1.0, 1.0, punch), 1.0, 1e-12) << punch;
    }
}

TEST(Adsr, FollowerTakesOverTheLeadersRunningState) {
    vn::Adsr leader = makeEnv(vn::Adsr::kSnap);
    leader.setLevel(0.5);
    leader.gate(false);
    for (int i = 0; i < 700; ++i) tickOnce(leader);
    ASSERT_EQ(leader.stage(), vn::Adsr::kDecay);

    vn::Adsr follower = makeEnv(vn::Adsr::kSnap);
    follower.setDecay(0.2f);
    follower.followRunningState(leader);
    EXPECT_EQ(follower.stage(), vn::Adsr::kDecay);
    EXPECT_EQ(follower.output(), leader.output());
    EXPECT_EQ(follower.decay(), 0.2f);   // its own setting stays
    EXPECT_EQ(follower.level(), 1.0);    // and its own level
    const double v = follower.output();
    EXPECT_NEAR(tickOnce(follower), v, 1e-3);
    EXPECT_NEAR(tickOnce(leader), 0.5 * v, 1e-3);
}

TEST(Adsr, StageLengthsStayWithin32Bits) {
    using vn::adsr_detail::stageSamples;
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    struct Case {
        double seconds, scale, rate;
        std::int32_t samples;
    };
    const Case cases[] = {{0.01, 1.0, 48000.0, 480},   {32.0, 1000.0, 384000.0, kMax}, {1e30, 1.0, 1.0, kMax},
                          {0.4, 1.0, 1.0, 0},          {0.5, 1.0, 1.0, 1},              {-5.0, 1.0, 48000.0, 0},
                          {std::nan(""), 1.0, 1.0, 0}, {INFINITY, 1.0, 1.0, kMax}};
    for (const Case& c : cases) EXPECT_EQ(stageSamples(c.seconds, c.scale, c.rate), c.samples) << c.seconds;

    // Extreme settings run on: the attack and hold lengths are limited, the ramp still moves.
    vn::Adsr env = makeEnv(vn::Adsr::kSnap, 384000.0);
    env.setTimeScale(1000.0);
    env.setAttack(16.0f);
    env.setHold(1e9f);
    env.gate(false);
    EXPECT_EQ(env.attackLength(), kMax);
    const float a = tickOnce(env);
    EXPECT_GT(a, 0.0f);
    EXPECT_GT(tickOnce(env), a);

    vn::Adsr held = makeEnv(vn::Adsr::kSnap);
    held.setAttack(0.0005f);
    held.setHold(1e9f);
    held.setTimeScale(1e6);
    held.setTimeScale(1.0);  // the attack length follows; the hold is measured at the attack's end
    held.gate(false);
    held.setTimeScale(1e6);
    runWhileStage(held, vn::Adsr::kAttack);
    EXPECT_EQ(held.stage(), vn::Adsr::kHold);
    EXPECT_EQ(held.holdLength(), kMax);
}

// The voices pass an unusable host rate on; the envelope then runs as at 48 kHz instead of
// producing NaN (rate 0) or running away (a negative rate).
TEST(Adsr, UnusableSampleRateRunsAt48k) {
    for (const double rate : {0.0, -48000.0, std::nan("")}) {
        for (const std::int32_t personality : {vn::Adsr::kAnalog, vn::Adsr::kSnap}) {
            for (const float punch : {0.0f, -1.0f, 0.8f}) {
                vn::Adsr bad = makeEnv(personality, rate);
                vn::Adsr good = makeEnv(personality);
                for (vn::Adsr* env : {&bad, &good}) {
                    env->setPunch(punch);
                    env->gate(false);
                }
                for (int i = 0; i < 20000; ++i) {
                    if (i == 12000) {
                        bad.beginRelease();
                        good.beginRelease();
                    }
                    ASSERT_EQ(tickOnce(bad), tickOnce(good))
                        << rate << " " << personality << " " << punch << " tick " << i;
                }
            }
        }
    }
}

TEST(Adsr, SettersLimitTheirValuesAndIgnoreNonFinite) {
    vn::Adsr env = makeEnv(vn::Adsr::kAnalog);
    env.setAttack(0.0f);
    env.setDecay(-1.0f);
    env.setRelease(0.0f);
    env.setSustain(1.5f);
    env.setPunch(-3.0f);
    env.setHold(-2.0f);
    EXPECT_EQ(env.attack(), 0.0005f);
    EXPECT_EQ(env.decay(), 0.001f);
    EXPECT_EQ(env.release(), 0.001f);
    EXPECT_EQ(env.sustain(), 1.0f);
    EXPECT_EQ(env.punch(), -1.0f);
    EXPECT_EQ(env.hold(), 0.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    env.setAttack(nan);
    env.setSustain(nan);
    env.setPunch(nan);
    env.setTimeScale(0.0);
    env.setTimeScale(std::nan(""));
    env.setLevel(std::nan(""));
    EXPECT_EQ(env.attack(), 0.0005f);
    EXPECT_EQ(env.sustain(), 1.0f);
    EXPECT_EQ(env.punch(), -1.0f);
    EXPECT_EQ(env.timeScale(), 1.0);
    EXPECT_EQ(env.level(), 1.0);
    env.setPersonality(7);
    EXPECT_EQ(env.personality(), vn::Adsr::kSnap);
}

TEST(Adsr, DisplayProgressFollowsTheStage) {
    vn::Adsr env = makeEnv(vn::Adsr::kSnap);
    EXPECT_EQ(env.stageProgressForDisplay(), 0.0f);
    env.setDecay(0.01f);
    env.gate(false);
    for (int i = 0; i < 240; ++i) tickOnce(env);
    EXPECT_NEAR(env.stageProgressForDisplay(), 0.5f, 1e-6);
    runWhileStage(env, vn::Adsr::kAttack);
    for (int i = 0; i < 120; ++i) tickOnce(env);
    EXPECT_NEAR(env.stageProgressForDisplay(), 0.25f, 1e-6);
    runWhileStage(env, vn::Adsr::kDecay);
    env.beginRelease();
    EXPECT_EQ(env.stageProgressForDisplay(), 0.0f);
    tickOnce(env);
    const float p = env.stageProgressForDisplay();
    EXPECT_GT(p, 0.0f);
    EXPECT_LT(p, 1.0f);
}

TEST(Adsr, TicksWithoutAllocating) {
    vn::Adsr env = makeEnv(vn::Adsr::kSnap);
    env.setPunch(0.7f);
    vn::test::AllocGuard guard;
    env.gate(false);
    for (int i = 0; i < 20000; ++i) {
        if (i == 8000) env.setPersonality(vn::Adsr::kAnalog);
        if (i == 12000) env.beginRelease();
        tickOnce(env);
    }
    EXPECT_EQ(guard.count(), 0u);
}

}  // namespace
