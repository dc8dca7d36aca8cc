// Analogue drift walks and the circuit bends' terms.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>

#include "dsp_hash.h"
#include "voice.h"
#include "voice_test_patch.h"

namespace {

using vn::test::preparedVoice;

TEST(DriftWalk, StepsAHashedOnePole) {
    vn::DriftWalk w;
    w.seed = 0x1234u;
    w.setRate(48000.0);
    const double c = 1.0 - std::exp(-3.141592653589793 / 48000.0);
    EXPECT_DOUBLE_EQ(w.c, c);
    EXPECT_DOUBLE_EQ(w.g, std::sqrt(2.0 * c - c * c));
    const double u = static_cast<double>(vn::mix64(std::uint64_t{0x1234u} << 32) >> 32) * 0x1p-32;
    EXPECT_DOUBLE_EQ(w.step(), (2.0 * u - 1.0) * w.g);
    EXPECT_EQ(w.counter, 1u);
}

TEST(DriftWalk, StepsMatchTheDescribedFormulaBitForBit) {
    // At 4 Hz the walk is fast enough to hit both clamps.
    for (double fs : {96000.0, 4.0}) {
        vn::DriftWalk w;
        w.seed = 0xbeefu;
        w.setRate(fs);
        double x = 0.0;
        int clamped = 0;
        for (std::uint32_t k = 0; k < 5000; ++k) {
            const double u = static_cast<double>(vn::mix64((std::uint64_t{0xbeefu} << 32) | k) >> 32) * 0x1p-32;
            x = std::min(std::max((1.0 - w.c) * x + (2.0 * u - 1.0) * w.g, -1.0), 1.0);
            clamped += std::fabs(x) == 1.0 ? 1 : 0;
            ASSERT_EQ(w.step(), x) << "fs " << fs << " step " << k;
        }
        if (fs < 10.0) {
            EXPECT_GT(clamped, 0);
        }
    }
}

// Four walks stepped together (in AVX2 lanes where the processor has them) take step()'s values,
// counters that wrap in their 32 bits included.
TEST(DriftWalk, FourStepTogetherAsEachAlone) {
    vn::DriftWalk lanes[4], alone[4];
    const std::uint32_t counters[4] = {0u, 7u, 0xFFFFFFF0u, 123456u};
    for (int l = 0; l < 4; ++l) {
        for (vn::DriftWalk* w : {&lanes[l], &alone[l]}) {
            w->seed = 0x9e3779b9u * static_cast<std::uint32_t>(l + 1);
            w->setRate(l == 3 ? 4.0 : 96000.0);  // a fast walk reaches the clamps
            w->counter = counters[l];
            w->x = 0.25 * l - 0.4;
        }
    }
    vn::DriftWalk* const four[4] = {&lanes[0], &lanes[1], &lanes[2], &lanes[3]};
    for (std::uint32_t n : {1u, 31u, 500u}) {
        vn::DriftWalk::stepFour(four, n);
        for (int l = 0; l < 4; ++l) {
            for (std::uint32_t i = 0; i < n; ++i) alone[l].step();
            ASSERT_EQ(lanes[l].counter, alone[l].counter) << l;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(lanes[l].x), std::bit_cast<std::uint64_t>(alone[l].x)) << l << " " << n;
        }
    }
}

TEST(VoiceDrift, DriftZeroHoldsOscillatorsAndLfosButKeepsTheSharedWalkMoving) {
    auto v = preparedVoice();
    v->lfoDriftOn_[0] = v->lfoDriftOn_[1] = v->lfoDriftOn_[2] = 1;
    for (int i = 0; i < 100; ++i) v->stepDriftWalks();
    for (double c : v->oscDriftCents_) EXPECT_EQ(c, 0.0);
    EXPECT_EQ(v->lfo1_.rateMul(), 1.0);
    EXPECT_EQ(v->lfo3_.rateMul(), 1.0);
    EXPECT_EQ(v->driftWalk_[0].counter, 100u);
    for (int k = 2; k < 9; ++k) EXPECT_EQ(v->driftWalk_[k].counter, 0u) << "walk " << k;
}

