// The LFO: shapes, the control-rate path, random walks and smoothing, the attractors with their
// advance cap and reseeding, the analog stage, and reproducibility from a seed.

#include "lfo.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <vector>

#include "alloc_guard.h"
#include "fast_math.h"
#include "lfo_test_access.h"
#include "test_constants.h"

namespace {

using vn::test::kRate;

// Builds an LFO that is seeded before prepare and then given its shape and rate, so two calls with
// the same arguments yield LFOs that start alike. The shape goes in as a float because setShape
// takes a control value and rounds it.
vn::Lfo makeLfo(int shape, double hz, std::uint32_t seed = 7) {
    vn::Lfo lfo;
    lfo.setRandomSeed(seed);
    lfo.prepare(vn::Context{kRate, 1, 2});
    lfo.setShape(static_cast<float>(shape));
    lfo.setHz(hz);
    return lfo;
}

// Advances the LFO by one sample, so calls in a row read successive phases. The value belongs to
// the phase before the step.
float tickOnce(vn::Lfo& lfo) {
    float out = 0.0f;
    lfo.tick(nullptr, &out);
    return out;
}

// Continues from the LFO's present state: two calls in a row render one unbroken stretch, and only
// a reset or a new LFO starts over.
std::vector<float> render(vn::Lfo& lfo, int n) {
    std::vector<float> v(n);
    for (float& s : v) lfo.tick(nullptr, &s);
    return v;
}

TEST(Lfo, GeometricShapesAtKnownPhases) {
    struct Case {
        int shape;
        double phase;
        float expected;
    };
    // The saws follow 2 x phase - 1 and its negative, so 0.25 reads -0.5 and 0.5. The triangle
    // starts at -1, crosses 0 at 0.25 and peaks at 0.5. The saw and square phases lie far from any
    // edge, where the step correction adds nothing.
    const Case cases[] = {{vn::Lfo::kSine, 0.0, 0.0f},    {vn::Lfo::kSine, 0.25, 1.0f},   {vn::Lfo::kTri, 0.0, -1.0f},
                          {vn::Lfo::kTri, 0.25, 0.0f},    {vn::Lfo::kTri, 0.5, 1.0f},     {vn::Lfo::kSawUp, 0.25, -0.5f},
                          {vn::Lfo::kSawDown, 0.25, 0.5f}, {vn::Lfo::kSquare, 0.25, 1.0f}, {vn::Lfo::kSquare, 0.75, -1.0f}};
    for (const Case& c : cases) {
        vn::Lfo lfo = makeLfo(c.shape, 1.0);
        lfo.setPhase(c.phase);
        EXPECT_NEAR(tickOnce(lfo), c.expected, 1e-6) << c.shape << " at " << c.phase;
    }
    // The phase offset adds to the phase the waveform is read at.
    vn::Lfo lfo = makeLfo(vn::Lfo::kSawUp, 1.0);
    // 0.5 + 0.75 = 1.25 wraps to 0.25, where the rising saw reads 2 x 0.25 - 1 = -0.5.
    lfo.setPhase(0.5);
    lfo.setPhaseOffset(1.75);  // wrapped to 0.75: read at 0.25
    EXPECT_EQ(lfo.phaseOffset(), 0.75);
    EXPECT_NEAR(tickOnce(lfo), -0.5f, 1e-6);
}

// The phase steps by rate x multiplier / sample rate and a plain sine reads sin(2 pi (phase +
// offset)), through every change of the step and of what makes the sine plain.
TEST(Lfo, SineFollowsEveryChangeOfItsStepAndShape) {
    vn::Lfo lfo = makeLfo(vn::Lfo::kSine, 3.0);
    struct Step {
        std::function<void(vn::Lfo&)> change;
        double rate;  // the sample rate after the change
        bool plain;   // a sine without skew or analog stage
    };
    // The changes pile up on one LFO: the -7 Hz and the offset of 0.6 stay in force through the
    // later entries. A cached step or a cached decision about the plain sine that misses an update
    // therefore shows up in the entry that follows.
    const Step steps[] = {
        {[](vn::Lfo&) {}, kRate, true},
        {[](vn::Lfo& l) { l.setHz(-7.0); }, kRate, true},
        {[](vn::Lfo& l) { l.setRateMul(1.5); }, kRate, true},
        {[](vn::Lfo& l) { l.setPhaseOffset(0.6); }, kRate, true},
        {[](vn::Lfo& l) { l.prepare(vn::Context{96000.0, 2, 2}); }, 96000.0, true},  // multiplier back to 1
        {[](vn::Lfo& l) { l.setRateMul(0.5); }, 96000.0, true},
        {[](vn::Lfo& l) { l.setAnalog(0.5f); }, 96000.0, false},
        {[](vn::Lfo& l) { l.setAnalog(0.0f); }, 96000.0, true},
        {[](vn::Lfo& l) { l.setShape(1.0f); }, 96000.0, false},
        {[](vn::Lfo& l) { l.setShape(0.0f); }, 96000.0, true},
        {[](vn::Lfo& l) { l.reset(); }, 96000.0, true},
    };
    for (std::size_t k = 0; k < std::size(steps); ++k) {
        steps[k].change(lfo);
        // Recomputed from the getters after every change; only the sample rate has to come from
        // the table.
        const double step = lfo.hz() * lfo.rateMul() / steps[k].rate;
        for (int i = 0; i < 50; ++i) {
            const double before = lfo.phase();
            double q = before + lfo.phaseOffset();
            // Phase and offset are each below 1, so one subtraction is enough to wrap their sum.
            if (q >= 1.0) q -= 1.0;
            const float v = tickOnce(lfo);
            double expected = before + step;
            // floor wraps both directions. At -7 Hz a phase of 0.0001 steps to about -0.00005,
            // whose floor is -1, giving 0.99995.
            expected -= std::floor(expected);
            ASSERT_DOUBLE_EQ(lfo.phase(), expected) << "change " << k << ", tick " << i;
            // The phase must advance the same way for every shape, but the sine formula holds only
            // without skew or analog stage.
            if (steps[k].plain) {
                ASSERT_NEAR(v, std::sin(2.0 * M_PI * q), 1e-6) << "change " << k << ", tick " << i;
            }
        }
    }
}

TEST(Lfo, StepCorrectionsAroundTheWrap) {
    using vn::lfo_detail::polyBlep;
    struct Case {
        double t, dt, expected;
    };
    // Within dt after the wrap the correction is 2x - x^2 - 1 with x = t / dt: 0.05 / 0.1 = 0.5
    // gives 1 - 0.25 - 1 = -0.25. Within dt before it, x = (t - 1) / dt = -0.5 gives x^2 + 2x + 1
    // = 0.25. At t = dt it has faded to 0.
    const Case cases[] = {{0.0, 0.1, -1.0}, {0.05, 0.1, -0.25}, {0.95, 0.1, 0.25}, {0.5, 0.1, 0.0}, {0.1, 0.1, 0.0}};
    for (const Case& c : cases) EXPECT_NEAR(polyBlep(c.t, c.dt), c.expected, 1e-12) << c.t;

    // A saw at dt = 1/64 reads 0 exactly on the wrap and matches the naive ramp away from it.
    vn::Lfo saw = makeLfo(vn::Lfo::kSawUp, 750.0);
    // 129 samples cover two cycles of 64 and the first sample of a third. On the wrap the ramp's
    // -1 less the correction's -1 is exactly 0, and since 1/64 is a binary fraction the phase
    // gathers no rounding error before sample 64.
    const std::vector<float> v = render(saw, 129);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[64], 0.0f);
    EXPECT_NEAR(v[32], 0.0f, 1e-6);
    EXPECT_NEAR(v[16], -0.5f, 1e-6);
}

