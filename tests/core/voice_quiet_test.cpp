// A block in which nothing sounds takes the voice manager's quiet path: the same output, effect
// meters, modulation display and running states, bit for bit, as the voice loop gives it, before
// the first note and after a note's tail, and the note that ends the silence sounds the same.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "alloc_guard.h"
#include "test_constants.h"
#include "voice_manager.h"
#include "voice_pool_helpers.h"

namespace vn {
namespace {

using test::kBlock;

struct Case {
    const char* name;
    double rate;          // 48 kHz: factor 2, with decimators; 96 kHz: factor 1
    bool stereoOut;       // a right channel
    bool panned;          // the buses run as pairs
    bool busB;            // the voices play on bus B: the two-bus walks
    bool chorus;          // an effect whose silent step moves: the chain walks sample by sample
    bool hum;             // the contact hum's phase runs
    bool dcOff;           // no DC blockers: the decimators' +0 reaches the chain
    std::int32_t scopeTap;
};

struct Take {
    std::vector<float> out;
    std::vector<float> meterFrames;
    std::vector<ModSnapshot> display;
    std::vector<float> scope;
    std::uint64_t quietBlocks = 0;
    float follower = 0.0f, followFast = 0.0f, followSlow = 0.0f, selfSum = 0.0f;
    double humPhase = 0.0;
    std::int32_t decimatorPosition = 0, rampPos = 0;
    bool asleep = false;
};

Take play(const Case& c, bool quiet) {
    VoiceManager vm;
    vm.prepare(c.rate);
    vm.forEachVoice([](Voice& v) { test::applyDefaultVoicePatch(v); });
    vm.quietBlocks_ = quiet;
    vm.fx_.minSilence_ = 600;  // the chain sleeps a few blocks after the tail
    vm.fx_.meters_.setEnabled(true);
    if (c.panned) vm.voicePan_ = 0.3f;
    if (c.busB) vm.outABus_ = 1;
    if (c.chorus) vm.fx_.modulation_.bypassed_ = 0;
    if (c.hum) {
        vm.contactOn_ = 1;
        vm.humIncrement_ = 50.0 / vm.context().rate;
    }
    if (c.dcOff) vm.dcBlockOn_ = 0;
    vm.setScopeTap(c.scopeTap);

    constexpr int kBlocks = 60;
    std::vector<float> l(kBlock), r(kBlock), frame(FxMeters::kFrameSize);
    Take t;
    t.out.reserve(std::size_t(2 * kBlocks * kBlock));
    t.meterFrames.reserve(std::size_t(kBlocks * FxMeters::kFrameSize));
    t.display.reserve(kBlocks);
    std::unique_ptr<test::AllocGuard> guard;
    for (int b = 0; b < kBlocks; ++b) {
        if (b == 2) guard = std::make_unique<test::AllocGuard>();
        if (b == 4)  // two short notes
            for (int i = 0; i < 2; ++i) {
                test::startTestVoice(vm, i, std::uint64_t(i + 1), 52 + 7 * i, 0.7f);
                vm.voice(i).env1_.setRelease(0.002f);
            }
        if (b == 8)
            for (int i = 0; i < 2; ++i) vm.voice(i).noteOff();
        if (b == 50) test::startTestVoice(vm, 2, 3, 60, 0.9f);  // the note after the silence
        float* right = c.stereoOut ? r.data() : nullptr;
        if (vm.context().factor == 2)
            vm.renderImpl<2>(nullptr, l.data(), right, kBlock);
        else
            vm.renderImpl<1>(nullptr, l.data(), right, kBlock);
        t.out.insert(t.out.end(), l.begin(), l.end());
        if (c.stereoOut) t.out.insert(t.out.end(), r.begin(), r.end());
        FxMeters::Snapshot s;
        vm.fx_.meters_.read(s);
        FxMeters::writeFrame(s, frame.data());
        t.meterFrames.insert(t.meterFrames.end(), frame.begin(), frame.end());
        ModSnapshot m;
        vm.snapshots_.read(m);
        t.display.push_back(m);
    }
    EXPECT_EQ(guard->count(), 0u);
    const std::uint32_t written = vm.scopeWrite_.load();
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(written, VoiceManager::kScopeMask + 1); ++i)
        t.scope.push_back(vm.scopeRing_[i].load());
    t.quietBlocks = vm.quietBlocksRendered_;
    t.follower = vm.followerValue_;
    t.followFast = vm.followFast_;
    t.followSlow = vm.followSlow_;
    t.selfSum = vm.selfSum_;
    t.humPhase = vm.humPhase_;
    t.decimatorPosition = vm.decimators_[VoiceManager::kALeft].position;
    t.rampPos = vm.fx_.rampPos_;
    t.asleep = vm.fx_.asleep_;
    return t;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

bool sameDisplay(const ModSnapshot& a, const ModSnapshot& b) {
    return a.voice == b.voice && a.sounding == b.sounding &&
           std::memcmp(a.sources.data(), b.sources.data(), sizeof a.sources) == 0 &&
           std::memcmp(a.amounts.data(), b.amounts.data(), sizeof a.amounts) == 0 && a.live == b.live &&
           a.envelopeStage == b.envelopeStage && a.envelopeProgress == b.envelopeProgress && a.lfoPhase == b.lfoPhase;
}

TEST(VoiceQuiet, SilentBlocksLeaveWhatTheVoiceLoopLeaves) {
    using T = ScopeTap;
    const Case cases[] = {
        {"factor 2, mono out", 48000.0, false, false, false, false, false, false, -1},
        {"factor 2, panned pair, bus tap", 48000.0, true, true, false, false, false, false, std::int32_t(T::Bus)},
        {"factor 1, stereo out, hum, effects-out tap", 96000.0, true, false, false, false, true, false,
         std::int32_t(T::FxOut)},
        {"two buses, no DC blockers", 48000.0, true, false, true, false, false, true, -1},
        {"two buses mono out", 48000.0, false, false, true, false, false, false, -1},
        {"chorus walked sample by sample", 48000.0, true, false, false, true, false, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Take loop = play(c, false), quiet = play(c, true);
        EXPECT_EQ(loop.quietBlocks, 0u);
        EXPECT_GE(quiet.quietBlocks, 30u);  // before the notes, and once the tail and the chain rest
        double energy = 0.0;
        for (float x : loop.out) energy += double(x) * x;
        ASSERT_GT(energy, 1e-4);
        EXPECT_TRUE(sameBits(loop.out, quiet.out));
        EXPECT_TRUE(sameBits(loop.meterFrames, quiet.meterFrames));
        ASSERT_EQ(loop.display.size(), quiet.display.size());
        for (std::size_t b = 0; b < loop.display.size(); ++b) EXPECT_TRUE(sameDisplay(loop.display[b], quiet.display[b])) << b;
        EXPECT_TRUE(sameBits(loop.scope, quiet.scope));
        EXPECT_EQ(loop.follower, quiet.follower);
        EXPECT_EQ(loop.followFast, quiet.followFast);
        EXPECT_EQ(loop.followSlow, quiet.followSlow);
        EXPECT_EQ(loop.selfSum, quiet.selfSum);
        EXPECT_EQ(loop.humPhase, quiet.humPhase);
        EXPECT_EQ(loop.decimatorPosition, quiet.decimatorPosition);
        EXPECT_EQ(loop.rampPos, quiet.rampPos);
        EXPECT_EQ(loop.asleep, quiet.asleep);
    }
}

}  // namespace
}  // namespace vn
