// A sleeping chain's stretch of silent samples in one go: what that many walk calls that stay
// asleep do (the master ramp, the meter clock and its windows), when none of the effects' silent
// steps would move anything.

#include <algorithm>

#include "fx/chain.h"

namespace vn {

bool FxChain::silentStepsStill(bool compPair, bool bothStomps) const {
    // A pedal's silent step only clears its engaged flag while it does not run; the wah's steps its
    // input gain toward the target (settled, it stays) before its switch test.
    const auto stompStill = [](const Stomp& s) {
        return s.engaged_ == 0 && (s.bypass_ != 0 || !(s.mix_ > 0.0f));
    };
    return comp_.atRest(compPair) && wah_.bypass_ != 0 && wah_.inputGain_ == wah_.inputGainTarget_ &&
           fat_.bypass_ != 0 && stompStill(stomp_) && (!bothStomps || stompStill(stompRight_)) &&
           (modulation_.bypassed_ != 0 || modulation_.mode_ == Modulation::kEnsemble) && !cabRoomOn();
}

bool FxChain::restThrough(int n, RestForm form) {
    // Every call of the stretch would find what this one finds: its input silent, the chain
    // asleep, and the rest test unmoved, since nothing else runs meanwhile.
    if (!asleep_ || !masterOn_ || !idlePermitted_ || !silentStepsStill(form.compPair, form.bothStomps) ||
        !idleSleepEligible(form.twins))
        return false;
    rampPos_ = static_cast<std::int32_t>(std::min<std::int64_t>(rampLength_, std::int64_t{rampPos_} + std::max(n, 0)));
    while (n > 0) {
        bool closed = false;
        n -= meters_.advanceClockSleeping(n, closed);
        if (closed) {
            const unsigned mask = bypassMask();
            stageSlotTelemetry();
            meters_.publish(order_.data(), mask);
        }
    }
    return true;
}

}  // namespace vn
