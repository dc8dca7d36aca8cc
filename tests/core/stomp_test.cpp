// The pedal's processing frame: bypass and mix 0 pass the input untouched, every circuit lines up
// with the dry path, the mix blends against the input delayed 70 samples, the settling after a
// circuit or variant change, snapping on re-engagement, the silent step, and no allocation.

#include "stomp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "alloc_guard.h"
#include "test_context.h"

namespace vn {
namespace {

constexpr int kBuiltCircuits[] = {Stomp::kScream, Stomp::kMuff, Stomp::kRat, Stomp::kOpMuff, Stomp::kKlon, Stomp::kFace};

std::unique_ptr<Stomp> makePedal(int circuit, double rate = 48000.0) {
    auto p = std::make_unique<Stomp>();
    p->setCircuit(float(circuit));
    p->prepare(test::contextAt(rate));
    p->bypass_ = 0;
    return p;
}

std::vector<float> noise(int n, float amp, std::uint32_t seed = 7) {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = amp * (float(seed >> 8) / 16777216.0f - 0.5f) * 2.0f;
    }
    return x;
}

TEST(Stomp, BypassAndMixZeroReturnTheInputWithNoDelay) {
    const std::vector<float> x = noise(500, 0.8f);
    for (int which = 0; which < 2; ++which) {
        auto p = makePedal(Stomp::kScream);
        if (which == 0) p->bypass_ = 1;
        else p->setMix(0.0f);
        for (float v : x) ASSERT_EQ(p->process(v), v);
        EXPECT_EQ(p->engaged_, 0);
    }
}

// The cascades alone land exactly on 70 (see the oversampling test); a circuit's own filters may
// move its peak a little later, never earlier.
TEST(Stomp, AClickThroughEveryCircuitLinesUpWithTheDryPath) {
    for (int c : kBuiltCircuits) {
        auto p = makePedal(c);
        p->setTone(c == Stomp::kRat ? 0.0f : 1.0f);  // each circuit's tone at its brightest
        p->prepare(test::contextAt(48000.0));
        std::vector<float> y(200);
        for (int i = 0; i < 200; ++i) y[std::size_t(i)] = p->process(i == 0 ? 0.01f : 0.0f);
        int peak = 0;
        for (int i = 0; i < 200; ++i)
            if (std::fabs(y[std::size_t(i)]) > std::fabs(y[std::size_t(peak)])) peak = i;
        EXPECT_GE(peak, Stomp::kLatencySamples) << "circuit " << c;
        // The two muffs' stages are low-passes of their own, so their click comes a few samples later.
        const bool muff = c == Stomp::kMuff || c == Stomp::kOpMuff;
        EXPECT_LE(peak, Stomp::kLatencySamples + (muff ? 10 : 2)) << "circuit " << c;
        const int ring = c == Stomp::kKlon || c == Stomp::kFace ? Stomp::kRing65 : (muff ? 0 : Stomp::kRing63);
        for (int i = 0; i < ring; ++i) EXPECT_EQ(y[std::size_t(i)], 0.0f) << "circuit " << c;
    }
}

TEST(Stomp, HalfMixBlendsWithTheInputDelayedSeventySamples) {
    const std::vector<float> x = noise(400, 0.5f);
    for (int c : kBuiltCircuits) {
        auto wet = makePedal(c), half = makePedal(c);
        half->setMix(0.5f);
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double d = i >= 70 ? x[i - 70] : 0.0;
            const double w = wet->process(x[i]);
            ASSERT_NEAR(half->process(x[i]), d + (w - d) * 0.5, 1e-6) << "circuit " << c << " at " << i;
        }
    }
}

