// The application pass's rig step: the pedal, amplifier, cabinet and equaliser of one side of the
// chain. The pass runs it for the left objects and then for the right twins with the same values,
// so both sides of a pair always carry identical settings.

#include "apply_conversions.h"
#include "engine.h"

namespace vn {

using apply_detail::flag;
using apply_detail::roundHalf;

void Engine::applyRigSets(bool chainFullyOff) {
    FxChain& fx = voices_.fx_;
    RigPass rig;
    rig.chainFullyOff = chainFullyOff;
    rig.cabinet = roundHalf(pv(p_.cabIr));
    rig.cabinetChanged = rig.cabinet != lastBuiltinCab_;
    lastBuiltinCab_ = rig.cabinet;  // whatever the cabinets make of the request
    applyRigParams(fx.stomp_, fx.amp_, fx.cab_, fx.eq_, rig);
    applyRigParams(fx.stompRight_, fx.ampRight_, fx.cabRight_, fx.eqRight_, rig);
}

void Engine::applyRigParams(Stomp& stomp, Amp& amp, CabT<128>& cab, Eq& eq, const RigPass& rig) {
    stomp.bypass_ = flag(pv(p_.stompOn)) ? 0 : 1;
    // With the chain fully off the pedal restarts cleanly: it snaps its glides and clears its
    // circuit on the next sample it processes.
    if (rig.chainFullyOff) stomp.engaged_ = 0;

    eq.bypassed_ = flag(pv(p_.eqOn)) ? 0 : 1;
    eq.setLow(pv(p_.eqLowFreq), pv(p_.eqLowGain));
    eq.setMid(pv(p_.eqMidFreq), pv(p_.eqMidGain), pv(p_.eqMidQ));
    eq.setHigh(pv(p_.eqHighFreq), pv(p_.eqHighGain));

    // A circuit or variant change starts the pedal's settling; a circuit change also clears it.
    stomp.setCircuit(pv(p_.stompCircuit));
    stomp.setVariant(pv(p_.stompVariant));
    stomp.setInputDb(pv(p_.stompInput));
    stomp.setDrive(pv(p_.stompDrive));
    stomp.setTone(pv(p_.stompTone));
    stomp.setCleanup(pv(p_.stompCleanup));
    stomp.setOutputDb(pv(p_.stompOutput));
    stomp.setMix(pv(p_.stompMix));

    applyAmpParams(amp);
    applyCabParams(cab, rig);
}

void Engine::applyAmpParams(Amp& amp) {
    amp.setModel(static_cast<AmpModel>(roundHalf(pv(p_.ampModel))));
    amp.bypass_ = flag(pv(p_.ampOn)) ? 0 : 1;
    amp.setInputDb(pv(p_.ampInput));
    amp.setDrive(pv(p_.ampDrive));
    amp.setBass(pv(p_.ampBass));
    amp.setMid(pv(p_.ampMid));
    amp.setTreble(pv(p_.ampTreble));
    amp.setPresence(pv(p_.ampPresence));
    amp.setSag(pv(p_.ampSag));
    amp.setLevel(pv(p_.ampLevel));
}

void Engine::applyCabParams(CabT<128>& cab, const RigPass& rig) {
    cab.bypass_ = flag(pv(p_.cabOn)) ? 0 : 1;
    // Taken at once when the cabinet can switch, else kept and attached by its processing.
    if (rig.cabinetChanged) cab.requestBuiltin(rig.cabinet);
    cab.setLevel(pv(p_.cabLevel));
    cab.setSize(pv(p_.cabSize));
    cab.setReso(pv(p_.cabSizeReso));
    cab.setRoomAmount(pv(p_.cabAir));
    cab.setMicType(roundHalf(pv(p_.cabMic)));
    cab.setMicPosition(pv(p_.cabMicPos));
    cab.setMicDistance(pv(p_.cabMicDist));
    cab.setRoomSize(pv(p_.cabRoomSize));
    cab.setRoomShape(pv(p_.cabRoomShape));
}

}  // namespace vn