// The reference runs 8 samples longer than the control path because the last segment needs the
// true sine at its far end, ref[48000].
TEST(Lfo, ControlPathAgreesWithTickEveryEighthSampleAndInterpolatesBetween) {
    for (double offset : {0.0, 0.3}) {
        vn::Lfo full = makeLfo(vn::Lfo::kSine, 1.0);
        vn::Lfo ctl = makeLfo(vn::Lfo::kSine, 1.0);
        full.setPhaseOffset(offset);
        ctl.setPhaseOffset(offset);
        const std::vector<float> ref = render(full, 48008);
        for (int i = 0; i < 48000; i += 8) {
            // Sample 0 of a segment is the sine itself; samples 1 to 7 lie on the straight line to
            // the next segment's start, j / 8 of the way along.
            float seg[8];
            for (float& s : seg) ctl.tickControl(&s);
            ASSERT_NEAR(seg[0], ref[i], 1e-6) << i;
            for (int j = 1; j < 8; ++j) {
                const float line = ref[i] + static_cast<float>(j) * (ref[i + 8] - ref[i]) * 0.125f;
                ASSERT_NEAR(seg[j], line, 1e-6) << i + j;
            }
        }
        // The reference has ticked 48008 times and the control path 48000 times, so they differ by
        // eight steps of 1 / rate. The phase must advance on each control tick, not once per
        // segment.
        EXPECT_NEAR(ctl.phase(), full.phase() - 8.0 / kRate, 1e-9);
    }
}

