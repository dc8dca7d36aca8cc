// The walks while an edit fades: the plain walks hand over after their master ramp and sleep
// steps. Each slot runs once, in fadeOrder_ on fadeBus_: as in the plain walk when it is heard in
// full or off, else with its switch held on and crossfaded against its input by its weight. A mono
// bus turns into a pair where it always does. The one-bus walks run here as the
// two-bus walk with a silent bus B while a slot still walks on bus B, so a slot returning to bus A
// moves only when it is silent.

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
    auto run = [&](float v) { return id < kMonoSlots ? processMonoSlot(id, v) : processStereoSlotMono(id - kMonoSlots, v); };
    if (on ? pos == rampLength_ : pos == 0) return run(x);  // heard in full, or off: the plain walk's
    float y;
    {
        const SwitchHeldOn held(switchBytes(id));
        y = run(x);
    }
    return blend(x, y, fadeWeight(pos));
}

void FxChain::fadeSlot(Bus& bus, int p, int id, bool metering) {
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

float FxChain::walkFadingMono(float a, float b, bool twoBuses, bool inputsSilent) {
    const bool metering = meters_.enabled();
    const bool withB = twoBuses || fadeUsesBusB_;
    const float headA = headA_.processMono(a);
    const float headB = withB ? headB_.processMono(b) : 0.0f;
    float bus[2] = {headA, headB};
    for (int p = 0; p < kSlotCount; ++p) {
        const int id = fadeOrder_[static_cast<std::size_t>(p)];
        float& v = bus[withB && fadeBus_[static_cast<std::size_t>(id)] != 0 ? 1 : 0];
        if (metering) meters_.meter(p, v);
        v = fadeSlotMono(id, v);
    }
    advanceFades();
    return endBusesMono(bus, headA, headB, metering, inputsSilent);
}

void FxChain::walkFading(float aL, float aR, bool aStereo, float bL, float bR, bool bStereo, bool twoBuses,
                         bool inputsSilent, float& l, float& r) {
    const bool metering = meters_.enabled();
    const bool withB = twoBuses || fadeUsesBusB_;
    Bus buses[2] = {headBus(headA_, aL, aR, aStereo), withB ? headBus(headB_, bL, bR, bStereo) : Bus{}};
    for (int p = 0; p < kSlotCount; ++p) {
        const int id = fadeOrder_[static_cast<std::size_t>(p)];
        fadeSlot(buses[withB && fadeBus_[static_cast<std::size_t>(id)] != 0 ? 1 : 0], p, id, metering);
    }
    advanceFades();
    endBuses(buses, withB ? 2 : 1, metering, inputsSilent, l, r);
}

}  // namespace vn
