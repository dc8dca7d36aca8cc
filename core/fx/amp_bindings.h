#pragma once
// The amplifier's parameters, in the order the application pass writes them; the chain holds a
// left amplifier and its right twin, which take the same values. The setters recompute the
// preamp's output scale on a change of input or drive, and the tone stack after each tone control.

#include "fx/amp.h"
#include "fx/binding.h"

namespace vn::fx_binding {

namespace amp_setters {
// The amplifier clamps the model and acts only on a change.
inline void model(Amp& a, float v) { a.setModel(static_cast<AmpModel>(apply_detail::roundHalf(v))); }
}  // namespace amp_setters

inline constexpr auto kAmpBindings = table<Amp>(Reach::Twins, {
    {&ParamIndex::ampModel, amp_setters::model, kNoDestination},
    {&ParamIndex::ampOn, bypassWhenOff<&Amp::bypass_>, kNoDestination},
    {&ParamIndex::ampInput, value<&Amp::setInputDb>, add(D::AmpInput)},
    {&ParamIndex::ampDrive, value<&Amp::setDrive>, add(D::AmpDrive)},
    {&ParamIndex::ampBass, value<&Amp::setBass>, add(D::AmpBass)},
    {&ParamIndex::ampMid, value<&Amp::setMid>, add(D::AmpMid)},
    {&ParamIndex::ampTreble, value<&Amp::setTreble>, add(D::AmpTreble)},
    {&ParamIndex::ampPresence, value<&Amp::setPresence>, kNoDestination},
    {&ParamIndex::ampSag, value<&Amp::setSag>, add(D::AmpSag)},
    {&ParamIndex::ampLevel, value<&Amp::setLevel>, add(D::AmpLevel)},
    // The tremolo's controls reach no effect.
    {&ParamIndex::ampTremRate, nullptr, kNoDestination},
    {&ParamIndex::ampTremDepth, nullptr, kNoDestination},
});

}  // namespace vn::fx_binding
