// The per-sample voice loop: idle hand-shake, panning and the stereo switch, the external input
// and its follower, the contact hum, the oscilloscope and the real-time rule.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "alloc_guard.h"
#include "voice_manager.h"
#include "voice_pool_helpers.h"
#include "test_constants.h"

namespace vn {
namespace {

using test::startTestVoice;

using test::kBlock;

struct Out {
    std::vector<float> left, right;
};

// Renders `blocks` blocks at the manager's factor; right is null for a mono render.
Out render(VoiceManager& vm, int blocks, bool stereo, const float* input = nullptr) {
    Out o;
    o.left.assign(static_cast<std::size_t>(blocks * kBlock), std::numeric_limits<float>::quiet_NaN());
    o.right.assign(o.left.size(), std::numeric_limits<float>::quiet_NaN());
    for (int b = 0; b < blocks; ++b) {
        float* l = o.left.data() + b * kBlock;
        float* r = stereo ? o.right.data() + b * kBlock : nullptr;
        const float* in = input != nullptr ? input + b * kBlock : nullptr;
        if (vm.context().factor == 2)
            vm.renderImpl<2>(in, l, r, kBlock);
        else
            vm.renderImpl<1>(in, l, r, kBlock);
    }
    if (!stereo) o.right.clear();
    return o;
}

double rms(const std::vector<float>& x) {
    double s = 0.0;
    for (float v : x) s += double(v) * v;
    return std::sqrt(s / static_cast<double>(x.size()));
}

// A pool prepared at 48 kHz (factor 2) with voices 0 and 1 sounding.
void preparePlaying(VoiceManager& vm, double rate = 48000.0) {
    vm.prepare(rate);
    startTestVoice(vm, 0, 1, 57);
    startTestVoice(vm, 1, 2, 64);
}

// A route that makes the block stereo without moving any voice: the mod wheel is at 0.
void addSilentPanRoute(VoiceManager& vm) { vm.modMatrix().place(toIndex(ModSource::ModWheel), toIndex(ModDestination::Pan), 1.0f); }

TEST(VoiceLoop, IdleBlockIsReportedAndTheChainStillRuns) {
    VoiceManager vm;
    vm.prepare(48000.0);
    vm.fx_.ampRight_.preamp_.idle_ = 0;
    const Out o = render(vm, 1, true);
    EXPECT_TRUE(vm.fx_.idlePermitted_);
    EXPECT_EQ(vm.fx_.amp_.preamp_.idle_, 1);
    EXPECT_EQ(vm.fx_.ampRight_.preamp_.idle_, 1);
    EXPECT_TRUE(vm.fx_.asleep_);
    for (std::size_t i = 0; i < o.left.size(); ++i) {
        ASSERT_EQ(o.left[i], 0.0f);  // written on every sample
        ASSERT_EQ(o.right[i], 0.0f);
    }

    // A sounding voice wakes the chain.
    startTestVoice(vm, 4, 1);
    render(vm, 1, true);
    EXPECT_FALSE(vm.fx_.idlePermitted_);
    EXPECT_EQ(vm.fx_.amp_.preamp_.idle_, 0);
    EXPECT_FALSE(vm.fx_.asleep_);
    EXPECT_EQ(vm.activeList_.size(), 1u);
}

TEST(VoiceLoop, ExternalInputToTheEffectsReachesBusAWithoutAnyVoice) {
    for (const bool stereo : {false, true}) {
        VoiceManager vm;
        vm.prepare(48000.0);
        vm.extRoute_ = VoiceManager::kExtFx;
        vm.extGain_ = 2.0f;
        std::vector<float> in(kBlock, 0.25f);
        in[3] = std::numeric_limits<float>::quiet_NaN();  // a bad sample reads as silence
        in[4] = -std::numeric_limits<float>::infinity();
        in[5] = 1e30f;  // a huge one is held to the bound, so it cannot circulate in the effects
        in[6] = -1e30f;
        const Out o = render(vm, 1, stereo, in.data());
        EXPECT_FALSE(vm.fx_.idlePermitted_);
        EXPECT_FALSE(vm.fx_.asleep_);
        const float bound = 2.0f * VoiceManager::kExtInputLimit;
        for (int i = 0; i < kBlock; ++i) {
            const float want = i == 3 || i == 4 ? 0.0f : i == 5 ? bound : i == 6 ? -bound : 0.5f;
            ASSERT_EQ(o.left[static_cast<std::size_t>(i)], want) << i;
            if (stereo) {
                ASSERT_EQ(o.right[static_cast<std::size_t>(i)], want) << i;
            }
        }
    }
}

TEST(VoiceLoop, MonoBlockNeverPansAndCentredStereoIsTheMonoSum) {
    VoiceManager plain, panned, centred;
    preparePlaying(plain);
    preparePlaying(panned);
    preparePlaying(centred);
    panned.voicePan_ = -1.0f;
    addSilentPanRoute(centred);

    const Out a = render(plain, 4, false);
    const Out b = render(panned, 4, false);
    const Out c = render(centred, 4, true);
    ASSERT_GT(rms(a.left), 0.01);
    for (std::size_t i = 0; i < a.left.size(); ++i) {
        ASSERT_EQ(b.left[i], a.left[i]) << i;  // mono ignores the pan
        ASSERT_EQ(c.left[i], a.left[i]) << i;  // gains of exactly 1.0
        ASSERT_EQ(c.right[i], a.left[i]) << i;
    }
}

TEST(VoiceLoop, HardLeftPanGivesSqrt2LeftAndNothingRight) {
    VoiceManager mono, left;
    preparePlaying(mono);
    preparePlaying(left);
    left.voicePan_ = -1.0f;
    const Out m = render(mono, 2, false);
    const Out l = render(left, 2, true);
    EXPECT_EQ(left.panStates_[0].targetLeft1, 1.4142135f);
    EXPECT_EQ(left.panStates_[0].targetRight1, 0.0f);
    for (std::size_t i = 0; i < m.left.size(); ++i) {
        ASSERT_NEAR(l.left[i], 1.4142135f * m.left[i], 1e-5f) << i;
        ASSERT_EQ(l.right[i], 0.0f) << i;
    }
}

TEST(VoiceLoop, PanGainsGlideButANewNoteSnapsToItsPlace) {
    VoiceManager vm;
    preparePlaying(vm);
    vm.voicePan_ = 0.5f;
    render(vm, 1, true);
    VoiceManager::PanState ps = vm.panStates_[0];
    EXPECT_EQ(ps.left1, ps.targetLeft1);  // the first stereo block places the note

    vm.voicePan_ = -0.5f;
    std::vector<float> l(1), r(1);
    vm.renderImpl<2>(nullptr, l.data(), r.data(), 1);
    const VoiceManager::PanState& moved = vm.panStates_[0];
    EXPECT_FLOAT_EQ(moved.left1, ps.left1 + (moved.targetLeft1 - ps.left1) * vm.panSmoothing_);
    EXPECT_NE(moved.left1, moved.targetLeft1);

    vm.voice(0).noteId_ = 3;  // the voice starts another note
    vm.renderImpl<2>(nullptr, l.data(), r.data(), 1);
    EXPECT_EQ(vm.panStates_[0].noteId, 3u);
    // Snapped, then one smoothing step toward the same target: no movement.
    EXPECT_EQ(vm.panStates_[0].left1, vm.panStates_[0].targetLeft1);
    EXPECT_EQ(vm.panStates_[0].right1, vm.panStates_[0].targetRight1);

    // A quality change starts the identities again, so the voice's next note may carry the same
    // identity as its last one: it must still start at its place.
    vm.voice(0).reset();
    vm.voice(1).reset();
    ASSERT_TRUE(vm.setQuality(RenderQuality::Eco));
    vm.voicePan_ = 0.5f;
    startTestVoice(vm, 0, 3);
    vm.renderImpl<1>(nullptr, l.data(), r.data(), 1);
    EXPECT_EQ(vm.panStates_[0].left1, vm.panStates_[0].targetLeft1);
    EXPECT_EQ(vm.panStates_[0].right1, vm.panStates_[0].targetRight1);
}

TEST(VoiceLoop, SwitchToStereoContinuesTheRightChannelsFromTheLeft) {
    // A voice on bus A, then one on bus B: after the switch to a centred stereo block both
    // channels of its bus carry identical samples from the first one on.
    for (const int bus : {0, 1}) {
        VoiceManager vm;
        preparePlaying(vm);
        vm.outABus_ = bus;
        render(vm, 3, true);  // stereo output, mono voice signal
        ASSERT_EQ(vm.wasStereo_, 0);
        addSilentPanRoute(vm);
        const Out o = render(vm, 2, true);
        ASSERT_EQ(vm.wasStereo_, 1);
        ASSERT_GT(rms(o.left), 0.01) << bus;
        for (std::size_t i = 0; i < o.left.size(); ++i) ASSERT_EQ(o.right[i], o.left[i]) << "bus " << bus << " at " << i;
    }
}

TEST(VoiceLoop, BusBStartsFromSilenceWhenAVoiceMovesBackOntoIt) {
    // The chain here adds the buses and the decimators are linear, so moving the voices from bus A
    // to bus B changes the output only by rounding, provided bus B's filter starts from the silence
    // it carried while unused and not from what it held when voices last played there.
    Out moved, stayed;
    for (const bool backToB : {true, false}) {
        VoiceManager vm;
        preparePlaying(vm);
        vm.dcBlockOn_ = 0;  // its silence branch is not linear
        vm.outABus_ = 1;
        render(vm, 2, false);
        vm.outABus_ = 0;
        render(vm, 2, false);
        vm.outABus_ = backToB ? 1 : 0;
        (backToB ? moved : stayed) = render(vm, 1, false);
    }
    ASSERT_GT(rms(stayed.left), 0.01);
    for (std::size_t i = 0; i < stayed.left.size(); ++i) ASSERT_NEAR(moved.left[i], stayed.left[i], 1e-5f) << i;
}

TEST(VoiceLoop, ExternalInputIsSharedAmongTheSoundingVoices) {
    VoiceManager vm;
    vm.prepare(96000.0);  // factor 1: the voices read the input as it is
    for (int i = 0; i < 4; ++i) {
        startTestVoice(vm, i, static_cast<std::uint64_t>(i + 1));
        vm.voice(i).extLevelBase_ = 1.0f;  // the mixer listens to the input, so its node runs
        vm.voice(i).mixer_.gain_[6] = 1.0f;
    }
    vm.extRoute_ = VoiceManager::kExtVoice;
    std::vector<float> in(kBlock, 0.8f);
    const Out o = render(vm, 1, false, in.data());
    for (int i = 0; i < 4; ++i) {
        const Voice& v = vm.voice(i);
        const std::int32_t slot = v.compiled_.outOffset[static_cast<std::size_t>(v.nExtIn_)];
        EXPECT_FLOAT_EQ(v.compiled_.values[static_cast<std::size_t>(slot)], 0.2f) << i;
    }
    EXPECT_EQ(vm.extToVoice_, 0.0f);  // cleared at the end of the block
    EXPECT_EQ(vm.extTicks_[0], 0.0f);
}

TEST(VoiceLoop, ExternalInputResumesFromSilenceAfterBlocksWithout) {
    // Blocks without an input carry silence: when the input returns (here as zeros), the voices
    // must not hear what the interpolator held from before the gap.
    VoiceManager vm;
    vm.prepare(48000.0);  // factor 2: the input is interpolated
    startTestVoice(vm, 0, 1);
    Voice& v = vm.voice(0);
    v.extLevelBase_ = 1.0f;  // the mixer listens to the input, so its node runs
    v.mixer_.gain_[6] = 1.0f;
    vm.extRoute_ = VoiceManager::kExtVoice;
    const std::vector<float> loud(kBlock, 0.8f), silent(kBlock, 0.0f);
    render(vm, 1, false, loud.data());
    render(vm, 1, false);
    float out[4];
    vm.renderImpl<2>(silent.data(), out, nullptr, 4);
    const std::int32_t slot = v.compiled_.outOffset[static_cast<std::size_t>(v.nExtIn_)];
    EXPECT_EQ(v.compiled_.values[static_cast<std::size_t>(slot)], 0.0f);
}

TEST(VoiceLoop, FollowerListensToTheInputOrDecaysOnSelf) {
    VoiceManager vm;
    vm.prepare(48000.0);
    vm.extRoute_ = VoiceManager::kExtFx;
    vm.followInput_ = VoiceManager::kFollowExt;
    vm.followOptical_ = 0.0f;
    std::vector<float> in(48 * kBlock, 0.5f);
    render(vm, 48, false, in.data());
    EXPECT_NEAR(vm.followerValue_, 0.5545f, 2e-4f);
    EXPECT_EQ(vm.followerToVoice_, vm.followerValue_);

    // SELF with nothing sounding: the fast stage falls with the release time.
    vm.followInput_ = VoiceManager::kFollowSelf;
    vm.extRoute_ = VoiceManager::kExtOff;
    const float fast = vm.followFast_;
    render(vm, 1, false);
    EXPECT_NEAR(vm.followFast_, fast * std::pow(1.0f - vm.followCoefficients_[1], float(kBlock)), 1e-4f);
    EXPECT_LT(vm.followerValue_, 0.5545f);
    EXPECT_GT(vm.followerValue_, 0.0f);
}

TEST(VoiceLoop, ContactHumAdvancesPerTick) {
    VoiceManager vm;
    vm.prepare(48000.0);
    vm.contactOn_ = 1;
    render(vm, 1, false);
    const double want = std::fmod(2.0 * kBlock * 50.0 / 96000.0, 1.0);
    EXPECT_NEAR(vm.humPhase_, want, 1e-12);
    EXPECT_FLOAT_EQ(vm.humTicks_[1], static_cast<float>(std::sin(6.283185307179586 * vm.humPhase_)));
}

TEST(VoiceLoop, OscilloscopeTaps) {
    VoiceManager vm;
    preparePlaying(vm);

    vm.setScopeTap(0);  // bus: one decimated sample per output sample
    render(vm, 1, false);
    EXPECT_EQ(vm.scopeTap_.load(), 0);
    EXPECT_EQ(vm.scopeWrite_.load(), static_cast<std::uint32_t>(kBlock));
    EXPECT_EQ(vm.scopeRate_.load(), 48000.0f);
    EXPECT_EQ(vm.scopeLive_.load(), 1);

    vm.setScopeTap(1);  // fx_out: the block's output
    const Out o = render(vm, 1, false);
    EXPECT_EQ(vm.scopeWrite_.load(), static_cast<std::uint32_t>(kBlock));
    for (int i = 0; i < kBlock; ++i) ASSERT_EQ(vm.scopeRing_[static_cast<std::size_t>(i)].load(), o.left[static_cast<std::size_t>(i)]);

    vm.setScopeTap(17);  // env 1 of the newest sounding voice, every tick
    render(vm, 1, false);
    EXPECT_EQ(vm.scopeVoice_.load(), 1);
    EXPECT_EQ(vm.scopeLive_.load(), 1);
    EXPECT_EQ(vm.scopeRate_.load(), 96000.0f);
    EXPECT_EQ(vm.scopeWrite_.load(), static_cast<std::uint32_t>(2 * kBlock));
    EXPECT_GT(vm.scopeRing_[2 * kBlock - 1].load(), 0.0f);  // the envelope is open

    render(vm, 8, false);
    EXPECT_EQ(vm.scopeCount_.load(), 2048u);  // the count stops at the ring's size
}

TEST(VoiceLoop, EmptyBlockStillSetsUpAndPublishes) {
    VoiceManager vm;
    vm.prepare(48000.0);
    startTestVoice(vm, 6, 4);
    vm.renderImpl<2>(nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(vm.activeList_.size(), 1u);
    ModSnapshot s;
    vm.snapshots_.read(s);
    EXPECT_EQ(s.voice, 6);
    EXPECT_EQ(s.sounding, 1);
}

TEST(VoiceLoop, DormancyRefreshWalksThePoolTwoIdleVoicesPerBlock) {
    VoiceManager vm;
    vm.prepare(48000.0);
    for (int b = 0; b < 31; ++b) vm.renderImpl<2>(nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(vm.dormancyCursor_, 62u);
    vm.renderImpl<2>(nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(vm.dormancyCursor_, 64u);
    vm.renderImpl<2>(nullptr, nullptr, nullptr, 0);  // wraps to the pool's start
    EXPECT_EQ(vm.dormancyCursor_, 2u);
}

TEST(VoiceLoop, RenderingAllocatesNothing) {
    VoiceManager vm;
    vm.prepare(48000.0);
    for (int i = 0; i < 8; ++i) startTestVoice(vm, i, static_cast<std::uint64_t>(i + 1), 48 + 3 * i);
    vm.extRoute_ = VoiceManager::kExtBoth;
    vm.outBOn_ = 1;
    vm.outBBus_ = 1;
    vm.voiceSpread_ = 0.5f;
    vm.contactOn_ = 1;
    vm.setScopeTap(16);
    addSilentPanRoute(vm);
    std::vector<float> in(kBlock, 0.1f), l(kBlock), r(kBlock);
    vm.renderImpl<2>(in.data(), l.data(), r.data(), kBlock);  // warm-up

    test::AllocGuard g;
    for (int b = 0; b < 200; ++b) {
        vm.voicePan_ = (b % 2 == 0) ? -0.3f : 0.4f;
        vm.renderImpl<2>(in.data(), l.data(), r.data(), kBlock);
        vm.renderImpl<2>(in.data(), l.data(), nullptr, kBlock);
        vm.updateGlobalModulation();
    }
    EXPECT_EQ(g.count(), 0u);
}

}  // namespace
}  // namespace vn
