// The half-band design and stages, the bounded make-up and the tabled log cosh / tanh.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "fast_nonlinear.h"
#include "fast_nonlinear_power.h"
#include "filter_model.h"
#include "halfband.h"
#include "kaiser.h"

namespace {

// Checks the rate-doubling and rate-halving filter stages, the clamped make-up gain and two table
// forms of log cosh / tanh, mostly by comparing a fast form with a slower reference. For the
// stages the reference is a direct convolution with the taps from designHb, so stage and reference
// must be given the same fc and beta. Stages that carry signal are designed, then reset, then fed
// one low-rate sample per call, because their history persists between calls. The power-form table
// is built from the Hermite table, which is itself compared with the standard library's functions.
constexpr double kFilterFc = 0.2375;
constexpr double kShaperFc = 0.19;
constexpr double kBeta = 9.0;

// Mirrored taps must be equal exactly, not just closely, while the sum is allowed 1e-6 for the
// rounding of the single-precision taps.
template <std::size_t N>
void expectSymmetricUnitDc(double fc) {
    const auto h = vn::designHb<N>(fc, kBeta);
    double sum = 0.0;
    for (std::size_t n = 0; n < N; ++n) {
        EXPECT_EQ(h[n], h[N - 1 - n]) << "tap " << n;
        sum += h[n];
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
    // Tap 1 lies 10 places from the centre of 23 taps and 14 from the centre of 31. At these even
    // distances a filter cut off at exactly 0.25 would have zeros; 0.2375 and 0.19 lie below that,
    // so a stage may not skip these taps.
    EXPECT_NE(h[1], 0.0f);  // below the half-band point the odd taps are not zero
}

TEST(HalfBand, DesignsAreSymmetricWithUnitDcGain) {
    expectSymmetricUnitDc<23>(kFilterFc);
    expectSymmetricUnitDc<31>(kShaperFc);
}

// The interpolation stage equals zero-stuffing and filtering with 2h; out[0] is aligned with the input.
template <int N>
void checkInterpAgainstConvolution(double fc) {
    // The reference uses 2h because a zero between every two inputs halves the DC gain; the factor
    // restores it.
    const auto h = vn::designHb<N>(fc, kBeta);
    vn::InterpStage<N> st{};
    st.design(fc, kBeta);
    st.reset();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(200), y;
    for (float& v : x) v = dist(rng);
    for (float v : x) {
        float out[2];
        st.process(v, out);
        y.push_back(out[0]);
        y.push_back(out[1]);
    }
    for (std::size_t m = 0; m < y.size(); ++m) {
        double ref = 0.0;
        for (int j = 0; j < N; ++j) {
            // Signed, since j exceeds m during the first outputs. Only even positions of the
            // zero-stuffed signal hold an input: for m = 5, j = 3 gives position 2, which is x[1],
            // while j = 2 gives position 3, a stuffed zero. Even outputs thus use only even taps
            // and odd outputs only odd taps.
            const long idx = long(m) - j;
            if (idx >= 0 && idx % 2 == 0) ref += 2.0 * h[std::size_t(j)] * x[std::size_t(idx / 2)];
        }
        ASSERT_NEAR(y[m], ref, 2e-6) << "N " << N << " sample " << m;
    }
}

// The decimation stage equals filtering with h and keeping the sample of the second input.
template <int N>
void checkDecimAgainstConvolution(double fc) {
    const auto h = vn::designHb<N>(fc, kBeta);
    vn::DecimStage<N> st{};
    st.design(fc, kBeta);
    st.reset();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(400);
    for (float& v : x) v = dist(rng);
    for (std::size_t n = 0; 2 * n + 1 < x.size(); ++n) {
        const float y = st.process(x[2 * n], x[2 * n + 1]);
        double ref = 0.0;
        for (int j = 0; j < N; ++j) {
            // The output is aligned with the later sample of the pair: for n = 0 the sum is h[0]
            // x[1] + h[1] x[0], and terms before the start count as zero.
            const long idx = long(2 * n + 1) - j;
            if (idx >= 0) ref += h[std::size_t(j)] * x[std::size_t(idx)];
        }
        ASSERT_NEAR(y, ref, 2e-6) << "N " << N << " sample " << n;
    }
}

TEST(HalfBand, StagesMatchDirectConvolution) {
    checkInterpAgainstConvolution<23>(kFilterFc);
    checkInterpAgainstConvolution<31>(kShaperFc);
    checkDecimAgainstConvolution<23>(kFilterFc);
    checkDecimAgainstConvolution<31>(kShaperFc);
}

TEST(HalfBand, TapLayoutAndGroupDelay) {
    const auto h = vn::designHb<31>(kShaperFc, kBeta);
    vn::InterpStage<31> up{};
    up.design(kShaperFc, kBeta);
    // The even row holds 2 h[0], 2 h[2] up to 2 h[30], 16 taps. Only 15 odd taps exist, so a zero
    // in front pads their row to the same length.
    EXPECT_EQ(up.taps_->even[0], 2.0f * h[0]);
    EXPECT_EQ(up.taps_->even[15], 2.0f * h[30]);
    EXPECT_EQ(up.taps_->odd[0], 0.0f);
    EXPECT_EQ(up.taps_->odd[1], 2.0f * h[29]);
    EXPECT_EQ(up.taps_->odd[15], 2.0f * h[1]);
    for (int k = 0; k < 31; ++k) EXPECT_EQ(up.taps_->h[k], h[std::size_t(k)]);

    // An impulse peaks (N - 1) / 2 high-rate samples later: 15 for 31 taps, 11 for 23.
    auto peakIndex = [](auto& st) {
        st.reset();
        int best = -1;
        float peak = 0.0f;
        // Twenty inputs give 40 high-rate samples, more than the 31-tap response. The peak at 15
        // is the second output of input 7 (2 * 7 + 1), and 11 that of input 5.
        for (int n = 0; n < 20; ++n) {
            float out[2];
            st.process(n == 0 ? 1.0f : 0.0f, out);
            for (int k = 0; k < 2; ++k)
                if (std::fabs(out[k]) > peak) peak = std::fabs(out[k]), best = 2 * n + k;
        }
        return best;
    };
    EXPECT_EQ(peakIndex(up), 15);
    vn::InterpStage<23> up23{};
    up23.design(kFilterFc, kBeta);
    EXPECT_EQ(peakIndex(up23), 11);
}

// Stages designed alike read one process-wide copy of the taps; another design gets its own, and a
// stage never designed reads zeros, so it is silent.
TEST(HalfBand, StagesDesignedAlikeShareOneCopyOfTheTaps) {
    vn::InterpStage<23> a{}, b{}, other{}, silent{};
    vn::DecimStage<23> down{};
    a.design(kFilterFc, kBeta);
    b.design(kFilterFc, kBeta);
    down.design(kFilterFc, kBeta);
    other.design(kShaperFc, kBeta);
    // Pointers are compared, not tap values, so equal but separate copies would fail.
    EXPECT_EQ(a.taps_, b.taps_);
    EXPECT_EQ(a.taps_, down.taps_);
    EXPECT_NE(a.taps_, other.taps_);
    const auto h = vn::designHb<23>(kShaperFc, kBeta);
    EXPECT_EQ(other.taps_->even[1], 2.0f * h[2]);

    silent.reset();
    // Starts at 1 so that a stage which left the buffer untouched would not pass as silent. The 16
    // inputs outnumber the 12 that 23 taps can span.
    float out[2] = {1.0f, 1.0f};
    for (int n = 0; n < 16; ++n) {
        silent.process(1.0f, out);
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_EQ(out[1], 0.0f);
    }
}

// Both stages in two parts, the kept inputs' sums formed straight after each sample and the newest
// terms added to them, give process()'s every output bit for bit, signed zeros and guarded
// non-finite inputs included, at both tap counts.
template <int N>
void checkSplitStagesMatchWhole(double fc) {
    vn::InterpStage<N> whole{}, split{};
    vn::DecimStage<N> wholeDown{}, splitDown{};
    whole.design(fc, kBeta);
    split.design(fc, kBeta);
    wholeDown.design(fc, kBeta);
    splitDown.design(fc, kBeta);
    whole.reset();
    split.reset();
    wholeDown.reset();
    splitDown.reset();
    float older[2];
    // The first finish needs sums too, so they are formed from the cleared history before the
    // loop.
    split.olderSums(older);
    float olderDown = splitDown.olderSum();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
    const float specials[] = {0.0f, -0.0f, std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), 1e-38f, -3.0e38f};
    for (int n = 0; n < 400; ++n) {
        // The first six of every 37 inputs are the special values, for example NaN at n = 3 and n
        // = 40. Runs of -0 fill other places, and the rest is random.
        const float x = n % 37 < 6 ? specials[n % 37] : (n % 50 < 10 ? -0.0f : dist(rng));
        float a[2], b[2];
        whole.process(x, a);
        // finish must come before the next olderSums: it consumes the sums of the history before
        // x, and the sums for the following sample have to include x.
        split.finish(older, x, b);
        split.olderSums(older);
        // Bit patterns are compared because == would treat 0 and -0 as equal and a NaN as
        // different from itself.
        for (int k = 0; k < 2; ++k)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(a[k]), std::bit_cast<std::uint32_t>(b[k]))
                << "N " << N << " sample " << n << " phase " << k;
        // The decimator takes the input and its negation, the pair at -0 now and then.
        const float p = n % 50 < 10 ? -0.0f : a[1], q = n % 50 < 10 ? -0.0f : -a[0];
        const float down = wholeDown.process(p, q);
        const float splitOut = splitDown.finish(olderDown, p, q);
        // After the first round the decimator's sum comes from olderSumAfterFinish, called
        // straight after finish, instead of olderSum.
        olderDown = splitDown.olderSumAfterFinish();
        ASSERT_EQ(std::bit_cast<std::uint32_t>(down), std::bit_cast<std::uint32_t>(splitOut))
            << "N " << N << " sample " << n;
    }
}

