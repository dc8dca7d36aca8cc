/*
 * Checks the noise generator by its exact sequences, its spectrum and its internal draw counter.
 * Most tests build a prepared generator with makeNoise and pull samples through render or tick.
 * Each tick advances the generator's state, so the order of calls matters: two renders in a row
 * give consecutive stretches, and only a reset or a fresh generator with the same seed starts
 * over.
 */
#include "noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "alloc_guard.h"
#include "test_constants.h"

namespace {

using vn::test::kPi;
using vn::test::kRate;

vn::Noise makeNoise(std::uint32_t type, float level = 1.0f, std::uint32_t seed = 12345u, double rate = kRate) {
    vn::Noise n;
    n.seed_ = seed;
    n.type_ = type;
    n.level_ = level;
    // Called after the fields are written, so preparation sees the requested seed, type and level.
    n.prepare(vn::Context{rate, 1, 2});
    return n;
}

std::vector<float> render(vn::Noise& n, int count) {
    std::vector<float> out(static_cast<std::size_t>(count));
    for (float& v : out) n.tick(nullptr, &v);
    return out;
}

// Mean power of a noise around a frequency: Hann-windowed DFT bins, averaged over segments.
double bandPowerDb(vn::Noise& n, double hz) {
    constexpr int kSeg = 4096, kSegments = 64, kHalfWidth = 4;
    // At 48 kHz a bin is about 11.7 Hz wide, so 1000 Hz falls on bin 85 and the sum covers bins 81
    // to 89.
    const int centre = static_cast<int>(std::lround(hz / kRate * kSeg));
    double power = 0.0;
    std::vector<float> x;
    for (int s = 0; s < kSegments; ++s) {
        x = render(n, kSeg);
        for (int bin = centre - kHalfWidth; bin <= centre + kHalfWidth; ++bin) {
            std::complex<double> acc = 0.0;
            for (int i = 0; i < kSeg; ++i) {
                // The window fades the segment ends, which keeps strong low frequencies, as in
                // pink noise, from leaking into the higher bins.
                const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * i / kSeg);
                acc += w * x[static_cast<std::size_t>(i)] * std::polar(1.0, -2.0 * kPi * bin * i / kSeg);
            }
            power += std::norm(acc);
        }
    }
    // The sum is not normalised, so only the difference between two results has a meaning; the
    // constant factor cancels there.
    return 10.0 * std::log10(power);
}

TEST(NoiseTest, PoolSeedsFollowTheGoldenRatioStep) {
    EXPECT_EQ(vn::Noise::seedForVoice(0), 1u);
    EXPECT_EQ(vn::Noise::seedForVoice(1), 0x9E3779B2u);
    // Twice 0x9E3779B1 plus 1 is 0x13C6EF363, and the carry out of bit 31 is dropped.
    EXPECT_EQ(vn::Noise::seedForVoice(2), 0x3C6EF363u);  // wraps at 32 bits
    EXPECT_EQ(vn::Noise::seedForVoice(63), 63u * 2654435761u + 1u);
}

TEST(NoiseTest, LevelZeroDoesNoWorkAndTheSequenceContinuesLater) {
    vn::Noise quiet = makeNoise(vn::Noise::kPink, 0.0f);
    float out = 1.0f;
    for (int i = 0; i < 10; ++i) {
        quiet.tick(nullptr, &out);
        EXPECT_EQ(out, 0.0f);
    }
    // No draw was made during the silent ticks, which is why the render below can match a fresh
    // generator from its first sample.
    EXPECT_EQ(quiet.count_, 0u);
    quiet.level_ = 1.0f;
    vn::Noise fresh = makeNoise(vn::Noise::kPink);
    EXPECT_EQ(render(quiet, 64), render(fresh, 64));
}

TEST(NoiseTest, SameSeedAfterResetRepeatsEveryType) {
    for (std::uint32_t type = 0; type < 4; ++type) {
        vn::Noise n = makeNoise(type);
        const std::vector<float> first = render(n, 4000);
        n.reset();
        EXPECT_EQ(render(n, 4000), first) << type;
        vn::Noise other = makeNoise(type, 1.0f, 999u);
        // The length matters for crackle: at about 0.003 impulses per sample, 4000 samples hold
        // around twelve, enough to tell two seeds apart.
        EXPECT_NE(render(other, 4000), first) << type;
    }
}

TEST(NoiseTest, JunctionCornerIsSixteenKilohertzOrPointFourFiveOfTheRate) {
    EXPECT_NEAR(makeNoise(vn::Noise::kWhite).junctionG_, std::tan(kPi / 3.0) / (1.0 + std::tan(kPi / 3.0)), 1e-15);
    // At 32 kHz, 0.45 of the rate is 14400 Hz, below 16 kHz, so it sets the corner. At 48 kHz it
    // would be 21600 Hz, so 16 kHz applies and the angle is pi / 3.
    const double t32 = std::tan(kPi * 14400.0 / 32000.0);
    EXPECT_NEAR(makeNoise(vn::Noise::kWhite, 1.0f, 1u, 32000.0).junctionG_, t32 / (1.0 + t32), 1e-15);

    // White is flat below the corner and 3 dB down at 16 kHz.
    vn::Noise white = makeNoise(vn::Noise::kWhite);
    const double low = bandPowerDb(white, 1000.0);
    EXPECT_NEAR(bandPowerDb(white, 16000.0) - low, -3.0, 0.6);
    EXPECT_NEAR(bandPowerDb(white, 4000.0) - low, -0.1, 0.6);
}

TEST(NoiseTest, PinkFallsThreeDecibelsPerOctave) {
    vn::Noise pink = makeNoise(vn::Noise::kPink);
    const double low = bandPowerDb(pink, 250.0);
    EXPECT_NEAR(bandPowerDb(pink, 4000.0) - low, -12.0, 1.0);  // four octaves
}

TEST(NoiseTest, CrackleIsSparseAndCountsItsDraws) {
    vn::Noise n = makeNoise(vn::Noise::kCrackle);
    constexpr int kSamples = 200000;
    int impulses = 0;
    float maxAbs = 0.0f;
    for (int i = 0; i < kSamples; ++i) {
        float v = 0.0f;
        n.tick(nullptr, &v);
        if (v != 0.0f) ++impulses;
        maxAbs = std::max(maxAbs, std::fabs(v));
    }
    // Two draws per sample, three on a crackle sample; about one crackle in 333.
    EXPECT_EQ(n.count_, static_cast<std::uint32_t>(2 * kSamples + impulses));
    // 600 impulses are expected with a standard deviation near 24, so the margin of 90 is wide for
    // a fixed seed.
    EXPECT_NEAR(impulses, kSamples * 0.003, 90.0);
    EXPECT_LE(maxAbs, 0.9f);
}

TEST(NoiseTest, VinylIsLimitedBeforeTheLevel) {
    vn::Noise n = makeNoise(vn::Noise::kVinyl, 0.5f);
    n.rumble_ = 10.0;  // a bed far above the limit
    float out = 0.0f;
    n.tick(nullptr, &out);
    // The limit of 1.5 times the level of 0.5. Applying the level first would give 5, limited to
    // 1.5.
    EXPECT_FLOAT_EQ(out, 0.75f);

    vn::Noise v = makeNoise(vn::Noise::kVinyl);
    // Created after makeNoise, so only the ticks fall within its scope.
    vn::test::AllocGuard guard;
    for (int i = 0; i < 48000; ++i) {
        v.tick(nullptr, &out);
        ASSERT_LE(std::fabs(out), 1.5f);
    }
    EXPECT_EQ(guard.count(), 0u);
}

}  // namespace
