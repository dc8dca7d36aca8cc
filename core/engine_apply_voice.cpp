// The per-voice application: every voice of the pool, sounding or idle, takes the same settings in
// one fixed order. This file holds the order itself and the sound sources (global pitch settings,
// the four oscillator slots, sync and FM, noise, the mixer's returns, the oscillators' analogue
// character and shaper 1).
//
// The pitch and the needed sources are recomputed where the order asks for them, but only when one
// of their inputs changed since the last recomputation: the result is the same, and a pass over
// unchanged values costs no exponentials.

#include <cmath>

#include "apply_conversions.h"
#include "engine.h"
#include "engine_apply_detail.h"

namespace vn {

namespace {

using apply_detail::choiceLastDefault;
using apply_detail::finite;
using apply_detail::flag;
using apply_detail::limit;
using apply_detail::roundAway;
using apply_detail::roundClamped;
using apply_detail::roundHalf;
using apply_detail::refreshSources;
using apply_detail::repitch;
using apply_detail::store;

constexpr std::int32_t kHertzMode = 2;  // HERTZ of the unified tune modes
constexpr std::int32_t kFirstFmJack = 6;

// The shaper's drive 1..100 with FOLD's input gain 3 atan(drive / 42), derived only on a change
// (every writer of drive_ keeps the gain in step with it).
void setShaperDrive(Shaper& s, float raw) {
    const float d = limit(raw, 1.0f, 100.0f);
    if (d == s.drive_) return;
    s.drive_ = d;
    s.foldGain_ = 3.0 * std::atan(static_cast<double>(d) / 42.0);
}

// A curve written on every pass; the anti-aliasing memories start over.
void setShaperCurve(Shaper& s, std::int32_t curve) {
    s.curve_ = static_cast<Shaper::Curve>(curve);
    s.first_.valid = false;
    s.eco_.valid = false;
    s.second_.started = false;
}

}  // namespace

void Engine::applyVoiceParams(Voice& v, VoiceParamSet& set) {
    VoiceApplyState st;
    st.pitch = st.sources = set.forced != 0;

    // Stereo positions and the spread switch.
    for (int k = 0; k < 4; ++k) v.oscPan_[k] = limit(finite(set.oscPan[k]), -1.0f, 1.0f);
    v.oscSpreadOn_ = set.spreadActive;
    v.applyOscSpread();

    // Tempo and bend range.
    st.pitch |= store(v.tempoBpm_, limit(set.tempo, 20.0, 999.0));
    repitch(v, st);
    st.pitch |= store(v.bendRange_, limit(set.bendRange, 0.0f, 24.0f));
    repitch(v, st);

    // Master pitch modulation: depth (semitones), then source; active with both.
    float depth = finite(pv(p_.masterPitchDepth));
    depth = depth < -24.0f ? -24.0f : (depth > 24.0f ? 24.0f : depth);
    st.pitch |= store(v.masterPitchDepth_, static_cast<double>(depth));
    st.pitch |= store(v.masterPitchSrc_, apply_detail::directSource(pv(p_.masterPitchSrc)));
    const bool masterOn = v.masterPitchDepth_ != 0.0 && v.masterPitchSrc_ >= 0;
    st.sources |= store(v.masterPitchOn_, static_cast<std::uint8_t>(masterOn ? 1 : 0));
    refreshSources(v, st);
    repitch(v, st);

    // Oscillator slots, sync and FM.
    applyOscillatorParams(v, set, st);
    // Noise, mixer returns, analogue character, shaper 1.
    applyMixerParams(v, set);
    // Variance, model-specific settings, both filter slots, balance and routing.
    applyFilterParams(v, set);
    // Envelope times.
    applyEnvelopeParams(v, set);
    // LFO 1's rate; its fixed path into the cutoffs stays closed (routes replace it).
    applyLfoRateParams(v, set, 0, st);
    repitch(v, st);
    v.lfoScale_.gain_ = 0.0f;
    // Filter envelopes, slopes, trigger modes.
    applyFilterEnvelopeParams(v, set, st);
    // Circuit bends, first part.
    applyBendParams(v, st);
    // Audio jacks and the output VCAs, then the patch bay once.
    applyOutputParams(v, set);
    // Drift, velocity, envelope character, singing and the remaining bends.
    applyCharacterParams(v, set, st);
    // Ramps, lags, patch VCAs.
    applyPatchModuleParams(v);
    // Sample-and-hold, ring modulator, spare input, the mixer's noise input.
    applySourceParams(v, st);
    // LFOs.
    applyLfoParams(v, set, st);
    // Clock, shaper 2, oscillator phase modes, glide, macros, mapper.
    applyLateVoiceParams(v, st);
    repitch(v, st);
}

void Engine::applyOscillatorParams(Voice& v, const VoiceParamSet& set, VoiceApplyState& st) {
    const auto val = [this](std::int32_t i) { return pv(i); };
    for (int k = 0; k < 4; ++k) {
        OscSlot& o = v.osc_[k];
        o.setWave(choiceLastDefault(val(p_.oscWave[k]), 4));

        const float pw = val(p_.oscPw[k]);
        v.pwBase_[k] = pw;
        o.setPulseWidth(limit(pw, 0.05f, 0.95f));

        const float level = val(p_.oscLevel[k]);
        v.oscLevelBase_[k] = level;
        v.mixer_.gain_[k] = limit(level, 0.0f, 1.0f);

        o.setCore(roundHalf(val(p_.oscCore[k])) != 0 ? OscVA::kTriangleCore : OscVA::kRampCore);
        o.setRolloff(limit(val(p_.oscRolloff[k]), 0.0f, 1.0f));
        o.setModel(roundHalf(val(p_.oscModel[k])) != 0 ? OscSlot::kModelWavetable : OscSlot::kModelVa);
        o.setWtShape(roundClamped(val(p_.oscWtWave[k]), 0, 11));

        st.pitch |= store(v.oscOctave_[k], roundAway(val(p_.oscOct[k])));
        st.pitch |= store(v.oscSemi_[k], roundAway(val(p_.oscSemi[k])));
        st.pitch |= store(v.oscFineCents_[k], static_cast<double>(val(p_.oscFine[k])));
        repitch(v, st);

        st.pitch |= store(v.oscTuneMode_[k], set.oscTuneMode[k]);
        st.pitch |= store(v.oscTuneAmount_[k], set.oscTuneAmount[k]);
        if (set.oscTuneMode[k] == kHertzMode) st.pitch |= store(v.oscFixedHz_[k], set.oscFixedHz[k]);
        st.pitch |= store(v.oscTuneUnified_[k], std::uint8_t{1});
        repitch(v, st);

        const float pwm = limit(val(p_.oscPwm[k]), -1.0f, 1.0f);
        v.pwmDepthBase_[k] = pwm;
        v.pwmDepth_[k] = pwm;
        const float pwDepth = val(p_.oscPwDepth[k]);
        v.pwDepthBase_[k] = pwDepth;
        o.setPwDepth(limit(pwDepth, 0.0f, 1.0f));
        o.pwMode_ = flag(val(p_.oscPwMode[k])) ? OscVA::kPwSum : OscVA::kPwDiff;
        o.pwDc_ = limit(val(p_.oscPwDc[k]), 0.0f, 1.0f);
    }

    // Sync of oscillators 1 to 3. Where an FM jack is patched the sync edges decide what the graph
    // may hold, so a changed mode re-patches the voice at once.
    for (int k = 0; k < 3; ++k) {
        const std::int32_t mode = roundHalf(val(p_.oscSync[k]));
        v.osc_[k].setSyncMode(mode);  // both models; the parameter holds 0..2
        if (mode == v.oscSync_[k]) continue;
        v.oscSync_[k] = mode;
        bool fmPatched = false;
        for (int j = kFirstFmJack; j < Voice::kAudioJackCount; ++j) fmPatched = fmPatched || v.audioJack_[j] != -1;
        if (fmPatched) {
            v.patchesDirty_ = 1;
            v.applyAudioPatches();
        }
    }
    const std::int32_t fmIdx[4] = {p_.oscFm[0], p_.oscFm[1], p_.oscFm[2], p_.osc4Fm};
    for (int k = 0; k < 4; ++k) {
        const float fm = val(fmIdx[k]);
        v.fmBase_[k] = fm;
        v.osc_[k].fmDepth_ = static_cast<double>(fm);
        v.osc_[k].wt_.fmDepth_ = static_cast<double>(fm);
    }
}

void Engine::applyMixerParams(Voice& v, const VoiceParamSet& set) {
    // Noise, the feedback return with its curve, the external input.
    v.noise_.type_ = static_cast<std::uint32_t>(choiceLastDefault(pv(p_.noiseType), 4));
    const float noise = pv(p_.noiseLevel);
    v.noiseLevelBase_ = noise;
    v.noise_.level_ = limit(noise, 0.0f, 1.0f);

    const float g = limit(set.feedback, 0.0f, 1.0f);
    v.feedbackBase_ = set.feedback;
    v.mixer_.gain_[5] = g;
    v.feedbackSat_ = set.feedbackSat;
    v.feedbackDrive_ = g;
    v.feedbackMakeup_ = (g > 0.0001f && set.feedbackSat != 0) ? 1.0f / g : 0.0f;
    if (!(g > 0.0001f)) v.feedbackPre_ = v.feedbackPost_ = 0.0f;  // the curve's state

    v.extLevelBase_ = set.extLevel;
    v.mixer_.gain_[6] = limit(set.extLevel, 0.0f, 1.0f);

    // Analogue character of the four cores; the reset time varies per note.
    v.resetTimeBase_ = set.resetTime;
    const double resetUs = limit((1.0 + 0.15 * v.resetVariance_) * set.resetTime, 0.0, 100.0);
    const double trim = limit(set.resetTrim, 0.0, 1.0);
    for (OscSlot& o : v.osc_) {
        o.setResetUs(resetUs);
        o.hfTrim_ = trim;
        o.setCharacter(limit(set.jitter, 0.0f, 1.0f), limit(set.grit, 0.0f, 1.0f), limit(set.sag, 0.0f, 1.0f),
                       limit(set.curve, -1.0f, 1.0f));
    }

    // Shaper 1.
    setShaperCurve(v.shaper1_, set.shapeCurve);
    v.shapeDriveBase_[0] = set.shapeDrive;
    setShaperDrive(v.shaper1_, set.shapeDrive);
    v.shapeMixBase_[0] = set.shapeMix;
    v.shaper1_.mix_ = limit(set.shapeMix, 0.0f, 1.0f);
}

void Engine::applyLateVoiceParams(Voice& v, VoiceApplyState& st) {
    const auto val = [this](std::int32_t i) { return pv(i); };
    v.clockSeconds_ = &clockSeconds_;

    // Shaper 2 and where it sits.
    setShaperCurve(v.shaper2_, choiceLastDefault(val(p_.shape2Curve), 4));
    const float drive2 = val(p_.shape2Drive);
    v.shapeDriveBase_[1] = drive2;
    setShaperDrive(v.shaper2_, drive2);
    const std::int32_t pos = roundHalf(val(p_.shape2Pos));
    v.shape2Pos_ = (pos == 0 || pos == 1) ? pos : 2;
    const float mix2 = val(p_.shape2Mix);
    v.shapeMixBase_[1] = mix2;
    v.shaper2_.mix_ = limit(mix2, 0.0f, 1.0f);
    v.shape2Mix_ = mix2;
    v.applyShape2Placement(mix2);

    for (int k = 0; k < 4; ++k) v.osc_[k].setFreeRun(flag(val(p_.oscPhaseMode[k])));

    // Glide: switching it off ends a glide in progress at once.
    const std::int32_t g = roundHalf(val(p_.glideMode));
    const auto mode = static_cast<std::uint16_t>((g >= 0 && g <= 2) ? g : 0);
    if (mode != v.glideMode_) {
        v.glideMode_ = mode;
        if (mode == 0) {
            v.glide_.clear();
            v.duoGlide_.clear();
            st.pitch = true;
            repitch(v, st);
        }
    }
    const std::int32_t law = roundHalf(val(p_.glideLaw));
    v.glideLaw_ = static_cast<std::uint16_t>((law == 0 || law == 1) ? law : 0);
    v.glideTime_ = static_cast<double>(limit(finite(val(p_.glideTime)), 0.0f, 20.0f));

    for (int k = 0; k < 4; ++k) v.macro_[k] = limit(finite(val(p_.macro[k])), 0.0f, 1.0f);

    apply_detail::setSelector(v.mapSource_, apply_detail::sourceOf(val(p_.mapSource)), st);
    refreshSources(v, st);
}

}  // namespace vn