TEST(Lfo, ChangesRestartTheControlSegment) {
    // The last entry is a plain tick: it moves the phase on behind the segment's back, so the
    // stored line no longer fits.
    const std::function<void(vn::Lfo&)> changes[] = {
        [](vn::Lfo& l) { l.setHz(2.0); },          [](vn::Lfo& l) { l.setRateMul(1.5); },
        [](vn::Lfo& l) { l.setPhaseOffset(0.25); }, [](vn::Lfo& l) { l.setShape(1.0f); },
        [](vn::Lfo& l) { l.setPhase(0.5); },        [](vn::Lfo& l) { float o; l.tick(nullptr, &o); }};
    for (const auto& change : changes) {
        vn::Lfo lfo = makeLfo(vn::Lfo::kSine, 1.0);
        float out;
        // Three of eight samples leave the LFO in the middle of a segment, where a stale line
        // would still be in use.
        for (int i = 0; i < 3; ++i) lfo.tickControl(&out);
        ASSERT_EQ(lfo.ctlCount(), 3);
        change(lfo);
        // A count equal to the segment length means the segment is spent, so the next tickControl
        // computes new end points.
        EXPECT_EQ(lfo.ctlCount(), vn::Lfo::kControlSegment);
    }
    // Writing an unchanged value keeps the segment.
    vn::Lfo lfo = makeLfo(vn::Lfo::kSine, 1.0);
    float out;
    lfo.tickControl(&out);
    lfo.setHz(1.0);
    // 0.2 rounds to shape 0, which is already set. The comparison has to be made on the rounded
    // shape for the segment to survive.
    lfo.setShape(0.2f);
    lfo.setPhaseOffset(0.0);
    EXPECT_EQ(lfo.ctlCount(), 1);

    // After a rate change mid-segment the control path continues from the true sine.
    lfo.setHz(3.0);
    lfo.tickControl(&out);
    // The single control tick before the change moved the phase by 1 / kRate at 1 Hz. The new
    // segment starts from that phase, and 3 Hz only affects the steps after it.
    EXPECT_NEAR(out, std::sin(2.0 * M_PI / kRate), 1e-6);
}

TEST(Lfo, ControlPathKeepsItsLineWhileTheRateMovesEverySample) {
    // A rate written anew on every sample (a pitch-following rate under vibrato) restarts the
    // segment every sample; then it holds and the segments run their course. Every output is the
    // segment's line bit for bit, a start on a zero of the sine included.
    for (double start : {0.0, 0.3}) {
        vn::Lfo lfo = makeLfo(vn::Lfo::kSine, 1.0);
        lfo.setPhase(start);
        float a = 0.0f, b = 0.0f;
        int count = 0;
        for (int i = 0; i < 200; ++i) {
            // The rate climbs from 1.00 to 1.99 Hz and then holds, so the last 100 samples run
            // whole segments again.
            if (i < 100) lfo.setHz(1.0 + 0.01 * i);
            // Read before the tick: a spent segment tells the test that this tick will compute new
            // end points, so it computes the same pair from the current phase and rate.
            if (lfo.ctlCount() >= vn::Lfo::kControlSegment) {
                const double q = lfo.phase() + lfo.phaseOffset();
                a = static_cast<float>(vn::fast_math::sin2Pi(q));
                // The order of the additions matters, because floating-point sums depend on it and
                // the outputs are compared bit for bit.
                b = static_cast<float>(vn::fast_math::sin2Pi(vn::Lfo::kControlSegment * (lfo.hz() / kRate) + lfo.phase() +
                                                             lfo.phaseOffset()));
                count = 0;
            }
            float out;
            lfo.tickControl(&out);
            const float want = a + static_cast<float>(count) * (b - a) * 0.125f;
            ++count;
            // Comparing bits tells +0 from -0, which a float comparison treats as equal; the run
            // that starts at phase 0 begins on such a zero.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out), std::bit_cast<std::uint32_t>(want)) << start << " " << i;
        }
    }
}

