// The five walks. Every walk call, in order: the master ramp moves one step; with the ramp at 0 the
// head-only path runs (sleep untouched); a sleeping chain stays asleep while its inputs are exactly
// 0, sleep is permitted and every effect rests (only the silent steps and the meter clock run);
// then the heads and the slots in walk order, metering boundaries 0..10 on the way and 11 at the
// end (while every slot passes its signal untouched, only the meters: slotsPass); the master crossfade against the head output; width on every stereo bus; the sleep entry
// test (before the trim); the meter clock; the output times the trim. While an edit fades, the
// fade's two walks at the end of this file take over after the sleep test: the one-bus walks run
// as the two-bus walk, with a silent bus B while a slot still walks there, so a slot returning to
// bus A moves only once it is silent there.

#include <algorithm>
#include <cmath>

#include "fx/chain.h"

namespace vn {

bool FxChain::stepRamp() {
    const std::int32_t target = masterOn_ ? rampLength_ : 0;
    if (rampPos_ < target)
        ++rampPos_;
    else if (rampPos_ > target)
        --rampPos_;
    return rampPos_ != 0;
}

bool FxChain::stayAsleep(bool inputsSilent, bool withRightTwins, bool compPair, bool bothStomps) {
    if (inputsSilent && idlePermitted_ && idleSleepEligible(withRightTwins)) {
        runSilentSteps(compPair, bothStomps);
        meterEndSample(false);
        return true;
    }
    asleep_ = false;
    silentCount_ = 0;
    return false;
}

void FxChain::runSilentSteps(bool compPair, bool bothStomps) {
    if (!comp_.atRest(compPair)) {
        if (compPair)
            comp_.advanceSilentPair();
        else
            comp_.advanceSilent();
    }
    wah_.advanceSilent();
    fat_.advanceSilent();
    stomp_.advanceSilent();
    if (bothStomps) stompRight_.advanceSilent();
    modulation_.advanceSilent();
    if (cabRoomOn()) {
        cab_.advanceRoomDriftSilent();
        cabRight_.advanceRoomDriftSilent();
    }
}

void FxChain::enterSleepIfSettled(bool inputsSilent, bool outputsSilent, bool withRightTwins) {
    if (!inputsSilent || !outputsSilent) {
        silentCount_ = 0;
        return;
    }
    // The cabinets' tail guards are read only once the two seconds are up.
    bool counted = false;
    if (silentCount_ < minSilence_) {
        ++silentCount_;
        counted = true;
        if (silentCount_ < minSilence_) return;
    }
    const std::int32_t needed = std::max({minSilence_, cab_.tailGuardSamples(), cabRight_.tailGuardSamples()});
    if (!counted && silentCount_ < needed) ++silentCount_;
    if (silentCount_ < needed) return;
    if (idlePermitted_ && idleSleepEligible(withRightTwins)) {
        asleep_ = true;
        silentCount_ = 0;
    }
}

// ---- Head-only paths (the master switch fully off).

float FxChain::processMasterOffMono(float x) {
    const float v = headA_.processMono(x);
    if (meters_.enabled())
        for (int b = 0; b < FxMeters::kBoundaries; ++b) meters_.meter(b, v);
    meterEndSample(true);
    return v * fxOut_;
}

void FxChain::processMasterOffStereo(float x, float& l, float& r) {
    const float v = headA_.processMono(x);
    if (meters_.enabled())
        for (int b = 0; b < FxMeters::kBoundaries; ++b) {
            if (b < firstStereoPos_)
                meters_.meter(b, v);
            else
                meters_.meterPair(b, v, v);
        }
    l = r = v;
    headA_.processWidth(l, r);
    l *= fxOut_;
    r *= fxOut_;
    meterEndSample(true);
}

void FxChain::processMasterOffPair(float inL, float inR, float& l, float& r) {
    l = inL;
    r = inR;
    headA_.processPair(l, r);
    if (meters_.enabled())
        for (int b = 0; b < FxMeters::kBoundaries; ++b) meters_.meterPair(b, l, r);
    headA_.processWidth(l, r);
    l *= fxOut_;
    r *= fxOut_;
    meterEndSample(true);
}

// ---- One bus.

FxChain::Bus FxChain::headBus(Character& head, float l, float r, bool stereo) {
    Bus bus;
    if (stereo) {
        head.processPair(l, r);
        bus.l = l;
        bus.r = r;
        bus.pair = true;
    } else {
        bus.l = bus.r = head.processMono(l);
    }
    bus.headL = bus.l;
    bus.headR = bus.r;
    return bus;
}

// The slot at position p on its bus: a mono bus becomes a pair at a stereo-family slot or at a
// cabinet with its room on.
void FxChain::walkBus(Bus& bus, int p, int id, bool metering) {
    if (!bus.pair && id >= kMonoSlots) {
        bus.pair = true;
        bus.r = bus.l;
    }
    if (!bus.pair) {
        if (metering) meters_.meter(p, bus.l);
        if (id == kCab && cabRoomOn()) {
            processCabRoomFromMono(bus.l, bus.l, bus.r);
            bus.pair = true;
        } else {
            bus.l = processMonoSlot(id, bus.l);
        }
        return;
    }
    if (metering) meters_.meterPair(p, bus.l, bus.r);
    if (id < kMonoSlots)
        processMonoSlotPair(id, bus.l, bus.r);
    else
        processStereoSlot(id - kMonoSlots, bus.l, bus.r);
}

bool FxChain::slotsPass(bool twins) const {
    const bool stomp = (stomp_.bypass_ != 0 || !(stomp_.mix_ > 0.0f)) && stomp_.engaged_ == 0;
    const bool modulation =
        modulation_.mode_ == Modulation::kEnsemble ? ensemble_.bypassed_ != 0 : modulation_.bypassed_ != 0;
    const bool left = stomp && modulation && amp_.bypass_ != 0 && cab_.bypass_ != 0 && comp_.bypassed_ != 0 &&
                      eq_.bypassed_ != 0 && wah_.bypass_ != 0 && fat_.bypass_ != 0 && tape_.bypass_ != 0 &&
                      plate_.bypassed_ != 0;
    if (!left || !twins) return left;
    return (stompRight_.bypass_ != 0 || !(stompRight_.mix_ > 0.0f)) && stompRight_.engaged_ == 0 &&
           ampRight_.bypass_ != 0 && cabRight_.bypass_ != 0 && eqRight_.bypassed_ != 0;
}

// walkBus with every slot passing: the bus still becomes a pair where walkBus makes it one, and
// the reverb's tail meters take the (zero) difference its pair form takes.
void FxChain::passBus(Bus& bus, int p, int id, bool metering) {
    if (!bus.pair && id >= kMonoSlots) {
        bus.pair = true;
        bus.r = bus.l;
    }
    if (!bus.pair) {
        if (metering) meters_.meter(p, bus.l);
        return;
    }
    if (metering) meters_.meterPair(p, bus.l, bus.r);
    if (id == kPlate) {
        const float mean = (bus.l + bus.r) * 0.5f;
        fillPlateTail(mean - mean);
    }
}

// The one-bus stereo walks' slots, every one passing: mono up to the first stereo-family slot
// unless the bus starts as a pair.
void FxChain::passOneBus(Bus& bus, bool metering) {
    const int paired = bus.pair ? 0 : firstStereoPos_;
    if (metering) meters_.meterSpan(0, paired, bus.l);
    if (!bus.pair) {
        bus.pair = true;
        bus.r = bus.l;
    }
    if (metering) meters_.meterPairSpan(paired, kSlotCount, bus.l, bus.r);
    const float mean = (bus.l + bus.r) * 0.5f;
    fillPlateTail(mean - mean);
}

// The mono walks' slots, every one passing v.
void FxChain::passSlotsMono(float v, bool metering) {
    if (metering) meters_.meterSpan(0, kSlotCount, v);
    fillPlateTail(v - v);
}

// While the master ramp runs, between the head's output and the walked signal.
void FxChain::crossfade(Bus& bus) const {
    if (rampPos_ >= rampLength_) return;
    const float w = rampWeight();
    bus.l = bus.headL + (bus.l - bus.headL) * w;
    bus.r = bus.headR + (bus.r - bus.headR) * w;
}

// Steps 5 to 9 of the mono two-bus walk. Inlined: the plain walk's cost stays as it was.
[[gnu::always_inline]] inline float FxChain::endBusesMono(float (&bus)[2], float headA, float headB, bool metering,
                                                          bool inputsSilent) {
    if (rampPos_ < rampLength_) {
        const float w = rampWeight();
        bus[0] = headA + (bus[0] - headA) * w;
        bus[1] = headB + (bus[1] - headB) * w;
    }
    const float out = bus[0] + bus[1];
    if (metering) meters_.meter(FxMeters::kBoundaries - 1, out);
    enterSleepIfSettled(inputsSilent, silent(bus[0]) && silent(bus[1]), false);
    meterEndSample(true);
    return out * fxOut_;
}

// Steps 5 to 9 of the stereo two-bus walk, for its first `count` buses.
[[gnu::always_inline]] inline void FxChain::endBuses(Bus (&buses)[2], int count, bool metering, bool inputsSilent,
                                                     float& l, float& r) {
    Character* heads[2] = {&headA_, &headB_};
    bool outputsSilent = true;
    for (int k = 0; k < count; ++k) {
        Bus& bus = buses[k];
        if (!bus.pair) bus.r = bus.l;
        crossfade(bus);
        heads[k]->processWidth(bus.l, bus.r);
        outputsSilent = outputsSilent && silent(bus.l) && silent(bus.r);
    }
    l = buses[0].l + buses[1].l;
    r = buses[0].r + buses[1].r;
    if (metering) meters_.meterPair(FxMeters::kBoundaries - 1, l, r);
    enterSleepIfSettled(inputsSilent, outputsSilent, true);
    meterEndSample(true);
    l *= fxOut_;
    r *= fxOut_;
}

// ---- The walks.

float FxChain::process(float x) {
    if (!stepRamp()) return processMasterOffMono(x);
    if (asleep_ && stayAsleep(x == 0.0f, false, false, false)) return x * fxOut_;
    if (fading_) return walkFadingMono(x, 0.0f, false, x == 0.0f);
    const bool metering = meters_.enabled();
    const float head = headA_.processMono(x);
    float v = head;
    if (slotsPass(false)) {
        passSlotsMono(v, metering);
    } else {
        for (int p = 0; p < kSlotCount; ++p) {
            const int id = order_[static_cast<std::size_t>(p)];
            if (metering) meters_.meter(p, v);
            v = id < kMonoSlots ? processMonoSlot(id, v) : processStereoSlotMono(id - kMonoSlots, v);
        }
    }
    if (metering) meters_.meter(FxMeters::kBoundaries - 1, v);
    if (rampPos_ < rampLength_) v = head + (v - head) * rampWeight();
    enterSleepIfSettled(x == 0.0f, silent(v), false);
    meterEndSample(true);
    return v * fxOut_;
}

void FxChain::processStereo(float x, float& l, float& r) {
    if (!stepRamp()) return processMasterOffStereo(x, l, r);
    if (asleep_ && stayAsleep(x == 0.0f, cabAfterStereo_, compAfterStereo_, true)) {
        l = r = x * fxOut_;
        return;
    }
    if (fading_) return walkFading(x, x, false, 0.0f, 0.0f, false, false, x == 0.0f, l, r);
    Bus bus = headBus(headA_, x, x, false);
    walkOneBusStereo(bus, x == 0.0f, cabAfterStereo_, l, r);
}

void FxChain::processStereo(float inL, float inR, float& l, float& r) {
    if (!stepRamp()) return processMasterOffPair(inL, inR, l, r);
    const bool inputsSilent = inL == 0.0f && inR == 0.0f;
    if (asleep_ && stayAsleep(inputsSilent, true, true, true)) {
        l = inL * fxOut_;
        r = inR * fxOut_;
        return;
    }
    if (fading_) return walkFading(inL, inR, true, 0.0f, 0.0f, false, false, inputsSilent, l, r);
    Bus bus = headBus(headA_, inL, inR, true);
    walkOneBusStereo(bus, inputsSilent, true, l, r);
}

// Every order holds the stereo family, so the bus is a pair at the end.
void FxChain::walkOneBusStereo(Bus& bus, bool inputsSilent, bool withRightTwins, float& l, float& r) {
    const bool metering = meters_.enabled();
    if (slotsPass(true)) {
        passOneBus(bus, metering);
    } else {
        for (int p = 0; p < kSlotCount; ++p) walkBus(bus, p, order_[static_cast<std::size_t>(p)], metering);
    }
    if (metering) meters_.meterPair(FxMeters::kBoundaries - 1, bus.l, bus.r);
    crossfade(bus);
    headA_.processWidth(bus.l, bus.r);
    enterSleepIfSettled(inputsSilent, silent(bus.l) && silent(bus.r), withRightTwins);
    meterEndSample(true);
    l = bus.l * fxOut_;
    r = bus.r * fxOut_;
}

float FxChain::processBusesMono(float a, float b) {
    if (!stepRamp()) {
        const float sum = headA_.processMono(a) + headB_.processMono(b);
        if (meters_.enabled())
            for (int k = 0; k < FxMeters::kBoundaries; ++k) meters_.meter(k, sum);
        meterEndSample(true);
        return sum * fxOut_;
    }
    const bool inputsSilent = a == 0.0f && b == 0.0f;
    if (asleep_ && stayAsleep(inputsSilent, false, false, false)) return (a + b) * fxOut_;
    if (fading_) return walkFadingMono(a, b, true, inputsSilent);
    const bool metering = meters_.enabled();
    const float headA = headA_.processMono(a);
    const float headB = headB_.processMono(b);
    float bus[2] = {headA, headB};
    const bool pass = slotsPass(false);
    for (int p = 0; p < kSlotCount; ++p) {
        const int id = order_[static_cast<std::size_t>(p)];
        float& v = bus[slotBus_[static_cast<std::size_t>(id)] != 0 ? 1 : 0];
        if (metering) meters_.meter(p, v);
        if (!pass)
            v = id < kMonoSlots ? processMonoSlot(id, v) : processStereoSlotMono(id - kMonoSlots, v);
        else if (id == kPlate)
            fillPlateTail(v - v);
    }
    return endBusesMono(bus, headA, headB, metering, inputsSilent);
}

void FxChain::processBusesStereo(float aL, float aR, bool aStereo, float bL, float bR, bool bStereo, float& l,
                                 float& r) {
    if (!stepRamp()) {
        Bus a = headBus(headA_, aL, aR, aStereo);
        Bus b = headBus(headB_, bL, bR, bStereo);
        headA_.processWidth(a.l, a.r);
        headB_.processWidth(b.l, b.r);
        l = a.l + b.l;
        r = a.r + b.r;
        if (meters_.enabled())
            for (int k = 0; k < FxMeters::kBoundaries; ++k) meters_.meterPair(k, l, r);
        meterEndSample(true);
        l *= fxOut_;
        r *= fxOut_;
        return;
    }
    // All four inputs count, the right values of a bus flagged mono included.
    const bool inputsSilent = aL == 0.0f && aR == 0.0f && bL == 0.0f && bR == 0.0f;
    if (asleep_ && stayAsleep(inputsSilent, true, true, true)) {
        l = (aL + bL) * fxOut_;
        r = ((aStereo ? aR : aL) + (bStereo ? bR : bL)) * fxOut_;
        return;
    }
    if (fading_) return walkFading(aL, aR, aStereo, bL, bR, bStereo, true, inputsSilent, l, r);
    const bool metering = meters_.enabled();
    Bus buses[2] = {headBus(headA_, aL, aR, aStereo), headBus(headB_, bL, bR, bStereo)};
    const bool pass = slotsPass(true);
    for (int p = 0; p < kSlotCount; ++p) {
        const int id = order_[static_cast<std::size_t>(p)];
        Bus& bus = buses[slotBus_[static_cast<std::size_t>(id)] != 0 ? 1 : 0];
        if (pass)
            passBus(bus, p, id, metering);
        else
            walkBus(bus, p, id, metering);
    }
    endBuses(buses, 2, metering, inputsSilent, l, r);
}

// ---- While an edit fades: each slot in fadeOrder_ on fadeBus_ (its step: chain_fade_slots.cpp),
// then the weights move one sample on.

float FxChain::walkFadingMono(float a, float b, bool twoBuses, bool inputsSilent) {
    const bool metering = meters_.enabled();
    const bool withB = twoBuses || fadeUsesBusB_;
    const float headA = headA_.processMono(a);
    const float headB = withB ? headB_.processMono(b) : 0.0f;
    float bus[2] = {headA, headB};
    const auto step = [&](int p) {
        const int id = fadeOrder_[static_cast<std::size_t>(p)];
        float& v = bus[withB && fadeBus_[static_cast<std::size_t>(id)] != 0 ? 1 : 0];
        if (metering) meters_.meter(p, v);
        v = fadeSlotMono(id, v);
    };
    int p = 0;
    if (reorder_.running()) {
        for (; p < reorder_.first(); ++p) step(p);
        float before[2] = {bus[0], bus[1]};
        reorder_.walkMono(before, fadeBus_.data(), withB);
        for (; p <= reorder_.last(); ++p) step(p);
        const float w = reorder_.newWeight();
        for (int k = 0; k < 2; ++k) bus[k] = before[k] + (bus[k] - before[k]) * w;
    }
    for (; p < kSlotCount; ++p) step(p);
    advanceFades();
    return endBusesMono(bus, headA, headB, metering, inputsSilent);
}

void FxChain::walkFading(float aL, float aR, bool aStereo, float bL, float bR, bool bStereo, bool twoBuses,
                         bool inputsSilent, float& l, float& r) {
    const bool metering = meters_.enabled();
    const bool withB = twoBuses || fadeUsesBusB_;
    Bus buses[2] = {headBus(headA_, aL, aR, aStereo), withB ? headBus(headB_, bL, bR, bStereo) : Bus{}};
    const auto step = [&](int p) {
        const int id = fadeOrder_[static_cast<std::size_t>(p)];
        fadeSlot(buses[withB && fadeBus_[static_cast<std::size_t>(id)] != 0 ? 1 : 0], p, id, metering);
    };
    int p = 0;
    if (reorder_.running()) {
        for (; p < reorder_.first(); ++p) step(p);
        ReorderFade::Lane before[2];
        for (int k = 0; k < 2; ++k) before[k] = {buses[k].l, buses[k].r, buses[k].pair};
        reorder_.walk(before, fadeBus_.data(), withB);
        for (; p <= reorder_.last(); ++p) step(p);
        // The same slots on each bus in both orders: a bus is a pair after them in both or in
        // neither.
        const float w = reorder_.newWeight();
        for (int k = 0; k < 2; ++k) {
            buses[k].l = before[k].l + (buses[k].l - before[k].l) * w;
            buses[k].r = before[k].r + (buses[k].r - before[k].r) * w;
        }
    }
    for (; p < kSlotCount; ++p) step(p);
    for (Bus& bus : buses)
        if (bus.carried) joinCarried(bus);
    advanceFades();
    endBuses(buses, withB ? 2 : 1, metering, inputsSilent, l, r);
}

}  // namespace vn
