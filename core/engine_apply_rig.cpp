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

// [to fill with the amplifier: amp_model (setModel), amp_on, amp_input and amp_drive (on change,
// then the preamp's output scale), amp_bass, amp_mid and amp_treble (the tone-stack refresh),
// amp_presence (updatePresence), amp_sag, amp_level]
void Engine::applyAmpParams(Amp& /*amp*/) {}

// [to fill with the cabinet: cab_on, the built-in switch when rig.cabinetChanged (index
// clamp(rig.cabinet, 0, 9), through the kernel lock tried once), cab_level, cab_size and
// cab_size_reso (scale and geometry), cab_air, cab_mic, cab_mic_pos, cab_mic_dist (on change,
// recomputeMic), cab_room_size, cab_room_shape (seedAirMorph when the morph tables are ready)]
void Engine::applyCabParams(CabT<128>& /*cab*/, const RigPass& /*rig*/) {}

}  // namespace vn
