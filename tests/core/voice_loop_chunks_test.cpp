// The voice loop runs each voice over a chunk of samples before the next: the same output, bit for
// bit, as the voices run in step sample by sample, with every shared value the voices read.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "alloc_guard.h"
#include "voice_manager.h"
#include "voice_pool_helpers.h"
#include "test_constants.h"

namespace vn {
namespace {

using test::kBlock;

struct Case {
    const char* name;
    double rate;       // 48 kHz: factor 2; 96 kHz: factor 1
    bool lanes;        // filter-1 ladders in groups
    bool stereo;       // pan and spread: the right channel's sums
    bool extVoice;     // the input divided among the voices and added to bus A
    bool contact;      // the contact hum every tick
    bool readsFollower;  // a route reads the follower of the voices' own sum
};

struct Take {
    std::vector<float> out;
    std::vector<float> scope;
    float hum = 0.0f, follower = 0.0f, followerToVoice = 0.0f;
    FxMeters::Snapshot meters;
};

Take play(const Case& c, int chunk) {
    VoiceManager vm;
    vm.prepare(c.rate);
    vm.chunkLimit_ = chunk;
    vm.groupedFilterLanes_ = c.lanes && cpu::kHasAvx2 && !fast_math::kExact;
    vm.fx_.meters_.setEnabled(true);
    if (c.stereo) {
        vm.voicePan_ = 0.3f;
        vm.voiceSpread_ = 0.8f;
    }
    if (c.extVoice) vm.extRoute_ = VoiceManager::kExtBoth;
    vm.contactOn_ = c.contact ? 1 : 0;
    vm.humIncrement_ = 50.0 / vm.context().rate;
    if (c.readsFollower) {
        vm.followInput_ = VoiceManager::kFollowSelf;
        vm.modMatrix().place(toIndex(ModSource::EnvFollower), toIndex(ModDestination::Cutoff), 2.0f);
    }
    for (int i = 0; i < 6; ++i) {
        test::startTestVoice(vm, i, std::uint64_t(i + 1), 45 + 4 * i, 0.5f + 0.08f * i);
        Voice& v = vm.voice(i);
        v.noteSpread_ = -1.0f + 0.4f * i;
        v.feedbackDrive_ = 0.3f;  // the feedback telemetry
        v.feedbackSat_ = 1;
        v.feedbackMakeup_ = 1.0f / 0.3f;
        v.mixer_.gain_[6] = 0.5f;  // the input reaches the voices
        v.extLevelBase_ = 0.5f;
        v.setContact(0.4f * float(i % 2), 1);
        v.refreshRouteSourceMask();
        // Short releases at different times: voices stop in the middle of chunks.
        v.env1_.setRelease(0.001f + 0.0013f * float(i));
    }
    vm.setScopeTap(17);  // env 1 of a sounding voice, every tick

    std::vector<float> in(kBlock);
    for (int i = 0; i < kBlock; ++i) in[std::size_t(i)] = 0.3f * float((i * 37) % 11 - 5) / 5.0f;
    std::vector<float> l(kBlock), r(kBlock);
    Take t;
    t.out.reserve(std::size_t(12 * 2 * kBlock));
    std::unique_ptr<test::AllocGuard> guard;
    for (int b = 0; b < 12; ++b) {
        if (b == 1) guard = std::make_unique<test::AllocGuard>();  // the first stereo block sizes the pan states
        if (b == 6)
            for (int i = 0; i < 6; ++i) vm.voice(i).noteOff();
        const float* input = c.extVoice ? in.data() : nullptr;
        float* right = c.stereo ? r.data() : nullptr;
        if (vm.context().factor == 2)
            vm.renderImpl<2>(input, l.data(), right, kBlock);
        else
            vm.renderImpl<1>(input, l.data(), right, kBlock);
        t.out.insert(t.out.end(), l.begin(), l.end());
        if (c.stereo) t.out.insert(t.out.end(), r.begin(), r.end());
    }
    EXPECT_EQ(guard->count(), 0u);
    const std::uint32_t written = vm.scopeWrite_.load();
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(written, VoiceManager::kScopeMask + 1); ++i)
        t.scope.push_back(vm.scopeRing_[i].load());
    t.hum = vm.humToVoice_;
    t.follower = vm.followerValue_;
    t.followerToVoice = vm.followerToVoice_;
    vm.fx_.meters_.publish(vm.fx_.order_.data(), 0);
    vm.fx_.meters_.read(t.meters);
    return t;
}

TEST(VoiceLoopChunks, GiveTheSameOutputAsTheVoicesInStep) {
    const Case cases[] = {
        {"factor 2, lanes, stereo, input, hum", 48000.0, true, true, true, true, false},
        {"factor 2, one voice at a time", 48000.0, false, false, false, true, false},
        {"factor 1, lanes, stereo", 96000.0, true, true, false, false, false},
        {"factor 1, input, hum", 96000.0, false, false, true, true, false},
        {"a voice reads the follower of the voices", 48000.0, true, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Take step = play(c, 1), chunks = play(c, VoiceManager::kChunk);
        double energy = 0.0;
        for (float x : step.out) energy += double(x) * x;
        ASSERT_GT(energy, 1e-3);
        ASSERT_EQ(step.out.size(), chunks.out.size());
        EXPECT_EQ(std::memcmp(step.out.data(), chunks.out.data(), step.out.size() * sizeof(float)), 0);
        EXPECT_EQ(step.scope, chunks.scope);
        EXPECT_EQ(step.hum, chunks.hum);
        EXPECT_EQ(step.follower, chunks.follower);
        EXPECT_EQ(step.followerToVoice, chunks.followerToVoice);
        EXPECT_GT(step.meters.feedbackInPeak, 0.0f);
        EXPECT_EQ(step.meters.feedbackInPeak, chunks.meters.feedbackInPeak);
        EXPECT_EQ(step.meters.feedbackOutPeak, chunks.meters.feedbackOutPeak);
        EXPECT_EQ(std::memcmp(&step.meters.feedbackScope, &chunks.meters.feedbackScope, sizeof step.meters.feedbackScope), 0);
    }
}

}  // namespace
}  // namespace vn
