// The SCREAM, RAT and KLON circuits: silence stays exactly silent, and each circuit's documented
// limits and control laws.

#include "stomp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "test_context.h"

namespace vn {
namespace {

std::unique_ptr<Stomp> makePedal(int circuit, int variant = 1, float drive = 1.0f, float tone = 0.5f) {
    auto p = std::make_unique<Stomp>();
    p->setCircuit(float(circuit));
    p->setVariant(float(variant));
    p->setDrive(drive);
    p->setTone(tone);
    p->prepare(test::contextAt(48000.0));
    p->bypass_ = 0;
    return p;
}

TEST(StompCircuits, SilenceGivesExactlyZeroAndLeavesEveryStateAtRest) {
    for (int c : {Stomp::kScream, Stomp::kRat, Stomp::kKlon}) {
        for (int v = 0; v < 3; ++v) {
            for (float drive : {0.02f, 1.0f, 100.0f}) {
                auto p = makePedal(c, v, drive);
                for (int i = 0; i < 300; ++i) ASSERT_EQ(p->process(0.0f), 0.0f) << c << " " << v << " " << drive;
                const auto& s = p->scream_;
                const auto& r = p->rat_;
                const auto& k = p->klon_;
                for (double st : {s.hp, s.v, s.capH, s.railPrev, s.toneS, r.opS, r.opY, r.clipPrev, r.filt, k.hIn, k.hA,
                                  k.hClean, k.h4, k.h5, k.hB, k.h1, k.h2, k.h3, k.h4b, k.hD, k.h7, k.vd, k.dcIn,
                                  k.dcOut, k.toneS})
                    EXPECT_EQ(st, 0.0) << c << " " << v;
                EXPECT_EQ(p->circuitPeak_, 0.0f);
                EXPECT_EQ(p->clipCount_, 0u);
                EXPECT_EQ(p->coreCount_, 300u * 16u);  // 16 core calls per sample
            }
        }
    }
}

TEST(StompCircuits, ScreamDriveConductance) {
    struct Case {
        int variant;
        float drive;
        double gd;
    };
    for (const Case& c : {Case{0, 0.02f, 1.0 / 0.02}, Case{1, 0.02f, 1.0 / 0.02}, Case{2, 100.0f, 1.0 / 124.0}}) {
        auto p = makePedal(Stomp::kScream, c.variant, c.drive);
        p->process(0.1f);
        EXPECT_NEAR(p->scream_.gd, c.gd, 1e-9 * c.gd) << c.variant;
    }
}

TEST(StompCircuits, ScreamOutputNeverExceedsItsRail) {
    auto p = makePedal(Stomp::kScream, 2, 100.0f);
    p->scream_.gd = 1.0 / 124.0;
    std::uint32_t seed = 3;
    double peak = 0.0;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double x = (double(seed >> 8) / 16777216.0 - 0.5) * 400.0 * (i % 7 == 0 ? 100.0 : 1.0);
        peak = std::max(peak, std::fabs(p->screamerCore(x)));
    }
    EXPECT_LE(peak, 3.0);
    EXPECT_GT(peak, 2.9);
    // Driven that hard, the clipper counts.
    EXPECT_GT(p->clipCount_, 0u);
}

TEST(StompCircuits, RatSlewLimitsAFullScaleStep) {
    auto p = makePedal(Stomp::kRat, 0);
    const auto& row = stomp_detail::kRatComponents[0];
    const double limit = 220000.0 / 768000.0;
    double prev = 0.0, largest = 0.0;
    for (int i = 0; i < 200; ++i) {
        p->ratCore(i < 100 ? 10.0 : -10.0, 1.0, row, 0);
        largest = std::max(largest, std::fabs(p->rat_.opY - prev));
        prev = p->rat_.opY;
    }
    EXPECT_LT(largest, limit);
    EXPECT_GT(largest, 0.9 * limit);
}

TEST(StompCircuits, RatFilterCornerFollowsTheTone) {
    const double f16 = 16.0 * 48000.0;
    struct Case {
        int variant;
        float tone;
        double corner;
    };
    for (const Case& c : {Case{0, 0.0f, 27500.0}, Case{0, 1.0f, 475.0}, Case{2, 1.0f, 520.0}, Case{1, 0.0f, 32000.0}}) {
        auto p = makePedal(Stomp::kRat, c.variant, 1.0f, c.tone);
        p->process(0.0f);
        EXPECT_DOUBLE_EQ(p->rat_.k, Stomp::onePoleCoeff(c.corner, f16)) << c.variant << " " << c.tone;
    }
    // The 0.45 cap of the oversampled rate applies at low host rates.
    auto p = makePedal(Stomp::kRat, 0, 1.0f, 0.0f);
    p->prepare(test::contextAt(3000.0));
    p->process(0.0f);
    EXPECT_DOUBLE_EQ(p->rat_.k, Stomp::onePoleCoeff(0.45 * 48000.0, 48000.0));
}

TEST(StompCircuits, KlonGainLawAtItsEnds) {
    auto p = makePedal(Stomp::kKlon);
    p->recomputeKlonGain(0.02f);
    EXPECT_EQ(p->klonGain_.g, 0.001);
    p->recomputeKlonGain(100.0f);
    EXPECT_EQ(p->klonGain_.g, 0.999);
    p->recomputeKlonGain(float(0.02 * std::sqrt(5000.0)));
    EXPECT_NEAR(p->klonGain_.g, 0.5, 1e-7);
    // A drive change reaches the network before the next sample's loop runs.
    p->setDrive(100.0f);
    p->process(0.0f);
    const double expected = std::log(std::max(0.02, double(float(p->drive))) / 0.02) / std::log(5000.0);
    EXPECT_EQ(p->klon_.lastDrive, float(p->drive));
    EXPECT_NEAR(p->klonGain_.g, expected, 1e-12);
    // Junction-limit voltage of each variant's diode.
    const double vcrit[] = {0.435686132905348, 0.49379331890227707, 0.5250643003477947};
    for (int v = 0; v < 3; ++v) EXPECT_NEAR(p->klonVcrit_[v], vcrit[v], 1e-12);
}

TEST(StompCircuits, KlonSoftLimits) {
    auto p = makePedal(Stomp::kKlon);
    for (double x : {-2.6, -1.0, 0.0, 0.7, 2.6}) EXPECT_EQ(p->klonSat(x, 2.6, 3.0), x);
    EXPECT_NEAR(p->klonSat(50.0, 2.6, 3.0), 3.0, 1e-12);
    EXPECT_NEAR(p->klonSat(-50.0, 2.6, 3.0), -3.0, 1e-12);
    EXPECT_GT(p->klonSat(2.7, 2.6, 3.0), 2.6);
    EXPECT_NEAR(p->klonSat(500.0, 8.0, 10.2), 10.2, 1e-12);
    EXPECT_NEAR(p->klonSat(-500.0, 8.0, 11.6), -11.6, 1e-12);
    // Hard drive stays within the summing amplifier's rails.
    auto q = makePedal(Stomp::kKlon, 2, 100.0f);
    q->setInputDb(24.0f);
    q->prepare(test::contextAt(48000.0));
    q->bypass_ = 0;
    double peak = 0.0;
    for (int i = 0; i < 4000; ++i) {
        const float y = q->process(float(std::sin(0.05 * i)));
        ASSERT_TRUE(std::isfinite(y));
        peak = std::max(peak, std::fabs(double(q->circuitPeak_)));
    }
    EXPECT_LE(peak, 11.6 * 1.2);
    EXPECT_GT(q->clipCount_, 0u);
}

}  // namespace
}  // namespace vn
