// The chain's frame and walks: the order and its refusals, the lengths per rate, the master switch
// and its crossfade, where a bus becomes a pair, the two buses, the cabinet's room forms and the
// room width, and idle sleep. The slots' own effects pass their input here, so a cabinet that is
// engaged with a level below 1 stands in for "a slot that changes the signal".

#include "fx/chain.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "alloc_guard.h"
#include "test_context.h"

namespace vn {
namespace {

constexpr std::array<int, 11> kDefault = {5, 0, 1, 2, 3, 4, 6, 10, 7, 8, 9};

class ChainTest : public ::testing::Test {
protected:
    void prepare(double rate = 48000.0) { c.prepare(test::contextAt(rate)); }
    // The left cabinet (and, when wanted, its twin) engaged at a level: the walked signal differs
    // from the head's.
    // The cabinet as a plain gain: its convolution emptied (an empty engine passes its input), so
    // the walks' arithmetic shows without the cabinet's latency and colour.
    void engageCab(float level, float rightLevel = -1.0f) {
        c.cab_.bypass_ = 0;
        c.cab_.level_ = level;
        c.cab_.engines_[static_cast<std::size_t>(c.cab_.activeEngine_)].partitions = 0;
        if (rightLevel >= 0.0f) {
            c.cabRight_.bypass_ = 0;
            c.cabRight_.level_ = rightLevel;
            c.cabRight_.engines_[static_cast<std::size_t>(c.cabRight_.activeEngine_)].partitions = 0;
        }
    }
    void roomOn(float amount) {
        c.cab_.setRoomAmount(amount);
        c.cabRight_.setRoomAmount(amount);
    }
    FxMeters::Snapshot runWindow(float x) {
        for (int i = 0; i < c.meters_.window(); ++i) {
            float l, r;
            c.processStereo(x, l, r);
        }
        FxMeters::Snapshot s;
        c.meters_.read(s);
        return s;
    }
    FxChain c;
};

TEST_F(ChainTest, DefaultOrderAndRefusedOrdersLeaveEverythingAsItWas) {
    EXPECT_EQ(c.order_, kDefault);
    EXPECT_EQ(c.monoOrder_, (std::array<int, 7>{5, 0, 1, 2, 3, 4, 6}));
    EXPECT_EQ(c.stereoOrder_, (std::array<int, 4>{3, 0, 1, 2}));
    EXPECT_EQ(c.firstStereoPos_, 7);

    const int twelve[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0};
    const int eleven[11] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11};
    const int repeated[11] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9};
    const int negative[11] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1};
    struct Refused {
        const int* order;
        int n;
    };
    for (const Refused r : {Refused{twelve, 10}, Refused{twelve, 12}, Refused{eleven, 11}, Refused{repeated, 11},
                            Refused{negative, 11}, Refused{nullptr, 11}}) {
        c.setOrder(r.order, r.n);
        EXPECT_EQ(c.order_, kDefault);
        EXPECT_EQ(c.monoOrder_, (std::array<int, 7>{5, 0, 1, 2, 3, 4, 6}));
        EXPECT_EQ(c.stereoOrder_, (std::array<int, 4>{3, 0, 1, 2}));
        EXPECT_EQ(c.firstStereoPos_, 7);
        EXPECT_FALSE(c.cabAfterStereo_);
        EXPECT_FALSE(c.compAfterStereo_);
    }
}