// After a circuit change the output is the new circuit's, passed for 960 samples at 48 kHz through
// a one-pole of 144 samples; a variant change settles the same way without a reset.
TEST(Stomp, CircuitAndVariantChangesSettle) {
    const std::vector<float> x = noise(3000, 0.3f);
    for (int change = 0; change < 2; ++change) {
        auto a = makePedal(Stomp::kScream), b = makePedal(change == 0 ? Stomp::kRat : Stomp::kScream);
        for (std::size_t i = 0; i < 500; ++i) {
            a->process(x[i]);
            b->process(x[i]);
        }
        if (change == 0) {
            a->setCircuit(float(Stomp::kRat));
            b->resetCircuitState(Stomp::kRat);  // the same fresh circuit, without the settling
        } else {
            a->setVariant(2.0f);
            b->variant_ = 2;
        }
        EXPECT_EQ(a->settleCount_, 960);
        const double coeff = 1.0 - std::exp(-1.0 / 144.0);
        EXPECT_DOUBLE_EQ(a->settleCoeff_, coeff);
        double settled = a->settled_;
        for (std::size_t i = 500; i < 500 + 960; ++i) {
            const double yb = b->process(x[i]);
            settled += (yb - settled) * coeff;
            ASSERT_NEAR(a->process(x[i]), settled, 1e-6) << i;
        }
        for (std::size_t i = 1460; i < 1600; ++i) ASSERT_EQ(a->process(x[i]), b->process(x[i])) << i;
    }
}

TEST(Stomp, SwitchingOffAndOnSnapsTheGlidesAndForgetsTheOldDryPath) {
    auto p = makePedal(Stomp::kRat);
    p->setMix(0.5f);
    for (int i = 0; i < 200; ++i) p->process(0.5f);
    p->bypass_ = 1;
    p->process(0.5f);
    p->setDrive(50.0f);
    p->setTone(0.9f);
    p->setInputDb(-6.0f);
    p->setOutputDb(6.0f);
    p->bypass_ = 0;
    // Silence in: the circuit starts from rest and the dry ring holds no samples from before.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p->process(0.0f), 0.0f) << i;
    EXPECT_EQ(p->drive, 50.0);
    EXPECT_DOUBLE_EQ(p->tone, double(0.9f));
    EXPECT_EQ(p->inputGain_.current, p->inputGain_.target);
    EXPECT_EQ(p->outputGain_.current, p->outputGain_.target);
}

TEST(Stomp, SilentStepMovesTheGlidesAndTheSettling) {
    auto p = makePedal(Stomp::kScream);
    for (float v : noise(300, 0.5f)) p->process(v);
    p->setDrive(20.0f);
    p->setVariant(0.0f);
    const double before = p->settled_;
    for (int i = 0; i < 100; ++i) p->advanceSilent();
    EXPECT_GT(p->drive, 1.0);
    EXPECT_LT(std::fabs(p->settled_), std::fabs(before) + 1e-12);
    EXPECT_EQ(p->settleCount_, 960 - 100);
    const std::uint32_t cores = p->coreCount_;
    for (int i = 0; i < 40000; ++i) p->advanceSilent();
    EXPECT_EQ(p->drive, 20.0);  // a glide that stalls short by rounding takes its target
    EXPECT_EQ(p->settled_, 0.0);
    EXPECT_EQ(p->coreCount_, cores);  // no circuit ran
}

TEST(Stomp, SettersClampAndChoicesRound) {
    Stomp p;
    p.setDrive(1000.0f);
    EXPECT_EQ(p.drive_, 100.0f);
    p.setDrive(std::nanf(""));
    EXPECT_EQ(p.drive_, 0.02f);
    p.setCircuit(2.4f);
    EXPECT_EQ(p.circuit_, Stomp::kRat);
    p.setCircuit(2.5f);
    EXPECT_EQ(p.circuit_, Stomp::kOpMuff);
    p.setCircuit(9.0f);
    EXPECT_EQ(p.circuit_, Stomp::kFace);
    p.setVariant(-3.0f);
    EXPECT_EQ(p.variant_, 0);
    p.setInputDb(-200.0f);
    EXPECT_EQ(p.inputDb_, -96.0f);
    p.setOutputDb(20.0f);
    EXPECT_NEAR(p.outputGain_.target, std::pow(10.0, 12.0 / 20.0), 1e-12);
}

TEST(Stomp, ProcessingDoesNotAllocate) {
    const std::vector<float> x = noise(256, 0.7f);
    for (int c = 0; c < Stomp::kCircuitCount; ++c) {
        auto p = makePedal(c);
        p->setMix(0.7f);
        test::AllocGuard guard;
        for (float v : x) p->process(v);
        p->setCircuit(float((c + 1) % Stomp::kCircuitCount));
        for (int i = 0; i < 64; ++i) p->advanceSilent();
        EXPECT_EQ(guard.count(), 0u) << c;
    }
}

}  // namespace
}  // namespace vn