// Unread at Drift 0 (the cutoff drift asleep too), the shared and cutoff walks count their steps
// through a block and take them at its end: the same states as a voice that steps them every
// sample, so raising Drift later continues the walk where it stands.
TEST(VoiceDrift, UnreadWalksTakeTheirStepsAtTheBlockEnd) {
    auto waiting = vn::test::defaultVoice(), stepping = vn::test::defaultVoice();
    for (auto* v : {waiting.get(), stepping.get()}) v->noteOn(57, 1.0f, 0.0, 1);
    // The first tick brings the oscillators' drift to rest; from the next block on nothing reads
    // the two walks.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(waiting->tick(), stepping->tick()) << i;
    waiting->refreshGraphDormancy();
    for (int i = 0; i < 700; ++i) ASSERT_EQ(waiting->tick(), stepping->tick()) << i;
    EXPECT_EQ(waiting->driftWalk_[0].counter, 256u);  // counted, not taken yet
    EXPECT_EQ(stepping->driftWalk_[0].counter, 956u);
    waiting->settleDisplay();
    for (int w = 0; w < 2; ++w) {
        EXPECT_EQ(waiting->driftWalk_[w].counter, 956u) << w;
        EXPECT_EQ(waiting->driftWalk_[w].x, stepping->driftWalk_[w].x) << w;
    }
    EXPECT_EQ(std::bit_cast<std::uint64_t>(waiting->driftCents_), std::bit_cast<std::uint64_t>(stepping->driftCents_));
    EXPECT_NE(waiting->driftWalk_[0].x, 0.0);

    waiting->drift_ = stepping->drift_ = 20.0f;
    waiting->refreshGraphDormancy();  // read again: stepped every sample
    for (int i = 0; i < 300; ++i) ASSERT_EQ(waiting->tick(), stepping->tick()) << i;
    EXPECT_EQ(waiting->driftWalk_[0].counter, 1256u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(waiting->oscDriftCents_[k], stepping->oscDriftCents_[k]) << k;
}

TEST(VoiceDrift, FullDriftStaysWithinItsCents) {
    auto v = preparedVoice();
    v->drift_ = 50.0f;
    v->lfoDriftOn_[0] = 1;
    const double lo = std::exp2(-50.0 / 1200.0), hi = std::exp2(50.0 / 1200.0);
    bool moved = false;
    for (int i = 0; i < 20000; ++i) {
        v->stepDriftWalks();
        ASSERT_GE(v->lfo1_.rateMul(), lo);
        ASSERT_LE(v->lfo1_.rateMul(), hi);
        for (double c : v->oscDriftCents_) ASSERT_LE(std::abs(c), 50.0);
        moved = moved || v->oscDriftCents_[0] != 0.0;
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(v->lfo2_.rateMul(), 1.0);           // its drift switch is off
    EXPECT_EQ(v->driftWalk_[7].counter, 0u);      // and its walk stands still
    EXPECT_EQ(v->driftWalk_[6].counter, 20000u);
    EXPECT_EQ(v->modSrc_[vn::toIndex(vn::ModSource::Drift)], 0.0f);  // written by the source refresh only
    EXPECT_NEAR(v->driftCents_, v->driftWalk_[0].x * 50.0, 1e-12);

    // Back to 0, and up and down again: the offsets and the rate return to rest each time.
    for (int round = 0; round < 2; ++round) {
        v->drift_ = 0.0f;
        for (int i = 0; i < 3; ++i) v->stepDriftWalks();
        for (double c : v->oscDriftCents_) ASSERT_EQ(c, 0.0) << round;
        ASSERT_EQ(v->lfo1_.rateMul(), 1.0) << round;
        v->drift_ = 50.0f;
        v->stepDriftWalks();
        ASSERT_NE(v->oscDriftCents_[0], 0.0) << round;
        ASSERT_NE(v->lfo1_.rateMul(), 1.0) << round;
    }
}

TEST(VoiceDrift, CutoffDriftWithStarveAndContact) {
    auto v = preparedVoice();
    v->setStarve(1.0f);
    v->updateCutoffDrift();
    EXPECT_EQ(v->cutoffDrift_.value_, -1.5f);  // Filter Drift 0
    EXPECT_EQ(v->starveOutScale_, 1.0f - 0.6f);
    EXPECT_EQ(v->starveTimeScale_, 3.0f);
    EXPECT_EQ(v->starveCents_, -150.0);
    v->setStarve(0.0f);
    EXPECT_EQ(v->starveOutScale_, 1.0f);
    EXPECT_EQ(v->starveCutoffOct_, 0.0);

    v->filterDrift_ = 1.0f;
    for (int i = 0; i < 5000; ++i) {
        v->updateCutoffDrift();
        ASSERT_LE(std::abs(v->cutoffDrift_.value_), 0.3f);
    }
}

TEST(VoiceDrift, BodyContactHumByNode) {
    float hum = 1.0f;  // the hum at its peak
    struct Case {
        std::int32_t node;
        float aftertouch;
        double pitchCents, cutoffOct;
        float vca;
    };
    const Case cases[] = {
        {1, 1.0f, 0.0, 0.5, 0.0f},             // FILTER: amount x hum octaves
        {0, 1.0f, 30.0, 0.0, 0.0f},            // OSC: 60 x amount x hum cents
        {2, 1.0f, 0.0, 0.0, 0.015f},           // VCA: nothing on pitch or cutoff
        {0, 0.0f, 0.35f * 30.0, 0.0, 0.0f},    // 35 % of the hum at rest
    };
    for (const Case& c : cases) {
        auto v = preparedVoice();
        v->humIn_ = &hum;
        v->aftertouch_ = c.aftertouch;
        v->setPitch(69, 0.0);
        v->setContact(0.5f, c.node);
        EXPECT_NEAR(v->contactHumCents_, c.pitchCents, 1e-6) << "node " << c.node;
        EXPECT_NEAR(v->contactCutoffHum_, c.cutoffOct, 1e-9) << "node " << c.node;
        EXPECT_FLOAT_EQ(v->contactVcaHum_, c.vca) << "node " << c.node;
        // The pitch follows at once.
        EXPECT_NEAR(1200.0 * std::log2(v->osc_[0].hz_ / 440.0), c.pitchCents, 1e-6);
        v->updateCutoffDrift();
        EXPECT_NEAR(v->cutoffDrift_.value_, c.cutoffOct, 1e-6);
        v->setContact(0.0f, c.node);
        EXPECT_EQ(v->contactHumCents_, 0.0);
        EXPECT_EQ(v->contactCutoffHum_, 0.0);
        EXPECT_EQ(v->contactVcaHum_, 0.0f);
    }
}

TEST(VoiceDrift, OscPullDrawsSlotsOneToThree) {
    auto v = preparedVoice();
    v->setOscPull(1.0f);
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(v->osc_[k].va().pull_, 0.02);
    EXPECT_EQ(v->osc_[3].va().pull_, 0.0);
    for (int k = 0; k < 4; ++k) v->osc_[k].phase_ = 0.1 * (k + 1);
    v->applyOscPull();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(v->osc_[k].pullPhase_, v->osc_[k + 1].phase_);
    v->setOscPull(0.0f);
    EXPECT_EQ(v->osc_[0].va().pull_, 0.0);
}

}  // namespace
