// The voice pool: the oversampling factor, preparation, the render-quality switch, the
// oscilloscope tap and the voice tests.

#include <gtest/gtest.h>

#include <cmath>

#include "voice_manager.h"
#include "voice_pool_helpers.h"

namespace vn {
namespace {

using test::releaseTestVoice;
using test::startTestVoice;

// Each row sets a quality and a host rate and reads back the derived context. In these rows Eco
// stays at factor 1, the two Studio qualities double a host below 96 kHz, and the two Master
// qualities double 96 kHz or less. The 95999 row pins the Studio boundary: one hertz below 96000
// still gives 2, so the rate becomes 191998.
TEST(VoiceManagerFactor, FollowsQualityAndHostRate) {
    struct Case {
        double host;
        RenderQuality q;
        int factor;
        double rate;
    };
    const Case cases[] = {
        {44100.0, RenderQuality::Studio, 2, 88200.0},      {96000.0, RenderQuality::Studio, 1, 96000.0},
        {96000.0, RenderQuality::Master, 2, 192000.0},     {44100.0, RenderQuality::Eco, 1, 44100.0},
        {96000.0, RenderQuality::Eco, 1, 96000.0},         {48000.0, RenderQuality::MasterLite, 2, 96000.0},
        {95999.0, RenderQuality::StudioLite, 2, 191998.0}, {192000.0, RenderQuality::MasterLite, 1, 192000.0},
    };
    for (const Case& c : cases) {
        VoiceManager vm;
        // The quality has to be in the context before prepare(), which derives the factor from it.
        // The field is written directly so that setQuality(), with its own conditions, plays no
        // part here.
        vm.context_.quality = static_cast<std::uint8_t>(c.q);
        vm.prepare(c.host);
        EXPECT_EQ(vm.context().factor, c.factor) << c.host << " q" << int(c.q);
        // Exact comparison is fine: the rate is the host rate times 1 or 2, which a double holds
        // without rounding.
        EXPECT_EQ(vm.context().rate, c.rate) << c.host << " q" << int(c.q);
    }
}

// The held key and the route are placed before the first prepare(), so one call shows both that
// this state outlives the build and that the freshly built voices pick up routes that already
// exist.
TEST(VoiceManagerPrepare, BuildsAndWiresThePool) {
    VoiceManager vm;
    EXPECT_EQ(vm.poolCount(), 0);
    vm.heldKeys_.push_back(60);
    const std::uint32_t routeId = vm.modMatrix().place(toIndex(ModSource::KeyFollow2), toIndex(ModDestination::Env2Decay), 1.0f);
    vm.prepare(48000.0);

    ASSERT_EQ(vm.poolCount(), 64);
    // Room for the full pool is reserved up front, so listing 64 active voices needs no growth of
    // the vector later.
    EXPECT_EQ(vm.activeList_.capacity(), 64u);
    EXPECT_EQ(vm.panStates_.size(), 64u);
    for (std::int32_t i = 0; i < vm.poolCount(); ++i) {
        const Voice& v = vm.voice(i);
        EXPECT_EQ(v.poolIndex_, i);
        // The voices hold pointers to members of the manager, not copies. They therefore depend on
        // the manager staying at its address for as long as the pool is in use.
        EXPECT_EQ(v.matrix_, &vm.modMatrix());
        EXPECT_EQ(v.extIn_.source_, &vm.extToVoice_);
        EXPECT_EQ(v.extEnvIn_, &vm.followerToVoice_);
        EXPECT_EQ(v.wahEnvIn_, &vm.wahFollowerToVoice_);
        EXPECT_EQ(v.modFxLfoIn_, &vm.modFxLfoToVoice_);
        EXPECT_EQ(v.humIn_, &vm.humToVoice_);
        EXPECT_EQ(v.mapGen_, &vm.mapGen_);
        // Voices run at the oversampled rate: host 48000 times factor 2.
        EXPECT_EQ(v.sampleRate_, 96000.0);
        // The seed is a function of the pool index alone, in 32-bit arithmetic that wraps, so a
        // rebuilt pool starts with the same noise. The added 1 keeps voice 0 from getting seed 0.
        EXPECT_EQ(v.noise_.seed_, static_cast<std::uint32_t>(i) * 0x9E3779B1u + 1u);
        EXPECT_EQ(v.noise_.count_, 0u);
        // Key Follow 2 brings Key Follow with it.
        EXPECT_NE(v.routeSrcMask_ & (std::uint64_t{1} << toIndex(ModSource::KeyFollow)), 0u);
    }
    EXPECT_EQ(vm.voice(0).noise_.seed_, 1u);
    // Voice 2 shows the wrap: 2 * 0x9E3779B1 is 0x13C6EF362, cut to 0x3C6EF362, plus 1.
    EXPECT_EQ(vm.voice(2).noise_.seed_, 0x3C6EF363u);

    EXPECT_EQ(vm.modMatrix().find(routeId), 0);  // routes survive
    ASSERT_EQ(vm.heldKeys_.size(), 1u);          // held keys survive
    // With space for 128 entries, one per MIDI key, a key press can be recorded without the vector
    // growing.
    EXPECT_GE(vm.heldKeys_.capacity(), 128u);
    EXPECT_GE(vm.pedalNotes_.capacity(), 128u);

    EXPECT_NEAR(vm.dcCoefficient_, 0.9993457f, 1e-7f);
    // A one-pole step of the form 1 - exp(-1/N) has a time constant of N updates, here 240, which
    // makes the step about 0.00416.
    EXPECT_NEAR(vm.panSmoothing_, 1.0 - std::exp(-1.0 / 240.0), 1e-7);
    EXPECT_NEAR(vm.decimators_[3].coefficients[121], 0.4750f, 5e-5f);
    EXPECT_NEAR(vm.extUpsampler_.coefficients[121], 0.4750f, 5e-5f);
    // The increment is in cycles per voice sample, so it divides by the oversampled 96000 and not
    // by the host's 48000.
    EXPECT_DOUBLE_EQ(vm.humIncrement_, 50.0 / 96000.0);
    // This one counts at the host rate: a time constant of 0.5 s is 24000 samples at 48 kHz.
    EXPECT_NEAR(vm.followCoefficients_[2], 1.0 - std::exp(-1.0 / (0.5 * 48000.0)), 1e-9);
    EXPECT_EQ(vm.fx_.sampleRate_, 48000.0);  // the chain runs at the host rate
    EXPECT_TRUE(vm.fx_.asleep_);

    ModSnapshot s;
    // The 3 is a marker. Only a read that really delivers a snapshot can turn it into the -1 that
    // stands for no voice.
    s.voice = 3;
    vm.snapshots_.read(s);
    EXPECT_EQ(s.voice, -1);
    EXPECT_EQ(vm.scopeCount_.load(), 0u);
    EXPECT_EQ(vm.scopeVoice_.load(), -1);
}

// The voice and the note counter are first given values that differ from a fresh pool, so the
// checks after the second prepare() can tell a rebuild from a call that returned early on the bad
// rate.
TEST(VoiceManagerPrepare, RebuildsTheVoicesAndPlaysAnUnusableRateAt48k) {
    VoiceManager vm;
    vm.prepare(48000.0);
    startTestVoice(vm, 5, 7);
    vm.nextNoteId_ = 8;
    vm.prepare(0.0);
    EXPECT_EQ(vm.voice(5).noteId_, 0u);
    EXPECT_FALSE(VoiceManager::isBusy(vm.voice(5)));
    EXPECT_EQ(vm.nextNoteId_, 1u);

    // HUGE_VAL is infinity, so the list covers zero, negative, not-a-number and infinite rates. A
    // plain "rate <= 0" test would let the last two through.
    for (const double bad : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
        vm.prepare(bad);
        EXPECT_EQ(vm.poolCount(), 64) << bad;
        EXPECT_EQ(vm.context().rate, 96000.0) << bad;  // 48 kHz at factor 2
        // The follower keeps to the host rate, so it shows the 48 kHz fallback itself, while the
        // voices show it doubled.
        EXPECT_EQ(vm.followerRate_, 48000.0) << bad;
        EXPECT_DOUBLE_EQ(vm.humIncrement_, 50.0 / 96000.0) << bad;
    }
}

TEST(VoiceManagerQuality, KeepsTheFactorOrWaitsForSilence) {
    VoiceManager vm;
    vm.prepare(48000.0);
    ASSERT_EQ(vm.context().quality, static_cast<std::uint8_t>(RenderQuality::Studio));

    // Same factor: stored, nothing re-prepared.
    EXPECT_FALSE(vm.setQuality(RenderQuality::StudioLite));
    // The false above means that nothing was re-prepared, not that the request was refused. A
    // caller has to read the quality back to tell the two apart.
    EXPECT_EQ(vm.context().quality, static_cast<std::uint8_t>(RenderQuality::StudioLite));
    EXPECT_EQ(vm.context().factor, 2);
    EXPECT_FALSE(vm.setQuality(RenderQuality::Studio));
    EXPECT_FALSE(vm.setQuality(RenderQuality::Studio));           // unchanged
    EXPECT_FALSE(vm.setQuality(static_cast<RenderQuality>(5)));   // out of range
    EXPECT_EQ(vm.context().quality, static_cast<std::uint8_t>(RenderQuality::Studio));

    // A releasing voice blocks a change of factor; nothing changes.
    startTestVoice(vm, 3, 1);
    // Only the gate has ended. The envelope is still running, so the voice counts as busy and its
    // sound would be cut by a change of rate.
    releaseTestVoice(vm, 3);
    ASSERT_TRUE(VoiceManager::isBusy(vm.voice(3)));
    EXPECT_FALSE(vm.setQuality(RenderQuality::Eco));
    // The refused quality is not remembered for later either: the context still says Studio, so
    // the caller has to ask again once the pool is silent.
    EXPECT_EQ(vm.context().quality, static_cast<std::uint8_t>(RenderQuality::Studio));
    EXPECT_EQ(vm.context().factor, 2);
    EXPECT_EQ(vm.context().rate, 96000.0);

    // Once silent: the voices are re-prepared at the new factor, not rebuilt; none in the switch
    // itself: each when it next starts, or a few at a time.
    vm.voice(3).env1_.reset();
    // The address is kept to prove, after the switch, that the same voice objects are still in
    // place.
    Voice* before = &vm.voice(0);
    vm.heldKeys_.push_back(60);
    vm.nextNoteId_ = 9;
    // Marks in a decimator's history and in a DC filter's state show that the switch clears
    // running state. Samples left over from the old rate would otherwise leak into the new one.
    vm.decimators_[0].ring[10] = 1.0f;
    vm.dcState_[2].y1 = 0.5f;
    EXPECT_TRUE(vm.setQuality(RenderQuality::Eco));
    EXPECT_EQ(vm.context().factor, 1);
    EXPECT_EQ(vm.context().rate, 48000.0);
    EXPECT_EQ(&vm.voice(0), before);
    EXPECT_EQ(vm.waitingVoices(), 64);
    // A waiting voice still carries the old rate, so it has to go through readyVoice() or
    // readyWaitingVoices() before it plays.
    EXPECT_EQ(vm.voice(63).sampleRate_, 96000.0);
    // The argument limits how many voices one call prepares. They are taken from index 0 upward:
    // 60 calls' worth covers 0 to 59 and leaves 60 to 63.
    vm.readyWaitingVoices(60);
    EXPECT_EQ(vm.waitingVoices(), 4);
    EXPECT_EQ(vm.voice(59).sampleRate_, 48000.0);
    EXPECT_EQ(vm.voice(63).awaitsPrepare_, 1);
    // A single voice can be readied out of turn, and the waiting count follows: 4 becomes 3.
    vm.readyVoice(vm.voice(63));
    EXPECT_EQ(vm.voice(63).sampleRate_, 48000.0);
    EXPECT_EQ(vm.waitingVoices(), 3);
    EXPECT_DOUBLE_EQ(vm.humIncrement_, 50.0 / 48000.0);
    // Unlike prepare(), which keeps the held keys, a change of factor drops them and starts the
    // note ids again from 1.
    EXPECT_TRUE(vm.heldKeys_.empty());
    EXPECT_EQ(vm.nextNoteId_, 1u);
    EXPECT_EQ(vm.decimators_[0].ring[10], 0.0f);
    EXPECT_NEAR(vm.decimators_[0].coefficients[121], 0.4750f, 5e-5f);  // the design stays
    EXPECT_EQ(vm.dcState_[2].y1, 0.0f);
}

TEST(VoiceManagerScope, TapSelection) {
    VoiceManager vm;
    vm.prepare(48000.0);
    // The counter is compared with its value after prepare(), so the test does not depend on how
    // often preparation itself moved it.
    const std::uint32_t g0 = vm.tapGeneration_.load();

    vm.setScopeTap(16);  // voice_out
    EXPECT_EQ(vm.requestedTap_, 16);
    EXPECT_EQ(vm.tapGeneration_.load(), g0 + 1);
    vm.setScopeTap(16);
    EXPECT_EQ(vm.tapGeneration_.load(), g0 + 1);
    for (std::int32_t i = 0; i < vm.poolCount(); ++i) {
        EXPECT_EQ(vm.voice(i).scopeNode_, vm.voice(i).scopeTapNode(16));
        EXPECT_EQ(vm.voice(i).patchesDirty_, 0);  // re-patched at once
    }
    // The loop above would also pass if both sides were -1. This shows that the tap leads to a
    // real node.
    EXPECT_GE(vm.voice(0).scopeNode_, 0);

    // Both values are stored as -1. The first, 21, changes the tap from 16 and moves the
    // generation to g0 + 2. The second finds -1 already there and leaves the counter alone.
    for (const int bad : {21, -5}) {
        vm.setScopeTap(bad);
        EXPECT_EQ(vm.requestedTap_, -1) << bad;
        EXPECT_EQ(vm.voice(7).scopeNode_, -1) << bad;
    }
    EXPECT_EQ(vm.tapGeneration_.load(), g0 + 2);
    vm.setScopeTap(0);  // an engine tap leaves the voices without a scope root
    EXPECT_EQ(vm.voice(7).scopeNode_, -1);

    // A rebuilt pool takes the requested tap.
    vm.setScopeTap(3);
    vm.prepare(44100.0);
    EXPECT_EQ(vm.voice(9).scopeNode_, vm.voice(9).scopeTapNode(3));
}

// One voice borrows another's envelope through outEnvA_ and then outEnvB_, and the flag
// altEnvGate_ decides whether that link counts. Resetting the voice's own Env 1 first means that
// any busy answer afterwards can only come from the link.
TEST(VoiceManagerTests, BusyAndGatedFollowLinkedEnvelopes) {
    VoiceManager vm;
    vm.prepare(48000.0);
    Voice& v = vm.voice(0);
    Voice& leader = vm.voice(1);
    EXPECT_FALSE(VoiceManager::isBusy(v));

    startTestVoice(vm, 0, 1);
    EXPECT_TRUE(VoiceManager::isBusy(v));
    EXPECT_TRUE(VoiceManager::isGated(v));
    releaseTestVoice(vm, 0);
    EXPECT_TRUE(VoiceManager::isBusy(v));
    EXPECT_FALSE(VoiceManager::isGated(v));
    v.env1_.reset();

    // Envelope 1 idle, but the voice follows another voice's envelope.
    v.outEnvA_ = &leader.env2_;
    leader.env2_.gate(false);
    EXPECT_FALSE(VoiceManager::isBusy(v));  // no link flag
    v.altEnvGate_ = 1;
    EXPECT_TRUE(VoiceManager::isBusy(v));
    EXPECT_TRUE(VoiceManager::isGated(v));
    leader.env2_.beginRelease();
    EXPECT_TRUE(VoiceManager::isBusy(v));
    // The borrowed envelope is treated like the voice's own: in release it keeps the voice busy
    // but no longer gated.
    EXPECT_FALSE(VoiceManager::isGated(v));
    v.outEnvA_ = nullptr;
    v.outEnvB_ = &leader.env2_;
    EXPECT_TRUE(VoiceManager::isBusy(v));
    leader.env2_.reset();
    // The flag is still set here, so it is the idle envelope alone that frees the voice.
    EXPECT_FALSE(VoiceManager::isBusy(v));
}

}  // namespace
}  // namespace vn
