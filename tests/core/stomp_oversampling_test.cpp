// The pedal's half-band designs and its oversampling run loop: unit DC gain, every cascade plus its
// output ring lands on the 70-sample dry delay, and the core runs once per sub-sample.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <vector>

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
    Stomp::InterpStage<N> up[S];
    Stomp::DecimStage<N> down[S];
    std::vector<double> ring;
    std::size_t ringPos = 0;
    int coreCalls = 0;

    explicit Cascade(int ringLength) : ring(std::size_t(ringLength), 0.0) {
        for (int s = 0; s < S; ++s) {
            up[s].design(Stomp::kHbCutoff, Stomp::kHbBeta);
            down[s].design(Stomp::kHbCutoff, Stomp::kHbBeta);
            up[s].reset();
            down[s].reset();
        }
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

}  // namespace
}  // namespace vn
