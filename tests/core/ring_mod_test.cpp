/*
 * Drives a ring modulator one sample at a time, with the bus and the carrier as its two inputs,
 * and checks settled outputs against values worked out by hand. Small helpers prepare an instance,
 * feed it single samples or hold constant inputs until its filters have filled. Many tests read or
 * write the modulator's fields directly, so they depend on its internal state as well as its
 * output. The last part runs the vector-lane and scalar cores side by side on one test signal and
 * requires identical bits.
 */
#include "ring_mod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "alloc_guard.h"
#include "cpu_features.h"
#include "test_constants.h"

namespace {

using Ring = vn::RingModT<2, true>;
using vn::test::kPi;
constexpr double kRingRate = 96000.0;

// Mode and mix are written straight to the fields, after prepare() and past the setters; the other
// settings keep their defaults.
Ring makeRing(std::uint32_t mode, float mix = 1.0f) {
    Ring r;
    r.prepare(vn::Context{kRingRate, 2, 2});
    r.mode_ = mode;
    r.mix_ = mix;
    return r;
}

float step(Ring& r, float x, float c) {
    const float in[2] = {x, c};
    float out = 0.0f;
    r.tick(in, &out);
    return out;
}

// Holding both inputs constant lets the filters fill, so the last output is the DC response. State
// carries over between calls, which lets a test change one setting and settle again on the same
// instance.
float settle(Ring& r, float x, float c, int samples = 200) {
    float y = 0.0f;
    for (int i = 0; i < samples; ++i) y = step(r, x, c);
    return y;
}

// At mix 0 the output must equal the input exactly. The second loop then turns the mix up and
// compares with a new instance: had the idle ticks pushed samples into the filters, the two would
// differ from the first sample on.
TEST(RingModTest, MixZeroPassesTheBusUntouchedAndLeavesTheFiltersAlone) {
    Ring idle = makeRing(Ring::kDiode, 0.0f);
    for (int i = 0; i < 100; ++i) {
        const float x = static_cast<float>(std::sin(0.1 * i));
        ASSERT_EQ(step(idle, x, 0.8f), x);
    }
    idle.mix_ = 1.0f;
    Ring fresh = makeRing(Ring::kDiode, 1.0f);
    for (int i = 0; i < 100; ++i) {
        const float x = static_cast<float>(std::sin(0.03 * i));
        ASSERT_EQ(step(idle, x, 0.8f), step(fresh, x, 0.8f)) << i;
    }
}

TEST(RingModTest, IdealMultiplySettlesAtTheProduct) {
    Ring r = makeRing(Ring::kIdeal);
    EXPECT_NEAR(settle(r, 0.5f, 1.0f), 0.5f, 1e-4f);  // unit DC gain through both filter pairs
    // The product 0.5 x 1 gains another 0.5 x 1 from the blended carrier, which makes 1.0.
    r.amBlend_ = 0.5f;
    EXPECT_NEAR(settle(r, 0.5f, 1.0f), 1.0f, 1e-4f);  // the blend lets the carrier through
    r.mix_ = 0.25f;
    // The mix moves from the dry bus towards the wet signal by a quarter of their distance: 0.5 +
    // 0.5 x 0.25 = 0.625.
    EXPECT_NEAR(settle(r, 0.5f, 1.0f), 0.5f + (1.0f - 0.5f) * 0.25f, 1e-4f);
}

TEST(RingModTest, DiodeLatticeConductsAboveItsBreakpoint) {
    // The branch voltages are p = c + x / 2 and q = c - x / 2. In the first two cases they are
    // 0.15 and -0.05, both within the breakpoint of 0.2, so only the leaks can pass: 0.0005 +
    // 0.001 = 0.0015. The balanced case comes to about 0.4979 and full imbalance to about 0.5605.
    struct Case {
        const char* name;
        float imbalance, x, c;
        float expected;
    };
    // vb 0.2, vl 0.8, slope 1. With x 0.5 and c 1: p = 1.25 (linear part, f = 0.75) and
    // q = 0.75 (square law, f = 0.55^2 / 1.2); at full imbalance the branches weigh 1.05 and
    // 0.95 and the leaks add 0.01 x (p + q) / 2 + 0.005 x (p - q).
    const Case cases[] = {
        {"below the breakpoint", 0.0f, 0.2f, 0.05f, 0.0f},
        {"below the breakpoint, leaks only", 1.0f, 0.2f, 0.05f, 0.5f * 0.1f * 0.01f + 0.2f * 0.005f},
        {"balanced", 0.0f, 0.5f, 1.0f, 0.75f - 0.3025f / 1.2f},
        {"full imbalance", 1.0f, 0.5f, 1.0f, 1.05f * 0.75f - 0.95f * 0.3025f / 1.2f + 0.01f + 0.0025f},
    };
    for (const Case& c : cases) {
        Ring r = makeRing(Ring::kDiode);
        r.setXfmrHz(0.0f);  // no transformer: the lattice's DC shows
        r.setImbalance(c.imbalance);
        EXPECT_NEAR(settle(r, c.x, c.c), c.expected, 1e-4f) << c.name;
        EXPECT_EQ(r.xfmrPole_, 0.0) << c.name;  // stage skipped
        EXPECT_EQ(r.xfmrCount_, 0u) << c.name;
    }
}

// With a silent carrier the 20 Hz corner sits at 160 Hz, a pole of about 0.98958; with the carrier
// at 1 it comes down to 20 Hz, about 0.99869. A pole nearer 1 means a lower corner.
TEST(RingModTest, TransformerCornerRisesAsTheCarrierFalls) {
    Ring r = makeRing(Ring::kDiode);
    step(r, 0.5f, 0.0f);
    EXPECT_NEAR(r.xfmrPole_, std::exp(-2.0 * kPi * 20.0 * 8.0 / kRingRate), 1e-12);  // 8 x at silence
    EXPECT_EQ(r.xfmrCount_, 31u);
    // One second at this rate, long enough for the pole to arrive within the 1e-6 allowed.
    settle(r, 0.5f, 1.0f, 96000);
    EXPECT_NEAR(r.xfmrPole_, std::exp(-2.0 * kPi * 20.0 / kRingRate), 1e-6);  // carrier at 1: the plain corner
    // A transformer passes no DC.
    EXPECT_NEAR(settle(r, 0.5f, 1.0f, 96000), 0.0f, 1e-3f);
}

TEST(RingModTest, OutputStaysWithinFiveAndFiniteOnEqualBranchInputs) {
    for (std::uint32_t mode : {Ring::kIdeal, Ring::kDiode}) {
        Ring r = makeRing(mode);
        for (int i = 0; i < 2000; ++i) {
            const float y = step(r, i % 2 == 0 ? 100.0f : -100.0f, 100.0f);
            ASSERT_LE(std::fabs(y), 5.0f) << mode;
        }
        // Inputs that repeat leave no change between successive branch values, where a quotient
        // over that change would be 0 / 0. The same instance is used, so this also follows the
        // loud run.
        for (int i = 0; i < 500; ++i) ASSERT_TRUE(std::isfinite(step(r, 0.9f, 0.9f))) << mode;  // constant: midpoints
    }
}

// The calls build on one another, so their order matters: the gains use the slope already limited
// to 4, giving 4.2 and 3.8, and the linear top of 0.5 is held up by the breakpoint of 1 set before
// it. A NaN slope ends at the lower limit.
TEST(RingModTest, SettersKeepTheirRangesAndDeriveGains) {
    Ring r;
    r.setSlope(10.0f);
    EXPECT_EQ(r.slope_, 4.0f);
    r.setImbalance(1.0f);
    EXPECT_DOUBLE_EQ(r.gainA_, 4.0 * 1.05);
    EXPECT_DOUBLE_EQ(r.gainB_, 4.0 * 0.95);
    EXPECT_DOUBLE_EQ(r.sumLeak_, 0.01);
    EXPECT_DOUBLE_EQ(r.diffLeak_, 0.005);
    r.setBreakpoint(1.0f);
    EXPECT_FLOAT_EQ(r.vl_, 1.0001f);  // the square-law region never closes
    r.setLinearTop(0.5f);
    EXPECT_FLOAT_EQ(r.vl_, 1.0001f);
    r.setLinearTop(20.0f);
    EXPECT_EQ(r.vl_, 8.0f);
    r.setSlope(std::nanf(""));
    EXPECT_EQ(r.slope_, 0.05f);
    r.setMode(0.5f);
    EXPECT_EQ(r.mode_, Ring::kIdeal);
    r.setMode(0.49f);
    EXPECT_EQ(r.mode_, Ring::kDiode);
}

TEST(RingModTest, KernelTablesAreSharedAndTickNeverAllocates) {
    // The taps mirror around index 19 and sum to 1, which gives the unit DC gain the settled
    // values above rely on.
    const auto& taps = Ring::DecimStage<39>::sharedDecimTaps();
    double sum = 0.0;
    for (std::size_t n = 0; n < 39; ++n) {
        sum += taps[n];
        EXPECT_EQ(taps[n], taps[38 - n]);
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
    EXPECT_EQ(Ring::InterpStage<39>::sharedInterpTables().phaseB[0], 0.0f);

    Ring a = makeRing(Ring::kDiode), b = makeRing(Ring::kIdeal);
    // These compare addresses, not contents: instances in different modes, and both decimators,
    // point at one table.
    EXPECT_EQ(a.down1_.taps, b.down2_.taps);
    EXPECT_EQ(a.upA_[0].phases, b.upB_[1].phases);
    vn::test::AllocGuard guard;
    for (int i = 0; i < 1000; ++i) step(a, static_cast<float>(std::sin(0.05 * i)), 0.7f);
    EXPECT_EQ(guard.count(), 0u);
}

// Values are passed through the setters in configureRing, so a mode below 0.5 selects the diode
// lattice.
struct RingSetting {
    const char* name;
    float mode, breakpoint, linearTop, slope, imbalance, amBlend, xfmrHz;
};

const RingSetting kRingSettings[] = {
    {"diode, defaults", 0.0f, 0.2f, 0.8f, 1.0f, 1.0f, 0.0f, 20.0f},
    {"diode, narrow square law", 0.0f, 0.5f, 0.5001f, 2.0f, 0.3f, 0.2f, 0.0f},
    {"diode, no breakpoint", 0.0f, 0.0f, 3.0f, 0.05f, 0.0f, 0.7f, 400.0f},
    {"diode, breakpoint above the signal", 0.0f, 4.0f, 8.0f, 4.0f, 0.5f, 0.0f, 100.0f},
    {"ideal", 1.0f, 0.2f, 0.8f, 1.0f, 1.0f, 0.3f, 20.0f},
};

// A struck bar through a carrier in spans: a bright signal, held constants (the lattice's
// midpoint path), values too small to keep (its guard), loud ones deep in the linear region, and
// a carrier of signed zeros.
void struckBar(int i, float& x, float& c) {
    // The unsigned product wraps, and its top 24 bits scale to noise from -0.5 up to but not
    // including 0.5. It depends on i alone, so a run can be repeated without a generator's state.
    const std::uint32_t h = static_cast<std::uint32_t>(i) * 2654435761u;
    const double noise = double(h >> 8) / double(1u << 24) - 0.5;
    const double bar = std::sin(0.173 * i) + 0.4 * std::sin(0.61 * i) + 0.2 * noise;
    const double carrier = std::sin(0.0291 * i);
    // Spans last 700 samples and the cycle 3500, so a run of 7000 passes through each of the five
    // twice.
    switch ((i / 700) % 5) {
        case 0: x = static_cast<float>(bar); c = static_cast<float>(carrier); break;
        case 1: x = 0.9f; c = 0.3f; break;
        case 2: x = static_cast<float>(1e-33 * bar); c = static_cast<float>(1e-34 * carrier); break;
        case 3: x = static_cast<float>(6.0 * bar); c = static_cast<float>(3.0 * carrier); break;
        default: x = static_cast<float>(bar * carrier); c = i % 2 == 0 ? 0.0f : -0.0f; break;
    }
}

void configureRing(Ring& r, const RingSetting& s, bool lanes) {
    r.prepare(vn::Context{kRingRate, 2, 2});
    r.setMode(s.mode);
    r.setMix(1.0f);
    r.setBreakpoint(s.breakpoint);
    // Follows the breakpoint because the two limit each other: a linear top of 0.5001 is tested
    // against the breakpoint in force at that moment.
    r.setLinearTop(s.linearTop);
    r.setSlope(s.slope);
    r.setImbalance(s.imbalance);
    r.setAmBlend(s.amBlend);
    r.setXfmrHz(s.xfmrHz);
    r.lanes_ = lanes;
}

template <typename T>
bool bitsEqual(const T& a, const T& b) {
    // Stricter than ==: it tells 0.0 from -0.0 and accepts NaNs with the same bits. It also
    // compares whole arrays in one call.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The vector-lane core (AVX2) gives the one-sample-at-a-time core's output and state bit for bit,
// also across moves of the breakpoints while sounding, a reset, and the lanes turned on mid-run.
TEST(RingModTest, LanesGiveTheScalarCoreBitForBit) {
    // Without AVX2 both instances would run the scalar core and the comparison would show nothing.
    if (!vn::cpu::kHasAvx2) GTEST_SKIP() << "no AVX2: only the scalar core runs";
    for (const RingSetting& s : kRingSettings) {
        Ring lanes, scalar;
        configureRing(lanes, s, true);
        configureRing(scalar, s, false);
        for (int i = 0; i < 7000; ++i) {
            float in[2];
            struckBar(i, in[0], in[1]);
            // Both instances get each change before the same sample. The moves at 2600 and 2601
            // fall on neighbouring samples of the loud span, and the reset at 3600 falls in the
            // bright one.
            for (Ring* r : {&lanes, &scalar}) {
                if (i == 1900) r->setBreakpoint(r->vb_ + 0.15f);
                if (i == 2600) r->setLinearTop(r->vl_ + 0.4f);
                if (i == 2601) r->setBreakpoint(r->vb_ * 0.5f);
                if (i == 3600) r->reset();
            }
            // For 50 samples both run the scalar core; from 5750 the lanes must carry on from the
            // state it left.
            lanes.lanes_ = i < 5700 || i >= 5750;  // the scalar core moves the branches' inputs meanwhile
            float a = 0.0f, b = 0.0f;
            lanes.tick(in, &a);
            scalar.tick(in, &b);
            ASSERT_TRUE(bitsEqual(a, b)) << s.name << ", sample " << i << ": " << a << " against " << b;
        }
        // State is compared at the end as well, since a difference still inside the filters might
        // not have reached the output yet.
        EXPECT_TRUE(bitsEqual(lanes.prevA_, scalar.prevA_) && bitsEqual(lanes.prevB_, scalar.prevB_)) << s.name;
        EXPECT_TRUE(bitsEqual(lanes.upA_[1].ring, scalar.upA_[1].ring)) << s.name;
        EXPECT_TRUE(bitsEqual(lanes.down1_.ring, scalar.down1_.ring)) << s.name;
        EXPECT_TRUE(bitsEqual(lanes.down2_.ring, scalar.down2_.ring)) << s.name;
    }
}

}  // namespace
