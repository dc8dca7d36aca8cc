// The modulation display record and the block-rate averages over the sounding voices.

#include <gtest/gtest.h>

#include "mod_routing.h"
#include "voice_manager.h"
#include "voice_pool_helpers.h"

namespace vn {
namespace {

using test::startTestVoice;

constexpr std::uint16_t kVelocity = toIndex(ModSource::Velocity);
constexpr std::uint16_t kModWheel = toIndex(ModSource::ModWheel);

bool isBlockRate(std::uint16_t d) { return ((kGlobalDestMask[d >> 6] >> (d & 63)) & 1u) != 0; }

// The first block-rate destination with this depth scale; 0 when there is none.
std::uint16_t blockRateDest(float scale) {
    for (std::uint16_t d = 42; d < kModDestCount; ++d)
        if (isBlockRate(d) && kModDestScaleK[d] == scale) return d;
    return 0;
}

// A block-rate destination of scale 2, so a depth of 1 is a scaled depth of 2.
const std::uint16_t kDest = blockRateDest(2.0f);

ModSnapshot latest(VoiceManager& vm) {
    ModSnapshot s;
    vm.snapshots_.read(s);
    return s;
}

TEST(GlobalModulation, AveragesSourcesOverSoundingVoices) {
    VoiceManager vm;
    vm.prepare(48000.0);
    const std::uint16_t d = kDest;
    ASSERT_NE(d, 0);
    vm.modMatrix().place(kVelocity, d, 1.0f);

    const float velocities[3] = {0.2f, 0.4f, 0.9f};
    for (int i = 0; i < 3; ++i) {
        startTestVoice(vm, 10 + i, static_cast<std::uint64_t>(i + 1));
        vm.voice(10 + i).modSrc_[kVelocity] = velocities[i];
    }
    vm.voice(20).modSrc_[kVelocity] = 1.0f;  // idle: not counted
    vm.updateGlobalModulation();
    EXPECT_NEAR(vm.sourceAverage_[kVelocity], 0.5f, 1e-7f);
    EXPECT_NEAR(vm.globalModulation_[d], 1.0f, 1e-6f);

    // A second route to the same destination adds; the scale multiplies the depth.
    vm.voice(10).modSrc_[kModWheel] = 0.3f;
    vm.voice(11).modSrc_[kModWheel] = 0.3f;
    vm.voice(12).modSrc_[kModWheel] = 0.3f;
    vm.modMatrix().place(kModWheel, d, -0.5f);
    vm.updateGlobalModulation();
    EXPECT_NEAR(vm.globalModulation_[d], 0.7f, 1e-6f);
}

TEST(GlobalModulation, OneVoiceIsItsOwnAverageAndNoneGivesZero) {
    VoiceManager vm;
    vm.prepare(48000.0);
    vm.modMatrix().place(kVelocity, kDest, 1.0f);
    vm.updateGlobalModulation();
    for (float a : vm.sourceAverage_) EXPECT_EQ(a, 0.0f);

    startTestVoice(vm, 0, 1);
    for (std::size_t s = 0; s < kModSourceCount; ++s) vm.voice(0).modSrc_[s] = 0.01f * float(s) + 0.003f;
    vm.updateGlobalModulation();
    for (std::size_t s = 0; s < kModSourceCount; ++s) EXPECT_EQ(vm.sourceAverage_[s], vm.voice(0).modSrc_[s]) << s;
}

TEST(ModSnapshotCapture, BlockRateAmountsAndTheirLiveFlags) {
    VoiceManager vm;
    vm.prepare(48000.0);
    const std::uint16_t d = kDest;
    const std::uint32_t id = vm.modMatrix().place(kVelocity, d, 1.0f);
    startTestVoice(vm, 0, 1);
    vm.voice(0).modSrc_[kVelocity] = 0.25f;
    vm.updateGlobalModulation();
    vm.captureModSnapshot(true);
    ModSnapshot s = latest(vm);
    EXPECT_EQ(s.amounts[d], 0.5f);
    EXPECT_EQ(s.live[d], 1);
    EXPECT_EQ(s.live[static_cast<std::size_t>(d + 1)], 0);

    // The last block-rate route goes: the averaging no longer runs, and the old amount must not
    // keep being published.
    ASSERT_TRUE(vm.modMatrix().remove(id));
    vm.captureModSnapshot(true);
    s = latest(vm);
    EXPECT_EQ(s.amounts[d], 0.0f);
    EXPECT_EQ(s.live[d], 0);
    EXPECT_EQ(vm.globalModulation_[d], 0.0f);
}

TEST(ModSnapshotCapture, DisplayVoiceChoice) {
    VoiceManager vm;
    // Before preparation: no voice, only the block-rate amounts.
    vm.globalModulation_[kDest] = 0.25f;
    vm.modMatrix().place(kVelocity, kDest, 1.0f);
    vm.captureModSnapshot(true);
    EXPECT_EQ(latest(vm).voice, -1);
    EXPECT_EQ(latest(vm).amounts[kDest], 0.25f);

    vm.prepare(48000.0);
    vm.captureModSnapshot(true);
    EXPECT_EQ(latest(vm).voice, -1);  // none ever started

    // The newest finished voice shows, not sounding, while nothing is busy.
    vm.voice(3).noteId_ = 5;
    vm.voice(8).noteId_ = 9;
    vm.captureModSnapshot(true);
    ModSnapshot s = latest(vm);
    EXPECT_EQ(s.voice, 8);
    EXPECT_EQ(s.sounding, 0);

    // A busy voice wins over a newer idle one; equal identities go to the earlier voice.
    startTestVoice(vm, 12, 7);
    startTestVoice(vm, 11, 7, 60, 0.75f);
    float out[16];
    vm.renderImpl<2>(nullptr, out, nullptr, 16);  // publishes at the end of the block
    s = latest(vm);
    EXPECT_EQ(s.voice, 11);
    EXPECT_EQ(s.sounding, 1);
    EXPECT_EQ(s.sources[kVelocity], 0.75f);
    EXPECT_EQ(s.envelopeStage[0], 1.0f);  // attack

    // LFO phases add their offsets and wrap.
    vm.voice(11).lfo1_.setPhase(0.75);
    vm.voice(11).lfo1_.setPhaseOffset(0.5);
    vm.captureModSnapshot(true);
    EXPECT_FLOAT_EQ(latest(vm).lfoPhase[0], 0.25f);
}

// The sources that move by themselves are shown at rest once no voice sounds: the follower of the
// voices' own sum (its slow fall then follows silence), the effects' wah follower and modulation
// LFO. While a voice sounds they show their values, as a follower of an external input always does.
TEST(ModSnapshotCapture, SelfMovingSourcesRestWithSilentVoices) {
    constexpr std::size_t kFollower = toIndex(ModSource::EnvFollower);
    constexpr std::size_t kWah = toIndex(ModSource::WahFollower), kLfo = toIndex(ModSource::ModFxLfo);
    const struct {
        bool sounding, followerOnVoices;
        float follower, effects;
    } cases[] = {{true, true, 0.3f, 0.6f}, {false, true, 0.0f, 0.0f}, {false, false, 0.3f, 0.0f}, {true, false, 0.3f, 0.6f}};
    for (const auto& c : cases) {
        VoiceManager vm;
        vm.prepare(48000.0);
        vm.followerToVoice_ = 0.3f;
        vm.wahFollowerToVoice_ = vm.modFxLfoToVoice_ = 0.6f;
        if (c.sounding)
            startTestVoice(vm, 12, 7);
        else
            vm.voice(3).noteId_ = 5;
        vm.captureModSnapshot(c.followerOnVoices);
        const ModSnapshot s = latest(vm);
        EXPECT_EQ(s.sounding, c.sounding ? 1 : 0);
        EXPECT_EQ(s.sources[kFollower], c.follower) << "sounding " << c.sounding << ", on the voices " << c.followerOnVoices;
        EXPECT_EQ(s.sources[kWah], c.effects) << "sounding " << c.sounding;
        EXPECT_EQ(s.sources[kLfo], c.effects) << "sounding " << c.sounding;
    }
}

}  // namespace
}  // namespace vn
