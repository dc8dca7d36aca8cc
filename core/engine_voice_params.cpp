// The prepared set of the voice application: the voice-wide values read and converted once per
// pass (the analogue "larger" morph, the slope decoding, the envelope-trigger rule, the audio jacks
// with the memory of a refused configuration, the oscillators' stereo positions), and the refused
// jack mask published after the voices took them.

#include <algorithm>

#include "apply_conversions.h"
#include "engine.h"

namespace vn {

namespace {

using apply_detail::choiceLastDefault;
using apply_detail::flag;
using apply_detail::jackOf;
using apply_detail::roundClamped;
using apply_detail::roundHalf;

constexpr std::int32_t kJackCount = Voice::kAudioJackCount;
constexpr std::int32_t kHertzMode = 2;  // HERTZ of the unified tune modes
constexpr std::int32_t kVoiceModePoly = 0, kVoiceModeMono = 1, kVoiceModeLegato = 2, kVoiceModeDuo = 3;

// filter_slope: LP 6 .. LP 24, HP 6 .. HP 24, BP 12, BP 24.
Engine::VoiceParamSet::Slope decodeSlope(float v) {
    const std::int32_t s = roundHalf(v);
    if (s >= 0 && s <= 3) return {s + 1, 0, 0};
    if (s >= 4 && s <= 7) return {s - 3, 1, 0};
    if (s == 8) return {2, 0, 1};
    if (s == 9) return {4, 0, 1};
    return {4, 0, 0};  // outside the list: the default LP 24
}

// MONO or PATCH following the voice mode.
std::uint8_t monoTriggered(float trigger, std::int32_t voiceMode) {
    const std::int32_t t = roundHalf(trigger);
    if (t == 1) return 1;
    if (t == 2) return voiceMode != kVoiceModePoly ? 1 : 0;
    return 0;
}

}  // namespace

void Engine::prepareVoiceParams(VoiceParamSet& set) {
    const auto val = [this](std::int32_t i) { return pv(i); };

    const std::int32_t cutoffIdx[2] = {p_.cutoff, p_.cutoff2};
    const std::int32_t resoIdx[2] = {p_.reso, p_.reso2};
    const std::int32_t driveIdx[2] = {p_.drive, p_.drive2};
    const std::int32_t modelIdx[2] = {p_.filterModel, p_.filter2Model};
    const std::int32_t morphIdx[2] = {p_.filterMorph, p_.filter2Morph};
    const std::int32_t keyIdx[2] = {p_.filterKeyTrack, p_.filter2KeyTrack};
    for (int s = 0; s < 2; ++s) {
        set.cutoff[s] = static_cast<double>(val(cutoffIdx[s]));
        set.resonance[s] = val(resoIdx[s]);
        set.drive[s] = val(driveIdx[s]);
        set.model[s] = roundClamped(val(modelIdx[s]), 0, 13);
        set.morph[s] = val(morphIdx[s]);
        set.keyTrack[s] = val(keyIdx[s]);
    }
    set.routing = choiceLastDefault(val(p_.filterRouting), 4);
    set.balance = val(p_.filterBalance);

    const std::int32_t envIdx[3][4] = {{p_.envA, p_.envD, p_.envS, p_.envR},
                                       {p_.env2A, p_.env2D, p_.env2S, p_.env2R},
                                       {p_.env3A, p_.env3D, p_.env3S, p_.env3R}};
    for (int e = 0; e < 3; ++e)
        for (int k = 0; k < 4; ++k) set.env[e][k] = val(envIdx[e][k]);
    set.envToCutoff[0] = val(p_.envToCutoff);
    set.envToCutoff[1] = val(p_.filter2EnvToCutoff);
    set.envSource[0] = apply_detail::sourceOf(val(p_.filterEnvSrc));
    set.envSource[1] = apply_detail::sourceOf(val(p_.filter2EnvSrc));
    set.slope[0] = decodeSlope(val(p_.filterSlope));
    set.slope[1] = decodeSlope(val(p_.filter2Slope));

    const std::int32_t voiceMode = roundHalf(val(p_.voiceMode));
    set.trigger[0] = monoTriggered(val(p_.envTrigger), voiceMode);
    set.trigger[1] = monoTriggered(val(p_.env2Trigger), voiceMode);
    set.trigger[2] = monoTriggered(val(p_.env3Trigger), voiceMode);

    // Jacks: a configuration the voices could not compile plays NORM for as long as the ten values
    // stay exactly the ones refused; any change retries it.
    const std::int32_t jackIdx[kJackCount] = {p_.shape1In, p_.filter1In, p_.filter2In, p_.shape2In, p_.vcaIn,
                                              p_.outbIn,   p_.oscFmIn[0], p_.oscFmIn[1], p_.oscFmIn[2], p_.oscFmIn[3]};
    bool remembered = true;
    for (int j = 0; j < kJackCount; ++j) {
        set.jackValues[j] = val(jackIdx[j]);
        remembered = remembered && set.jackValues[j] == audioJackMemory_[static_cast<std::size_t>(j)];
    }
    set.jacksRemembered = remembered ? 1 : 0;
    if (!remembered) audioJackMemory_.fill(-1.0f);
    for (int j = 0; j < kJackCount; ++j) set.jackSources[j] = remembered ? -1 : jackOf(set.jackValues[j]);

    set.outLevel[0] = val(p_.outaLevel);
    set.outLevel[1] = val(p_.outbLevel);
    set.outEnv[0] = roundHalf(val(p_.outaEnv));
    set.outEnv[1] = roundHalf(val(p_.outbEnv));

    // The analogue "larger" morph moves the analogue values toward fixed targets; a failing
    // capacitor then lengthens the reset and adds sag and jitter. In double precision.
    double slop = val(p_.slop), rand = val(p_.pitchRand), fdrift = val(p_.filterDrift);
    double analog = val(p_.characterAnalog), grit = val(p_.oscGrit), sag = val(p_.oscSag);
    double curve = val(p_.oscCurve), reset = val(p_.oscResetUs), trim = val(p_.oscResetTrim);
    double jitter = val(p_.oscJitter);
    const double L = val(p_.analogLarger);
    if (L > 0.0) {
        slop += (50.0 - slop) * 0.56 * L;
        rand += (50.0 - rand) * 0.24 * L;
        fdrift += (1.0 - fdrift) * 0.75 * L;
        analog += (1.0 - analog) * L;
        grit += (1.0 - grit) * 0.5 * L;
        sag += (1.0 - sag) * 0.7 * L;
        curve += ((curve >= 0.0 ? 1.0 : -1.0) - curve) * 0.6 * L;
        reset += (100.0 - reset) * 0.38 * L;
        trim *= 1.0 - 0.55 * L;
        jitter += (1.0 - jitter) * 0.55 * L;
    }
    const double F = val(p_.bendCapFail);
    if (F > 0.0) {
        reset += 60.0 * F;
        trim *= 1.0 - F;
        sag = std::max(0.6 * F, sag);
        jitter = std::max(0.35 * F, jitter);
    }
    set.drift = static_cast<float>(slop);
    set.pitchRand = static_cast<float>(rand);
    set.filterDrift = static_cast<float>(fdrift);
    set.analog = static_cast<float>(analog);
    set.grit = static_cast<float>(grit);
    set.sag = static_cast<float>(sag);
    set.curve = static_cast<float>(curve);
    set.resetTime = reset;
    set.resetTrim = trim;
    set.jitter = static_cast<float>(jitter);

    set.lfoDrift[0] = flag(val(p_.lfoDrift)) ? 1 : 0;
    set.lfoDrift[1] = flag(val(p_.lfo2Drift)) ? 1 : 0;

    set.velEnvLevel[0] = val(p_.velEnv1Level);
    set.velEnvLevel[1] = val(p_.velEnv2Level);
    set.velEnvLevel[2] = val(p_.velEnv3Level);
    set.velEnvRate[0] = val(p_.velEnv1Rate);
    set.velEnvRate[1] = val(p_.velEnv2Rate);
    set.velEnvRate[2] = val(p_.velEnv3Rate);
    set.velRampLevel[0] = val(p_.velRamp1Level);
    set.velRampLevel[1] = val(p_.velRamp2Level);
    set.velCutoff = val(p_.velCutoff);

    const std::int32_t persIdx[3] = {p_.envPersonality, p_.env2Personality, p_.env3Personality};
    const std::int32_t punchIdx[3] = {p_.envPunch, p_.env2Punch, p_.env3Punch};
    const std::int32_t loopIdx[3] = {p_.envLoop, p_.env2Loop, p_.env3Loop};
    const std::int32_t holdIdx[3] = {p_.envHold, p_.env2Hold, p_.env3Hold};
    for (int e = 0; e < 3; ++e) {
        set.envPersonality[e] = roundHalf(val(persIdx[e]));
        set.envPunch[e] = val(punchIdx[e]);
        set.envLoop[e] = flag(val(loopIdx[e])) ? 1 : 0;
        set.envHold[e] = val(holdIdx[e]);
    }

    set.shapeCurve = choiceLastDefault(val(p_.shapeCurve), 4);
    set.shapeDrive = val(p_.shapeDrive);
    set.shapeMix = val(p_.shapeMix);
    set.feedback = val(p_.feedback);
    set.feedbackSat = roundClamped(val(p_.feedbackSat), 0, 4);
    set.extLevel = val(p_.extLevel);
    // The unified tune settings; the HERTZ law costs an exponential, so it is worked out once here.
    for (int k = 0; k < 4; ++k) {
        set.oscTuneMode[k] = roundHalf(val(p_.oscTuneMode[k]));
        set.oscTuneAmount[k] = val(p_.oscTuneAmt[k]);
        if (set.oscTuneMode[k] == kHertzMode) set.oscFixedHz[k] = apply_detail::hertzLaw(set.oscTuneAmount[k]);
    }
    for (int k = 0; k < 3; ++k) {
        set.lfoTuneMode[k] = roundHalf(val(p_.lfoTuneMode[k]));
        set.lfoTuneAmount[k] = val(p_.lfoTuneAmt[k]);
        if (set.lfoTuneMode[k] == kHertzMode) set.lfoFixedHz[k] = apply_detail::hertzLaw(set.lfoTuneAmount[k]);
    }
    set.tempo = static_cast<double>(val(p_.tempo));
    set.bendRange = val(p_.pitchBendRange);

    // Oscillator stereo positions, only while playing is monophonic: MONO and LEGATO always, POLY
    // with a polyphony below 2, DUO below 2 or without an MPE zone.
    const float spread = val(p_.voiceSpread);
    const bool polyBelowTwo = roundHalf(val(p_.poly)) < 2;
    bool mono = false;
    switch (voiceMode) {
        case kVoiceModeMono:
        case kVoiceModeLegato:
            mono = true;
            break;
        case kVoiceModePoly:
            mono = polyBelowTwo;
            break;
        case kVoiceModeDuo:
            mono = polyBelowTwo || voices_.mpeActive_ == 0;
            break;
        default:
            break;
    }
    std::int32_t sounding[4];
    std::int32_t n = 0;
    for (std::int32_t k = 0; k < 4; ++k)
        if (val(p_.oscLevel[k]) > 0.0f) sounding[n++] = k;
    for (float& pan : set.oscPan) pan = 0.0f;
    set.spreadActive = (mono && n >= 2 && spread > 0.0f) ? 1 : 0;
    if (set.spreadActive != 0) {
        // The j-th sounding oscillator of n sits at (2j / (n - 1) - 1) x spread.
        for (std::int32_t j = 0; j < n; ++j)
            set.oscPan[sounding[j]] = (2.0f * static_cast<float>(j) / static_cast<float>(n - 1) - 1.0f) * spread;
    }
    set.rejectedAccumulator = 0;
}

void Engine::publishRejectedJacks(const VoiceParamSet& set) {
    std::uint16_t mask = 0;
    for (int j = 0; j < kJackCount; ++j) {
        // A remembered configuration reports every patched jack; otherwise the jacks some voice refused.
        const bool refused = ((set.rejectedAccumulator >> j) & 1u) != 0;
        const bool bit = set.jacksRemembered != 0 ? roundHalf(set.jackValues[j]) > 0
                                                   : (set.jackSources[j] >= 0 && refused);
        if (bit) mask = static_cast<std::uint16_t>(mask | (1u << j));
    }
    rejectedAudioJacks_ = mask;
}

}  // namespace vn
