// The cabinet's room at run time: the amount's levels and its stop, reflections arriving at
// their delays times the size, the second microphone, the drift kept while the chain sleeps,
// the morph following the shape (segment switches without clicks), the fresh room taking
// settings at once, the rest test's fields, and no allocation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "alloc_guard.h"
#include "cab_rig.h"
#include "fx/cab.h"
#include "test_context.h"

namespace vn {
namespace {

using Cab = CabT<128>;

std::unique_ptr<Cab> engagedCab(double rate = 48000.0) { return test::engagedCab(rate, true); }

// A steady 220 Hz tone with a touch of 3 kHz, so the room's output has edges to measure.
float tone(int n) {
    const double t = n / 48000.0;
    return static_cast<float>(0.4 * std::sin(2.0 * M_PI * 220.0 * t) + 0.05 * std::sin(2.0 * M_PI * 3000.0 * t));
}

// Runs until the room's rest fields report rest; the samples it took, or -1.
int runToRest(Cab& cab, int limit) {
    for (int n = 0; n < limit; ++n) {
        if (cab.restConditionsHold()) return n;
        cab.process(tone(n));
    }
    return -1;
}

TEST(CabRoom, AmountZeroIsABitExactPass) {
    auto cab = engagedCab();
    cab->setRoomAmount(0.0f);
    cab->setRoomSize(3.0f);
    cab->setRoomShape(0.6f);
    EXPECT_EQ(cab->roomOn_, 0);
    auto close = engagedCab();  // the close signal alone, from a cabinet of its own
    for (int n = 0; n < 4096; ++n) {
        const float x = tone(n);
        ASSERT_EQ(cab->process(x), close->closeSignal(x)) << n;
    }
    EXPECT_EQ(cab->roomOn_, 0);
    EXPECT_EQ(cab->roomPrimed_, 0);
}

TEST(CabRoom, BelowEightKilohertzTheRoomStaysOff) {
    for (double rate : {50.0, 7999.0}) {
        auto cab = engagedCab(rate);
        cab->setAirChannel(1);
        cab->setRoomAmount(1.0f);
        EXPECT_EQ(cab->roomOn_, 0) << rate;
        EXPECT_EQ(cab->roomTailGuardSamples(), 0) << rate;
        auto close = engagedCab(rate);
        for (int n = 0; n < 64; ++n) ASSERT_EQ(cab->process(tone(n)), close->closeSignal(tone(n)));
    }
}

TEST(CabRoom, AmountSetsCloseAndWetGains) {
    struct Case {
        float amount;
        float close;
        float wet;
    };
    const Case cases[] = {
        {0.5f, 1.0f, 0.5f * 0.5011872f},
        {1.0f, 1.0f, 0.5011872f},
        {1.5f, 0.70710678f, 0.5011872f},
        {2.0f, 0.0f, 0.5011872f},
    };
    for (const Case& c : cases) {
        auto cab = engagedCab();
        cab->setRoomAmount(c.amount);
        ASSERT_EQ(cab->roomOn_, 1);
        ASSERT_EQ(cab->extrasOn_, 1);
        ASSERT_GE(runToRest(*cab, 48000), 0) << c.amount;
        for (int n = 0; n < 64; ++n) cab->process(0.0f);  // a close-gain ramp after the settling
        EXPECT_NEAR(cab->roomCloseGain_, c.close, 1e-5f) << c.amount;
        EXPECT_NEAR(cab->roomWetGain_, c.wet, 1e-5f) << c.amount;
        if (c.close == 0.0f) {
            EXPECT_EQ(cab->roomCloseGain_, 0.0f);  // the room alone
        }
    }
}

TEST(CabRoom, TurningTheAmountOffFadesAndStopsTheRoom) {
    auto cab = engagedCab();
    cab->setRoomAmount(1.0f);
    for (int n = 0; n < 9600; ++n) cab->process(tone(n));
    cab->setRoomAmount(0.0f);
    EXPECT_EQ(cab->roomOn_, 1);  // the glide stops it, not the setter
    int stopped = -1;
    for (int n = 0; n < 9600 && stopped < 0; ++n) {
        cab->process(tone(n));
        if (cab->roomOn_ == 0) stopped = n;
    }
    EXPECT_NEAR(stopped / 48.0, 55.0, 3.0) << "ms";
    EXPECT_EQ(cab->roomPrimed_, 0);
    EXPECT_EQ(cab->extrasOn_, 0);
    EXPECT_EQ(cab->roomCloseGain_, 1.0f);
    EXPECT_EQ(cab->roomWetGain_, 0.0f);
    EXPECT_TRUE(cab->restConditionsHold());

    // The next amount restarts it from silent lines.
    cab->setRoomAmount(1.0f);
    EXPECT_EQ(cab->roomFresh_, 1);
    EXPECT_TRUE(std::all_of(cab->roomLine_.begin(), cab->roomLine_.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(cab->roomAmountNow_, 0.0f);
}

// The first sample of the room's answer to an impulse: the earliest reflection (111 samples,
// first-order, oscillator A) read at (delay - drift) x size.
TEST(CabRoom, ReflectionsArriveAtTheirDelayTimesTheSize) {
    for (float size : {0.5f, 1.0f, 3.0f}) {
        auto cab = engagedCab();
        cab->setRoomAmount(1.0f);
        cab->setRoomSize(size);  // fresh: taken at once
        EXPECT_EQ(cab->roomSizeNow_, size);
        const float drift = cab->roomDrift_[0].offset;
        const double arrival = (111.0 - drift) * size;
        int first = -1;
        for (int n = 0; n < 2000 && first < 0; ++n)
            if (cab->processRoom(n == 0 ? 1.0f : 0.0f) != 0.0f) first = n;
        EXPECT_GE(first, std::floor(arrival) - 1.0) << size;
        EXPECT_LE(first, std::ceil(arrival) + 1.0) << size;
    }
}

TEST(CabRoom, TheTwinIsTheRightMicrophone) {
    auto left = engagedCab();
    auto right = engagedCab();
    right->setAirChannel(1);
    EXPECT_EQ(right->roomChannel_, 1);
    EXPECT_EQ(right->roomTapDelay_[0], 108);
    EXPECT_EQ(right->roomTapDelay_[5], 817);
    EXPECT_EQ(right->morphMaxDelay_, 2983);
    // The right drift turns 11.7 % faster, from other phases.
    EXPECT_NEAR(std::atan2(right->roomDrift_[1].sinPhase, right->roomDrift_[1].cosPhase), 0.38 * M_PI, 1e-12);
    EXPECT_NEAR(std::asin(right->roomDrift_[0].sinStep) / std::asin(left->roomDrift_[0].sinStep), 1.117, 1e-9);

    // A second call does nothing; a primed room's lines are cleared by the change.
    right->setRoomAmount(1.0f);
    for (int n = 0; n < 500; ++n) right->process(tone(n));
    const float offset = right->roomDrift_[0].offset;
    right->setAirChannel(5);
    EXPECT_EQ(right->roomDrift_[0].offset, offset);
    left->setRoomAmount(1.0f);
    for (int n = 0; n < 500; ++n) left->process(tone(n));
    left->setAirChannel(1);
    EXPECT_EQ(left->roomTapDelay_[0], 108);
    EXPECT_EQ(left->roomWrite_, 0);
    EXPECT_TRUE(std::all_of(left->roomLine_.begin(), left->roomLine_.end(), [](float v) { return v == 0.0f; }));

    // Before the first prepare the channel is only recorded; prepare builds for it.
    auto early = std::make_unique<Cab>();
    early->setAirChannel(1);
    EXPECT_EQ(early->roomLineLength_, 0);
    early->prepare(test::contextAt(48000.0));
    EXPECT_EQ(early->roomTapDelay_[0], 108);
}

TEST(CabRoom, DriftKeepsPaceWhileTheChainSleeps) {
    auto awake = engagedCab();
    auto asleep = engagedCab();
    for (Cab* c : {awake.get(), asleep.get()}) c->setRoomAmount(0.5f);
    for (int n = 0; n < 10000; ++n) {
        awake->processRoom(0.0f);
        asleep->advanceRoomDriftSilent();
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(asleep->roomDrift_[i].cosPhase, awake->roomDrift_[i].cosPhase) << i;
        EXPECT_EQ(asleep->roomDrift_[i].sinPhase, awake->roomDrift_[i].sinPhase) << i;
        EXPECT_EQ(asleep->roomDrift_[i].offset, awake->roomDrift_[i].offset) << i;
    }
    EXPECT_EQ(asleep->roomDriftCountdown_, awake->roomDriftCountdown_);
    EXPECT_EQ(asleep->roomWrite_, 0);  // nothing else moved

    // A bypassed cabinet's drift stands still.
    asleep->bypass_ = 1;
    const float offset = asleep->roomDrift_[0].offset;
    for (int n = 0; n < 100; ++n) asleep->advanceRoomDriftSilent();
    EXPECT_EQ(asleep->roomDrift_[0].offset, offset);
}

// Largest sample-to-sample step of the cabinet's output over n samples of the tone.
float largestStep(Cab& cab, int& clock, int n) {
    float largest = 0.0f, last = cab.process(tone(clock++));
    for (int i = 1; i < n; ++i) {
        const float y = cab.process(tone(clock++));
        largest = std::max(largest, std::fabs(y - last));
        last = y;
    }
    return largest;
}

// The room alone while the shape glides across segment boundaries: a tap that jumped or a slot
// that started at full gain would step by a good part of the signal's amplitude; the glided
// morph never steps further than the tone itself does.
TEST(CabRoom, ShapeSweepsAcrossSegmentsWithoutClicks) {
    float own = 0.0f;
    for (int n = 1; n < 48000; ++n) own = std::max(own, std::fabs(tone(n) - tone(n - 1)));
    struct Case {
        float from, to;
    };
    // Each across one boundary (wide sweeps also bend the pitch as every delay travels far).
    const Case cases[] = {{0.2f, 0.3f}, {0.3f, 0.2f}, {0.45f, 0.55f}, {0.8f, 0.7f}};
    for (const Case& c : cases) {
        auto cab = engagedCab();
        cab->setRoomAmount(2.0f);
        cab->setRoomShape(c.from);
        int clock = 0;
        ASSERT_GE(runToRest(*cab, 48000), 0);
        const int segment = cab->morphSegment_;
        cab->setRoomShape(c.to);
        const float during = largestStep(*cab, clock, 4800);
        EXPECT_NE(cab->morphSegment_, segment);
        EXPECT_LT(during, own) << c.from << " to " << c.to;
    }
}

TEST(CabRoom, ASegmentSwitchCarriesCommonImagesAndFadesTheOthers) {
    auto cab = engagedCab();
    cab->seedAirMorph(0.24f);
    ASSERT_EQ(cab->morphSegment_, 0);
    std::vector<std::uint32_t> oldKeys(cab->morphKey_, cab->morphKey_ + cab->morphCount_);
    std::vector<float> oldGain(cab->morphGain_, cab->morphGain_ + cab->morphCount_);
    std::vector<float> oldDelay(cab->morphDelay_, cab->morphDelay_ + cab->morphCount_);

    cab->roomShapeNow_ = 0.26f;
    cab->tickAirMorph();
    EXPECT_EQ(cab->morphSegment_, 1);
    EXPECT_EQ(cab->morphRamp_, Cab::kAirDriftPeriod);
    const int count = cab->morphCount_;
    int vanished = 0;
    for (std::size_t i = 0; i < oldKeys.size(); ++i) {
        const auto* at = std::find(cab->morphKey_, cab->morphKey_ + count, oldKeys[i]);
        if (at != cab->morphKey_ + count) {
            EXPECT_EQ(cab->morphGain_[at - cab->morphKey_], oldGain[i]);
            EXPECT_EQ(cab->morphDelay_[at - cab->morphKey_], oldDelay[i]);
        } else if (oldGain[i] != 0.0f) {
            ++vanished;
        }
    }
    EXPECT_GT(vanished, 0);
    EXPECT_EQ(cab->morphFadeFirst_ + cab->morphFadeHigher_, vanished);
    for (int i = count; i < count + vanished; ++i) EXPECT_EQ(cab->morphGainTarget_[i], 0.0f);
    // New images start silent.
    for (int i = 0; i < count; ++i)
        if (std::find(oldKeys.begin(), oldKeys.end(), cab->morphKey_[i]) == oldKeys.end()) {
            EXPECT_EQ(cab->morphGain_[i], 0.0f);
        }

    // The next tick finishes the ramp and drops the faded images; the gains have unit power.
    cab->tickAirMorph();
    EXPECT_EQ(cab->morphFadeFirst_ + cab->morphFadeHigher_, 0);
    EXPECT_EQ(cab->morphRamp_, 0);
    double power = 0.0;
    for (int i = 0; i < cab->morphCount_; ++i) power += static_cast<double>(cab->morphGain_[i]) * cab->morphGain_[i];
    EXPECT_NEAR(power, 1.0, 1e-5);
}

TEST(CabRoom, AFreshRoomTakesSizeAndShapeAtOnce) {
    auto cab = engagedCab();
    cab->setRoomAmount(1.0f);
    ASSERT_EQ(cab->roomFresh_, 1);
    cab->setRoomSize(2.0f);
    cab->setRoomShape(0.6f);
    EXPECT_EQ(cab->roomSizeNow_, 2.0f);
    EXPECT_EQ(cab->roomShapeNow_, 0.6f);
    EXPECT_EQ(cab->morphShapeSeen_, 0.6f);
    EXPECT_EQ(cab->morphRamp_, 0);

    cab->process(0.0f);
    EXPECT_EQ(cab->roomFresh_, 0);
    cab->setRoomSize(1.0f);
    cab->setRoomShape(0.0f);
    EXPECT_EQ(cab->roomSizeNow_, 2.0f);  // now glided
    EXPECT_EQ(cab->roomShapeNow_, 0.6f);
    EXPECT_FALSE(cab->restConditionsHold());

    // Clamped, and NaN ignored.
    cab->setRoomSize(9.0f);
    EXPECT_EQ(cab->roomSize_, 3.0f);
    cab->setRoomShape(-1.0f);
    EXPECT_EQ(cab->roomShape_, 0.0f);
    cab->setRoomAmount(std::nanf(""));
    EXPECT_EQ(cab->roomAmount_, 1.0f);
}

TEST(CabRoom, RestFieldsReportTheGlidesAndTheMorph) {
    auto cab = engagedCab();
    cab->setRoomAmount(1.0f);
    cab->setRoomShape(0.4f);
    EXPECT_FALSE(cab->restConditionsHold());  // the amount is still to glide
    const int settle = runToRest(*cab, 48000);
    EXPECT_GT(settle, 0);
    EXPECT_EQ(cab->roomSizeNow_, cab->roomSize_);
    EXPECT_EQ(cab->morphShapeSeen_, cab->roomShapeNow_);

    // A new shape: not at rest until the glide has snapped and the morph has caught up.
    cab->setRoomShape(0.9f);
    EXPECT_FALSE(cab->restConditionsHold());
    ASSERT_GT(runToRest(*cab, 48000), 0);
    EXPECT_EQ(cab->roomShapeNow_, 0.9f);
    EXPECT_EQ(cab->morphShapeSeen_, 0.9f);
    EXPECT_EQ(cab->morphRamp_, 0);

    // Back to 0: the glided shape lands on exactly 0 and the fixed taps take over.
    cab->setRoomShape(0.0f);
    ASSERT_GT(runToRest(*cab, 96000), 0);
    EXPECT_EQ(cab->roomShapeNow_, 0.0f);
    for (int n = 0; n < 64; ++n) cab->process(0.0f);
    EXPECT_EQ(cab->morphShapeSeen_, 0.0f);
    EXPECT_EQ(cab->morphSegment_, 0);
}

TEST(CabRoom, TailGuardCoversTheLongestRead) {
    auto cab = engagedCab();
    const int close = cab->tailGuardSamples();
    cab->setRoomAmount(1.0f);
    // ceil(3 x (32 + 4 x 226 + 3029)) + 4 at 48 kHz.
    EXPECT_EQ(cab->tailGuardSamples(), std::max(close, 11899));
}

TEST(CabRoom, NonFiniteInputLeavesTheOutputFinite) {
    auto cab = engagedCab();
    cab->setRoomAmount(2.0f);
    cab->setRoomShape(0.5f);
    for (int n = 0; n < 2000; ++n) cab->processRoom(tone(n));
    cab->processRoom(std::nanf(""));
    for (int n = 0; n < 16000; ++n) ASSERT_TRUE(std::isfinite(cab->processRoom(tone(n)))) << n;
}

TEST(CabRoom, ProcessingNeverAllocates) {
    auto cab = engagedCab();
    cab->setAirChannel(1);
    cab->setRoomAmount(1.5f);
    cab->process(0.1f);
    test::AllocGuard guard;
    for (int n = 0; n < 24000; ++n) {
        if (n % 3000 == 0) {
            cab->setRoomShape(static_cast<float>((n / 3000) % 5) * 0.25f);
            cab->setRoomSize(0.5f + static_cast<float>((n / 3000) % 3));
            cab->setRoomAmount(n < 20000 ? 1.5f : 0.0f);
        }
        cab->process(tone(n));
        cab->advanceRoomDriftSilent();
    }
    cab->setRoomAmount(1.0f);  // a wake-up clears, never allocates
    cab->process(0.0f);
    EXPECT_EQ(guard.count(), 0u);
}

}  // namespace
}  // namespace vn