TEST(Lfo, ControlPathFallsBackToTickOutsideSlowPlainSines) {
    // Any one of these alone has to send tickControl to the full tick: another shape, the analog
    // stage, a multiplier other than 1, or a fast rate.
    const std::function<void(vn::Lfo&)> settings[] = {[](vn::Lfo& l) { l.setShape(2.0f); },
                                                      [](vn::Lfo& l) { l.setAnalog(0.5f); },
                                                      [](vn::Lfo& l) { l.setRateMul(1.01); },
                                                      [](vn::Lfo& l) { l.setHz(25.0); }};
    for (const auto& set : settings) {
        vn::Lfo a = makeLfo(vn::Lfo::kSine, 3.0);
        vn::Lfo b = makeLfo(vn::Lfo::kSine, 3.0);
        set(a);
        set(b);
        for (int i = 0; i < 100; ++i) {
            float x, y;
            a.tickControl(&x);
            b.tick(nullptr, &y);
            // Equality is exact because the fallback is the same computation as tick. Interpolated
            // values would differ in the samples between segment starts.
            ASSERT_EQ(x, y) << i;
        }
    }
}

TEST(Lfo, RandomStepsOnTheWrappingSampleAndReproducesAfterReset) {
    // dt = 1/64 exactly: the phase wraps on every 64th tick.
    vn::Lfo lfo = makeLfo(vn::Lfo::kRandom, 750.0, 42);
    const std::vector<float> v = render(lfo, 64 * 4);
    for (int i = 0; i < 256; ++i) {
        // The draw number counts the wraps so far. Sample 62 still holds draw 0; sample 63 is the
        // 64th tick, which wraps the phase and already outputs draw 1.
        const std::uint32_t k = static_cast<std::uint32_t>((i + 1) / 64);
        ASSERT_EQ(v[i], static_cast<float>(vn::lfo_detail::bipolarDraw(42, k))) << i;
    }
    // Guards against draws that happen to be equal, which would let a late step go unnoticed.
    EXPECT_NE(v[62], v[63]);

    // The draws depend on seed and draw number, so a reset has to set the number back for the same
    // sequence to return.
    lfo.reset();
    EXPECT_EQ(render(lfo, 256), v);
    vn::Lfo other = makeLfo(vn::Lfo::kRandom, 750.0, 43);
    EXPECT_NE(render(other, 256), v);

    // Negative rates run backward and draw on their wraps too.
    vn::Lfo back = makeLfo(vn::Lfo::kRandom, -750.0, 42);
    // From phase 0 a step of -1/64 wraps at once to 63/64, so the first output is already draw 1.
    // The second tick reaches 62/64 without a wrap.
    const std::vector<float> b = render(back, 2);
    EXPECT_EQ(b[0], static_cast<float>(vn::lfo_detail::bipolarDraw(42, 1)));
    EXPECT_NEAR(back.phase(), 1.0 - 2.0 / 64.0, 1e-12);
}

TEST(Lfo, DrunkWalkReflectsAtTheWalls) {
    using vn::lfo_detail::drunkStep;
    struct Case {
        double target, step, expected;
    };
    // A step past a wall is folded back: 0.9 + 0.4 = 1.3 becomes 2 - 1.3 = 0.7, and from the wall
    // itself 1.0 + 0.5 = 1.5 becomes 0.5.
    const Case cases[] = {{0.9, 0.4, 0.7}, {-0.9, -0.4, -0.7}, {0.2, 0.3, 0.5}, {1.0, 0.5, 0.5}, {-1.0, -0.5, -0.5}};
    for (const Case& c : cases) EXPECT_NEAR(drunkStep(c.target, c.step), c.expected, 1e-12) << c.target;

    // At 4800 Hz a new step comes every 10 samples, so the run takes about 20000 of them and meets
    // both walls often.
    vn::Lfo lfo = makeLfo(vn::Lfo::kDrunk, 4800.0, 3);
    float prev = tickOnce(lfo);
    for (int i = 0; i < 200000; ++i) {
        const float v = tickOnce(lfo);
        ASSERT_GE(v, -1.0f);
        ASSERT_LE(v, 1.0f);
        // A step is at most 0.5, and folding at a wall never lengthens the distance moved. The
        // small margin covers float rounding.
        ASSERT_LE(std::fabs(v - prev), 0.5f + 1e-6f);
        prev = v;
    }
}

