// Block-rate views over all voices: the modulation display record and the averages that drive
// the effects chain's modulated destinations.

#include <array>

#include "mod_routing.h"
#include "voice_manager.h"

namespace vn {

std::int32_t VoiceManager::displayVoice(bool& sounding) const {
    // The newest busy voice; with none busy, the newest started one. Ties go to the earlier voice.
    std::int32_t busyBest = -1, anyBest = -1;
    std::uint64_t busyId = 0, anyId = 0;
    for (std::size_t i = 0; i < voices_.size(); ++i) {
        const Voice& v = *voices_[i];
        if (v.noteId_ == 0) continue;
        if (v.noteId_ > anyId) {
            anyId = v.noteId_;
            anyBest = static_cast<std::int32_t>(i);
        }
        if (v.noteId_ > busyId && isBusy(v)) {
            busyId = v.noteId_;
            busyBest = static_cast<std::int32_t>(i);
        }
    }
    sounding = busyBest >= 0;
    return sounding ? busyBest : anyBest;
}

void VoiceManager::captureModSnapshot(bool followerOnVoices) {
    ModSnapshot rec{};

    std::array<std::uint8_t, kModDestCount> routed{};
    for (std::int32_t j = 0; j < modMatrix_.distinctCount(); ++j) {
        const std::uint16_t d = modMatrix_.distinctDests()[j];
        if (d < kModDestCount) routed[d] = 1;
    }
    for (std::uint16_t d = kFirstBlockRateDest; d < kModDestCount; ++d) {
        if (!isBlockRateDest(d)) continue;
        // A destination no route targets any more reads 0 from now on, not its last average.
        if (routed[d] == 0) globalModulation_[d] = 0.0f;
        rec.amounts[d] = globalModulation_[d];
        rec.live[d] = routed[d];
    }

    bool sounding = false;
    const std::int32_t dv = displayVoice(sounding);
    if (dv >= 0) {
        const Voice& v = *voices_[static_cast<std::size_t>(dv)];
        rec.voice = dv;
        rec.sounding = sounding ? 1 : 0;
        v.captureModulation(rec.sources.data(), rec.amounts.data(), rec.live.data());
        // With no voice sounding, the sources that move by themselves and reach only the voices are
        // shown at rest: the slow fall of a follower of the voices' own (silent) sum, and the
        // effects' wah follower and modulation LFO, which run on in a chain kept awake by its tails.
        // Nobody hears them until a voice sounds again. (A follower of an external input stays live.)
        if (!sounding) {
            if (followerOnVoices) rec.sources[toIndex(ModSource::EnvFollower)] = 0.0f;
            rec.sources[toIndex(ModSource::WahFollower)] = 0.0f;
            rec.sources[toIndex(ModSource::ModFxLfo)] = 0.0f;
        }
        v.captureEnvelopeDisplay(rec.envelopeStage.data(), rec.envelopeProgress.data());
        const Lfo* lfos[3] = {&v.lfo1_, &v.lfo2_, &v.lfo3_};
        for (std::size_t k = 0; k < 3; ++k) {
            double phase = lfos[k]->phase() + lfos[k]->phaseOffset();
            if (phase >= 1.0) phase -= 1.0;
            rec.lfoPhase[k] = static_cast<float>(phase);
        }
    }
    snapshots_.publish(rec);
}

std::int32_t VoiceManager::updateGlobalModulation() {
    sourceAverage_.fill(0.0f);
    std::int32_t n = 0;
    for (const auto& vp : voices_) {
        if (!isBusy(*vp)) continue;
        for (std::size_t s = 0; s < sourceAverage_.size(); ++s) sourceAverage_[s] += vp->modSrc_[s];
        ++n;
    }
    if (n > 1) {
        const float inv = 1.0f / static_cast<float>(n);
        for (float& a : sourceAverage_) a *= inv;
    }

    const ModMatrix& m = modMatrix_;
    for (std::int32_t j = m.perVoiceDistinctCount(); j < m.distinctCount(); ++j) {
        const std::uint16_t d = m.distinctDests()[j];
        if (d < kModDestCount) globalModulation_[d] = 0.0f;
    }
    for (std::int32_t i = m.perVoiceCount(); i < m.count(); ++i) {
        const ModMatrix::Route& r = m.route(i);
        if (r.destination < kModDestCount && r.source < kModSourceCount)
            globalModulation_[r.destination] += sourceAverage_[r.source] * r.scaledDepth;
    }
    return n;
}

}  // namespace vn
