// What the editor shows of one voice: every source value, the amount each per-voice destination
// is moved by and whether it is live, and the stage and progress of the three envelopes. Read on
// the audio thread by the voice manager's display capture; nothing here changes the voice.

#include <bit>
#include <cmath>

#include "mod_matrix.h"
#include "voice.h"
#include "voice_laws.h"

namespace vn {

namespace {

constexpr std::uint16_t D(ModDestination d) { return toIndex(d); }
constexpr std::uint64_t kAllSources = (std::uint64_t{1} << kModSourceCount) - 1;

// clamp(1 + m, 0, 2) while modulated, else 1.
float ampScale(float m) { return m != 0.0f ? voice_detail::ampFactor(m) : 1.0f; }

}  // namespace

void Voice::captureModSourceValues(float* out) const {
    const std::uint64_t mask = refreshedSources();
    for (int s = 0; s < kModSourceCount; ++s) out[s] = modSrc_[s];
    // Sources the tick did not compute this sample are read from the voice's state.
    std::uint64_t rest = ~mask & kAllSources;
    while (rest != 0) {
        const int s = std::countr_zero(rest);
        rest &= rest - 1;
        out[s] = sourceValue(s);
    }
    // The audio-rate sources are not shown.
    for (int s = toIndex(ModSource::Osc1); s <= toIndex(ModSource::Ext); ++s) out[s] = 0.0f;
}

void Voice::captureModulation(float* sources, float* amounts, std::uint8_t* live) const {
    captureModSourceValues(sources);

    bool routed[kModDestCount] = {};
    if (matrix_ != nullptr) {
        const std::uint16_t* list = matrix_->distinctDests();
        for (std::int32_t i = 0; i < matrix_->distinctCount(); ++i)
            if (list[i] < kModDestCount) routed[list[i]] = true;
    }
    auto put = [&](std::uint16_t d, float amount, bool isLive) {
        amounts[d] = amount;
        live[d] = isLive ? 1 : 0;
    };

    const bool cutoffShared = lfoScale_.gain_ != 0.0f || lfo2ToCutoff_ != 0.0f || velCutoff_ != 0.0f ||
                              filterDrift_ != 0.0f;
    put(D(ModDestination::Cutoff), nodeOutput(nSum1_),
        routed[D(ModDestination::Cutoff)] || cutoffShared || envDepth1_.depth_ != 0.0f || envDepth2_.depth_ != 0.0f ||
            filterKeyTrack_[0] != 0.0f);
    put(D(ModDestination::Cutoff2), nodeOutput(nSum2_),
        routed[D(ModDestination::Cutoff2)] || routed[D(ModDestination::Cutoff)] || cutoffShared ||
            envDepth2_.depth_ != 0.0f || filterKeyTrack_[1] != 0.0f);
    put(D(ModDestination::Amp), nodeOutput(nEnv1_) * env1VelLevel_ * ampScale(modDest_[D(ModDestination::Amp)]), true);
    put(D(ModDestination::Pan), modDest_[D(ModDestination::Pan)], routed[D(ModDestination::Pan)]);
    for (int k = 0; k < 4; ++k) {
        const std::uint16_t d = D(ModDestination::Osc1Pw) + k;
        put(d, pwmDepthBase_[k] * lfo1_.last() + modDest_[d], routed[d] || pwmDepthBase_[k] != 0.0f);
    }
    for (std::uint16_t d = D(ModDestination::Osc1Fm); d <= D(ModDestination::Osc3Fm); ++d)
        put(d, modDest_[d], routed[d]);
    for (std::uint16_t d = D(ModDestination::Osc1Pitch); d <= D(ModDestination::Env3Release); ++d)
        put(d, modDest_[d], routed[d]);
    for (std::uint16_t d = D(ModDestination::Lfo1Rate); d < kModDestCount; ++d)
        if (!isBlockRateDest(d)) put(d, modDest_[d], routed[d]);

    const std::uint16_t ampB = D(ModDestination::AmpB);
    if (outBActive_ != 0)
        put(ampB, nodeOutput(vca2CvNode_) * env1VelLevel_ * ampScale(modDest_[ampB]), true);
    else
        put(ampB, 0.0f, routed[ampB]);
}

void Voice::captureEnvelopeDisplay(float* stages, float* progress) const {
    if (stages == nullptr || progress == nullptr) return;
    for (int k = 0; k < 3; ++k) {
        const Adsr& e = envelope(k);
        std::int32_t st = e.stage();
        // An ANALOG decay approaches sustain for ever; shown as sustain once it is there.
        if (e.personality() == Adsr::kAnalog && st == Adsr::kDecay &&
            std::fabs(e.output() - static_cast<double>(e.sustain())) <= 0.001)
            st = Adsr::kSustain;
        stages[k] = static_cast<float>(st);
        progress[k] = e.stageProgressForDisplay();
    }
}

}  // namespace vn
