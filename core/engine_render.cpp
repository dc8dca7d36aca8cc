// The block render and the output stage: catch-up, the voices (with the block-rate modulation at
// the points of their control grid and the output stage's warmth on each stretch between them),
// then gain and optional soft clip, the peak registers, the oscilloscope ring and the clock.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "engine.h"
#include "scope_tap.h"
#include "voice_loop_detail.h"

namespace vn {

float Engine::softClip(float y) {
    const float a = std::fabs(y);
    if (!(a > kSoftClipThreshold)) return y;
    const float m = kSoftClipThreshold + 0.25f * std::tanh(4.0f * (a - kSoftClipThreshold));
    return y < 0.0f ? -m : m;
}

void Engine::renderVoices(const float* in, float* left, float* right, int n) {
    // The block-rate modulation of the effects runs at the points of the voices' control grid,
    // which counts the samples the engine rendered (applyBlockRateModulation).
    voices_.setControlPosition(sampleClock_);
    if (arpA_.on() || arpB_.on())
        renderArp(in, left, right, n);
    else
        voices_.render(in, left, right, n);
}

// A routed warmth moves the output stage's saturation at the points of the control grid: each
// stretch the voices hand back is warmed with the settings its first point set.
void Engine::onStretchRendered(float* left, float* right, int n) {
    warmOutput(left, n, 0);
    if (right != nullptr) warmOutput(right, n, 1);
}

// The output stage's warmth on one channel: the bus-A head's output buffer, while its warmth
// stages run (a NaN amount counts as not 0).
void Engine::warmOutput(float* x, int n, int channel) {
    Character& head = voices_.fx_.headA_;
    if (!head.warmthRuns()) return;
    SatStage& buffer = head.chan_[static_cast<std::size_t>(channel)].outputBuffer;
    for (int i = 0; i < n; ++i) x[i] = buffer.process(x[i]);
}

float Engine::outputGain() const {
    if (p_.volume < 0 || p_.volume >= params_.size()) return 0.0f;
    return params_.value(p_.volume) * kBusHeadroom;
}

// The block's gain: it moves in a straight line from the previous block's gain, so that a changed
// volume never steps at the block edge; a block without a change keeps one constant gain.
Engine::BlockGain Engine::blockGain() {
    const float to = outputGain();
    const BlockGain g{gainPrimed_ ? lastGain_ : to, to};
    lastGain_ = to;
    gainPrimed_ = true;
    return g;
}

namespace {

float blockPeak(const float* x, int n) {
    float peak = 0.0f;
    for (int i = 0; i < n; ++i) peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

// Whether the block holds one value throughout, bit for bit (a silent instance's blocks): eight
// samples at a time, so that a block of music leaves after its first eight.
bool oneValue(const float* x, int n) {
    const auto first = std::bit_cast<std::uint32_t>(x[0]);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint32_t differ = 0;
        for (int j = 0; j < 8; ++j) differ |= std::bit_cast<std::uint32_t>(x[i + j]) ^ first;
        if (differ != 0) return false;
    }
    for (; i < n; ++i)
        if (std::bit_cast<std::uint32_t>(x[i]) != first) return false;
    return true;
}

}  // namespace

// One channel of the output stage, after its warmth (onStretchRendered).
Engine::StagePeaks Engine::outputStage(float* x, int n, BlockGain gain) {
    const bool clip = softClip_;
    const bool ramp = gain.from != gain.to;
    if (n > 0 && !ramp && oneValue(x, n)) {
        // Every sample takes the same steps from the same value.
        float v = x[0] * gain.to;
        const float pre = std::fabs(v);
        if (clip) v = softClip(v);
        voice_loop_detail::fillBlock(x, n, v);
        return {std::max(0.0f, pre), std::max(0.0f, std::fabs(v))};
    }
    float preClip = 0.0f;
    for (int i = 0; i < n; ++i) {
        float v = x[i];
        // The ramp reaches the new gain exactly on the block's last sample.
        v *= ramp ? std::lerp(gain.from, gain.to, static_cast<float>(i + 1) / static_cast<float>(n)) : gain.to;
        preClip = std::max(preClip, std::fabs(v));
        if (clip) v = softClip(v);
        x[i] = v;
    }
    return {preClip, blockPeak(x, n)};
}

// Only a strictly larger value raises (a NaN never does). The reader clears with an exchange at any
// moment, so the raise compares and swaps rather than storing over whatever the register holds now.
void Engine::raisePeak(int reg, float value) {
    auto& r = peaks_[static_cast<std::size_t>(reg)];
    float held = r.load(std::memory_order_relaxed);
    while (value > held && !r.compare_exchange_weak(held, value, std::memory_order_relaxed)) {
    }
}

void Engine::finishBlock(const float* out, int n) {
    if (voices_.scopeTap_.load(std::memory_order_relaxed) == static_cast<std::int32_t>(ScopeTap::Master))
        for (int i = 0; i < n; ++i) voices_.appendScope(out[i]);
    sampleClock_ += static_cast<std::uint64_t>(n);
    clockSeconds_ = static_cast<double>(sampleClock_) / clockRate_;
}

void Engine::render(const float* in, float* out, int n) {
    if (!prepared_) {  // a failed preparation: silence until one succeeds
        std::fill(out, out + n, 0.0f);
        return;
    }
    catchUpParams();
    voices_.readyWaitingVoices(kVoicesReadiedPerBlock);
    renderVoices(in, out, nullptr, n);
    const StagePeaks p = outputStage(out, n, blockGain());
    raisePeak(0, p.pre);
    raisePeak(1, p.pre);
    raisePeak(2, p.post);
    raisePeak(3, p.post);
    finishBlock(out, n);
}

void Engine::renderStereo(const float* in, float* left, float* right, int n) {
    if (!prepared_) {
        std::fill(left, left + n, 0.0f);
        std::fill(right, right + n, 0.0f);
        return;
    }
    catchUpParams();
    voices_.readyWaitingVoices(kVoicesReadiedPerBlock);
    renderVoices(in, left, right, n);
    const BlockGain gain = blockGain();
    const StagePeaks l = outputStage(left, n, gain);
    const StagePeaks r = outputStage(right, n, gain);
    raisePeak(0, l.pre);
    raisePeak(1, r.pre);
    raisePeak(2, l.post);
    raisePeak(3, r.post);
    finishBlock(left, n);
}

void Engine::readPeaks(float* out) {
    for (std::size_t i = 0; i < peaks_.size(); ++i) out[i] = peaks_[i].exchange(0.0f, std::memory_order_relaxed);
}

}  // namespace vn
