#pragma once
// The pedal's parameters, in the order the application pass writes them; the chain holds a left
// pedal and its right twin, which take the same values. The on switch goes first: the rig step
// writes the equaliser between it and the pedal's other settings. The setters write targets that
// the pedal's processing glides to; a circuit or variant change starts its settling.

#include "fx/binding.h"
#include "stomp.h"

namespace vn::fx_binding {

inline constexpr auto kStompBindings = table<Stomp>(Reach::Twins, {
    {&ParamIndex::stompOn, bypassWhenOff<&Stomp::bypass_>, kNoDestination},
    {&ParamIndex::stompCircuit, value<&Stomp::setCircuit>, kNoDestination},
    {&ParamIndex::stompVariant, value<&Stomp::setVariant>, kNoDestination},
    {&ParamIndex::stompInput, value<&Stomp::setInputDb>, add(D::StompInput)},
    {&ParamIndex::stompDrive, value<&Stomp::setDrive>, oct(D::StompDrive)},
    {&ParamIndex::stompTone, value<&Stomp::setTone>, add(D::StompTone)},
    {&ParamIndex::stompCleanup, value<&Stomp::setCleanup>, add(D::StompCleanup)},
    {&ParamIndex::stompOutput, value<&Stomp::setOutputDb>, add(D::StompOutput)},
    {&ParamIndex::stompMix, value<&Stomp::setMix>, add(D::StompMix)},
});

// The rows before the equaliser: the on switch.
inline constexpr std::size_t kStompSwitchRows = rowOf(kStompBindings, &ParamIndex::stompCircuit);

}  // namespace vn::fx_binding
