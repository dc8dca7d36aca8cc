// The voice loop's block while nothing sounds: no voice is busy, no input is routed, and the buses'
// decimators and DC blockers hold nothing but silence. Every bus sample is then exactly 0, so the
// block keeps only what such samples still move (the follower's decay, the hum's phase, the
// decimators' positions) and hands the effects chain the whole stretch at once, or its walk
// sample by sample while it is awake or one of its effects still moves. The output and every
// state are what the loop would leave, bit for bit.

#include <algorithm>
#include <bit>

#include "fast_math.h"
#include "voice_loop_detail.h"
#include "voice_manager.h"

namespace vn {

namespace {

bool dcSilent(const VoiceManager::DcState& s) { return s.x1 == 0.0f && s.y1 == 0.0f; }

}  // namespace

template <int N>
bool VoiceManager::renderQuiet(const QuietBlock& q, float* left, float* right, int count) {
    // The bus channels the loop would decimate and block this block.
    bool used[4] = {true, q.stereo, q.voiceOnB, q.voiceOnB && q.stereo};
    for (int ch = 0; ch < 4; ++ch) {
        if (!used[ch]) continue;
        if (N == 2 && !decimators_[static_cast<std::size_t>(ch)].holdsSilence()) return false;
        if (dcBlockOn_ != 0 && !dcSilent(dcState_[static_cast<std::size_t>(ch)])) return false;
    }
    // The follower's input is the bus sum of the sample before.
    if (q.followerSteps && selfSum_ != 0.0f) return false;

    // Silent samples leave every ring silent; a DC blocker's output, and its memory, +0.
    for (int ch = 0; ch < 4; ++ch) {
        if (!used[ch]) continue;
        if constexpr (N == 2) decimators_[static_cast<std::size_t>(ch)].skipSilence(count);
        if (dcBlockOn_ != 0) dcState_[static_cast<std::size_t>(ch)].y1 = 0.0f;
    }
    if (q.followerSteps) {
        restFollower(count);
        selfSum_ = 0.0f;
    }
    if (contactOn_ != 0) {
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < N; ++k) {
                humPhase_ += humIncrement_;
                if (humPhase_ >= 1.0) humPhase_ -= 1.0;
                if (i == count - 1) humTicks_[static_cast<std::size_t>(k)] = static_cast<float>(fast_math::sin2Pi(humPhase_));
            }
    }
    if (q.ringTap == static_cast<std::int32_t>(ScopeTap::Bus))
        for (int i = 0; i < count; ++i) appendScope(0.0f);

    // The chain: in one go while it sleeps through the block, else its walk on silent buses. The
    // points of the control grid take the effects' values the voices read (a sleeping chain's
    // hold still); the owner's control point has nothing to move (controlSettled_).
    if (fx_.restThrough(count, fx_.restForm(right != nullptr, q.busB || q.stereo))) {
        if (controlPhase_ == 0 || count > samplesToControlPoint()) takeEffectValues();
        controlPhase_ = (controlPhase_ + count) % kControlPeriod;
        const float out = fx_.restingOutput();
        voice_loop_detail::fillBlock(left, count, out);
        if (right != nullptr) voice_loop_detail::fillBlock(right, count, out);
    } else {
        for (int i = 0; i < count; ++i) {
            if (controlPhase_ == 0) takeEffectValues();
            controlPhase_ = (controlPhase_ + 1) % kControlPeriod;
            if (right == nullptr) {
                left[i] = q.busB ? fx_.processBusesMono(0.0f, 0.0f) : fx_.process(0.0f);
            } else if (q.busB) {
                fx_.processBusesStereo(0.0f, 0.0f, q.stereo, 0.0f, 0.0f, q.stereo, left[i], right[i]);
            } else if (q.stereo) {
                fx_.processStereo(0.0f, 0.0f, left[i], right[i]);
            } else {
                fx_.processStereo(0.0f, left[i], right[i]);
            }
        }
    }
    if (q.ringTap == static_cast<std::int32_t>(ScopeTap::FxOut))
        for (int i = 0; i < count; ++i) appendScope(left[i]);
    fx_.settleCabinetSwitches();
    ++quietBlocksRendered_;
    return true;
}

// count steps of the follower on a silent input, as followerStep(0) takes them: the state alone,
// in runs of 32, until a run leaves it where it started, and the output once, from where it ends.
void VoiceManager::restFollower(int count) {
    if (count <= 0) return;
    const float target = voice_loop_detail::followerTarget(0.0f);
    const float* coef = followCoefficients_.data();
    float fast = followFast_, slow = followSlow_;
    for (int from = 0; from < count; from += 32) {
        const float fastBefore = fast, slowBefore = slow;
        const int n = std::min(32, count - from);
        for (int i = 0; i < n; ++i) voice_loop_detail::followerMove(target, coef, fast, slow);
        // Both stages move toward the target and never past it, so a run that ends where it began
        // moved nothing, and no later step will.
        if (std::bit_cast<std::uint32_t>(fast) == std::bit_cast<std::uint32_t>(fastBefore) &&
            std::bit_cast<std::uint32_t>(slow) == std::bit_cast<std::uint32_t>(slowBefore))
            break;
    }
    followFast_ = fast;
    followSlow_ = slow;
    const float out = voice_loop_detail::followerOutput(followOptical_, fast, slow);
    followerValue_ = out;
    followerToVoice_ = out;
}

template bool VoiceManager::renderQuiet<1>(const QuietBlock&, float*, float*, int);
template bool VoiceManager::renderQuiet<2>(const QuietBlock&, float*, float*, int);

}  // namespace vn
