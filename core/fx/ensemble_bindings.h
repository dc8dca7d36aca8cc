#pragma once
// The ensemble slot's parameters. The ensemble became the modulation slot's ENSEMBLE mode and
// takes that slot's controls (modulation_bindings.h); what is left here binds nothing.

#include "fx/binding.h"
#include "fx/ensemble.h"

namespace vn::fx_binding {

// Its own former controls: the catch-up migrates a written ens_on with these values into the
// modulation slot before the pass, and routes to their destinations are accepted and reach nothing.
// Its position (ens_pos) still places slot 7 in the walk order (chain_bindings.h).
inline constexpr auto kEnsembleBindings = table<Ensemble>(Reach::One, {
    {&ParamIndex::ensOn, nullptr, kNoDestination},
    {&ParamIndex::ensRate, nullptr, add(D::EnsRate)},
    {&ParamIndex::ensDepth, nullptr, add(D::EnsDepth)},
    {&ParamIndex::ensMix, nullptr, add(D::EnsMix)},
    {&ParamIndex::ensFeedback, nullptr, add(D::EnsFeedback)},
    {&ParamIndex::ensSpread, nullptr, add(D::EnsSpread)},
});

}  // namespace vn::fx_binding
