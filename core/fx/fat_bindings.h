/*
 * Ties each listed ParamIndex entry to the Fat member it writes, as a compile-time table. Drive,
 * colour, density and mix also take an additive modulation destination; the other rows have none.
 */
#pragma once
// The saturation slot's parameters, in the order the application pass writes them.

#include "fx/binding.h"
#include "fx/fat.h"

namespace vn::fx_binding {

namespace fat_setters {
// setMode takes an int, so the float is rounded and clamped to 0..3 first.
inline void mode(Fat& f, float v) { f.setMode(apply_detail::roundClamped(v, Fat::kTape, Fat::kSquash)); }
}  // namespace fat_setters

// setOversampling has no row, so no parameter here changes it.
inline constexpr auto kFatBindings = table<Fat>(Reach::One, {
    {&ParamIndex::fatOn, bypassWhenOff<&Fat::bypass_>, kNoDestination},
    {&ParamIndex::fatMode, fat_setters::mode, kNoDestination},
    {&ParamIndex::fatDrive, value<&Fat::setDrive>, add(D::FatDrive)},
    {&ParamIndex::fatColor, value<&Fat::setColor>, add(D::FatColor)},
    {&ParamIndex::fatShape, value<&Fat::setShape>, kNoDestination},
    {&ParamIndex::fatDensity, value<&Fat::setDensity>, add(D::FatDensity)},
    {&ParamIndex::fatTransient, value<&Fat::setTransient>, kNoDestination},
    {&ParamIndex::fatBody, value<&Fat::setBody>, kNoDestination},
    {&ParamIndex::fatMix, value<&Fat::setMix>, add(D::FatMix)},
    {&ParamIndex::fatOut, value<&Fat::setOutput>, kNoDestination},
    {&ParamIndex::fatAuto, onOff<&Fat::setAutoGain>, kNoDestination},
});

}  // namespace vn::fx_binding
