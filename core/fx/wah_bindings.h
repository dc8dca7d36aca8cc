#pragma once
// The wah slot's parameters, in the order the application pass writes them. Mode, pedal and
// sensitivity each re-derive the treadle from the follower's present level; the follower's
// coefficients are taken at the rate the follower runs at.

#include "fx/binding.h"
#include "fx/wah.h"

namespace vn::fx_binding {

namespace wah_setters {
inline void response(Wah& w, float v) { w.setResponse(apply_detail::roundClamped(v, Wah::kLowpass, Wah::kHighpass)); }
inline void model(Wah& w, float v) { w.setModel(static_cast<Wah::Model>(apply_detail::roundHalf(v))); }
}  // namespace wah_setters

inline constexpr auto kWahBindings = table<Wah>(Reach::One, {
    {&ParamIndex::wahOn, bypassWhenOff<&Wah::bypass_>, kNoDestination},
    {&ParamIndex::wahMode, rounded<&Wah::setMode>, kNoDestination},
    {&ParamIndex::wahPedal, value<&Wah::setPedal>, add(D::WahPedal)},
    {&ParamIndex::wahInput, value<&Wah::setInput>, add(D::WahInput)},
    {&ParamIndex::wahSens, value<&Wah::setSensitivity>, add(D::WahSens)},
    {&ParamIndex::wahAttack, value<&Wah::setAttack>, oct(D::WahAttack)},
    {&ParamIndex::wahRelease, value<&Wah::setRelease>, oct(D::WahRelease)},
    {&ParamIndex::wahMix, value<&Wah::setMix>, add(D::WahMix)},
    {&ParamIndex::wahLevel, value<&Wah::setLevel>, add(D::WahLevel)},
    {&ParamIndex::wahResponse, wah_setters::response, kNoDestination},
    {&ParamIndex::wahReso, value<&Wah::setResonance>, add(D::WahReso)},
    {&ParamIndex::wahSweepLow, value<&Wah::setSweepLowOct>, add(D::WahLow)},
    {&ParamIndex::wahSweepHigh, value<&Wah::setSweepHighOct>, add(D::WahHigh)},
    {&ParamIndex::wahModel, wah_setters::model, kNoDestination},
    // The voice resistor became the resonance: the catch-up migrates a written value before the pass.
    {&ParamIndex::wahVoice, nullptr, oct(D::WahVoice)},
});

}  // namespace vn::fx_binding
