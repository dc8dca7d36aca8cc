// The slot dispatchers, the cabinet with its room on a mono bus and on a pair, the room width and
// the reverb's tail meters. An id outside a table falls to its last row; setOrder keeps ids valid.

#include <cmath>

#include "fx/chain.h"

namespace vn {

float FxChain::processMonoSlot(int id, float x) {
    switch (id) {
        case kStomp: return stomp_.process(x);
        case kAmp: return amp_.bypass_ != 0 ? x : amp_.processFull(x);
        case kCab: return cabRoomOn() ? processCabRoomToMono(x) : cab_.process(x);
        case kComp: return comp_.process(x);
        case kEq: return eq_.process(x);
        case kWah: return wah_.bypass_ != 0 ? x : wah_.process(x);
        default: return fat_.process(x);
    }
}

float FxChain::processStereoSlotMono(int stereoId, float x) {
    switch (stereoId) {
        case kEnsembleSlot - kMonoSlots: return x;  // retired: the ensemble sounds through the modulation slot
        case kTape - kMonoSlots: return tape_.process(x);
        case kPlate - kMonoSlots: {
            const float y = plate_.processCore(x);
            fillPlateTail(y - x);
            return y;
        }
        default:
            return modulation_.mode_ == Modulation::kEnsemble ? ensemble_.process(x) : modulation_.process(x);
    }
}

void FxChain::processMonoSlotPair(int id, float& l, float& r) {
    switch (id) {
        case kStomp:
            Stomp::processPair(stomp_, stompRight_, l, r);
            return;
        case kAmp:
            if (amp_.bypass_ == 0 && ampRight_.bypass_ == 0) {
                Amp::processPair(amp_, ampRight_, l, r);
                return;
            }
            if (amp_.bypass_ == 0) l = amp_.processFull(l);
            if (ampRight_.bypass_ == 0) r = ampRight_.processFull(r);
            return;
        case kCab: {
            if (!cabRoomOn()) {
                l = cab_.process(l);
                r = cabRight_.process(r);
                return;
            }
            const float cL = cab_.closeSignal(l);
            const float cR = cabRight_.engaged() ? cabRight_.closeSignal(r) : r;
            float rL = cab_.processRoom(cL);
            float rR = cabRight_.engaged() && cabRight_.roomRuns() ? cabRight_.processRoom(cR) : 0.0f;
            rotateRoomWidth(rL, rR);
            const float kR = cabRight_.engaged() && cabRight_.roomRuns() ? cabRight_.roomCloseGain_ : 1.0f;
            l = cL * cab_.roomCloseGain_ + rL;
            r = cR * kR + rR;
            cab_.meterLowBand(l);
            cabRight_.meterLowBand(r);
            return;
        }
        case kComp: comp_.processLinked(l, r); return;
        case kEq:
            l = eq_.process(l);
            r = eqRight_.process(r);
            return;
        case kWah: wah_.processPair(l, r); return;
        default: fat_.processPair(l, r); return;
    }
}

void FxChain::processStereoSlot(int stereoId, float& l, float& r) {
    switch (stereoId) {
        case kEnsembleSlot - kMonoSlots: return;
        case kTape - kMonoSlots: tape_.processStereo(l, r); return;
        case kPlate - kMonoSlots: {
            const float dryMean = (l + r) * 0.5f;
            plate_.processStereoCore(l, r);
            fillPlateTail((l + r) * 0.5f - dryMean);
            return;
        }
        default:
            if (modulation_.mode_ == Modulation::kEnsemble)
                ensemble_.processStereo(l, r);
            else
                modulation_.processStereo(l, r);
            return;
    }
}

// Both rooms listen to the left cabinet's close signal and fold back to mono at -3 dB.
float FxChain::processCabRoomToMono(float x) {
    const float c = cab_.closeSignal(x);
    const float rL = cab_.processRoom(c);
    const float rR = cabRight_.engaged() && cabRight_.roomRuns() ? cabRight_.processRoom(c) : 0.0f;
    const float y = c * cab_.roomCloseGain_ + (rL + rR) * kRoomFold;
    cab_.meterLowBand(y);
    return y;
}

// Both rooms listen to the left cabinet's close signal and widen the bus into a pair.
void FxChain::processCabRoomFromMono(float x, float& l, float& r) {
    const float c = cab_.closeSignal(x);
    float rL = cab_.processRoom(c);
    float rR = cabRight_.engaged() && cabRight_.roomRuns() ? cabRight_.processRoom(c) : 0.0f;
    rotateRoomWidth(rL, rR);
    const float close = c * cab_.roomCloseGain_;
    l = close + rL;
    r = close + rR;
    cab_.meterLowBand(l);
}

// Width 1 leaves the rooms as they are, 0 sums them at -3 dB; in between, and during a glide, the
// pair is rotated in mid/side by the width's angle (pi/4 at width 1).
void FxChain::rotateRoomWidth(float& rL, float& rR) {
    if (roomWidthRamp_ <= 0) {
        if (roomWidth_ == 1.0f) return;
        if (roomWidth_ == 0.0f) {
            rL = rR = (rL + rR) * kRoomFold;
            return;
        }
    } else {
        const CosSin n = roomWidthNow_, d = roomWidthRotor_;
        roomWidthNow_ = {n.c * d.c - n.s * d.s, n.c * d.s + n.s * d.c};
        roomWidthAngle_ += roomWidthStep_;
        if (--roomWidthRamp_ == 0) {
            roomWidthNow_ = roomWidthTarget_;
            roomWidthAngle_ = roomWidth_ * kQuarterPi;
        }
    }
    const float mid = (rL + rR) * kRoomFold * roomWidthNow_.c;
    const float side = (rL - rR) * kRoomFold * roomWidthNow_.s;
    rL = mid + side;
    rR = mid - side;
}

// The reverb slot's added signal d: its level, and the part above the 2 kHz split.
void FxChain::fillPlateTail(float d) {
    Plate& p = plate_;
    p.tailPeak_ = std::fmax(p.tailPeak_, std::fabs(d));
    p.tailSquares_ += static_cast<double>(d) * d;
    ++p.tailCount_;
    p.tailSplit_ += (d - p.tailSplit_) * p.tailSplitCoeff_;
    const float h = d - p.tailSplit_;
    p.tailHighPeak_ = std::fmax(p.tailHighPeak_, std::fabs(h));
    p.tailHighSquares_ += static_cast<double>(h) * h;
    ++p.tailHighCount_;
}

}  // namespace vn