TEST(HalfBand, StagesInTwoPartsMatchWholeBitForBit) {
    checkSplitStagesMatchWhole<23>(kFilterFc);
    checkSplitStagesMatchWhole<31>(kShaperFc);
}

TEST(HalfBand, ConstantInputSettlesToUnity) {
    vn::InterpStage<23> up{};
    vn::DecimStage<31> down{};
    up.design(kFilterFc, kBeta);
    down.design(kShaperFc, kBeta);
    up.reset();
    down.reset();
    float out[2] = {};
    float d = 0.0f;
    for (int n = 0; n < 64; ++n) {
        up.process(1.0f, out);
        d = down.process(1.0f, 1.0f);
    }
    // The two phases use different halves of the taps, so neither need be exactly 1 alone; their
    // mean is the sum of all the taps.
    EXPECT_NEAR(0.5f * (out[0] + out[1]), 1.0f, 1e-6f);
    EXPECT_NEAR(d, 1.0f, 1e-6f);
}

TEST(HalfBand, NonFiniteInputLeavesNoTraceInTheHistory) {
    vn::InterpStage<23> up{};
    vn::DecimStage<23> down{};
    up.design(kFilterFc, kBeta);
    down.design(kFilterFc, kBeta);
    up.reset();
    down.reset();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    float out[2];
    up.process(nan, out);
    // Even the call that receives the infinities must return a finite value; unguarded, opposite
    // infinities in one sum would give infinity or NaN.
    EXPECT_TRUE(std::isfinite(down.process(inf, -inf)));
    // Four inputs are fewer than the 23 taps span, so a NaN or infinity kept in the history would
    // still be reached here.
    for (int n = 0; n < 4; ++n) {
        up.process(0.5f, out);
        EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]));
        EXPECT_TRUE(std::isfinite(down.process(out[0], out[1])));
    }
}

