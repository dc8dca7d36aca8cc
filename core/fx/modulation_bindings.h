#pragma once
// The modulation slot's parameters, in the order the application pass writes them. The ensemble
// the slot runs in its ENSEMBLE mode follows the shared controls: the pass always hands them on,
// the block-rate modulation only while the slot is in that mode. Whether the ensemble runs at all
// is the pass's follow-up once the rows are written.

#include "fx/binding.h"
#include "fx/ensemble.h"
#include "fx/modulation.h"

namespace vn::fx_binding {

// What the slot's rows reach: the slot, and the ensemble (null: the ensemble is left alone).
struct ModulationSlot {
    Modulation& modulation;
    Ensemble* ensemble;
};

namespace modulation_setters {
inline void bypass(ModulationSlot& s, float v) { s.modulation.bypassed_ = apply_detail::flag(v) ? 0 : 1; }

template <void (Modulation::*Set)(float)>
void own(ModulationSlot& s, float v) {
    (s.modulation.*Set)(v);
}

// A control the ensemble shares.
template <void (Modulation::*Set)(float), void (Ensemble::*Follow)(float)>
void shared(ModulationSlot& s, float v) {
    (s.modulation.*Set)(v);
    if (s.ensemble != nullptr) (s.ensemble->*Follow)(v);
}
}  // namespace modulation_setters

inline constexpr auto kModulationBindings = [] {
    using namespace modulation_setters;
    using M = Modulation;
    using E = Ensemble;
    return table<ModulationSlot>(Reach::One, {
        {&ParamIndex::modfxOn, bypass, kNoDestination},
        {&ParamIndex::modfxMode, own<&M::setMode>, kNoDestination},
        {&ParamIndex::modfxRate, shared<&M::setRate, &E::setRate>, oct(D::ModFxRate)},
        {&ParamIndex::modfxDepth, shared<&M::setDepth, &E::setDepth>, add(D::ModFxDepth)},
        {&ParamIndex::modfxFeedback, shared<&M::setFeedback, &E::setFeedback>, add(D::ModFxFeedback)},
        {&ParamIndex::modfxMix, shared<&M::setMix, &E::setMix>, add(D::ModFxMix)},
        {&ParamIndex::modfxSpread, shared<&M::setSpread, &E::setSpread>, add(D::ModFxSpread)},
        {&ParamIndex::modfxStages, own<&M::setStages>, kNoDestination},
        {&ParamIndex::modfxLfoShape, shared<&M::setLfoShape, &E::setLfoShape>, kNoDestination},
    });
}();

}  // namespace vn::fx_binding
