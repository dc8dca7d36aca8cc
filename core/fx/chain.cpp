// The chain's frame: construction, prepare, the walk order, the room width and the sleep test.

#include "fx/chain.h"

#include <algorithm>
#include <cmath>

namespace vn {

namespace {

// Samples for a length in seconds, .5 away from zero, never below 1.
std::int32_t samplesFor(double seconds, double rate) {
    const long n = std::lround(seconds * rate);
    return n < 2 ? 1 : static_cast<std::int32_t>(n);
}

FxChain::CosSin rotation(float angle) {
    return {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
}

}  // namespace

FxChain::FxChain() = default;

void FxChain::prepare(const Context& ctx) {
    const double r = ctx.rate;
    sampleRate_ = r;
    wah_.prepare(ctx);
    stomp_.prepare(ctx);
    comp_.prepare(ctx);
    eq_.prepare(ctx);
    amp_.prepare(ctx);
    cab_.prepare(ctx);
    fat_.prepare(ctx);
    stompRight_.prepare(ctx);
    ampRight_.prepare(ctx);
    cabRight_.prepare(ctx);
    cabRight_.setAirChannel(1);
    eqRight_.prepare(ctx);
    modulation_.prepare(ctx);
    ensemble_.prepare(ctx);
    tape_.prepare(ctx);
    plate_.prepare(ctx);
    headA_.prepare(ctx);
    headB_.prepare(ctx);
    reorder_.prepare(ctx);
    stageEqAndCab();  // the start record shows the prepared equaliser and cabinet
    meters_.prepare(ctx);

    minSilence_ = samplesFor(2.0, r);
    rampLength_ = samplesFor(0.01, r);
    rampPos_ = masterOn_ ? rampLength_ : 0;
    roomWidthRampLength_ = rampLength_;

    roomWidthAngle_ = roomWidth_ * kQuarterPi;
    roomWidthNow_ = roomWidthTarget_ = rotation(roomWidthAngle_);
    roomWidthStep_ = 0.0f;
    roomWidthRotor_ = CosSin{};
    roomWidthRamp_ = 0;

    asleep_ = true;
    idlePermitted_ = false;
    silentCount_ = 0;
    snapEdits();
}

void FxChain::setOrder(const int* order, int n) {
    if (order == nullptr || n != kSlotCount) return;
    unsigned seen = 0;
    for (int p = 0; p < kSlotCount; ++p) {
        const int id = order[p];
        if (id < 0 || id >= kSlotCount || ((seen >> id) & 1u) != 0) return;
        seen |= 1u << id;
    }
    int mono = 0, stereo = 0, cabPos = 0, compPos = 0;
    firstStereoPos_ = kNoStereoSlot;
    for (int p = 0; p < kSlotCount; ++p) {
        const int id = order[p];
        order_[static_cast<std::size_t>(p)] = id;
        if (id >= kMonoSlots) {
            stereoOrder_[static_cast<std::size_t>(stereo++)] = id - kMonoSlots;
            if (firstStereoPos_ == kNoStereoSlot) firstStereoPos_ = p;
        } else {
            monoOrder_[static_cast<std::size_t>(mono++)] = id;
        }
        if (id == kCab) cabPos = p;
        if (id == kComp) compPos = p;
    }
    cabAfterStereo_ = cabPos > firstStereoPos_;
    compAfterStereo_ = compPos > firstStereoPos_;
}

void FxChain::setRoomWidth(float v) {
    if (!std::isfinite(v)) return;
    v = std::clamp(v, 0.0f, 1.0f);
    if (v == roomWidth_) return;
    roomWidth_ = v;
    const float target = v * kQuarterPi;
    roomWidthTarget_ = rotation(target);
    roomWidthStep_ = (target - roomWidthAngle_) / static_cast<float>(roomWidthRampLength_);
    roomWidthRotor_ = rotation(roomWidthStep_);
    roomWidthRamp_ = roomWidthRampLength_;
}

void FxChain::setIdlePermitted(bool idle) {
    followEdits();  // while asleep_ still says whether the last block was heard
    idlePermitted_ = idle;
    amp_.setIdle(idle);
    ampRight_.setIdle(idle);
    if (!idle) asleep_ = false;
}

bool FxChain::idleSleepEligible(bool withRightTwins) const {
    if (!modulation_.restedWhileSilent()) return false;
    if (ensemble_.bypassed_ == 0 || tape_.bypass_ == 0 || plate_.bypassed_ == 0) return false;
    if (!cab_.restConditionsHold()) return false;
    // A kernel waiting for its crossfade is tested last; the right twin only when the left is clear.
    if (!withRightTwins || cab_.switchWaiting()) return !cab_.switchWaiting();
    return cabRight_.restConditionsHold() && !cabRight_.switchWaiting();
}

}  // namespace vn
