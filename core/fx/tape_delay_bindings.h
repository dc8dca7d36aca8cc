#pragma once
// The delay slot's parameters, in the order the application pass writes them. The instrument's
// tempo times the synced notes. The setters clamp, and do their follow-ups (line clears, the tape
// head's derived filters, the ducking coefficients) only on a change.

#include "fx/binding.h"
#include "fx/tape_delay.h"

namespace vn::fx_binding {

inline constexpr auto kTapeDelayBindings = table<TapeDelay>(Reach::One, {
    {&ParamIndex::tapeMode, value<&TapeDelay::setMode>, kNoDestination},
    {&ParamIndex::tapeSync, value<&TapeDelay::setSync>, kNoDestination},
    {&ParamIndex::tapeNote, value<&TapeDelay::setNote>, kNoDestination},
    {&ParamIndex::tempo, value<&TapeDelay::setTempo>, kNoDestination},
    {&ParamIndex::tapeOn, value<&TapeDelay::setOn>, kNoDestination},
    {&ParamIndex::tapeTime, value<&TapeDelay::setTime>, add(D::TapeTime)},
    {&ParamIndex::tapeFeedback, value<&TapeDelay::setFeedback>, add(D::TapeFeedback)},
    {&ParamIndex::tapeMix, value<&TapeDelay::setMix>, add(D::TapeMix)},
    {&ParamIndex::tapeSpeed, value<&TapeDelay::setSpeed>, oct(D::TapeSpeed)},
    {&ParamIndex::tapeDrive, value<&TapeDelay::setDrive>, oct(D::TapeDrive)},
    {&ParamIndex::tapeWow, value<&TapeDelay::setWow>, add(D::TapeWow)},
    {&ParamIndex::tapeFlutter, value<&TapeDelay::setFlutter>, add(D::TapeFlutter)},
    {&ParamIndex::tapePingpong, value<&TapeDelay::setPingPong>, add(D::TapePingPong)},
    {&ParamIndex::tapeSpread, value<&TapeDelay::setSpread>, add(D::TapeSpread)},
    {&ParamIndex::tapeDuckThresh, value<&TapeDelay::setDuckThreshold>, kNoDestination},
    {&ParamIndex::tapeDuckAttack, value<&TapeDelay::setDuckAttack>, kNoDestination},
    {&ParamIndex::tapeDuckRelease, value<&TapeDelay::setDuckRelease>, kNoDestination},
    {&ParamIndex::tapeDuck, value<&TapeDelay::setDuck>, add(D::TapeDuck)},
    {&ParamIndex::tapeDiffusion, value<&TapeDelay::setDiffusion>, add(D::TapeDiffusion)},
});

}  // namespace vn::fx_binding
