// The application pass's sections for the time-based slots: the modulation slot with the ensemble
// it runs in its ENSEMBLE mode, the tape delay, and the plate with its reverb engine's parameter
// block. Setters clamp and do their follow-ups (line clears, oscillator refreshes, the tape's
// derived filters and ducking coefficients) only on a change.

#include "apply_conversions.h"
#include "engine.h"
#include "engine_reverb_rows.h"

namespace vn {

using apply_detail::flag;
using apply_detail::limit;
using apply_detail::roundHalf;

void Engine::applyModFxParams() {
    Modulation& m = voices_.fx_.modulation_;
    Ensemble& e = voices_.fx_.ensemble_;
    m.bypassed_ = flag(pv(p_.modfxOn)) ? 0 : 1;
    const float mode = pv(p_.modfxMode);
    m.setMode(mode);
    m.setRate(pv(p_.modfxRate));
    m.setDepth(pv(p_.modfxDepth));
    m.setFeedback(pv(p_.modfxFeedback));
    m.setMix(pv(p_.modfxMix));
    m.setSpread(pv(p_.modfxSpread));
    m.setStages(pv(p_.modfxStages));
    m.setLfoShape(pv(p_.modfxLfoShape));

    // The ensemble follows the same controls and runs only in the ENSEMBLE mode of a slot that is on.
    e.bypassed_ = (m.bypassed_ != 0 || roundHalf(mode) != Modulation::kEnsemble) ? 1 : 0;
    e.setLfoShape(pv(p_.modfxLfoShape));
    e.setRate(pv(p_.modfxRate));
    e.setDepth(pv(p_.modfxDepth));
    e.setMix(pv(p_.modfxMix));
    e.setFeedback(pv(p_.modfxFeedback));
    e.setSpread(pv(p_.modfxSpread));
}

void Engine::applyTapeParams() {
    TapeDelay& t = voices_.fx_.tape_;
    t.setMode(pv(p_.tapeMode));
    t.setSync(pv(p_.tapeSync));
    t.setNote(pv(p_.tapeNote));
    t.setTempo(pv(p_.tempo));
    t.setOn(pv(p_.tapeOn));
    t.setTime(pv(p_.tapeTime));
    t.setFeedback(pv(p_.tapeFeedback));
    t.setMix(pv(p_.tapeMix));
    t.setSpeed(pv(p_.tapeSpeed));
    t.setDrive(pv(p_.tapeDrive));
    t.setWow(pv(p_.tapeWow));
    t.setFlutter(pv(p_.tapeFlutter));
    t.setPingPong(pv(p_.tapePingpong));
    t.setSpread(pv(p_.tapeSpread));
    t.setDuckThreshold(pv(p_.tapeDuckThresh));
    t.setDuckAttack(pv(p_.tapeDuckAttack));
    t.setDuckRelease(pv(p_.tapeDuckRelease));
    t.setDuck(pv(p_.tapeDuck));
    t.setDiffusion(pv(p_.tapeDiffusion));
}

void Engine::applyReverbParams() {
    Plate& plate = voices_.fx_.plate_;
    AurelReverb& reverb = plate.reverb_;
    plate.bypassed_ = flag(pv(p_.plateOn)) ? 0 : 1;
    // The plate's own controls push on every pass; the push only copies and clamps the block once
    // the engine has played.
    for (const reverb_rows::Mirror& row : reverb_rows::kMirrors) {
        const float v = limit(pv(p_.*row.param), row.lo, row.hi);
        plate.*row.plate = v;
        reverb.target_.*row.field = v;
        reverb.push();
    }
    plate.setMix(limit(pv(p_.plateMix), 0.0f, 1.0f));

    // The reverb's own settings push only on a change: a structural one may rebuild the engine.
    const auto offer = [&reverb](double& field, double v) {
        if (field == v) return;
        field = v;
        reverb.push();
    };
    const std::int32_t mode = apply_detail::roundClamped(pv(p_.plateAurelMode), 0, aurelis::kModeCount - 1);
    if (reverb.target_.mode != mode) {
        reverb.target_.mode = mode;
        reverb.push();
    }
    offer(reverb.target_.tempo, static_cast<double>(pv(p_.tempo)));
    for (const reverb_rows::Row& row : reverb_rows::kRows)
        offer(reverb.target_.*row.field, static_cast<double>(pv(p_.*row.param)));
}

}  // namespace vn