TEST(BoundedMakeup, ClampsJustBelowFive) {
    EXPECT_EQ(vn::FilterModel::kMakeupLimit, std::nextafter(5.0f, 0.0f));
    // The product 6 exceeds the limit and is clamped to the largest float below 5; 0.25 * 2 passes
    // unchanged, and NaN stays NaN instead of turning into a limit.
    EXPECT_EQ(vn::FilterModel::applyBoundedMakeup(3.0, 2.0), 4.9999995f);
    EXPECT_EQ(vn::FilterModel::applyBoundedMakeup(-3.0, 2.0), -4.9999995f);
    EXPECT_EQ(vn::FilterModel::applyBoundedMakeup(0.25, 2.0), 0.5f);
    EXPECT_TRUE(std::isnan(vn::FilterModel::applyBoundedMakeup(std::nan(""), 2.0)));
}

TEST(FastNonlinear, EndpointsAndAsymptotes) {
    const vn::FastNonlinearTable table;
    double f, t;
    table.logCoshTanh(0.0, f, t);
    EXPECT_EQ(f, 0.0);
    EXPECT_EQ(t, 0.0);
    table.logCoshTanh(25.0, f, t);
    // For large |x|, log cosh x is |x| - ln 2 plus a term near e^(-2|x|), about 2e-22 at 25 and
    // lost in a double. The function is even, so -25 gives the same value and only tanh changes
    // sign.
    EXPECT_EQ(f, 25.0 - std::log(2.0));
    EXPECT_EQ(t, 1.0);
    table.logCoshTanh(-25.0, f, t);
    EXPECT_EQ(f, 25.0 - std::log(2.0));
    EXPECT_EQ(t, -1.0);
    table.logCoshTanh(std::nan(""), f, t);
    EXPECT_TRUE(std::isnan(t));
}

