// Edits of the chain while it plays, one sample at a time: a switched slot crossfades against its
// input, a moved slot fades out, moves while silent and fades in, a slot leaving bus B stays there
// until it is silent, a right channel that starts mid-sound continues from the left one, edits to
// a chain nobody hears apply at once, and none of it allocates. The cabinet with its convolution
// emptied stands in for "a slot that changes the signal" (a plain gain), as in chain_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "alloc_guard.h"
#include "fx/chain.h"
#include "test_context.h"

namespace vn {
namespace {

class ChainEditsTest : public ::testing::Test {
protected:
    void SetUp() override { c.prepare(test::contextAt(48000.0)); }
    void cabAsGain(float level) {
        for (CabT<128>* cab : {&c.cab_, &c.cabRight_}) {
            cab->bypass_ = 0;
            cab->level_ = level;
            cab->engines_[static_cast<std::size_t>(cab->activeEngine_)].partitions = 0;
        }
    }
    // The block boundary at which the voice loop hands the chain its edits.
    void nextBlock() { c.setIdlePermitted(false); }
    // The walk order with the slot moved to position p.
    std::array<int, FxChain::kSlotCount> movedTo(int id, int p) const {
        std::vector<int> order;
        for (const int other : c.order_)
            if (other != id) order.push_back(other);
        order.insert(order.begin() + p, id);
        std::array<int, FxChain::kSlotCount> out{};
        std::copy(order.begin(), order.end(), out.begin());
        return out;
    }
    FxChain c;
};

TEST_F(ChainEditsTest, ASwitchedSlotCrossfadesAgainstItsInputOverTheRampLength) {
    cabAsGain(0.5f);
    nextBlock();  // taken at once: the chain slept
    EXPECT_EQ(c.process(1.0f), 0.5f);
    c.cab_.bypass_ = c.cabRight_.bypass_ = 1;
    nextBlock();
    const int n = c.rampLength_;
    std::vector<float> y;
    for (int k = 0; k <= n; ++k) y.push_back(c.process(1.0f));
    EXPECT_EQ(y.front(), 0.5f);  // the slot heard in full on the edit's first sample
    EXPECT_EQ(y.back(), 1.0f);   // and only its input a ramp later
    for (int k = 1; k <= n; ++k) ASSERT_GE(y[static_cast<std::size_t>(k)], y[static_cast<std::size_t>(k - 1)]) << k;
    EXPECT_FLOAT_EQ(y[static_cast<std::size_t>(n / 2)], 0.75f);
    // An S-curve: no corner where the fade leaves or reaches a switch position.
    const float middle = y[static_cast<std::size_t>(n / 2 + 1)] - y[static_cast<std::size_t>(n / 2)];
    EXPECT_LT(y[1] - y[0], 0.01f * middle);
    EXPECT_LT(y[static_cast<std::size_t>(n)] - y[static_cast<std::size_t>(n - 1)], 0.01f * middle);

    // Switched on again halfway back: the fade turns where it is.
    c.cab_.bypass_ = c.cabRight_.bypass_ = 0;
    nextBlock();
    for (int k = 0; k < n / 2; ++k) c.process(1.0f);
    c.cab_.bypass_ = c.cabRight_.bypass_ = 1;
    nextBlock();
    float last = c.process(1.0f);
    for (int k = 0; k < n; ++k) {
        const float v = c.process(1.0f);
        ASSERT_GE(v, last) << k;
        last = v;
    }
    EXPECT_EQ(last, 1.0f);
}

// A reorder that comes with another edit (here an idle slot's bus) moves its slots through silence.
TEST_F(ChainEditsTest, AMovedSlotFadesOutMovesWhileSilentAndFadesIn) {
    cabAsGain(0.5f);
    c.eq_.bypassed_ = c.eqRight_.bypassed_ = 0;  // flat: sounds, passes its input
    nextBlock();
    c.process(1.0f);
    const std::array<int, FxChain::kSlotCount> before = c.order_, after = movedTo(FxChain::kCab, 9);
    c.setOrder(after.data(), FxChain::kSlotCount);
    c.slotBus_[FxChain::kTape] = 1;
    nextBlock();
    const int n = c.rampLength_;
    for (int k = 0; k < n; ++k) {
        ASSERT_EQ(c.fadeOrder(), before) << k;  // the old place until the cabinet is silent
        c.process(1.0f);
        ASSERT_EQ(c.fadePosition(FxChain::kEq), n) << k;  // the equaliser keeps its place and sounds on
    }
    EXPECT_EQ(c.fadeOrder(), after);
    EXPECT_EQ(c.process(1.0f), 1.0f);  // the input alone at the turn
    for (int k = 0; k < n; ++k) c.process(1.0f);
    EXPECT_EQ(c.process(1.0f), 0.5f);
    EXPECT_FALSE(c.fading());

    // Moved back before the move was made: the cabinet turns and fades in where it was.
    c.setOrder(before.data(), FxChain::kSlotCount);
    c.slotBus_[FxChain::kTape] = 0;
    nextBlock();
    for (int k = 0; k < n / 4; ++k) c.process(1.0f);
    c.setOrder(after.data(), FxChain::kSlotCount);
    nextBlock();
    for (int k = 0; k <= n; ++k) {
        ASSERT_EQ(c.fadeOrder(), after) << k;
        c.process(1.0f);
    }
    EXPECT_EQ(c.process(1.0f), 0.5f);
}

// A reorder alone is a crossfade from the old order to the new one, which the walk takes at once:
// no slot leaves the sound. A gain and a flat equaliser sound the same in either order, so the
// output never moves; a slot moved through silence would let the input through alone.
TEST_F(ChainEditsTest, AReorderAloneCrossfadesAndTheNextWaitsForItsEnd) {
    cabAsGain(0.5f);
    c.eq_.bypassed_ = c.eqRight_.bypassed_ = 0;
    nextBlock();
    c.process(1.0f);
    const int n = 1200;  // 25 ms: the new order settles unheard for 5, then 20 of fade
    const std::array<int, FxChain::kSlotCount> before = c.order_, after = movedTo(FxChain::kCab, 9),
                                               third = movedTo(FxChain::kCab, 5);
    c.setOrder(after.data(), FxChain::kSlotCount);
    nextBlock();
    EXPECT_EQ(c.fadeOrder(), after);
    for (int k = 0; k < n; ++k) {
        ASSERT_TRUE(c.fading()) << k;
        ASSERT_EQ(c.process(1.0f), 0.5f) << k;
    }
    EXPECT_FALSE(c.fading());

    // Two more orders, the second halfway through the first one's crossfade: it follows that
    // crossfade's end at once, on the sample.
    c.setOrder(before.data(), FxChain::kSlotCount);
    nextBlock();
    for (int k = 0; k < n / 2; ++k) ASSERT_EQ(c.process(1.0f), 0.5f) << k;
    c.setOrder(third.data(), FxChain::kSlotCount);
    nextBlock();
    for (int k = n / 2; k < n; ++k) {
        ASSERT_EQ(c.fadeOrder(), before) << k;
        ASSERT_EQ(c.process(1.0f), 0.5f) << k;
    }
    EXPECT_EQ(c.fadeOrder(), third);
    for (int k = 0; k < n; ++k) {
        ASSERT_TRUE(c.fading()) << k;
        ASSERT_EQ(c.process(1.0f), 0.5f) << k;
    }
    EXPECT_FALSE(c.fading());
}

// Every walk form crossfades a reorder, the two-bus walks with the cabinet on bus B, and none
// allocates: with a gain and a flat equaliser either order gives the output it gave before.
TEST(ChainReorderWalks, EveryWalkCrossfadesAReorderWithoutMovingTheOutput) {
    for (int walk = 0; walk < 5; ++walk) {
        auto c = std::make_unique<FxChain>();
        c->prepare(test::contextAt(48000.0));
        for (CabT<128>* cab : {&c->cab_, &c->cabRight_}) {
            cab->bypass_ = 0;
            cab->level_ = 0.5f;
            cab->engines_[static_cast<std::size_t>(cab->activeEngine_)].partitions = 0;
        }
        c->eq_.bypassed_ = c->eqRight_.bypassed_ = 0;
        if (walk >= 3) c->slotBus_[FxChain::kCab] = c->slotBus_[FxChain::kEq] = 1;
        const auto step = [&] {
            float l = 0.0f, r = 0.0f;
            switch (walk) {
                case 0: l = c->process(1.0f); break;
                case 1: c->processStereo(1.0f, l, r); break;
                case 2: c->processStereo(1.0f, 0.5f, l, r); break;
                case 3: l = c->processBusesMono(0.25f, 1.0f); break;
                default: c->processBusesStereo(0.25f, 0.25f, false, 1.0f, 0.5f, true, l, r); break;
            }
            return std::array<float, 2>{l, r};
        };
        c->setIdlePermitted(false);
        for (int k = 0; k < 2 * c->rampLength_; ++k) step();
        const std::array<float, 2> steady = step();
        ASSERT_NE(steady[0], 0.0f) << walk;
        std::array<int, FxChain::kSlotCount> order = c->order_;
        std::swap(order[3], order[5]);  // the cabinet and the equaliser, the compressor between
        c->setOrder(order.data(), FxChain::kSlotCount);
        test::AllocGuard guard;
        c->setIdlePermitted(false);
        ASSERT_TRUE(c->fading()) << walk;
        for (int k = 0; k < 1200; ++k) ASSERT_EQ(step(), steady) << walk << " " << k;
        EXPECT_FALSE(c->fading()) << walk;
        EXPECT_EQ(guard.count(), 0u) << walk;
    }
}

// The effects a crossfade copies sounding at once (the fat pair form, which would warm up first,
// aside), the order turned around: the copies are taken into the memory prepare gave them.
TEST(ChainReorderWalks, CopyingEveryEffectAllocatesNothing) {
    auto c = std::make_unique<FxChain>();
    c->prepare(test::contextAt(48000.0));
    c->stomp_.bypass_ = c->stompRight_.bypass_ = 0;
    c->amp_.bypass_ = c->ampRight_.bypass_ = 0;
    c->cab_.bypass_ = c->cabRight_.bypass_ = 0;
    c->eq_.bypassed_ = c->eqRight_.bypassed_ = 0;
    c->tape_.bypass_ = 0;
    c->plate_.bypassed_ = 0;
    c->modulation_.bypassed_ = 0;
    c->setIdlePermitted(false);
    float l, r;
    for (int i = 0; i < 4800; ++i) c->processStereo(0.2f * std::sin(0.03f * static_cast<float>(i)), l, r);
    std::array<int, FxChain::kSlotCount> reversed = c->order_;
    std::reverse(reversed.begin(), reversed.end());
    test::AllocGuard guard;
    c->setOrder(reversed.data(), FxChain::kSlotCount);
    c->setIdlePermitted(false);
    EXPECT_EQ(c->fadeOrder(), reversed);  // the crossfade, not a move through silence
    for (int i = 0; i < 1200; ++i) c->processStereo(0.2f * std::sin(0.03f * static_cast<float>(i)), l, r);
    EXPECT_FALSE(c->fading());
    EXPECT_EQ(guard.count(), 0u);
}

// The crossfade's old order runs on copies: a cabinet (convolving, every stage and the room on) and
// a reverb copied mid-sound go on sample for sample as their originals, and copying allocates
// nothing.
TEST(ChainEffectCopies, ACopyGoesOnExactlyAsItsOriginal) {
    const Context ctx = test::contextAt(48000.0);
    auto noise = [state = 12345u]() mutable {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    };
    auto cab = std::make_unique<CabT<128>>(), copy = std::make_unique<CabT<128>>();
    for (CabT<128>* k : {cab.get(), copy.get()}) k->prepare(ctx);
    cab->bypass_ = 0;
    cab->setSize(1.4f);
    cab->setReso(0.6f);
    cab->setMicType(2);
    cab->setMicPosition(1.5f);
    cab->setRoomAmount(0.8f);
    cab->requestBuiltin(3);
    auto plate = std::make_unique<Plate>(), plateCopy = std::make_unique<Plate>();
    for (Plate* p : {plate.get(), plateCopy.get()}) p->prepare(ctx);
    plate->bypassed_ = 0;
    for (int i = 0; i < 24000; ++i) {
        const float x = noise();
        cab->process(x);
        float l = x, r = -x;
        plate->processStereoCore(l, r);
    }
    {
        test::AllocGuard guard;
        ASSERT_TRUE(copy->copyStateFrom(*cab));
        ASSERT_TRUE(plateCopy->copyStateFrom(*plate));
        EXPECT_EQ(guard.count(), 0u);
    }
    for (int i = 0; i < 48000; ++i) {
        const float x = noise();
        ASSERT_EQ(cab->process(x), copy->process(x)) << i;
        float l = x, r = 0.5f * x, cl = x, cr = 0.5f * x;
        plate->processStereoCore(l, r);
        plateCopy->processStereoCore(cl, cr);
        ASSERT_EQ(l, cl) << i;
        ASSERT_EQ(r, cr) << i;
    }
}

// The voice loop walks one bus again as soon as no slot asks for bus B: the cabinet leaving bus B
// must not be heard on bus A before it has faded out there.
TEST_F(ChainEditsTest, ASlotLeavingBusBStaysThereUntilItIsSilent) {
    cabAsGain(0.5f);
    c.slotBus_[FxChain::kCab] = 1;
    nextBlock();
    float l, r;
    c.processBusesStereo(1.0f, 1.0f, false, 0.0f, 0.0f, false, l, r);
    EXPECT_EQ(l, 1.0f);  // bus B is silent
    c.slotBus_[FxChain::kCab] = 0;
    nextBlock();
    float last = 1.0f;
    for (int k = 0; k < 3 * c.rampLength_; ++k) {
        c.processStereo(1.0f, l, r);
        ASSERT_LE(l, last) << k;
        ASSERT_LT(last - l, 0.01f) << k;  // a glide, never a step
        last = l;
    }
    EXPECT_EQ(l, 0.5f);
}

// A stereo slot moved to the front makes the bus a pair before the rig: the right twins start in
// the middle of the sound and go on from their left objects, so both sides stay one signal.
TEST_F(ChainEditsTest, ARightChannelThatStartsMidSoundContinuesFromTheLeft) {
    c.stomp_.bypass_ = c.stompRight_.bypass_ = 0;
    c.amp_.bypass_ = c.ampRight_.bypass_ = 0;
    c.cab_.bypass_ = c.cabRight_.bypass_ = 0;
    c.eq_.bypassed_ = c.eqRight_.bypassed_ = 0;
    nextBlock();
    float l, r;
    for (int i = 0; i < 9600; ++i) c.processStereo(0.3f * std::sin(0.02f * static_cast<float>(i)), l, r);
    const std::array<int, FxChain::kSlotCount> front = movedTo(FxChain::kEnsembleSlot, 0);
    c.setOrder(front.data(), FxChain::kSlotCount);
    nextBlock();
    for (int i = 0; i < 9600; ++i) {
        c.processStereo(0.3f * std::sin(0.02f * static_cast<float>(i)), l, r);
        ASSERT_EQ(l, r) << i;
    }
    EXPECT_GT(std::fabs(l), 1e-3f);
}

TEST_F(ChainEditsTest, EditsNobodyHearsApplyAtOnce) {
    // Asleep.
    cabAsGain(0.5f);
    c.setIdlePermitted(true);
    EXPECT_FALSE(c.fading());
    EXPECT_EQ(c.fadePosition(FxChain::kCab), c.rampLength_);
    EXPECT_EQ(c.process(1.0f), 0.5f);

    // Behind a master switch that is fully off.
    c.masterOn_ = false;
    nextBlock();
    for (int k = 0; k < c.rampLength_; ++k) c.process(1.0f);
    c.cab_.bypass_ = c.cabRight_.bypass_ = 1;
    nextBlock();
    EXPECT_FALSE(c.fading());
    EXPECT_EQ(c.fadePosition(FxChain::kCab), 0);

    // And a fade ends in silence like any sound: the chain sleeps after it.
    c.masterOn_ = true;
    c.cab_.bypass_ = c.cabRight_.bypass_ = 0;
    nextBlock();
    c.process(1.0f);
    c.cab_.bypass_ = c.cabRight_.bypass_ = 1;
    c.setIdlePermitted(true);
    for (int k = 0; k < c.minSilence_ + c.rampLength_; ++k) c.process(0.0f);
    EXPECT_TRUE(c.asleep_);
}

TEST_F(ChainEditsTest, FadesNeverAllocate) {
    c.stomp_.bypass_ = c.stompRight_.bypass_ = 0;
    c.amp_.bypass_ = c.ampRight_.bypass_ = 0;
    c.cab_.bypass_ = c.cabRight_.bypass_ = 0;
    c.eq_.bypassed_ = c.eqRight_.bypassed_ = 0;
    c.plate_.bypassed_ = 0;
    nextBlock();
    float l, r;
    c.processStereo(0.1f, l, r);  // warm-up
    const std::array<int, FxChain::kSlotCount> plain = c.order_, front = movedTo(FxChain::kPlate, 0);
    test::AllocGuard guard;
    for (int edit = 0; edit < 8; ++edit) {
        c.setOrder((edit % 2 == 0 ? front : plain).data(), FxChain::kSlotCount);
        c.amp_.bypass_ = c.ampRight_.bypass_ = static_cast<std::uint8_t>(edit % 3 == 0);
        c.slotBus_[FxChain::kEq] = static_cast<std::uint8_t>(edit % 4 == 1);
        nextBlock();
        for (int i = 0; i < 2 * c.rampLength_; ++i) {
            const float x = 0.2f * std::sin(0.03f * static_cast<float>(i));
            switch (edit % 5) {
                case 0: c.processStereo(x, l, r); break;
                case 1: c.processStereo(x, -x, l, r); break;
                case 2: c.process(x); break;
                case 3: c.processBusesMono(x, -x); break;
                default: c.processBusesStereo(x, x, false, -x, x, true, l, r); break;
            }
        }
    }
    EXPECT_EQ(guard.count(), 0u);
}

}  // namespace
}  // namespace vn
