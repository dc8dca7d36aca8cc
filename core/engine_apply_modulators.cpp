// The per-voice application of the modulators and the circuit bends: LFO rates and settings, the
// bends, drift and velocity amounts, envelope character and singing, ramps, lags, patch VCAs,
// sample-and-hold, ring modulator, spare input, the mixer's noise input and the combiner.
// Derived values that cost an exponential or a logarithm are recomputed only when their input moved.

#include <cmath>

#include "apply_conversions.h"
#include "engine.h"
#include "engine_apply_detail.h"
#include "voice_laws.h"

namespace vn {

namespace {

using apply_detail::finite;
using apply_detail::flag;
using apply_detail::limit;
using apply_detail::roundClamped;
using apply_detail::roundHalf;
using apply_detail::sourceOf;
using apply_detail::refreshSources;
using apply_detail::repitch;
using apply_detail::setSelector;
using apply_detail::store;

constexpr std::int32_t kHertzMode = 2;
constexpr std::int32_t kFreePhase = 1;  // LFO phase mode FREE
constexpr std::uint16_t kLfoRateDest[3] = {toIndex(ModDestination::Lfo1Rate), toIndex(ModDestination::Lfo2Rate),
                                           toIndex(ModDestination::Lfo3Rate)};

}  // namespace

void Engine::applyLfoRateParams(Voice& v, const VoiceParamSet& set, std::int32_t k, VoiceApplyState& st) {
    st.pitch |= store(v.lfoTuneMode_[k], set.lfoTuneMode[k]);
    st.pitch |= store(v.lfoTuneAmount_[k], set.lfoTuneAmount[k]);
    if (set.lfoTuneMode[k] == kHertzMode) st.pitch |= store(v.lfoFixedHz_[k], set.lfoFixedHz[k]);
    st.pitch |= store(v.lfoTuneUnified_[k], std::uint8_t{1});
}

void Engine::applyBendParams(Voice& v, VoiceApplyState& st) {
    v.mixer_.crosstalk_ = limit(pv(p_.bendCrosstalk), 0.0f, 1.0f);
    v.mixer_.setWarmth(pv(p_.characterWarmth));
    v.glitch_ = limit(pv(p_.bendGlitch), 0.0f, 1.0f);

    // Clock Bend stretches the scale by -300 cents per octave away from 440 Hz at full amount.
    const float c = limit(pv(p_.bendClock), 0.0f, 1.0f);
    if (c != v.clockBend_) {
        v.clockBend_ = c;
        double cents = 0.0;
        if (c != 0.0f && v.baseHz_ != 440.0 && v.baseHz_ > 0.0)
            cents = -300.0 * static_cast<double>(c) * std::log2(v.baseHz_ / 440.0);
        v.clockBendCents_ = cents;
        st.pitch = true;
    }
    repitch(v, st);

    const std::uint8_t feedback = flag(pv(p_.bendFeedback)) ? 1 : 0;
    if (feedback != v.cableFeedback_) {
        v.cableFeedback_ = feedback;
        v.patchesDirty_ = 1;
    }
}

void Engine::applyCharacterParams(Voice& v, const VoiceParamSet& set, VoiceApplyState& st) {
    const auto val = [this](std::int32_t i) { return pv(i); };
    v.pitchRand_ = limit(set.pitchRand, 0.0f, 50.0f);
    v.drift_ = limit(set.drift, 0.0f, 50.0f);
    v.filterDrift_ = limit(set.filterDrift, 0.0f, 1.0f);
    v.lfoDriftOn_[0] = set.lfoDrift[0];
    v.lfoDriftOn_[1] = set.lfoDrift[1];
    for (int e = 0; e < 3; ++e) {
        v.velEnvLevel_[e] = limit(set.velEnvLevel[e], 0.0f, 1.0f);
        v.velEnvRate_[e] = limit(set.velEnvRate[e], -4.0f, 4.0f);
    }
    for (int r = 0; r < 2; ++r) v.velRampLevel_[r] = limit(set.velRampLevel[r], 0.0f, 1.0f);
    v.velCutoff_ = limit(set.velCutoff, -10.0f, 10.0f);

    for (int e = 0; e < 3; ++e) {
        Adsr& env = v.envelope(e);
        env.setPersonality(set.envPersonality[e] != 0 ? Adsr::kSnap : Adsr::kAnalog);
        v.envPunchBase_[e] = set.envPunch[e];
        env.setPunch(limit(set.envPunch[e], -1.0f, 1.0f));
        env.setLoop(set.envLoop[e] != 0);
        v.envHoldBase_[e] = set.envHold[e];
        env.setHold(set.envHold[e] > 0.0f ? set.envHold[e] : 0.0f);
    }
    const bool sing = flag(val(p_.bendSing));
    for (int e = 0; e < 3; ++e) v.envelope(e).setSing(sing);

    // Power Starve: a changed amount re-applies the note's velocity (the envelope times stretch)
    // and the pitch sag.
    const float starve = v.starve_;
    v.setStarve(val(p_.bendStarve));
    if (v.starve_ != starve) {
        v.applyVelocity(v.velocity_);
        st.pitch = true;
        repitch(v, st);
    }

    v.setContact(limit(val(p_.bendContact), 0.0f, 1.0f), roundClamped(val(p_.bendContactNode), 0, 2));
    v.setOscPull(limit(val(p_.bendPull), 0.0f, 1.0f));
    v.bridge_ = limit(val(p_.bendBridge), 0.0f, 1.0f);
}

void Engine::applyPatchModuleParams(Voice& v) {
    const auto val = [this](std::int32_t i) { return pv(i); };
    Ramp* ramps[2] = {&v.ramp1_, &v.ramp2_};
    Slew* lags[2] = {&v.slew1_, &v.slew2_};
    Vca* vcas[2] = {&v.patchVca1_, &v.patchVca2_};
    for (int i = 0; i < 2; ++i) {
        Ramp& r = *ramps[i];
        const float times[4] = {val(p_.rampUp[i]), val(p_.rampHold[i]), val(p_.rampDown[i]), val(p_.rampRest[i])};
        for (int t = 0; t < 4; ++t) v.rampBase_[i][t] = times[t];
        r.up_ = limit(times[0], 0.002f, 20.0f);
        r.hold_ = limit(times[1], 0.0f, 20.0f);
        r.down_ = limit(times[2], 0.003f, 20.0f);
        r.rest_ = limit(times[3], 0.0005f, 20.0f);
        r.updateSteps();

        Slew& lag = *lags[i];
        // The setters recompute the needed sources; an unchanged selector needs nothing.
        const std::int32_t lagSource = sourceOf(val(p_.slewSource[i]));
        if (lagSource != v.slewSrc_[i]) v.setSlewSource(i, lagSource);
        lag.mode_ = flag(val(p_.slewMode[i])) ? Slew::kExp : Slew::kLinear;
        const float rise = val(p_.slewRise[i]), fall = val(p_.slewFall[i]);
        v.slewBase_[i][0] = rise;
        v.slewBase_[i][1] = fall;
        const double riseT = voice_detail::lagTime(rise), fallT = voice_detail::lagTime(fall);
        if (riseT != lag.rise_ || fallT != lag.fall_) {  // the coefficients cost an exponential
            lag.rise_ = riseT;
            lag.fall_ = fallT;
            lag.updateCoeffs();
        }

        Vca& vca = *vcas[i];
        const std::int32_t vcaSource = sourceOf(val(p_.vcaSrc[i]));
        if (vcaSource != v.patchVcaSel_[i].src) v.setPatchVcaSource(i, vcaSource);
        vca.response_ = flag(val(p_.vcaResponse[i])) ? Vca::kExp : Vca::kLinear;
        vca.refreshPlain();
        const float offset = val(p_.vcaOffset[i]);
        v.vcaOffsetBase_[i] = offset;
        vca.offset_ = limit(offset, 0.0f, 1.0f);
        vca.refreshPlain();
        vca.expRangeDb_ = limit(val(p_.vcaExpRange[i]), 6.0f, 120.0f);
        vca.cvFeed_ = limit(val(p_.vcaCvFt[i]), 0.0f, 1.0f);
        vca.refreshPlain();
    }
}

void Engine::applySourceParams(Voice& v, VoiceApplyState& st) {
    const auto val = [this](std::int32_t i) { return pv(i); };
    SampleHold& sh = v.sampleHold_;
    setSelector(v.shInputSrc_, sourceOf(val(p_.shInput)), st);
    setSelector(v.shClockSrc_, sourceOf(val(p_.shClock)), st);
    sh.external_ = v.shClockSrc_ >= 0 ? 1 : 0;
    const float rate = val(p_.shRate);
    v.shRateBase_ = rate;
    sh.rateHz_ = rate > 0.0f ? static_cast<double>(rate) : 0.0;
    sh.phaseInc_ = sh.rateHz_ / sh.sampleRate_;
    const float droop = val(p_.shDroop);
    v.shDroopBase_ = droop;
    sh.droop_ = limit(finite(droop), 0.0f, 1.0e6f);
    sh.droopStep_ = static_cast<double>(sh.droop_) / sh.sampleRate_;

    RingMod& ring = v.ringMod_;
    v.ringMix_ = val(p_.ringMix);
    ring.setMix(v.ringMix_);
    v.applyOscSpread();  // the ring's share is not spread
    ring.setMode(val(p_.ringMode));
    v.ringAmBlendBase_ = val(p_.ringAmBlend);
    ring.setAmBlend(v.ringAmBlendBase_);
    v.ringImbalanceBase_ = val(p_.ringImbalance);
    ring.setImbalance(v.ringImbalanceBase_);
    ring.setBreakpoint(val(p_.ringDiodeVb));
    ring.setLinearTop(val(p_.ringDiodeVl));
    ring.setSlope(val(p_.ringDiodeH));
    v.ringXfmrBase_ = val(p_.ringXfmrHz);
    ring.setXfmrHz(v.ringXfmrBase_);
    setSelector(v.ringCarrierSrc_, sourceOf(val(p_.ringCarrier)), st);
    if (v.ringCarrierSrc_ < 0) v.ringCarrier_.value_ = 0.0f;

    setSelector(v.spareSrc_, sourceOf(val(p_.spareSrc)), st);
    if (v.spareSrc_ < 0) v.spare_.value_ = 0.0f;
    refreshSources(v, st);
    const float spare = val(p_.spareLevel);
    v.spareLevelBase_ = spare;
    v.mixer_.gain_[7] = limit(spare, 0.0f, 1.0f);

    // The noise leaves the mix while something else consumes it. The mixer's gain is the voice's
    // copy of the flag: 0 patched, 1 free.
    const float noiseGain = noiseOutPatched_ ? 0.0f : 1.0f;
    if (v.mixer_.gain_[4] != noiseGain) v.mixer_.gain_[4] = noiseGain;
}

void Engine::applyLfoParams(Voice& v, const VoiceParamSet& set, VoiceApplyState& st) {
    const auto val = [this](std::int32_t i) { return pv(i); };
    const std::int32_t shapeIdx[3] = {p_.lfoShape, p_.lfo2Shape, p_.lfo3Shape};
    const std::int32_t smoothIdx[3] = {p_.lfoSmooth, p_.lfo2Smooth, p_.lfo3Smooth};
    const std::int32_t analogIdx[3] = {p_.lfoAnalog, p_.lfo2Analog, p_.lfo3Analog};
    const std::int32_t modeIdx[3] = {p_.lfoPhaseMode, p_.lfo2PhaseMode, p_.lfo3PhaseMode};
    const std::int32_t spreadIdx[3] = {p_.lfoSpread, p_.lfo2Spread, p_.lfo3Spread};
    const std::int32_t phaseIdx[3] = {p_.lfoPhase, p_.lfo2Phase, p_.lfo3Phase};
    const std::int32_t keyIdx[3] = {p_.lfoKeyTrack, p_.lfo2KeyTrack, p_.lfo3KeyTrack};

    for (int k = 0; k < 3; ++k) {
        Lfo& l = v.lfo(k);
        l.setShape(val(shapeIdx[k]));  // 1..8, anything else SINE; a change restarts the segment
        const float smooth = val(smoothIdx[k]);
        v.lfoSmoothBase_[k] = smooth;
        l.setSmooth(limit(smooth, 0.0f, 1.0f));
        const float analog = val(analogIdx[k]);
        v.lfoAnalogBase_[k] = analog;
        l.setAnalog(limit(analog, 0.0f, 1.0f));
        if (k == 2) v.lfoDriftOn_[2] = flag(val(p_.lfo3Drift)) ? 1 : 0;
        if (k > 0) {
            applyLfoRateParams(v, set, k, st);
            repitch(v, st);
        }
    }
    for (int k = 0; k < 3; ++k) v.lfoFreeRun_[k] = flag(val(modeIdx[k])) ? kFreePhase : 0;
    for (int k = 0; k < 3; ++k) {
        const float s = limit(val(spreadIdx[k]), 0.0f, 1.0f);
        v.lfoSpread_[k] = s;
        const double x = static_cast<double>(s) * static_cast<double>(v.stackFrac_);
        v.lfo(k).setPhaseOffset(x - std::floor(x));  // a changed offset restarts the segment
    }
    for (int k = 0; k < 3; ++k) {
        // A moved start phase carries a free-running LFO along at once; a gated one takes it at
        // its next note.
        const float p = limit(val(phaseIdx[k]), 0.0f, 1.0f);
        const float diff = p - v.lfoStartPhase_[k];
        v.lfoStartPhase_[k] = p;
        if (diff != 0.0f && v.lfoFreeRun_[k] == kFreePhase) {
            Lfo& l = v.lfo(k);
            const double moved = l.phase() + static_cast<double>(diff);
            l.setPhase(moved - std::floor(moved));
            l.restartControlSegment();
        }
    }
    // The key-following LFOs join the sections run per sample. The sections' route part changes
    // only with the route pool, which forces a pass.
    bool follow = set.forced != 0;
    for (int k = 0; k < 3; ++k) follow |= store(v.lfoKeyTrack_[k], limit(val(keyIdx[k]), -1.0f, 1.0f));
    if (follow) v.refreshPatchSurfaceActive();
    if (v.patchSurfaceRunAny_ == 0) {
        // Nothing overrides the rates any more: an LFO still marked takes its base rate back.
        for (int k = 0; k < 3; ++k) {
            std::uint8_t& mark = v.destModulated_[kLfoRateDest[k]];
            if (mark == 0) continue;
            v.lfo(k).setHz(v.lfoBaseHz_[k]);  // restarts the segment when the rate differed
            v.lfoKeyFollowOn_[k] = 0;
            mark = 0;
        }
    }
}

void Engine::applyCombinerParams(Voice& v) {
    const auto val = [this](std::int32_t i) { return pv(i); };
    VoiceApplyState st;
    Combiner& c = v.combiner_;
    c.mode_ = static_cast<Combiner::Mode>(apply_detail::choiceFirstDefault(val(p_.combMode), 7));
    setSelector(v.combSrc_[0], sourceOf(val(p_.combA)), st);
    setSelector(v.combSrc_[1], sourceOf(val(p_.combB)), st);
    refreshSources(v, st);
    v.combAttenBase_[0] = val(p_.combAttenA);
    c.attenA_ = limit(v.combAttenBase_[0], -1.0f, 1.0f);
    v.combAttenBase_[1] = val(p_.combAttenB);
    c.attenB_ = limit(v.combAttenBase_[1], -1.0f, 1.0f);
    v.combBlendBase_ = val(p_.combBlend);
    c.blend_ = limit(v.combBlendBase_, 0.0f, 1.0f);
}

}  // namespace vn
