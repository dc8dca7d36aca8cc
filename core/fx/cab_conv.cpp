// The cabinet's convolution at run time: the partitioned engines, the switch between them and
// the built-in requests. [audio thread]

#include <algorithm>
#include <cstddef>

#include "fx/cab.h"
#include "fx/cab_lanes.h"

namespace vn {

template <int kBlock>
float CabT<kBlock>::ConvEngine::step(float x, Scratch& scratch) {
    if (partitions == 0) return x;
    const auto at = static_cast<std::size_t>(fill);
    input[at] = x;
    const float y = output[at];
    if (++fill == kBlock) {
        fill = 0;
        pushBlockAndConvolve(scratch);
    }
    return y;
}

template <int kBlock>
void CabT<kBlock>::ConvEngine::pushBlockAndConvolve(Scratch& scratch) {
    Lane* newest = delayLine.data() + static_cast<std::size_t>(head) * kPartitionLanes;
    scratch.plan->forwardPadded(input.data(), newest, newest + kHalfLanes, scratch.fft);
    // The newest block meets partition 0.
    static_assert(kHalfLanes * kLaneValues % cab_detail::kMacGroupValues == 0, "whole groups of bins");
    cab_detail::multiplyAccumulate(scratch.plan->wideLanes(), delayLine.data(), head, partitions, kernelData(),
                                   scratch.sum.data(), kHalfLanes * kLaneValues);
    head = head + 1 == partitions ? 0 : head + 1;
    // Inverse by conjugation, conj(fft(conj(X))) / N, real parts only.
    scratch.plan->inverseReal(scratch.sum.data(), scratch.sum.data() + kHalfLanes, scratch.block.data(),
                              1.0 / kFftSize, scratch.fft);
    for (int k = 0; k < kBlock; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        output[uk] = scratch.block[uk] + overlap[uk];
        overlap[uk] = scratch.block[static_cast<std::size_t>(kBlock + k)];
    }
}

template <int kBlock>
void CabT<kBlock>::ConvEngine::reset() {
    input.fill(0.0f);
    output.fill(0.0f);
    overlap.fill(0.0f);
    fill = 0;
    // Only the slots the kernel reaches are ever read; a delay line left long by a long user
    // response is not swept on the audio thread.
    const std::size_t used =
        std::min(delayLine.size(), static_cast<std::size_t>(std::max(partitions, 0)) * kPartitionLanes);
    std::fill(delayLine.begin(), delayLine.begin() + static_cast<std::ptrdiff_t>(used), Lane{});
    head = 0;
}

template <int kBlock>
float CabT<kBlock>::processEngaged(float x) {
    convolved_ = 1;
    if (requestDeferred_ != 0) tryAttachRequested();
    if (crossfading_ == 0 && switchPending_.load(std::memory_order_relaxed) == kSwitchPublished) {
        // Taking the switch (acquire) makes the stager's writes to the engine visible; a switch
        // withdrawn in the meantime is simply not taken.
        std::uint8_t expected = kSwitchPublished;
        if (switchPending_.compare_exchange_strong(expected, kSwitchFading, std::memory_order_acquire,
                                                   std::memory_order_relaxed)) {
            fadeFrom_ = activeEngine_;
            fadeTo_ = switchEngine_;
            fadeCount_ = kCrossfadeSamples;
            crossfading_ = 1;
        }
    }
    if (crossfading_ != 0) return crossfadeStep(x);
    return engines_[static_cast<std::size_t>(activeEngine_)].step(x, scratch_);
}

template <int kBlock>
float CabT<kBlock>::crossfadeStep(float x) {
    ConvEngine& from = engines_[static_cast<std::size_t>(fadeFrom_)];
    ConvEngine& to = engines_[static_cast<std::size_t>(fadeTo_)];
    float y = x;
    if (from.partitions != 0 && to.partitions != 0) {
        const double a = from.step(x, scratch_);
        const double b = to.step(x, scratch_);
        const double g = 1.0 - static_cast<double>(fadeCount_) / kCrossfadeSamples;
        y = static_cast<float>(b * g + a * (1.0 - g));
    }
    // Counted down with an empty engine too, so that the switch always ends.
    if (--fadeCount_ <= 0) finishSwitch();
    return y;
}

template <int kBlock>
void CabT<kBlock>::finishSwitch() {
    activeEngine_ = fadeTo_;
    switchEngine_ = -1;
    fadeCount_ = 0;
    crossfading_ = 0;
    switchPending_.store(kSwitchNone, std::memory_order_release);  // the old engine is idle now
}

template <int kBlock>
void CabT<kBlock>::settleSwitchIfUnheard() {
    if (convolved_ != 0) {
        convolved_ = 0;
        return;
    }
    if (requestDeferred_ != 0) tryAttachRequested();
    if (crossfading_ == 0) {
        std::uint8_t expected = kSwitchPublished;
        if (switchPending_.load(std::memory_order_relaxed) != kSwitchPublished ||
            !switchPending_.compare_exchange_strong(expected, kSwitchFading, std::memory_order_acquire,
                                                    std::memory_order_relaxed)) {
            return;
        }
        fadeFrom_ = activeEngine_;
        fadeTo_ = switchEngine_;
    }
    finishSwitch();  // nobody hears it: no crossfade needed
}

template <int kBlock>
void CabT<kBlock>::ConvEngine::followRunning(const ConvEngine& other, std::size_t used) {
    std::copy_n(other.delayLine.begin(), used, delayLine.begin());
    head = other.head;
    input = other.input;
    fill = other.fill;
    output = other.output;
    overlap = other.overlap;
}

template <int kBlock>
bool CabT<kBlock>::followConvolution(const CabT& other) {
    if (crossfading_ != 0 || other.crossfading_ != 0) return false;
    ConvEngine& mine = engines_[static_cast<std::size_t>(activeEngine_)];
    const ConvEngine& theirs = other.engines_[static_cast<std::size_t>(other.activeEngine_)];
    const std::size_t used = static_cast<std::size_t>(std::max(theirs.partitions, 0)) * kPartitionLanes;
    // A user response is built per cabinet: the same samples, but not one kernel to compare.
    if (theirs.builtin == nullptr || mine.builtin != theirs.builtin || mine.partitions != theirs.partitions ||
        mine.delayLine.size() < used || theirs.delayLine.size() < used)
        return false;
    mine.followRunning(theirs, used);
    return true;
}

template <int kBlock>
bool CabT<kBlock>::copyStateFrom(const CabT& o) {
    if (o.crossfading_ != 0 || o.switchPending_.load(std::memory_order_acquire) != kSwitchNone) return false;
    const auto active = static_cast<std::size_t>(o.activeEngine_);
    const ConvEngine& theirs = o.engines_[active];
    ConvEngine& mine = engines_[active];
    const std::size_t used = static_cast<std::size_t>(std::max(theirs.partitions, 0)) * kPartitionLanes;
    // A user response's kernel lives in its cabinet's engine, which a stager may refill later.
    if ((theirs.builtin == nullptr && theirs.partitions > 0) || mine.delayLine.size() < used ||
        theirs.delayLine.size() < used)
        return false;
    // The lines are copied into the storage they have: never past it.
    const std::vector<float>* lines[][2] = {{&combLineA_, &o.combLineA_},
                                            {&combLineB_, &o.combLineB_},
                                            {&geometryLine_, &o.geometryLine_},
                                            {&roomLine_, &o.roomLine_},
                                            {&diffuserLine_, &o.diffuserLine_}};
    for (const auto& line : lines)
        if (line[0]->capacity() < line[1]->size()) return false;
    *this = o;
    mine.builtin = theirs.builtin;
    mine.partitions = theirs.partitions;
    mine.followRunning(theirs, used);
    return true;
}

template <int kBlock>
void CabT<kBlock>::requestBuiltin(int index) {
    requestedBuiltin_.store(std::clamp(index, 0, kBuiltinCount - 1), std::memory_order_relaxed);
    requestDeferred_ = 1;
    tryAttachRequested();
}

template <int kBlock>
void CabT<kBlock>::tryAttachRequested() {
    if (requestedBuiltin_.load(std::memory_order_relaxed) < 0) {
        requestDeferred_ = 0;
        return;
    }
    if (crossfading_ != 0 || switchPending_.load(std::memory_order_acquire) != kSwitchNone) return;
    if (!tryLockStage()) return;
    // Tested again under the lock: a stager may have published its engine since the test above,
    // and that engine must not be overwritten.
    if (switchPending_.load(std::memory_order_acquire) == kSwitchNone) {
        const int index = requestedBuiltin_.load(std::memory_order_relaxed);  // a stager may have withdrawn it
        const int idle = 1 - activeEngine_;
        if (index >= 0 && attachBuiltinKernel(engines_[static_cast<std::size_t>(idle)], index)) {
            builtinIndex_.store(index, std::memory_order_relaxed);
            requestedBuiltin_.store(-1, std::memory_order_relaxed);
            switchEngine_ = idle;
            ++attachCount_;
            switchPending_.store(kSwitchPublished, std::memory_order_release);
            recomputeScale();
            recomputeGeometry();
        }
        requestDeferred_ = 0;
    }
    unlockStage();
}

template float CabT<128>::ConvEngine::step(float, Scratch&);
template void CabT<128>::ConvEngine::pushBlockAndConvolve(Scratch&);
template void CabT<128>::ConvEngine::reset();
template void CabT<128>::ConvEngine::followRunning(const ConvEngine&, std::size_t);
template float CabT<128>::processEngaged(float);
template float CabT<128>::crossfadeStep(float);
template void CabT<128>::finishSwitch();
template void CabT<128>::settleSwitchIfUnheard();
template bool CabT<128>::followConvolution(const CabT<128>&);
template bool CabT<128>::copyStateFrom(const CabT<128>&);
template void CabT<128>::requestBuiltin(int);
template void CabT<128>::tryAttachRequested();

}  // namespace vn
