// The per-voice application of the sound path after the sources: the two filter slots (both banks
// of each, the model-specific settings into every model whatever is selected), the filter mix and
// routing, the envelopes, the filter envelopes and slopes, and the audio jacks with the output VCAs.

#include "apply_conversions.h"
#include "engine.h"
#include "engine_apply_detail.h"

namespace vn {

namespace {

using apply_detail::flag;
using apply_detail::limit;
using apply_detail::roundClamped;
using apply_detail::roundHalf;

constexpr std::int32_t kRoutingSeries = 1, kRoutingParallel = 2;
constexpr std::int32_t kJackFilter2In = 2;
constexpr std::int32_t kFilt1Source = 4;  // FILT 1 among the audio sources
constexpr std::int32_t kEnv1 = toIndex(ModSource::Env1);
constexpr std::int32_t kEnv2 = toIndex(ModSource::Env2);
constexpr std::int32_t kEnv3 = toIndex(ModSource::Env3);

// The slot's two banks: its own and the one of the second (spread) channel.
template <class Slot>
void forBanks(Slot& slot, auto&& f) {
    f(slot.bank_);
    f(*slot.bank2_);
}

template <class F>
void forSlotBanks(Voice& v, int s, F&& f) {
    if (s == 0)
        forBanks(v.filter1_, f);
    else
        forBanks(v.filter2_, f);
}

// The envelope an output VCA keeps running while its level is not 0 (Env 2 or Env 3), else none.
Adsr* outputEnvelope(Voice& v, float level, std::int32_t source) {
    if (level == 0.0f) return nullptr;
    if (source == kEnv2) return &v.env2_;
    if (source == kEnv3) return &v.env3_;
    return nullptr;
}

}  // namespace

void Engine::applyFilterModelParams(Voice& v) {
    const auto val = [this](std::int32_t i) { return pv(i); };
    for (int s = 0; s < 2; ++s) {
        const std::int32_t xpanderMode = roundClamped(val(p_.filterXpanderMode[s]), 0, 14);
        const float thickness = limit(val(p_.filterThickness[s]), 0.0f, 1.0f);
        const std::int32_t character = roundClamped(val(p_.filterDriveChar[s]), 0, 4);
        const std::int32_t lpgMode = roundClamped(val(p_.filterLpgMode[s]), 0, 2);
        const float input = limit(val(p_.filterInput[s]), 0.0f, 1.0f);
        const std::int32_t response = roundClamped(val(p_.filterWaspResponse[s]), 0, 3);
        const std::int32_t variant = roundHalf(val(p_.filterWaspVariant[s])) > 0 ? 1 : 0;
        const float vowelRaw = val(p_.filterVowel[s]);
        const float vowel = limit(vowelRaw, 0.0f, 1.0f);
        const std::uint32_t revision = roundHalf(val(p_.filterSkRevision[s])) != 0 ? 1 : 0;
        const std::uint32_t skResponse = roundHalf(val(p_.filterSkResponse[s])) != 0 ? 1 : 0;
        const std::uint32_t cemSlope = roundHalf(val(s == 0 ? p_.filterCemSlope : p_.filter2CemSlope)) > 0 ? 1 : 0;
        v.vowelBase_[s] = vowelRaw;

        forSlotBanks(v, s, [&](FilterBank& b) {
            FilterBank::ModelStorage& m = *b.storage_;
            m.xpander.mode_ = xpanderMode;
            b.thickness_ = thickness;
            if (b.model_ == FilterBank::Model::Ladder) m.ladder.setThickness(thickness);
            b.driveCharacter_ = character;
            if (b.model_ == FilterBank::Model::Xpander) m.xpander.driveCharacter_ = character;
            // Drops the cutoff cache only on a change.
            if (m.lowpassGate.mode_ != lpgMode) m.lowpassGate.setMode(lpgMode);
            m.steinerParker.setInput(input);
            m.waspFilter.setResponse(response);
            // The variant's refresh is a pure function of variant, resonance and rate, and a
            // resonance change refreshes by itself: so only a changed variant needs one.
            if (m.waspFilter.variant_ != variant) m.waspFilter.setVariant(variant);
            // The vowel's recompute flags are raised only when it moves.
            if (m.formant.vowel_ != vowel) m.formant.setVowel(vowel);
            m.sallenKey.revision_ = revision;
            m.sallenKey.response_ = skResponse;
            m.cem3320.slope_ = cemSlope;
        });
    }
}

void Engine::applyFilterParams(Voice& v, const VoiceParamSet& set) {
    // The component tolerance first: the slots' values are scaled by its factors.
    v.setUnitVariance(set.analog);
    applyFilterModelParams(v);

    // Both slots: the model first, so that the new model receives cutoff, resonance and drive.
    const bool vary = v.unitVariance_ != 0.0f;
    for (int s = 0; s < 2; ++s) {
        const double cutoff = vary ? set.cutoff[s] * v.cutoffTolerance_ : set.cutoff[s];
        const float reso = vary ? set.resonance[s] * v.resonanceTolerance_ : set.resonance[s];
        const float drive = vary ? set.drive[s] * v.driveTolerance_ : set.drive[s];
        const float morph = limit(set.morph[s], 0.0f, 1.0f);
        v.resoBase_[s] = reso;
        v.filterDriveBase_[s] = drive;
        v.morphBase_[s] = set.morph[s];
        forSlotBanks(v, s, [&](FilterBank& b) {
            b.setModel(static_cast<FilterBank::Model>(set.model[s]));
            b.setCutoff(cutoff);
            b.setResonance(reso);
            b.setDrive(drive);
            b.storage_->svfOta.morph_ = morph;
        });
        v.filterKeyTrack_[s] = limit(set.keyTrack[s], 0.0f, 1.0f);
        v.cutoffSourcesDirty_ = 1;
    }

    // Balance, then the routing: a patched filter-2 input decides it.
    v.balanceBase_ = set.balance;
    v.filterMix_.setBalance(limit(set.balance, 0.0f, 1.0f));
    const std::int32_t jack2 = set.jackSources[kJackFilter2In];
    v.filterRouting_ = jack2 == -1 ? set.routing : (jack2 == kFilt1Source ? kRoutingSeries : kRoutingParallel);
    v.applyFilterRouting();
}

void Engine::applyEnvelopeParams(Voice& v, const VoiceParamSet& set) {
    for (int e = 0; e < 3; ++e) {
        v.envBase_[e][0] = limit(set.env[e][0], 0.0005f, 16.0f);
        v.envBase_[e][1] = limit(set.env[e][1], 0.001f, 32.0f);
        v.envBase_[e][2] = limit(set.env[e][2], 0.0f, 1.0f);
        v.envBase_[e][3] = limit(set.env[e][3], 0.001f, 32.0f);
        v.applyEnvelopeModulation(e, true);
    }
}

void Engine::applyFilterEnvelopeParams(Voice& v, const VoiceParamSet& set, VoiceApplyState& st) {
    EnvCutoffDepth* depths[2] = {&v.envDepth1_, &v.envDepth2_};
    DriftSource* sources[2] = {&v.envSource1_, &v.envSource2_};
    for (int s = 0; s < 2; ++s) {
        v.envToCutoffBase_[s] = set.envToCutoff[s];
        depths[s]->depth_ = limit(set.envToCutoff[s], -10.0f, 10.0f);
    }
    for (int s = 0; s < 2; ++s) {
        const std::int32_t src = set.envSource[s];
        apply_detail::setSelector(v.filterEnvSrc_[s], src, st);
        depths[s]->select_ = src >= 0 ? 1 : 0;
        if (src < 0) sources[s]->value_ = 0.0f;
    }
    v.filterEnvSrcInUse_ = (v.filterEnvSrc_[0] >= 0 || v.filterEnvSrc_[1] >= 0) ? 1 : 0;
    apply_detail::refreshSources(v, st);
    // Slopes: the poles of both slots, then the high-pass switches, then LADDER's band-pass.
    for (int s = 0; s < 2; ++s) forSlotBanks(v, s, [&](FilterBank& b) { b.setPoles(set.slope[s].poles); });
    for (int s = 0; s < 2; ++s) forSlotBanks(v, s, [&](FilterBank& b) { b.setHighpass(set.slope[s].highpass != 0); });
    for (int s = 0; s < 2; ++s)
        forSlotBanks(v, s, [&](FilterBank& b) { b.storage_->ladder.bandpass_ = set.slope[s].bandpass != 0; });
    for (int e = 0; e < 3; ++e) v.envTriggerMono_[e] = set.trigger[e];
}

void Engine::applyOutputParams(Voice& v, VoiceParamSet& set) {
    for (int j = 0; j < Voice::kAudioJackCount; ++j) {
        if (v.audioJack_[j] == set.jackSources[j]) continue;
        v.audioJack_[j] = set.jackSources[j];
        v.patchesDirty_ = 1;
    }

    // Output VCAs: level, then the envelope that shapes it (a source outside 0..49 is Env 1).
    std::int32_t* envSrc[2] = {&v.vca1EnvSrc_, &v.vca2EnvSrc_};
    std::uint8_t* fromSources[2] = {&v.vca1EnvFromSources_, &v.vca2EnvFromSources_};
    for (int o = 0; o < 2; ++o) {
        v.setOutLevel(o, set.outLevel[o]);
        const std::int32_t raw = set.outEnv[o];
        const std::int32_t src = (raw >= 0 && raw < kModSourceCount) ? raw : kEnv1;
        if (src == *envSrc[o]) continue;
        *envSrc[o] = src;
        *fromSources[o] = (src != kEnv1 && src != kEnv2) ? 1 : 0;
        v.patchesDirty_ = 1;
        v.outEnvA_ = outputEnvelope(v, v.outLevel_[0], v.vca1EnvSrc_);
        v.outEnvB_ = outputEnvelope(v, v.outLevel_[1], v.vca2EnvSrc_);
        v.altEnvGate_ = (v.outEnvA_ != nullptr || v.outEnvB_ != nullptr) ? 1 : 0;
        v.updateModSourcesNeeded();
    }

    // Once, after every jack and output setting is stored. A bay that does not compile plays NORM
    // and is remembered, so the next passes hand NORM to every voice until a jack changes.
    if (!v.applyAudioPatches()) {
        for (int j = 0; j < Voice::kAudioJackCount; ++j)
            audioJackMemory_[static_cast<std::size_t>(j)] = set.jackValues[j];
    }
    set.rejectedAccumulator = static_cast<std::uint16_t>(set.rejectedAccumulator | v.rejectedJacks_);
}

}  // namespace vn