TEST(Lfo, SmoothingLimitsTheSlopeToAFullJumpPerSmoothPeriods) {
    for (int shape : {vn::Lfo::kRandom, vn::Lfo::kDrunk}) {
        vn::Lfo lfo = makeLfo(shape, 100.0, 11);
        lfo.setSmooth(0.5f);
        // A full jump of 2 is spread over smooth x period. At 100 Hz the period is 480 samples,
        // half of it 240, so the limit is 2 / 240, about 0.0083 per sample.
        const double maxStep = 100.0 / kRate * 2.0 / 0.5;
        float prev = tickOnce(lfo);
        // The slope limit alone would also pass an output that never reaches its target, so the
        // test also wants to see it come to rest.
        bool landed = false;
        for (int i = 0; i < 48000; ++i) {
            const float v = tickOnce(lfo);
            ASSERT_LE(std::fabs(v - prev), maxStep + 1e-6) << i;
            // A jump of at most 2 settles within half a period (240 samples); probe before the next draw.
            if (i % 480 == 470) landed |= std::fabs(v - prev) == 0.0f;
            prev = v;
        }
        EXPECT_TRUE(landed);
    }
    vn::Lfo lfo = makeLfo(vn::Lfo::kRandom, 1.0);
    lfo.setSmooth(2.0f);
    EXPECT_EQ(lfo.smooth(), 1.0f);
    lfo.setSmooth(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(lfo.smooth(), 1.0f);
}

TEST(Lfo, AttractorsStandStillAt0HzAndCapTheirAdvance) {
    struct Case {
        int shape;
        double hz;
        int steps;
        double h;
    };
    // Lorenz: advance = hz / rate x 0.7517 per sample.
    const double slow = 0.07 * kRate / vn::Lfo::kLorenzTimeScale;  // advance 0.07: 2 steps of 0.035
    // One sample takes steps of at most 0.05, and no more than 8 of them. At 1e7 Hz the wanted
    // advance of about 157 is cut to 8 x 0.05 = 0.4. The Rossler case shows that a negative rate
    // still integrates forward.
    const Case cases[] = {{vn::Lfo::kLorenz, 0.0, 0, 0.0},
                          {vn::Lfo::kLorenz, slow, 2, 0.035},
                          {vn::Lfo::kLorenz, 1e7, 8, 0.05},
                          {vn::Lfo::kRossler, -1e9, 8, 0.05}};
    for (const Case& c : cases) {
        vn::Lfo lfo = makeLfo(c.shape, c.hz, 5);
        const bool lorenz = c.shape == vn::Lfo::kLorenz;
        // Copied before the tick, so the test can take the same Runge-Kutta steps on its own copy
        // and compare the states afterwards.
        std::array<double, 3> s = lorenz ? lfo.lorenz() : lfo.rossler();
        for (int i = 0; i < c.steps; ++i) {
            if (lorenz)
                vn::chaos_detail::rk4Step<vn::chaos_detail::Lorenz>(s[0], s[1], s[2], c.h);
            else
                vn::chaos_detail::rk4Step<vn::chaos_detail::Rossler>(s[0], s[1], s[2], c.h);
        }
        const float v = tickOnce(lfo);
        const std::array<double, 3> got = lorenz ? lfo.lorenz() : lfo.rossler();
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], s[i], 1e-12 * (1.0 + std::fabs(s[i]))) << c.hz;
        // Only the first coordinate is heard. Lorenz reaches full scale at x = 20; Rossler is
        // centred on 1.1638 and reaches it 10.45 away, at 11.6138. Beyond that the output is
        // clamped.
        const double expected = lorenz ? 0.05 * s[0] : (s[0] - 1.1638) / 10.45;
        EXPECT_NEAR(v, std::clamp(expected, -1.0, 1.0), 1e-6);
        // With no advance, a second tick must repeat the value exactly.
        if (c.hz == 0.0) {
            EXPECT_EQ(tickOnce(lfo), v);
        }
    }
}