TEST(FastNonlinear, TracksTheExactFunctions) {
    const vn::FastNonlinearTable table;
    double worstF = 0.0, worstT = 0.0;
    // The step is no multiple of the 1/256 knot spacing, so samples fall at varying places between
    // knots, and the range runs past the table's end at 20 on both sides.
    for (double x = -21.0; x <= 21.0; x += 0.0137) {
        double f, t;
        table.logCoshTanh(x, f, t);
        worstF = std::fmax(worstF, std::fabs(f - std::log(std::cosh(x))));
        worstT = std::fmax(worstT, std::fabs(t - std::tanh(x)));
    }
    EXPECT_LT(worstF, 1e-10);
    EXPECT_LT(worstT, 1e-6);
}

// The power form is the Hermite form's cubic rounded differently: the two agree to a few ulps of
// log cosh, and their tanh to the Hermite form's own cancellation near the top of the table (its
// weights' products there are ~20 and cancel to tanh / 256). The same at 0, beyond the table and
// for NaN.
TEST(FastNonlinear, PowerFormAgreesWithTheHermiteForm) {
    const vn::FastNonlinearTable table;
    const vn::FastNonlinearPowerTable power(table);
    struct Span {
        const char* name;
        double lo, hi, step;
        double boundF, boundT;  // absolute
    };
    // Bounds are absolute, so they follow the size of log cosh: about x^2 / 2, at most 5e-7, in
    // the first span, but up to 19.3 near 20, where 1.5e-14 is roughly four ulps. The last span
    // steps by exactly 1/256, so each sample lands on a knot.
    const Span spans[] = {
        {"near 0", -1e-3, 1e-3, 1.37e-6, 1e-18, 2e-16},
        {"the knee", -4.0, 4.0, 1.37e-4, 2e-15, 5e-13},
        {"towards the table's end", 4.0, 20.0, 3.1e-4, 1.5e-14, 2e-11},
        {"knots", 0.0, 20.0, 1.0 / 256.0, 1.5e-14, 2e-11},
    };
    for (const Span& sp : spans) {
        double worstF = 0.0, worstT = 0.0;
        for (double x = sp.lo; x < sp.hi; x += sp.step) {
            for (double u : {x, -x}) {
                double f, t, fp, tp;
                table.logCoshTanh(u, f, t);
                power.logCoshTanh(u, fp, tp);
                worstF = std::fmax(worstF, std::fabs(fp - f));
                worstT = std::fmax(worstT, std::fabs(tp - t));
            }
        }
        EXPECT_LT(worstF, sp.boundF) << sp.name;
        EXPECT_LT(worstT, sp.boundT) << sp.name;
    }
    const double nan = std::nan("");
    // Covers both sides of the table's end, a subnormal, and 1e300, where cosh itself would
    // overflow but |x| - ln 2 does not.
    for (double u : {0.0, -0.0, 20.0, -20.0, 25.0, -25.0, 1e300, -1e300, std::nextafter(20.0, 0.0), 1e-310, nan}) {
        double f, t, fp, tp;
        table.logCoshTanh(u, f, t);
        power.logCoshTanh(u, fp, tp);
        if (std::isnan(u)) {
            EXPECT_TRUE(std::isnan(fp) && std::isnan(tp));
            continue;
        }
        // At zero and from 20 outwards the two forms must agree exactly; inside the table only
        // rounding may separate them.
        if (std::fabs(u) >= 20.0 || u == 0.0) {
            EXPECT_EQ(fp, f) << u;
            EXPECT_EQ(tp, t) << u;
        } else {
            EXPECT_NEAR(fp, f, 1.5e-14) << u;
            EXPECT_NEAR(tp, t, 2e-11) << u;
        }
    }
}

}  // namespace
