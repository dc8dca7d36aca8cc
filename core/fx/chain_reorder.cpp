// The reorder crossfade's old order: copies taken when the reorder arrives, walked as the chain
// walked them before it (chain_slots.cpp holds the same dispatch on the chain's own effects).

#include "fx/chain_reorder.h"

#include "fx/chain.h"

namespace vn {

namespace {

constexpr unsigned bit(int id) { return 1u << id; }

}  // namespace

void ReorderFade::prepare(const Context& ctx) {
    stomp_.prepare(ctx);
    stompRight_.prepare(ctx);
    amp_.prepare(ctx);
    ampRight_.prepare(ctx);
    cab_.prepare(ctx);
    cabRight_.prepare(ctx);
    cabRight_.setAirChannel(1);
    eq_.prepare(ctx);
    eqRight_.prepare(ctx);
    fat_.prepare(ctx);
    tape_.prepare(ctx);
    plate_.prepare(ctx);
    modulation_.prepare(ctx);
    ensemble_.prepare(ctx);
    left_ = 0;
}

bool ReorderFade::start(const FxChain& c, const Order& from, const Order& to, std::int32_t settle,
                        std::int32_t length) {
    left_ = 0;
    int p0 = 0, p1 = kSlots - 1;
    while (p0 < kSlots && from[static_cast<std::size_t>(p0)] == to[static_cast<std::size_t>(p0)]) ++p0;
    if (p0 == kSlots || length < 1 || settle < 0) return false;
    while (from[static_cast<std::size_t>(p1)] == to[static_cast<std::size_t>(p1)]) --p1;

    unsigned on = 0;
    for (int id = 0; id < kSlots; ++id)
        if (c.slotOn(id)) on |= bit(id);
    // Only what the old order runs in the stretch is copied; a slot that is off passes there.
    for (int p = p0; p <= p1; ++p) {
        const int id = from[static_cast<std::size_t>(p)];
        const bool slotOn = (on & bit(id)) != 0;
        switch (id) {
            case FxChain::kStomp:  // a pedal switched off may still be letting go
                stomp_ = c.stomp_;
                stompRight_ = c.stompRight_;
                break;
            case FxChain::kAmp:
                if (!slotOn) break;
                amp_ = c.amp_;
                ampRight_ = c.ampRight_;
                break;
            case FxChain::kCab:
                // The right cabinet too: a pair from the voices, or a room, runs it anywhere.
                if (slotOn && (!cab_.copyStateFrom(c.cab_) || !cabRight_.copyStateFrom(c.cabRight_))) return false;
                break;
            case FxChain::kComp:
            case FxChain::kWah:
                // Their filters hold models that are not copied as values.
                if (slotOn) return false;
                break;
            case FxChain::kEq:
                if (!slotOn) break;
                eq_ = c.eq_;
                eqRight_ = c.eqRight_;
                break;
            case FxChain::kFat:
                if (slotOn) fat_ = c.fat_;
                break;
            case FxChain::kTape:
                if (slotOn) tape_ = c.tape_;
                break;
            case FxChain::kPlate:
                if (slotOn && !plate_.copyStateFrom(c.plate_)) return false;
                break;
            case FxChain::kModulationSlot:
                if (!slotOn) break;
                if (c.modulation_.mode_ == Modulation::kEnsemble)
                    ensemble_ = c.ensemble_;
                else
                    modulation_ = c.modulation_;
                break;
            default: break;
        }
    }
    from_ = from;
    first_ = p0;
    last_ = p1;
    on_ = on;
    ensembleMode_ = c.modulation_.mode_ == Modulation::kEnsemble;
    roomWidth_ = c.roomWidthRamp_ > 0 ? -1.0f : c.roomWidth_;
    roomCos_ = c.roomWidthNow_.c;
    roomSin_ = c.roomWidthNow_.s;
    settle_ = settle;
    length_ = length;
    left_ = settle + length;
    return true;
}

// 0 while the new order settles, then the S-curve of the chain's edit fades: no corner at either
// end.
float ReorderFade::newWeight() const {
    const std::int32_t faded = length_ - left_ + 1;  // samples of the fade so far, this one included
    if (faded <= 0) return 0.0f;
    const float t = static_cast<float>(faded) / static_cast<float>(length_);
    return t * t * (3.0f - 2.0f * t);
}

void ReorderFade::walk(Lane (&lanes)[2], const std::uint8_t* busOf, bool withB) {
    for (int p = first_; p <= last_; ++p) {
        const int id = from_[static_cast<std::size_t>(p)];
        Lane& b = lanes[withB && busOf[id] != 0 ? 1 : 0];
        if (!b.pair && id >= FxChain::kMonoSlots) {
            b.pair = true;
            b.r = b.l;
        }
        if (b.pair) {
            pair(id, b.l, b.r);
        } else if (id == FxChain::kCab && (on_ & bit(id)) != 0 && cabRoomOn()) {
            // Both rooms listen to the close signal and widen the bus into a pair.
            const float close = cab_.closeSignal(b.l);
            float rL = cab_.processRoom(close);
            float rR = cabRight_.engaged() && cabRight_.roomRuns() ? cabRight_.processRoom(close) : 0.0f;
            rotateRooms(rL, rR);
            const float dry = close * cab_.roomCloseGain_;
            b.l = dry + rL;
            b.r = dry + rR;
            b.pair = true;
        } else {
            b.l = mono(id, b.l);
        }
    }
}

void ReorderFade::walkMono(float (&buses)[2], const std::uint8_t* busOf, bool withB) {
    for (int p = first_; p <= last_; ++p) {
        const int id = from_[static_cast<std::size_t>(p)];
        float& v = buses[withB && busOf[id] != 0 ? 1 : 0];
        v = id < FxChain::kMonoSlots ? mono(id, v) : stereoMono(id, v);
    }
}

float ReorderFade::mono(int id, float x) {
    if (id != FxChain::kStomp && (on_ & bit(id)) == 0) return x;
    switch (id) {
        case FxChain::kStomp: return stomp_.process(x);
        case FxChain::kAmp: return amp_.processFull(x);
        case FxChain::kCab: {
            if (!cabRoomOn()) return cab_.process(x);
            // Both rooms fold back to mono at -3 dB.
            const float close = cab_.closeSignal(x);
            const float rL = cab_.processRoom(close);
            const float rR = cabRight_.engaged() && cabRight_.roomRuns() ? cabRight_.processRoom(close) : 0.0f;
            return close * cab_.roomCloseGain_ + (rL + rR) * FxChain::kRoomFold;
        }
        case FxChain::kEq: return eq_.process(x);
        case FxChain::kFat: return fat_.process(x);
        default: return x;  // never copied: a reorder that runs them is refused
    }
}

float ReorderFade::stereoMono(int id, float x) {
    if ((on_ & bit(id)) == 0) return x;
    switch (id) {
        case FxChain::kTape: return tape_.process(x);
        case FxChain::kPlate: return plate_.processCore(x);
        case FxChain::kModulationSlot: return ensembleMode_ ? ensemble_.process(x) : modulation_.process(x);
        default: return x;
    }
}

void ReorderFade::pair(int id, float& l, float& r) {
    if (id != FxChain::kStomp && (on_ & bit(id)) == 0) return;
    switch (id) {
        case FxChain::kStomp: Stomp::processPair(stomp_, stompRight_, l, r); return;
        case FxChain::kAmp:
            if (ampRight_.bypass_ == 0) {
                Amp::processPair(amp_, ampRight_, l, r);
                return;
            }
            l = amp_.processFull(l);
            return;
        case FxChain::kCab: {
            if (!cabRoomOn()) {
                l = cab_.process(l);
                r = cabRight_.process(r);
                return;
            }
            const bool rightRoom = cabRight_.engaged() && cabRight_.roomRuns();
            const float cL = cab_.closeSignal(l);
            const float cR = cabRight_.engaged() ? cabRight_.closeSignal(r) : r;
            float rL = cab_.processRoom(cL);
            float rR = rightRoom ? cabRight_.processRoom(cR) : 0.0f;
            rotateRooms(rL, rR);
            l = cL * cab_.roomCloseGain_ + rL;
            r = cR * (rightRoom ? cabRight_.roomCloseGain_ : 1.0f) + rR;
            return;
        }
        case FxChain::kEq:
            l = eq_.process(l);
            r = eqRight_.process(r);
            return;
        case FxChain::kFat: fat_.processPair(l, r); return;
        case FxChain::kTape: tape_.processStereo(l, r); return;
        case FxChain::kPlate: plate_.processStereoCore(l, r); return;
        case FxChain::kModulationSlot:
            if (ensembleMode_)
                ensemble_.processStereo(l, r);
            else
                modulation_.processStereo(l, r);
            return;
        default: return;
    }
}

// The room width as the reorder found it, held (a glide in progress held where it was).
void ReorderFade::rotateRooms(float& rL, float& rR) const {
    if (roomWidth_ == 1.0f) return;
    if (roomWidth_ == 0.0f) {
        rL = rR = (rL + rR) * FxChain::kRoomFold;
        return;
    }
    const float mid = (rL + rR) * FxChain::kRoomFold * roomCos_;
    const float side = (rL - rR) * FxChain::kRoomFold * roomSin_;
    rL = mid + side;
    rR = mid - side;
}

}  // namespace vn