// A repeated seeding is skipped while the attractors stay where it put them; once they ran, a
// reset or a seed puts them back where a fresh LFO of that seed starts.
TEST(Lfo, AttractorsRestartFromTheSeedAfterRunning) {
    for (const int shape : {vn::Lfo::kLorenz, vn::Lfo::kRossler}) {
        const auto running = [shape](const vn::Lfo& l) { return shape == vn::Lfo::kLorenz ? l.lorenz() : l.rossler(); };
        vn::Lfo lfo = makeLfo(shape, 5.0, 3);
        render(lfo, 200);
        // Proves that the attractor has moved; otherwise the comparisons after the reset would
        // pass without any reseeding.
        ASSERT_NE(running(lfo), running(makeLfo(shape, 5.0, 3))) << shape;
        lfo.reset();
        EXPECT_EQ(lfo.lorenz(), makeLfo(shape, 5.0, 3).lorenz()) << shape;
        EXPECT_EQ(lfo.rossler(), makeLfo(shape, 5.0, 3).rossler()) << shape;
        render(lfo, 200);
        // The seed number is the one already in use, but the attractor has run since, so the
        // seeding must not be skipped.
        lfo.setRandomSeed(3);
        EXPECT_EQ(lfo.lorenz(), makeLfo(shape, 5.0, 3).lorenz()) << shape;
        EXPECT_EQ(lfo.rossler(), makeLfo(shape, 5.0, 3).rossler()) << shape;
        // The opposite case: the attractors rest at their start, but the seed is new, so skipping
        // would leave them at seed 3's state.
        lfo.setRandomSeed(4);
        EXPECT_EQ(lfo.lorenz(), makeLfo(shape, 5.0, 4).lorenz()) << shape;
        EXPECT_EQ(lfo.rossler(), makeLfo(shape, 5.0, 4).rossler()) << shape;
    }
}

