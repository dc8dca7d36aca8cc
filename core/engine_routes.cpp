// The engine's route operations: placing and clearing a slot's route, and what follows every
// accepted change.

#include "engine.h"

namespace vn {

namespace {

// round(v) == n with round(v) the integer part of v + 0.5 (toward zero); written as a range test
// so that no value can overflow an integer conversion.
bool roundsTo(float v, double n) {
    const double r = static_cast<double>(v) + 0.5;
    return r >= n && r < n + 1.0;
}

constexpr double kJackNoise = 18.0;       // "Noise" in the jack and clock lists
constexpr double kAudioJackNoise = 13.0;  // "NOISE" in the audio-source list

}  // namespace

bool Engine::setModRoute(ModSource source, ModDestination destination, int slot) {
    const std::uint16_t src = toIndex(source);
    const std::uint16_t dst = toIndex(destination);
    if (static_cast<unsigned>(slot) >= static_cast<unsigned>(kRouteSlots) || !isAcceptedModSource(src) ||
        !isAcceptedModDest(dst))
        return false;

    const auto s = static_cast<std::size_t>(slot);
    removeSlotRoute(s);
    // An invalid depth index reads as 0; the pool stores a non-finite depth as 0.
    const std::uint32_t id = voices_.modMatrix().place(src, dst, params_.value(p_.modDepth[s]));
    routeSlots_[s] = id;  // 0 only when the pool is full, which the one-route-per-slot rule prevents
    afterRouteChange();
    return id != 0;
}

void Engine::clearModRoute(int slot) {
    if (static_cast<unsigned>(slot) >= static_cast<unsigned>(kRouteSlots)) return;
    const auto s = static_cast<std::size_t>(slot);
    if (routeSlots_[s] == 0) return;  // an empty slot changes nothing, not even the modulation state
    removeSlotRoute(s);
    afterRouteChange();
}

void Engine::removeSlotRoute(std::size_t slot) {
    if (routeSlots_[slot] != 0) voices_.modMatrix().remove(routeSlots_[slot]);
    routeSlots_[slot] = 0;
}

void Engine::afterRouteChange() {
    // The steps keep this order: the block-rate pass must see zero amounts and raised flags, and the
    // noise test must see the new pool.

    voices_.forEachVoice([](Voice& v) { v.resetModDestinations(); });

    voices_.globalModulation_.fill(0.0f);
    blockAmounts_.fill(0.0f);
    blockRamps_.fill(BlockRamp{});
    voices_.controlSettled_ = 0;  // until a point of the control grid has averaged the voices again

    blockModFlags_.fill(1);  // every effect destination must be restored from its parameter

    applyGlobalDestinations(voices_.globalModulation_.data());

    // A routed warmth keeps the heads' warmth stages running at 0 too.
    const std::uint8_t warmthRouted = voices_.modMatrix().targets(toIndex(ModDestination::CharacterWarmth)) ? 1 : 0;
    for (Character* h : {&voices_.fx_.headA_, &voices_.fx_.headB_}) {
        if (h->warmthRouted_ == warmthRouted) continue;
        h->warmthRouted_ = warmthRouted;
        h->updateWarmth();
    }

    // The mixer's noise gain is each voice's copy of the flag: 0 while something else consumes
    // the noise, else 1.
    const float noiseGain = updateNoiseOutPatched() ? 0.0f : 1.0f;
    voices_.forEachVoice([noiseGain](Voice& v) { v.mixer_.gain_[4] = noiseGain; });

    appliedGen_ = -1;  // forces a full application pass before the next render
}

bool Engine::updateNoiseOutPatched() {
    // The first hit decides: a jack or clock selector on "Noise", an audio jack on "NOISE", or a
    // route from the noise source. Selectors with an invalid index read as 0.
    const auto patched = [this] {
        for (const std::int32_t i : jackParams_)
            if (roundsTo(params_.value(i), kJackNoise)) return true;
        for (const std::int32_t i : audioJackParams_)
            if (roundsTo(params_.value(i), kAudioJackNoise)) return true;
        const ModMatrix& m = voices_.modMatrix();
        for (std::int32_t i = 0; i < m.count(); ++i)
            if (m.route(i).source == toIndex(ModSource::Noise)) return true;
        return false;
    };
    noiseOutPatched_ = patched();
    return noiseOutPatched_;
}

}  // namespace vn
