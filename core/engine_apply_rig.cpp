// The application pass's rig step: the pedal, amplifier, cabinet and equaliser of one side of the
// chain, from their binding rows (stomp_bindings.h, eq_bindings.h, fx/amp_bindings.h,
// fx/cab_bindings.h). The pass runs it for the left objects and then for the right twins with the
// same values, so both sides of a pair always carry identical settings.

#include "apply_conversions.h"
#include "engine_bindings.h"
#include "eq_bindings.h"
#include "fx/amp_bindings.h"
#include "fx/cab_bindings.h"
#include "stomp_bindings.h"

namespace vn {

void Engine::applyRigSets(bool chainFullyOff) {
    FxChain& fx = voices_.fx_;
    RigPass rig;
    rig.chainFullyOff = chainFullyOff;
    const std::int32_t cabinet = apply_detail::roundHalf(pv(p_.cabIr));
    rig.cabinetChanged = cabinet != lastBuiltinCab_;
    lastBuiltinCab_ = cabinet;  // whatever the cabinets make of the request
    applyRigParams(fx.stomp_, fx.amp_, fx.cab_, fx.eq_, rig);
    applyRigParams(fx.stompRight_, fx.ampRight_, fx.cabRight_, fx.eqRight_, rig);
}

void Engine::applyRigParams(Stomp& stomp, Amp& amp, CabT<128>& cab, Eq& eq, const RigPass& rig) {
    using namespace fx_binding;
    applyBindings<kStompBindings, 0, kStompSwitchRows>(stomp);
    // With the chain fully off the pedal restarts cleanly: it snaps its glides and clears its
    // circuit on the next sample it processes.
    if (rig.chainFullyOff) stomp.engaged_ = 0;

    EqSettings bands{eq};
    applyBindings<kEqBindings>(bands);
    writeBands(eq, bands);

    applyBindings<kStompBindings, kStompSwitchRows>(stomp);
    applyBindings<kAmpBindings>(amp);
    CabSide side{cab, rig.cabinetChanged};
    applyBindings<kCabBindings>(side);
}

}  // namespace vn