TEST(Lfo, DivergedAttractorIsReseededWithinTheSample) {
    struct Case {
        int shape;
        double bad;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Divergence covers finite states as well: 1e6 and -3000 have to be caught just like NaN and
    // infinity.
    const Case cases[] = {{vn::Lfo::kLorenz, nan}, {vn::Lfo::kLorenz, 1e6}, {vn::Lfo::kRossler, INFINITY},
                          {vn::Lfo::kRossler, -3000.0}};
    for (const Case& c : cases) {
        // At 0 Hz no integration step follows the reseeding, so the state can be compared exactly
        // with the untouched copy.
        vn::Lfo lfo = makeLfo(c.shape, 0.0, 9);
        const vn::Lfo fresh = lfo;
        if (c.shape == vn::Lfo::kLorenz)
            vn::LfoTestAccess::setLorenz(lfo, c.bad);
        else
            vn::LfoTestAccess::setRossler(lfo, c.bad);
        const float v = tickOnce(lfo);
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_GE(v, -1.0f);
        EXPECT_LE(v, 1.0f);
        EXPECT_EQ(lfo.lorenz(), fresh.lorenz()) << c.bad;  // both attractors restart from the seed
        EXPECT_EQ(lfo.rossler(), fresh.rossler()) << c.bad;
    }
}

TEST(Lfo, AnalogSquareSkewsItsDutyCycleAndRoundsItsCorners) {
    vn::Lfo lfo = makeLfo(vn::Lfo::kSquare, 1.0, 2);  // this seed skews by +0.025 at analog 1
    lfo.setAnalog(1.0f);
    const double skew = lfo.skew();
    EXPECT_NEAR(skew, 0.5255, 1e-4);
    render(lfo, 48000);  // the first cycle starts from a resting output stage
    std::vector<float> v = render(lfo, 48000);
    int high = 0;
    float steepest = 0.0f;
    for (int i = 0; i < 48000; ++i) {
        high += v[i] > 0.0f;
        if (i > 0) steepest = std::max(steepest, std::fabs(v[i] - v[i - 1]));
    }
    // The window is one whole 1 Hz cycle, so the share of positive samples is the duty cycle. The
    // tolerance of 1e-4 allows about 5 samples.
    EXPECT_NEAR(high / 48000.0, skew, 1e-4);
    // A full swing of 2 is slewed over 2 ms (96 samples), then smoothed by the 0.5 ms pole.
    EXPECT_LE(steepest, 2.0f / 96.0f + 1e-6f);
    const auto edge = std::find_if(v.begin() + 100, v.end(), [](float s) { return s < 0.99f; });
    ASSERT_NE(edge, v.end());
    EXPECT_GT(std::find_if(edge, v.end(), [](float s) { return s < -0.99f; }) - edge, 96);

    // Without the analog stage the seed's skew must vanish completely, not just become small.
    lfo.setAnalog(0.0f);
    EXPECT_EQ(lfo.skew(), 0.5);
}

TEST(Lfo, SameSeedRendersTheSameAfterReset) {
    for (int shape = 0; shape <= vn::Lfo::kRossler; ++shape) {
        vn::Lfo lfo = makeLfo(shape, 37.0, 77);
        // The analog stage is switched on for the geometric shapes only; the seeded shapes run
        // without it, so the second LFO below needs only the same smoothing to differ by seed
        // alone.
        lfo.setAnalog(shape <= vn::Lfo::kSquare ? 0.6f : 0.0f);
        lfo.setSmooth(0.3f);
        const std::vector<float> first = render(lfo, 20000);
        lfo.reset();
        EXPECT_EQ(render(lfo, 20000), first) << shape;
        // From kRandom on the output itself is drawn or started from the seed, so a neighbouring
        // seed must sound different.
        if (shape >= vn::Lfo::kRandom) {
            vn::Lfo other = makeLfo(shape, 37.0, 78);
            other.setSmooth(0.3f);
            EXPECT_NE(render(other, 20000), first) << shape;
        }
    }
}

TEST(Lfo, EveryShapeStaysInRangeAtAnyRateWithoutAllocating) {
    // Created before the loop, so building, preparing and setting the LFOs are counted along with
    // the ticks.
    vn::test::AllocGuard guard;
    for (int shape = 0; shape <= vn::Lfo::kRossler; ++shape) {
        // Covers backward running, a nearly still phase and steps beyond a whole cycle: 1e6 Hz
        // advances about 20.8 cycles per sample, which a single subtraction could not wrap.
        for (double hz : {-300.0, 0.01, 20.0, 5000.0, 1e6}) {
            vn::Lfo lfo = makeLfo(shape, hz, 1);
            lfo.setAnalog(0.3f);
            for (int i = 0; i < 4000; ++i) {
                float v;
                lfo.tickControl(&v);
                ASSERT_TRUE(std::isfinite(v));
                ASSERT_LE(std::fabs(v), 1.0f + 1e-5f) << shape << " " << hz;
            }
        }
    }
    EXPECT_EQ(guard.count(), 0u);
}

// The voices pass an unusable host rate on; the LFO then runs as at 48 kHz instead of turning NaN.
TEST(Lfo, UnusableSampleRateRunsAt48k) {
    for (const double rate : {0.0, -48000.0, std::nan("")}) {
        for (int shape = 0; shape <= vn::Lfo::kRossler; ++shape) {
            std::vector<float> outs[2];
            for (int k = 0; k < 2; ++k) {
                vn::Lfo lfo;
                lfo.setRandomSeed(3);
                lfo.setShape(static_cast<float>(shape));
                lfo.setAnalog(0.5f);
                lfo.setSmooth(0.2f);
                lfo.setHz(5.0);
                // Prepare comes last, so everything set before it has to be worked out again for
                // the rate the LFO settles on.
                lfo.prepare(vn::Context{k == 0 ? rate : kRate, 1, 2});
                outs[k] = render(lfo, 3000);
            }
            // Exact equality also rules out NaN, since a NaN sample never equals its counterpart.
            EXPECT_EQ(outs[0], outs[1]) << rate << " shape " << shape;
        }
    }
}

TEST(Lfo, SettersLimitAndRound) {
    struct Case {
        float v;
        int shape;
    };
    // Values round to the nearest shape, with 0.5 going up to 1. Whatever lands outside 0 to 8
    // becomes shape 0: 8.5 rounds to 9 and so gives 0, as do -1 and NaN.
    const Case cases[] = {{0.4f, 0}, {0.5f, 1}, {7.6f, 8}, {8.5f, 0}, {-1.0f, 0}, {std::nanf(""), 0}, {4.0f, 4}};
    for (const Case& c : cases) {
        vn::Lfo lfo;
        lfo.setShape(c.v);
        EXPECT_EQ(lfo.shape(), c.shape) << c.v;
    }
    vn::Lfo lfo;
    lfo.setAnalog(-2.0f);
    EXPECT_EQ(lfo.analog(), 0.0f);
    lfo.setHz(std::nan(""));
    lfo.setRateMul(INFINITY);
    // A negative phase wraps into the cycle: -0.25 + 1 = 0.75.
    lfo.setPhase(-0.25);
    EXPECT_EQ(lfo.hz(), 1.0);
    EXPECT_EQ(lfo.rateMul(), 1.0);
    EXPECT_EQ(lfo.phase(), 0.75);
}

}  // namespace