TEST_F(ChainTest, SetOrderSplitsTheFamiliesAndFindsTheFirstStereoSlot) {
    const int stereoFirst[11] = {8, 7, 10, 9, 0, 1, 2, 3, 4, 5, 6};
    c.setOrder(stereoFirst, 11);
    EXPECT_EQ(c.firstStereoPos_, 0);
    EXPECT_EQ(c.stereoOrder_, (std::array<int, 4>{1, 0, 3, 2}));
    EXPECT_EQ(c.monoOrder_, (std::array<int, 7>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(c.cabAfterStereo_);
    EXPECT_TRUE(c.compAfterStereo_);

    const int inIdOrder[11] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};  // every position equal
    c.setOrder(inIdOrder, 11);
    EXPECT_EQ(c.firstStereoPos_, 7);
    EXPECT_FALSE(c.cabAfterStereo_);

    const int cabLate[11] = {0, 1, 3, 4, 5, 6, 7, 8, 10, 2, 9};  // cab at 9, a stereo slot at 6
    c.setOrder(cabLate, 11);
    EXPECT_EQ(c.firstStereoPos_, 6);
    EXPECT_TRUE(c.cabAfterStereo_);
    EXPECT_FALSE(c.compAfterStereo_);
}

TEST_F(ChainTest, PrepareSetsTheRampAndSilenceLengthsPerRate) {
    struct Row {
        double rate;
        int ramp, silence;
    };
    for (const Row row : {Row{44100.0, 441, 88200}, Row{48000.0, 480, 96000}, Row{96000.0, 960, 192000},
                          Row{50.0, 1, 100}}) {
        c.masterOn_ = true;
        prepare(row.rate);
        EXPECT_EQ(c.rampLength_, row.ramp);
        EXPECT_EQ(c.rampPos_, row.ramp);
        EXPECT_EQ(c.roomWidthRampLength_, row.ramp);
        EXPECT_EQ(c.minSilence_, row.silence);
        EXPECT_TRUE(c.asleep_);
        EXPECT_FALSE(c.idlePermitted_);
        c.masterOn_ = false;
        prepare(row.rate);
        EXPECT_EQ(c.rampPos_, 0);  // head only
    }
    // The room width survives prepare, without a glide.
    c.setRoomWidth(0.5f);
    prepare();
    EXPECT_EQ(c.roomWidthRamp_, 0);
    EXPECT_FLOAT_EQ(c.roomWidthAngle_, 0.5f * FxChain::kQuarterPi);
    EXPECT_FLOAT_EQ(c.roomWidthNow_.c, std::cos(0.5f * FxChain::kQuarterPi));
}

// One walk with inputs a (bus A, or the left channel) and b; returns the output pair and what the
// head-only path must give for it.
struct Walk {
    const char* name;
    void (*run)(FxChain&, float a, float b, float& l, float& r);
    float (*wantL)(float a, float b);
    float (*wantR)(float a, float b);
};

const Walk kWalks[] = {
    {"process", [](FxChain& c, float a, float, float& l, float& r) { l = r = c.process(a); },
     [](float a, float) { return a; }, [](float a, float) { return a; }},
    {"processStereoMonoIn", [](FxChain& c, float a, float, float& l, float& r) { c.processStereo(a, l, r); },
     [](float a, float) { return a; }, [](float a, float) { return a; }},
    {"processStereo", [](FxChain& c, float a, float b, float& l, float& r) { c.processStereo(a, b, l, r); },
     [](float a, float) { return a; }, [](float, float b) { return b; }},
    {"processBusesMono", [](FxChain& c, float a, float b, float& l, float& r) { l = r = c.processBusesMono(a, b); },
     [](float a, float b) { return a + b; }, [](float a, float b) { return a + b; }},
    {"processBusesStereo",
     [](FxChain& c, float a, float b, float& l, float& r) { c.processBusesStereo(a, b, true, b, a, false, l, r); },
     [](float a, float b) { return a + b; }, [](float, float b) { return b + b; }},
};

TEST_F(ChainTest, MasterOffOutputsTheHeadTimesTheTrimOnEveryWalkAndEveryBoundary) {
    for (const Walk& walk : kWalks) {
        const auto owner = std::make_unique<FxChain>();
        FxChain& chain = *owner;
        chain.masterOn_ = false;
        chain.prepare(test::contextAt(48000.0));
        chain.cab_.bypass_ = chain.cabRight_.bypass_ = 0;  // would halve the signal if the slots ran
        chain.cab_.level_ = chain.cabRight_.level_ = 0.5f;
        chain.slotBus_[FxChain::kCab] = 1;
        chain.fxOut_ = 2.5f;
        for (int i = 1; i <= chain.meters_.window(); ++i) {
            const float a = 0.001f * static_cast<float>(i % 97), b = -0.0005f * static_cast<float>(i % 13);
            float l, r;
            walk.run(chain, a, b, l, r);
            ASSERT_EQ(l, walk.wantL(a, b) * 2.5f) << walk.name << " " << i;
            ASSERT_EQ(r, walk.wantR(a, b) * 2.5f) << walk.name << " " << i;
        }
        FxMeters::Snapshot s;
        chain.meters_.read(s);
        ASSERT_EQ(s.generation, 1u) << walk.name;
        EXPECT_GT(s.slots[0].inputPeak[0], 0.0f) << walk.name;
        for (const FxMeters::SlotRecord& slot : s.slots) {
            EXPECT_EQ(slot.bypassed, 1) << walk.name;
            EXPECT_EQ(slot.inputPeak, s.slots[0].inputPeak) << walk.name;
            EXPECT_EQ(slot.outputPeak, s.slots[0].inputPeak) << walk.name;
        }
        EXPECT_TRUE(chain.asleep_) << walk.name;  // the head-only path neither sleeps nor wakes
    }
}

TEST_F(ChainTest, MasterSwitchCrossfadesOverTheRampLength) {
    prepare();
    engageCab(0.5f);
    const int n = c.rampLength_;
    c.setIdlePermitted(false);
    c.masterOn_ = false;
    for (int k = 1; k <= n; ++k) {
        const float w = static_cast<float>(n - k) / static_cast<float>(n);
        ASSERT_FLOAT_EQ(c.process(1.0f), 1.0f + (0.5f - 1.0f) * w) << k;
    }
    ASSERT_EQ(c.rampPos_, 0);
    c.masterOn_ = true;
    for (int k = 1; k <= n; ++k) {
        const float w = static_cast<float>(k) / static_cast<float>(n);
        ASSERT_FLOAT_EQ(c.process(1.0f), 1.0f + (0.5f - 1.0f) * w) << k;
    }
    EXPECT_EQ(c.process(1.0f), 0.5f);
}

TEST_F(ChainTest, AMonoBusBecomesAPairAtItsFirstStereoSlot) {
    prepare();
    c.setIdlePermitted(false);
    FxMeters::Snapshot s = runWindow(0.5f);
    EXPECT_EQ(s.slots[FxChain::kFat].inputPair, 0);   // position 6
    EXPECT_EQ(s.slots[FxChain::kFat].outputPair, 1);  // boundary 7, entering the modulation slot
    EXPECT_EQ(s.slots[FxChain::kModulationSlot].inputPair, 1);

    // A stereo slot first: the pair forms at once and the mono family runs through the twins.
    const int stereoFirst[11] = {7, 0, 1, 2, 3, 4, 5, 6, 8, 9, 10};
    c.setOrder(stereoFirst, 11);
    engageCab(0.5f, 0.25f);
    float l, r;
    c.processStereo(1.0f, l, r);
    EXPECT_EQ(l, 0.5f);
    EXPECT_EQ(r, 0.25f);
    s = runWindow(1.0f);
    EXPECT_EQ(s.slots[FxChain::kEnsembleSlot].inputPair, 1);
    EXPECT_EQ(s.slots[FxChain::kEnsembleSlot].position, 0);
}

TEST_F(ChainTest, ACabinetWithItsRoomOnWidensAMonoBusOrFoldsItBack) {
    prepare();
    c.setIdlePermitted(false);
    engageCab(0.5f);
    roomOn(1.0f);
    ASSERT_TRUE(c.cab_.roomRuns());
    EXPECT_EQ(c.process(1.0f), 0.5f);  // the close signal at gain 1; the reflections still on their way
    const FxMeters::Snapshot s = runWindow(1.0f);
    EXPECT_EQ(s.slots[FxChain::kCab].inputPair, 0);
    EXPECT_EQ(s.slots[FxChain::kCab].outputPair, 1);  // the bus left the cabinet as a pair
    EXPECT_GT(c.cab_.meterCount_, 0);                   // the room forms feed the low-band meter
}

TEST_F(ChainTest, RoomWidthGlidesByRotationAndEndsExactly) {
    prepare();
    float l = 0.8f, r = 0.2f;
    c.rotateRoomWidth(l, r);  // width 1: the rooms as they are
    EXPECT_EQ(l, 0.8f);
    EXPECT_EQ(r, 0.2f);

    c.setRoomWidth(0.0f);
    const int n = c.roomWidthRampLength_;
    for (int k = 0; k < n; ++k) {
        l = 0.8f;
        r = 0.2f;
        c.rotateRoomWidth(l, r);
        ASSERT_GE(l, r - 1e-6f) << k;  // the side shrinks monotonically toward mono
    }
    EXPECT_EQ(c.roomWidthRamp_, 0);
    EXPECT_EQ(c.roomWidthNow_.c, c.roomWidthTarget_.c);
    EXPECT_NEAR(l, r, 1e-6f);
    l = 0.8f;
    r = 0.2f;
    c.rotateRoomWidth(l, r);  // width 0: both (rL + rR) x 0.7071
    EXPECT_EQ(l, (0.8f + 0.2f) * FxChain::kRoomFold);
    EXPECT_EQ(r, l);

    c.setRoomWidth(0.5f);
    for (int k = 0; k < n; ++k) c.rotateRoomWidth(l, r);
    l = 0.8f;
    r = 0.2f;
    c.rotateRoomWidth(l, r);
    const float cs = std::cos(0.5f * FxChain::kQuarterPi), sn = std::sin(0.5f * FxChain::kQuarterPi);
    EXPECT_NEAR(l, 1.0f * 0.70710677f * cs + 0.6f * 0.70710677f * sn, 1e-5f);
    EXPECT_NEAR(r, 1.0f * 0.70710677f * cs - 0.6f * 0.70710677f * sn, 1e-5f);

    c.setRoomWidth(std::nanf(""));  // ignored
    EXPECT_EQ(c.roomWidth_, 0.5f);
}

TEST_F(ChainTest, TwoBusesWalkTogetherEachSlotOnItsOwnBus) {
    prepare();
    c.setIdlePermitted(false);
    engageCab(0.5f);
    c.slotBus_[FxChain::kCab] = 1;
    c.slotBus_[FxChain::kTape] = 1;
    EXPECT_EQ(c.processBusesMono(1.0f, 0.25f), 1.0f + 0.125f);
    float l, r;
    c.processBusesStereo(1.0f, 0.5f, true, 0.25f, 0.0f, false, l, r);
    EXPECT_EQ(l, 1.0f + 0.125f);
    EXPECT_EQ(r, 0.5f + 0.125f);  // a mono bus B reaches both sides

    for (int i = 0; i < c.meters_.window(); ++i) c.processBusesMono(1.0f, 0.25f);
    FxMeters::Snapshot s;
    c.meters_.read(s);
    // The cabinet (position 3) reads bus B at its input; its output reading is boundary 4, the
    // compressor's input on bus A.
    EXPECT_FLOAT_EQ(s.slots[FxChain::kCab].inputPeak[0], 0.25f);
    EXPECT_FLOAT_EQ(s.slots[FxChain::kCab].outputPeak[0], 1.0f);
    // The ensemble (position 8, bus A) reads 1 at its input; its output reading is the tape
    // delay's input on bus B.
    EXPECT_FLOAT_EQ(s.slots[FxChain::kEnsembleSlot].inputPeak[0], 1.0f);
    EXPECT_FLOAT_EQ(s.slots[FxChain::kEnsembleSlot].outputPeak[0], 0.125f);
    EXPECT_FLOAT_EQ(s.slots[FxChain::kPlate].outputPeak[0], 1.125f);  // the end: both buses summed
}

TEST_F(ChainTest, SleepsAfterTwoSecondsOfSilenceAndWakesOnInput) {
    prepare();
    EXPECT_TRUE(c.asleep_);
    c.setIdlePermitted(true);
    float l, r;
    c.processStereo(0.0f, l, r);
    EXPECT_TRUE(c.asleep_);  // silent, permitted and at rest: stays asleep
    c.processStereo(0.5f, l, r);
    EXPECT_FALSE(c.asleep_);
    EXPECT_EQ(l, 0.5f);
    const int needed = c.minSilence_;
    for (int i = 1; i < needed; ++i) {
        c.processStereo(0.0f, l, r);
        ASSERT_FALSE(c.asleep_) << i;
    }
    c.processStereo(0.0f, l, r);
    EXPECT_TRUE(c.asleep_);

    // A block that may not sleep wakes it; the silence count starts again.
    c.setIdlePermitted(false);
    EXPECT_FALSE(c.asleep_);
    for (int i = 0; i < needed + 10; ++i) c.process(0.0f);
    EXPECT_FALSE(c.asleep_);
}

TEST_F(ChainTest, OneLoudSampleRestartsTheSilenceCount) {
    prepare(8000.0);
    c.setIdlePermitted(true);
    c.process(1.0f);
    for (int i = 0; i < c.minSilence_ - 1; ++i) c.process(0.0f);
    c.process(0.25f);
    for (int i = 0; i < c.minSilence_ - 1; ++i) c.process(0.0f);
    EXPECT_FALSE(c.asleep_);
    c.process(0.0f);
    EXPECT_TRUE(c.asleep_);
}

TEST_F(ChainTest, EffectsThatKeepSoundingKeepTheChainAwake) {
    prepare();
    EXPECT_TRUE(c.idleSleepEligible(true));
    for (std::uint8_t* bypass : {&c.tape_.bypass_, &c.plate_.bypassed_, &c.ensemble_.bypassed_}) {
        *bypass = 0;
        EXPECT_FALSE(c.idleSleepEligible(false));
        *bypass = 1;
    }

    // The left cabinet always counts; the right twin only where a walk can run it.
    c.cab_.crossfading_ = 1;
    EXPECT_FALSE(c.idleSleepEligible(false));
    c.cab_.crossfading_ = 0;
    c.cabRight_.scaleGliding_ = 1;
    EXPECT_TRUE(c.idleSleepEligible(false));
    EXPECT_FALSE(c.idleSleepEligible(true));
    c.cabRight_.scaleGliding_ = 0;
    c.cab_.switchPending_ = 1;  // attached, its crossfade not started
    EXPECT_FALSE(c.idleSleepEligible(true));

    // An engaged tape delay never lets the chain fall asleep.
    c.cab_.switchPending_ = 0;
    c.tape_.bypass_ = 0;
    c.setIdlePermitted(true);
    c.process(1.0f);
    for (int i = 0; i < c.minSilence_ + 10; ++i) c.process(0.0f);
    EXPECT_FALSE(c.asleep_);
}

TEST_F(ChainTest, DynamicsLetTheChainSleepAndSettleInTheirSilentSteps) {
    // A compressor still releasing does not hold the chain awake: its silent step carries the
    // release on while asleep until it rests, and the saturation's detectors decay alongside.
    for (const bool threeBand : {false, true}) {
        const auto chain = std::make_unique<FxChain>();
        FxChain& k = *chain;
        k.prepare(test::contextAt(48000.0));
        k.comp_.bypassed_ = 0;
        k.comp_.setMultiband(threeBand);
        k.comp_.setThreshold(-40.0f);
        k.comp_.setRatio(10.0f);
        k.comp_.setRelease(threeBand ? 500.0f : 2000.0f);
        k.fat_.bypass_ = 0;
        k.setIdlePermitted(true);
        for (int i = 0; i < 24000; ++i) k.process(0.5f * std::sin(0.05f * static_cast<float>(i)));
        int n = 0;
        while (!k.asleep_ && n < 10 * 48000) {
            k.process(0.0f);
            ++n;
        }
        ASSERT_TRUE(k.asleep_) << threeBand;
        ASSERT_FALSE(k.comp_.atRest(false)) << threeBand;
        const float grBefore = k.comp_.grDb_;
        while (!k.comp_.atRest(false) && n < 40 * 48000) {
            ASSERT_EQ(k.process(0.0f), 0.0f);
            ASSERT_TRUE(k.asleep_);
            ++n;
        }
        EXPECT_TRUE(k.comp_.atRest(false)) << threeBand;
        if (!threeBand) {
            EXPECT_GT(k.comp_.grDb_, grBefore);
        }
        EXPECT_LE(k.fat_.level_, 1e-9f);
        EXPECT_EQ(k.fat_.autoGain_, 1.0);
    }
}

TEST_F(ChainTest, ASleepingWindowIsPublishedAsSleeping) {
    prepare();
    c.setIdlePermitted(true);
    const FxMeters::Snapshot s = runWindow(0.0f);
    EXPECT_EQ(s.sleeping, 1);
    EXPECT_EQ(s.generation, 1u);
    const FxMeters::Snapshot awake = runWindow(0.25f);
    EXPECT_EQ(awake.sleeping, 0);
    EXPECT_FLOAT_EQ(awake.headInPeak, 0.25f);
    EXPECT_FLOAT_EQ(awake.slots[FxChain::kWah].inputPeak[0], 0.25f);
}

TEST_F(ChainTest, WalksAndWindowsNeverAllocate) {
    prepare();
    engageCab(0.5f, 0.5f);
    roomOn(0.7f);
    c.eq_.bypassed_ = 0;
    c.headA_.setAir(0.5f);
    c.headA_.warmth_ = 0.5f;
    c.headA_.updateWarmth();
    c.headB_.width_ = 1.0f;
    c.slotBus_[FxChain::kTape] = 1;
    c.setIdlePermitted(false);
    float l, r;
    c.processStereo(0.1f, l, r);  // warm-up
    test::AllocGuard guard;
    for (int i = 0; i < 2 * c.meters_.window(); ++i) {
        const float x = 0.001f * static_cast<float>(i % 301);
        c.process(x);
        c.processStereo(x, l, r);
        c.processStereo(x, -x, l, r);
        c.processBusesMono(x, -x);
        c.processBusesStereo(x, -x, true, x, 0.0f, false, l, r);
    }
    // Silence until the warmth's bias has faded and the chain sleeps, then asleep for a while.
    c.setIdlePermitted(true);
    for (int i = 0; i < 3 * c.minSilence_; ++i) c.process(0.0f);
    const std::size_t allocations = guard.count();
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(c.asleep_);
}

}  // namespace
}  // namespace vn
