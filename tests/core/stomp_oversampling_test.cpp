// The pedal's half-band designs and its oversampling run loop: unit DC gain, every cascade plus its
// output ring lands on the 70-sample dry delay, and the core runs once per sub-sample.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "halfband_lanes.h"
#include "stomp.h"

namespace vn {
namespace {

template <int N>
void expectUnitDcAndSymmetry() {
    const auto h = Stomp::designHb<N>(Stomp::kHbCutoff, Stomp::kHbBeta);
    double sum = 0.0;
    for (float v : h) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-6) << N;
    for (int k = 0; k < N; ++k) EXPECT_EQ(h[std::size_t(k)], h[std::size_t(N - 1 - k)]) << N << " tap " << k;
    // Centre tap of a windowed sinc at cutoff 0.22: about 2 x 0.22 before normalisation.
    EXPECT_NEAR(h[(N - 1) / 2], 0.44, 0.01) << N;
}

TEST(StompOversampling, HalfBandDesignsHaveUnitDcGain) {
    expectUnitDcAndSymmetry<63>();
    expectUnitDcAndSymmetry<65>();
    expectUnitDcAndSymmetry<95>();
}

// An identity core through S stages of N taps plus a ring of R samples.
template <int N, int S>
struct Cascade {
    Stomp::Upsampler<N, S> up;
    Stomp::Downsampler<N, S> down;
    std::vector<double> ring;
    std::size_t ringPos = 0;
    int coreCalls = 0;

    explicit Cascade(int ringLength) : ring(std::size_t(ringLength), 0.0) {
        up.reset();
        down.reset();
    }
    double run(double x) {
        const double y = Stomp::runOversampled(x, up, down, [this](double v) {
            ++coreCalls;
            return v;
        });
        if (ring.empty()) return y;
        const double out = ring[ringPos];
        ring[ringPos] = y;
        ringPos = (ringPos + 1) % ring.size();
        return out;
    }
};

template <int N, int S>
void expectAlignedImpulse(int ringLength, int cascadePeak) {
    // Without the ring the peak is the cascade's own delay.
    {
        Cascade<N, S> c(0);
        std::vector<double> y(200);
        for (int i = 0; i < 200; ++i) y[std::size_t(i)] = c.run(i == 0 ? 1.0 : 0.0);
        int peak = 0;
        for (int i = 0; i < 200; ++i)
            if (std::fabs(y[std::size_t(i)]) > std::fabs(y[std::size_t(peak)])) peak = i;
        EXPECT_EQ(peak, cascadePeak) << N << " taps";
    }
    Cascade<N, S> c(ringLength);
    std::vector<double> y(300);
    for (int i = 0; i < 300; ++i) y[std::size_t(i)] = c.run(i == 0 ? 1.0 : 0.0);
    int peak = 0;
    for (int i = 0; i < 300; ++i)
        if (std::fabs(y[std::size_t(i)]) > std::fabs(y[std::size_t(peak)])) peak = i;
    EXPECT_EQ(peak, Stomp::kLatencySamples) << N << " taps";
    EXPECT_NEAR(std::accumulate(y.begin(), y.end(), 0.0), 1.0, 1e-5) << N << " taps";
    EXPECT_EQ(c.coreCalls, 300 << S) << N << " taps";
    for (int i = 0; i < ringLength; ++i) EXPECT_EQ(y[std::size_t(i)], 0.0);
}

TEST(StompOversampling, EveryCascadeWithItsRingPeaksSeventySamplesLateAndSumsToOne) {
    expectAlignedImpulse<63, 4>(Stomp::kRing63, 57);
    expectAlignedImpulse<95, 2>(0, 70);
    expectAlignedImpulse<65, 4>(Stomp::kRing65, 59);
}

TEST(StompOversampling, ConstantSettlesToItself) {
    Cascade<65, 4> c(Stomp::kRing65);
    double y = 0.0;
    for (int i = 0; i < 400; ++i) y = c.run(0.37);
    EXPECT_NEAR(y, 0.37, 1e-5);
}

// The cascade against one of the single-sample ring stages (halfband_lanes.h), over many turns of
// the rings and through inputs the guard must zero: the same filters, only the sums' order differs
// (none in the exact-math build, whose single running sums are the ring stages' own).
template <int N, int S>
void expectCascadeMatchesRingStages() {
    Cascade<N, S> c(0);
    LaneInterpStage<N> ringUp[S];
    LaneDecimStage<N> ringDown[S];
    for (int s = 0; s < S; ++s) {
        ringUp[s].design(Stomp::kHbCutoff, Stomp::kHbBeta);
        ringDown[s].design(Stomp::kHbCutoff, Stomp::kHbBeta);
        ringUp[s].reset();
        ringDown[s].reset();
    }
    std::srand(7);
    for (int i = 0; i < 600; ++i) {
        float x = float(std::rand()) / float(RAND_MAX) - 0.5f;
        if (i == 150) x = std::nanf("");
        if (i == 160) x = 1e-35f;
        float t[1 << S], u[1 << S];
        t[0] = x;
        for (int s = 0; s < S; ++s) {
            for (int k = 0; k < (1 << s); ++k) ringUp[s].process(t[k], u + 2 * k);
            std::memcpy(t, u, sizeof(float) << (s + 1));
        }
        for (int s = S - 1; s >= 0; --s)
            for (int k = 0; k < (1 << s); ++k) t[k] = ringDown[s].process(t[2 * k], t[2 * k + 1]);
        const double y = c.run(double(x));
        if constexpr (fast_math::kExact)
            ASSERT_EQ(y, double(t[0])) << N << " taps, sample " << i;
        else
            ASSERT_NEAR(y, double(t[0]), 2e-6) << N << " taps, sample " << i;
        ASSERT_TRUE(std::isfinite(y)) << N << " taps, sample " << i;
    }
}

TEST(StompOversampling, CascadeMatchesRingStages) {
    expectCascadeMatchesRingStages<63, 4>();
    expectCascadeMatchesRingStages<65, 4>();
    expectCascadeMatchesRingStages<95, 2>();
}

// The AVX loop against the baseline one, through a core that clips.
template <int N, int S>
void expectWideMatchesBaseline() {
#if VN_AVX_LANES
    if (!cpu::kHasAvx) GTEST_SKIP() << "no AVX here";
    Cascade<N, S> a(0), b(0);
    const auto clip = [](double v) { return std::tanh(3.0 * v); };
    for (int i = 0; i < 400; ++i) {
        const double x = 0.8 * std::sin(0.05 * i) + (i % 37 == 0 ? 0.5 : 0.0);
        const double ya = Stomp::runOversampledBaseline(x, a.up, a.down, clip);
        const double yb = Stomp::runOversampledWide(x, b.up, b.down, clip);
        ASSERT_EQ(ya, yb) << N << " taps, sample " << i;
    }
#else
    GTEST_SKIP() << "no wide path on this processor family";
#endif
}

TEST(StompOversampling, WidePathMatchesBaselineBitForBit) {
    expectWideMatchesBaseline<63, 4>();
    expectWideMatchesBaseline<95, 2>();
    expectWideMatchesBaseline<65, 4>();
}

}  // namespace
}  // namespace vn
