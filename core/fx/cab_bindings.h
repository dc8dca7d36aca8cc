#pragma once
// The cabinet's parameters, in the order the application pass writes them; the chain holds a left
// cabinet and its right twin, which take the same values. The setters clamp and recompute the
// stages after the convolution (scale, geometry, microphone, room) where a value changed.

#include "fx/binding.h"
#include "fx/cab.h"

namespace vn::fx_binding {

// What the rows reach: one cabinet, and whether this pass switches its built-in cabinet. The engine
// decides that once for both twins: when the rounded cab_ir differs from the cabinet it applied last.
struct CabSide {
    CabT<128>& cab;
    bool switchBuiltin = false;
};

namespace cab_setters {
template <auto Set>
void call(CabSide& s, float v) {
    (s.cab.*Set)(v);
}

inline void bypass(CabSide& s, float v) { s.cab.bypass_ = apply_detail::flag(v) ? 0 : 1; }
// Taken at once when the cabinet can switch, else kept and attached by its processing.
inline void builtin(CabSide& s, float v) {
    if (s.switchBuiltin) s.cab.requestBuiltin(apply_detail::roundHalf(v));
}
inline void mic(CabSide& s, float v) { s.cab.setMicType(apply_detail::roundHalf(v)); }
}  // namespace cab_setters

inline constexpr auto kCabBindings = [] {
    using namespace cab_setters;
    using C = CabT<128>;
    return table<CabSide>(Reach::Twins, {
        {&ParamIndex::cabOn, bypass, kNoDestination},
        {&ParamIndex::cabIr, builtin, kNoDestination},
        {&ParamIndex::cabLevel, call<&C::setLevel>, add(D::CabLevel)},
        {&ParamIndex::cabSize, call<&C::setSize>, oct(D::CabSize)},
        {&ParamIndex::cabSizeReso, call<&C::setReso>, add(D::CabReso)},
        {&ParamIndex::cabAir, call<&C::setRoomAmount>, add(D::CabAir)},
        {&ParamIndex::cabMic, mic, kNoDestination},
        {&ParamIndex::cabMicPos, call<&C::setMicPosition>, kNoDestination},
        {&ParamIndex::cabMicDist, call<&C::setMicDistance>, add(D::CabMicDist)},
        {&ParamIndex::cabRoomSize, call<&C::setRoomSize>, kNoDestination},
        {&ParamIndex::cabRoomShape, call<&C::setRoomShape>, add(D::CabRoomShape)},
        // The former size modulation pair: the catch-up migrates a written pair into a route.
        {&ParamIndex::cabSizeModSrc, nullptr, kNoDestination},
        {&ParamIndex::cabSizeModDepth, nullptr, kNoDestination},
    });
}();

}  // namespace vn::fx_binding
