// One slot's step while an edit fades (the fade's walks are in chain_walks.cpp). Each slot runs
// once: as in the plain walk when it is heard in full or off, else with its switch held on and
// crossfaded against its input by its weight. A mono bus turns into a pair where it always does,
// a right twin that starts mid-sound takes up from its left object, and a pair that the edit turned
// mono keeps its right channel until that has crossed onto the left one.

#include "fx/chain.h"

namespace vn {

namespace {

// A fading slot runs although its switch may already be off: its bypass bytes are cleared for the
// call and put back after it, so everything else reads the switch as the catch-up wrote it.
class SwitchHeldOn {
public:
    explicit SwitchHeldOn(std::array<std::uint8_t*, 3> bytes) : bytes_(bytes) {
        for (std::size_t k = 0; k < bytes_.size(); ++k)
            if (bytes_[k] != nullptr) {
                saved_[k] = *bytes_[k];
                *bytes_[k] = 0;
            }
    }
    ~SwitchHeldOn() {
        for (std::size_t k = 0; k < bytes_.size(); ++k)
            if (bytes_[k] != nullptr) *bytes_[k] = saved_[k];
    }
    SwitchHeldOn(const SwitchHeldOn&) = delete;
    SwitchHeldOn& operator=(const SwitchHeldOn&) = delete;

private:
    std::array<std::uint8_t*, 3> bytes_;
    std::array<std::uint8_t, 3> saved_{};
};

}  // namespace

// An S-curve over the fade: no corner at either end, so the crossfade adds no high band of its own.
float FxChain::fadeWeight(std::int32_t pos) const {
    const float t = static_cast<float>(pos) / static_cast<float>(rampLength_);
    return t * t * (3.0f - 2.0f * t);
}

namespace {

// The slot's output weighed against its input. At weight 0 (a moved slot waiting for its new
// place) the input passes as it is: the slot runs on unheard, so its own time (delay lines,
// sweeps) goes on as it would have.
float blend(float dry, float wet, float w) { return w == 0.0f ? dry : dry + (wet - dry) * w; }

}  // namespace

float FxChain::fadeSlotMono(int id, float x) {
    const std::int32_t pos = fadePos_[static_cast<std::size_t>(id)];
    const bool on = slotOn(id);
    auto run = [&](float v) {
        return id < kMonoSlots ? processMonoSlot(id, v) : processStereoSlotMono(id - kMonoSlots, v);
    };
    if (on ? pos == rampLength_ : pos == 0) return run(x);  // heard in full, or off: the plain walk's
    float y;
    {
        const SwitchHeldOn held(switchBytes(id));
        y = run(x);
    }
    return blend(x, y, fadeWeight(pos));
}

void FxChain::fadeSlot(Bus& bus, int p, int id, bool metering) {
    // A cabinet with its room makes a mono bus a pair with a right channel of its own.
    const bool roomPairs = id == kCab && cabRoomOn();
    if (bus.carried && id >= kMonoSlots) joinCarried(bus);
    if (roomPairs) bus.carried = false;
    const bool collapsing = !bus.pair && !roomPairs && ((collapsing_ >> id) & 1u) != 0;
    if (!collapsing) return fadeSlotStep(bus, p, id, metering);
    // The slot walks on as it did on the pair: its right channel is the one it had.
    if (!bus.carried) {
        bus.r = bus.l;  // the pair began, in the old walk, with a slot that passes now
        bus.carried = true;
    }
    bus.pair = true;
    fadeSlotStep(bus, p, id, metering);
    bus.pair = false;
}

// Where the bus becomes a pair (or at the end of the walk), the right channel that carried on
// crosses onto the left one over the collapse, as a fade does.
void FxChain::joinCarried(Bus& bus) const {
    const float keep = 1.0f - fadeWeight(rampLength_ - collapseLeft_);
    bus.r = bus.l + (bus.r - bus.l) * keep;
    bus.pair = true;
    bus.carried = false;
}

void FxChain::fadeSlotStep(Bus& bus, int p, int id, bool metering) {
    const std::int32_t pos = fadePos_[static_cast<std::size_t>(id)];
    const bool on = slotOn(id);
    const bool runs = on || pos > 0;
    if (runs && id < kMonoSlots) {
        // A twin that sat out the last sample while its left object ran takes up from it.
        const unsigned b = 1u << id;
        if (!bus.pair) {
            twinsBehind_ |= b;
        } else if ((twinsBehind_ & b) != 0) {
            twinsBehind_ &= ~b;
            continueTwin(id);
        }
    }
    // A slot that walks on a pair at the new place runs its pair form on the mono bus until then.
    const bool warm = !bus.pair && ((warmSlots_ >> id) & 1u) != 0 && !(id == kCab && cabRoomOn());
    auto run = [&] {
        if (!warm) return walkBus(bus, p, id, metering);
        if (metering) meters_.meter(p, bus.l);
        float r = bus.l;
        processMonoSlotPair(id, bus.l, r);
    };
    if (on ? pos == rampLength_ : pos == 0) return run();
    const Bus dry = bus;
    {
        const SwitchHeldOn held(switchBytes(id));
        run();
    }
    const float w = fadeWeight(pos);
    bus.l = blend(dry.l, bus.l, w);
    bus.r = blend(dry.pair ? dry.r : dry.l, bus.r, w);
}

}  // namespace vn
