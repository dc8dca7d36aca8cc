// Block-rate modulation of the effects chain. The chain exists once, so its destinations take the
// routes' sources averaged over the sounding voices, at every point of the voices' control grid
// (every VoiceManager::kControlPeriod samples of the engine's count, whatever the host's blocks),
// from the sources as the voices last left them; the amounts ramp there over a few milliseconds.
// Each slot's binding rows (fx/*_bindings.h) name the destination that modulates a setting and its
// law: a destination with a non-zero amount is rewritten at every point from its parameter's value
// plus the amount (law add) or times 2^amount (law oct), through the same clamp and setter the
// application pass uses; when the amount returns to exactly 0 the parameter's own value is written
// back once, and after that the destination costs one comparison per point. Routes to the
// ensemble's and the wah voice's former destinations are accepted and reach nothing (their rows
// have no setter).

#include "engine_bindings.h"
#include "eq_bindings.h"
#include "fx/amp_bindings.h"
#include "fx/aurel_bindings.h"
#include "fx/cab_bindings.h"
#include "fx/character_bindings.h"
#include "fx/comp_bindings.h"
#include "fx/fat_bindings.h"
#include "fx/modulation_bindings.h"
#include "fx/tape_delay_bindings.h"
#include "fx/wah_bindings.h"
#include "stomp_bindings.h"

namespace vn {

void Engine::applyBlockRateModulation() {
    const ModMatrix& routes = voices_.modMatrix();
    if (routes.count() == routes.perVoiceCount()) {
        voices_.controlSettled_ = 1;
        return;
    }
    // The first voice after none takes the effects to its sum at once, as its note starts: a ramp
    // there would sweep every note played from silence.
    const bool fromNone = blockVoices_ == 0;
    blockVoices_ = voices_.updateGlobalModulation();
    const std::int32_t points = fromNone ? 1 : blockRampPoints_;
    const std::uint16_t* dests = routes.distinctDests();
    bool ramping = false;
    for (std::int32_t i = routes.perVoiceDistinctCount(); i < routes.distinctCount(); ++i) {
        const std::uint16_t d = dests[i];
        if (d >= kModDestCount) continue;
        // A new sum starts a straight ramp from where the amount stands; it lands exactly on the
        // sum after blockRampPoints_ points, so an amount back at 0 restores its parameter's value.
        BlockRamp& r = blockRamps_[d];
        const float target = voices_.globalModulation_[d];
        if (target != r.target || (fromNone && r.left > 0)) {  // a NaN sum starts a ramp at every point
            r.target = target;
            r.left = points;
            r.step = (target - blockAmounts_[d]) / static_cast<float>(points);
        }
        if (r.left > 0) blockAmounts_[d] = --r.left == 0 ? target : blockAmounts_[d] + r.step;
        ramping = ramping || r.left > 0;
    }
    voices_.controlSettled_ = blockVoices_ == 0 && !ramping ? 1 : 0;
    applyGlobalDestinations(blockAmounts_.data());
}

void Engine::applyGlobalDestinations(const float* amounts) {
    using namespace fx_binding;
    FxChain& fx = voices_.fx_;
    modulateBindings<kStompBindings>(amounts, fx.stomp_, fx.stompRight_);
    modulateBindings<kAmpBindings>(amounts, fx.amp_, fx.ampRight_);
    CabSide cab{fx.cab_}, cabRight{fx.cabRight_};
    modulateBindings<kCabBindings>(amounts, cab, cabRight);
    modulateBindings<kCompBindings>(amounts, fx.comp_);
    applyGlobalEq(amounts);
    modulateBindings<kWahBindings>(amounts, fx.wah_);
    modulateBindings<kFatBindings>(amounts, fx.fat_);
    modulateBindings<kTapeDelayBindings>(amounts, fx.tape_);
    modulateBindings<kPlateBindings>(amounts, fx.plate_);
    // In ENSEMBLE mode the ensemble follows the slot's shared controls.
    ModulationSlot modulation{fx.modulation_, fx.modulation_.mode_ == Modulation::kEnsemble ? &fx.ensemble_ : nullptr};
    modulateBindings<kModulationBindings>(amounts, modulation);
    // The heads' warmth also reaches every voice's mixer.
    BusHeads heads{fx};
    modulateBindings<kBusHeadBindings>(amounts, heads);
    if (heads.warmth) voices_.setMixerWarmth(*heads.warmth);
}

void Engine::applyGlobalEq(const float* amounts) {
    using fx_binding::kEqBindings;
    constexpr std::size_t rows = fx_binding::kRowCount<kEqBindings>;
    bool any = false;
    fx_binding::forEachRow<kEqBindings, 0, rows>([&](auto i) {
        constexpr const auto& row = kEqBindings.rows[decltype(i)::value];
        if constexpr (row.destination.has_value()) any = any || amounts[toIndex(row.destination->dest)] != 0.0f;
    });
    std::uint8_t& modulated = blockModFlags_[kEqGroupFlag];
    if (!any && modulated == 0) return;
    // Every band of both equalisers from its parameter, moved where its amount is not 0.
    fx_binding::EqSettings bands{voices_.fx_.eq_};
    fx_binding::forEachRow<kEqBindings, 0, rows>([&](auto i) {
        constexpr const auto& row = kEqBindings.rows[decltype(i)::value];
        if constexpr (row.destination.has_value()) {
            const float a = amounts[toIndex(row.destination->dest)];
            const float b = storeValue(p_.*row.param);
            row.set(bands, a == 0.0f ? b : fx_binding::moved<row.destination->law>(b, a));
        }
    });
    for (Eq* eq : {&voices_.fx_.eq_, &voices_.fx_.eqRight_}) fx_binding::writeBands(*eq, bands);
    modulated = any ? 1 : 0;
}

}  // namespace vn
