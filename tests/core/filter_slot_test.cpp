// The voice's filter slots, filter mix and shaper taps.

#include "filter_slot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "alloc_guard.h"
#include "test_context.h"

namespace {

using Model = vn::FilterBank::Model;
using vn::test::contextAt;

// Both banks of a slot on 1-POLE at 300 Hz, so stale state would show.
template <typename Slot>
void useOnePole(Slot& slot) {
    // bank_ is a direct member while bank2_ sits behind an owning pointer, so its raw address is
    // taken to put both in one list.
    for (vn::FilterBank* b : {&slot.bank_, slot.bank2_.get()}) {
        b->setModel(Model::OnePole);
        b->setCutoff(300.0);
    }
}

TEST(FilterSlot, InactiveSlotIsSilentAndActivationStartsClean) {
    float side = 0.7f;
    vn::FilterSlot slot(&side);
    slot.prepare(contextAt(48000.0));
    useOnePole(slot);
    slot.setStereo(true);
    const float in[2] = {0.9f, 0.0f};
    float y = 0.0f;
    // A hundred samples charge the state of both banks, so anything left over would show in the
    // exact comparison after reactivation.
    for (int n = 0; n < 100; ++n) slot.tick(in, &y);
    EXPECT_NE(y, 0.0f);
    EXPECT_NE(slot.out2_, 0.0f);

    slot.setActive(false);
    slot.tick(in, &y);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(slot.out2_, 0.0f);

    // Back on: the first sample equals a fresh model's, on both channels.
    slot.setActive(true);
    // The reference uses the same rate, cutoff and input, which allows exact equality. The slot's
    // output is the model's output times the bank's outputGain_, so the reference is scaled by it.
    vn::OnePole fresh;
    fresh.prepare(contextAt(48000.0));
    fresh.setCutoff(300.0);
    float ref;
    fresh.tick(in, &ref);
    slot.tick(in, &y);
    EXPECT_EQ(y, ref * slot.bank_.outputGain_);
    // Clearing the state lets one reference serve the second channel too. That channel takes its
    // signal from the side pointer, not from in[0].
    fresh.reset();
    const float sideIn[2] = {side, 0.0f};
    fresh.tick(sideIn, &ref);
    EXPECT_EQ(slot.out2_, ref * slot.bank2_->outputGain_);

    vn::FilterSlot2 slot2;
    EXPECT_EQ(slot2.active_, 0);  // filter 2 starts inactive
    const float in3[3] = {1.0f, 1.0f, 0.0f};
    // This slot was never prepared, and y still holds the non-zero sample from above, so reading 0
    // proves that an inactive slot writes its output.
    slot2.tick(in3, &y);
    EXPECT_EQ(y, 0.0f);
}

TEST(FilterSlot, SecondChannelRunsOnlyWhileStereo) {
    float side = 0.5f;
    vn::FilterSlot slot(&side);
    slot.prepare(contextAt(48000.0));
    useOnePole(slot);
    const float in[2] = {0.3f, 0.0f};
    float y;
    // Stereo is never switched on here, and the side source is a non-zero 0.5, so a second channel
    // that ran would leave a trace.
    for (int n = 0; n < 50; ++n) slot.tick(in, &y);
    EXPECT_EQ(slot.out2_, 0.0f);
    EXPECT_EQ(slot.bank2_->lastOutput(), 0.0f);  // never ticked

    vn::FilterSlot unwired;  // a null side source reads as 0
    unwired.prepare(contextAt(48000.0));
    useOnePole(unwired);
    unwired.setStereo(true);
    unwired.tick(in, &y);
    EXPECT_EQ(unwired.out2_, 0.0f);
}

TEST(FilterSlot2, InputSelectorChoosesParallelOrSerialFeed) {
    // The two side values differ from each other and from both main inputs, so a crossed
    // connection changes the result.
    float mixerSide = 0.2f, filter1Side = -0.6f;
    for (int sel : {0, 1}) {
        vn::FilterSlot2 slot(&mixerSide, &filter1Side);
        slot.prepare(contextAt(48000.0));
        useOnePole(slot);
        slot.setActive(true);
        slot.setStereo(true);
        slot.inputSel_ = std::uint8_t(sel);
        vn::OnePole mainRef, sideRef;
        for (vn::OnePole* m : {&mainRef, &sideRef}) {
            m->prepare(contextAt(48000.0));
            m->setCutoff(300.0);
        }
        // Read from the first bank but applied to both channels, so the checks also require the
        // two banks to have equal gains.
        const float gain = slot.bank_.outputGain_;
        for (int n = 0; n < 20; ++n) {
            const float in[3] = {0.25f, -0.75f, 0.5f};  // own input, filter 1's output, cutoff offset
            float y, r, r2;
            slot.tick(in, &y);
            // Selector 0 picks 0.25 with the mixer's side, 1 picks -0.75 with filter 1's side. The
            // 0.5 offset reaches both channels either way.
            const float mainIn[2] = {in[sel], 0.5f};
            const float sideIn[2] = {sel ? filter1Side : mixerSide, 0.5f};
            mainRef.tick(mainIn, &r);
            sideRef.tick(sideIn, &r2);
            ASSERT_EQ(y, r * gain) << sel;
            ASSERT_EQ(slot.out2_, r2 * gain) << sel;
        }
    }
}

TEST(FilterMix, ModesAndSoftLimitedSum) {
    float s1 = 2.5f, s2 = 1.5f;
    vn::FilterMix mix(&s1, &s2);
    mix.setStereo(true);
    // Same values as s1 and s2, so both channels must give equal results although one reads its
    // inputs here and the other through the pointers.
    const float in[2] = {2.5f, 1.5f};
    float y;
    mix.mode_ = 0;
    mix.tick(in, &y);
    EXPECT_EQ(y, 2.5f);
    EXPECT_EQ(mix.out2_, 2.5f);
    mix.mode_ = 1;
    mix.tick(in, &y);
    EXPECT_EQ(y, 1.5f);
    EXPECT_EQ(mix.out2_, 1.5f);

    // Balance 0.5 adds both at unity; the sum of 4 comes out as 3 + 2 tanh(0.5).
    mix.mode_ = 2;
    mix.setBalance(0.5f);
    EXPECT_EQ(mix.weight1_, 1.0f);
    EXPECT_EQ(mix.weight2_, 1.0f);
    mix.tick(in, &y);
    // The excess over 3 is e = 1 and becomes 2 tanh(e / 2), about 0.924, giving 3.924. The slope
    // is 1 at the knee and the output stays below 5.
    EXPECT_FLOAT_EQ(y, 3.0f + 2.0f * std::tanh(0.5f));
    EXPECT_FLOAT_EQ(mix.out2_, 3.0f + 2.0f * std::tanh(0.5f));
    EXPECT_EQ(mix.last_, y);
    // Only the main inputs change sign; s1 and s2 stay positive, so out2_ is not checked here.
    const float neg[2] = {-2.5f, -1.5f};
    mix.tick(neg, &y);
    EXPECT_FLOAT_EQ(y, -3.0f - 2.0f * std::tanh(0.5f));

    mix.setBalance(0.0f);
    EXPECT_EQ(mix.weight1_, 1.0f);
    EXPECT_EQ(mix.weight2_, 0.0f);
    // Past the centre the first weight falls as 2 (1 - 0.75) = 0.5 while the second stays at 1.
    mix.setBalance(0.75f);
    EXPECT_EQ(mix.weight1_, 0.5f);
    EXPECT_EQ(mix.weight2_, 1.0f);

    // Leaving stereo must clear out2_ at once, before another tick, since later stages read it
    // through a pointer.
    mix.setStereo(false);
    EXPECT_EQ(mix.out2_, 0.0f);
    mix.tick(in, &y);
    EXPECT_EQ(mix.out2_, 0.0f);
}

TEST(ShaperTap, DisengagedIsABitExactWireEngagedRunsTheShaper) {
    vn::Shaper shaper, ref;
    for (vn::Shaper* s : {&shaper, &ref}) {
        s->setDrive(10.0f);
        s->setMix(1.0f);
        s->prepare(contextAt(48000.0));
    }
    vn::ShaperTap tap(&shaper);
    // -1e-39 is subnormal and would be lost to flush-to-zero arithmetic; -0.0 compares equal to
    // 0.0, so only a byte comparison can tell them apart.
    for (float x : {0.3f, -1e-39f, 7.5f, -0.0f}) {
        float y;
        tap.tick(&x, &y);
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0);
    }
    // ref has not run yet, so equality from the first sample also requires that the disengaged
    // ticks left the shaper's state alone.
    tap.engaged_ = 1;
    for (int n = 0; n < 50; ++n) {
        const float x = float(std::sin(0.2 * n));
        float y, r;
        tap.tick(&x, &y);
        ref.tick(&x, &r);
        ASSERT_EQ(y, r);
    }
}

