// The application pass's sections for the effects chain's frame and its studio, modulation, delay
// and reverb slots: each writes its slot's binding rows (fx/*_bindings.h) with the values the pass
// took from the store, and the follow-ups that are not one setter per parameter (the walk order
// from all positions at once, whether the ensemble runs). Every setter clamps its value and does
// its costly follow-up only when the setting changed.

#include "apply_conversions.h"
#include "engine_bindings.h"
#include "fx/aurel_bindings.h"
#include "fx/chain_bindings.h"
#include "fx/character_bindings.h"
#include "fx/comp_bindings.h"
#include "fx/fat_bindings.h"
#include "fx/modulation_bindings.h"
#include "fx/tape_delay_bindings.h"
#include "fx/wah_bindings.h"

namespace vn {

void Engine::applyFxBuses() { applyBindings<fx_binding::kBusBindings>(voices_.fx_); }

void Engine::applyRoomWidth() { applyBindings<fx_binding::kRoomWidthBindings>(voices_.fx_); }

void Engine::applyWahParams() { applyBindings<fx_binding::kWahBindings>(voices_.fx_.wah_); }

void Engine::applyFatParams() { applyBindings<fx_binding::kFatBindings>(voices_.fx_.fat_); }

void Engine::applyCompParams() { applyBindings<fx_binding::kCompBindings>(voices_.fx_.comp_); }

void Engine::applyChainOrder() {
    constexpr int n = FxChain::kSlotCount;
    float pos[n];
    int order[n];
    for (const fx_binding::SlotPosition& slot : fx_binding::kSlotPositions) pos[slot.slot] = pv(p_.*slot.param);
    for (int id = 0; id < n; ++id) order[id] = id;
    // Insertion sort by position: an id moves left only past strictly greater positions, so equal
    // positions keep ascending ids.
    for (int i = 1; i < n; ++i) {
        const int id = order[i];
        int j = i;
        for (; j > 0 && pos[order[j - 1]] > pos[id]; --j) order[j] = order[j - 1];
        order[j] = id;
    }
    voices_.fx_.setOrder(order, n);
}

void Engine::applyModFxParams() {
    FxChain& fx = voices_.fx_;
    fx_binding::ModulationSlot slot{fx.modulation_, &fx.ensemble_};
    applyBindings<fx_binding::kModulationBindings>(slot);
    // The ensemble runs only in the ENSEMBLE mode of a slot that is on (the mode as rounded, before
    // the slot's own clamp).
    const bool ensemble = apply_detail::roundHalf(pv(p_.modfxMode)) == Modulation::kEnsemble;
    fx.ensemble_.bypassed_ = (fx.modulation_.bypassed_ != 0 || !ensemble) ? 1 : 0;
}

void Engine::applyTapeParams() { applyBindings<fx_binding::kTapeDelayBindings>(voices_.fx_.tape_); }

void Engine::applyPlateParams() { applyBindings<fx_binding::kPlateBindings>(voices_.fx_.plate_); }

void Engine::applyBusHeadParams() {
    fx_binding::BusHeads heads{voices_.fx_};
    applyBindings<fx_binding::kBusHeadBindings>(heads);
}

}  // namespace vn