TEST(FilterSlot, SteadyStateAllocatesNothing) {
    float side = 0.1f;
    vn::FilterSlot slot(&side);
    // The side signal travels through these pointers, so the loop must tick slot, then slot2, then
    // mix for each to read the current sample.
    vn::FilterSlot2 slot2(&side, &slot.out2_);
    vn::FilterMix mix(&slot.out2_, &slot2.out2_);
    vn::Shaper shaper;
    vn::ShaperTap tap(&shaper);
    tap.engaged_ = 1;
    shaper.setMix(0.5f);
    slot.prepare(contextAt(96000.0));
    slot2.prepare(contextAt(96000.0));
    shaper.prepare(contextAt(96000.0));
    slot2.setActive(true);
    slot.setStereo(true);
    slot2.setStereo(true);
    mix.setStereo(true);
    mix.mode_ = 2;

    // Counting starts after construction and prepare, where allocation is allowed. Model switches
    // and the quality change below fall inside it.
    vn::test::AllocGuard guard;
    float y1 = 0.0f, y2 = 0.0f, y = 0.0f;
    for (int m = 0; m < vn::FilterBank::kModelCount; ++m) {
        slot.bank_.setModel(Model(m));
        slot2.bank_.setModel(Model(m));
        for (int n = 0; n < 64; ++n) {
            const float x = float(std::sin(0.01 * n));
            const float in1[2] = {x, 0.0f};
            slot.tick(in1, &y1);
            const float in2[3] = {x, y1, 0.0f};
            slot2.tick(in2, &y2);
            const float inMix[2] = {y1, y2};
            mix.tick(inMix, &y);
            // Input and output are the same variable, so the tap also runs in place.
            tap.tick(&y, &y);
        }
    }
    shaper.setQuality(vn::RenderQuality::Master);
    for (int n = 0; n < 200; ++n) tap.tick(&y, &y);
    EXPECT_EQ(guard.count(), 0u);
}

}  // namespace
