// The voice's control setters: settings that need more than a store (output levels, selectors,
// the oscillator stereo spread, shaper quality, filter routing) and the masks that tell the
// per-sample code which sources and patch-surface sections to compute. None allocates.

#include <algorithm>
#include <bit>
#include <cmath>

#include "mod_matrix.h"
#include "voice.h"

namespace vn {

namespace {

// Each setter stores a checked value and then rebuilds the cached flags, masks and module states
// derived from it, so the running voice reads ready answers instead of testing its settings.
// Selector changes first refresh selectorsInUse_, then the source masks that read it. Switching
// output 2 on or off touches both the masks and the filter routing, because each depends on
// outBActive_. The spread and routing functions push their results into the mixer and filters, and
// the patch-surface refresh condenses the matrix's routes into section bits.
constexpr std::int32_t kRoutingSingle = 0, kRoutingSeries = 1, kRoutingParallel = 2, kRoutingSplit = 3;
constexpr std::int32_t kJackFilter2In = 2;
constexpr std::int32_t kJackOutB = 5;
constexpr std::int32_t kFilt2Value = 5;  // FILT 2 in the audio-jack sources
constexpr std::int32_t kEnv2 = toIndex(ModSource::Env2);
constexpr std::int32_t kEnv3 = toIndex(ModSource::Env3);

// A selector value 0..49, else none. Compared unsigned, so negative values are none too.
std::int32_t selectorValue(int source) {
    return static_cast<unsigned>(source) < kModSourceCount ? source : -1;
}

// An unselected slot (-1) yields 0 and can be ORed in without a test; the range check also keeps
// the shift count valid.
std::uint64_t sourceBit(std::int32_t s) {
    return static_cast<unsigned>(s) < kModSourceCount ? (std::uint64_t{1} << s) : 0;
}

}  // namespace

void Voice::setOutLevel(int index, float level) {
    if (index != 0 && index != 1) return;
    // Clamping comes before the comparison, so asking for 5.0 twice stores 4.0 once and returns
    // early the second time. A NaN or infinite level counts as 0.
    const float l = std::isfinite(level) ? std::clamp(level, 0.0f, 4.0f) : 0.0f;
    if (l == outLevel_[index]) return;
    outLevel_[index] = l;

    // Env 2 or Env 3 shaping an output keeps the voice alive while it runs.
    auto outputEnvelope = [&](float lv, std::int32_t src) -> Adsr* {
        if (lv == 0.0f) return nullptr;
        if (src == kEnv2) return &env2_;
        if (src == kEnv3) return &env3_;
        return nullptr;
    };
    // Both outputs are resolved again whichever level changed, since altEnvGate_ needs the pair.
    // An output at level 0 gives null, so its envelope does not hold the voice.
    outEnvA_ = outputEnvelope(outLevel_[0], vca1EnvSrc_);
    outEnvB_ = outputEnvelope(outLevel_[1], vca2EnvSrc_);
    altEnvGate_ = (outEnvA_ != nullptr || outEnvB_ != nullptr) ? 1 : 0;

    if (index == 1) {
        const std::uint8_t on = l != 0.0f ? 1 : 0;
        // Only a crossing between zero and non-zero gets here: 0 to 0.5 does, 0.5 to 0.8 does not.
        // outBActive_ is stored first because both calls below read it.
        if (on != outBActive_) {
            outBActive_ = on;
            patchesDirty_ = 1;
            updateModSourcesNeeded();
            applyFilterRouting();
        }
    }
}

void Voice::setSlewSource(int index, int source) {
    if (index != 0 && index != 1) return;
    slewSrc_[index] = selectorValue(source);
    // This order matters: updateModSourcesNeeded() derives sourcesLive_ from the selectorsInUse_
    // set here.
    updateSelectorsInUse();
    updateModSourcesNeeded();
}

void Voice::setPatchVcaSource(int index, int source) {
    if (index != 0 && index != 1) return;
    patchVcaSel_[index].src = selectorValue(source);
    updateSelectorsInUse();
    updateModSourcesNeeded();
}

void Voice::updateSelectorsInUse() {
    // The two filter envelope sources are left out; they reach sourcesLive_ through
    // filterEnvSrcInUse_ instead.
    const std::int32_t sel[13] = {shInputSrc_,         shClockSrc_,         slewSrc_[0],         slewSrc_[1],
                                  patchVcaSel_[0].src, patchVcaSel_[0].cv,  patchVcaSel_[1].src, patchVcaSel_[1].cv,
                                  ringCarrierSrc_,     combSrc_[0],         combSrc_[1],         mapSource_,
                                  spareSrc_};
    bool any = false;
    for (std::int32_t s : sel) any = any || s >= 0;
    selectorsInUse_ = any ? 1 : 0;
}

void Voice::updateModSourcesNeeded() {
    // Output 2's envelope source counts only while that output is active, which is why
    // setOutLevel() reruns this function when it switches.
    const bool vca2FromSources = outBActive_ != 0 && vca2EnvFromSources_ != 0;
    const bool outEnvFromSources = vca1EnvFromSources_ != 0 || vca2FromSources;
    sourcesLive_ = (selectorsInUse_ != 0 || outEnvFromSources || masterPitchOn_ != 0) ? 1 : filterEnvSrcInUse_;

    const std::int32_t sel[15] = {shInputSrc_,         shClockSrc_,        slewSrc_[0],         slewSrc_[1],
                                  patchVcaSel_[0].src, patchVcaSel_[0].cv, patchVcaSel_[1].src, patchVcaSel_[1].cv,
                                  ringCarrierSrc_,     combSrc_[0],        combSrc_[1],         mapSource_,
                                  spareSrc_,           filterEnvSrc_[0],   filterEnvSrc_[1]};
    std::uint64_t m = 0;
    // Duplicates collapse into one bit: selections 3, 3 and -1 give the mask 8.
    for (std::int32_t s : sel) m |= sourceBit(s);
    if (vca1EnvFromSources_ != 0) m |= sourceBit(vca1EnvSrc_);
    if (vca2FromSources) m |= sourceBit(vca2EnvSrc_);
    if (masterPitchOn_ != 0) m |= sourceBit(masterPitchSrc_);
    selectorSrcMask_ = m;
    // routeSrcMask_ is only read here, so it has to be current before this function runs.
    audioSrcMask_ = (selectorSrcMask_ | routeSrcMask_) & kAudioModSourceBits;
}

void Voice::applyOscSpread() {
    const float w = std::isfinite(ringMix_) ? std::clamp(ringMix_, 0.0f, 1.0f) : 0.0f;
    // A ring mix of 0.25 leaves a spread amount of 0.75; a mix that is not finite counts as 0 and
    // leaves the full spread.
    const float amount = 1.0f - w;  // the ring modulator's share is not spread

    // FNV-style fingerprint without an offset basis.
    constexpr std::uint64_t kPrime = 0x100000001b3ull;
    // Every argument of setOscSpread() is folded in. One added later must be too, or a change in
    // it alone would take the early return below.
    std::uint64_t h = (std::uint64_t{oscSpreadOn_} ^ std::bit_cast<std::uint32_t>(oscPan_[0])) * kPrime;
    for (int k = 1; k < 4; ++k) h = (h ^ std::bit_cast<std::uint32_t>(oscPan_[k])) * kPrime;
    h = (h ^ std::bit_cast<std::uint32_t>(amount)) * kPrime;
    if (h == spreadHash_) return;
    spreadHash_ = h;
    mixer_.setOscSpread(oscSpreadOn_ != 0, oscPan_, amount);

    // The mixer's own flag, read back after the call, decides whether the filters run in stereo,
    // and they are told only when it flips. Going mono clears rightOut_ so the last right sample
    // does not linger.
    if (mixer_.spreadOn_ != spreadStereo_) {
        spreadStereo_ = mixer_.spreadOn_;
        const bool stereo = spreadStereo_ != 0;
        filter1_.setStereo(stereo);
        filter2_.setStereo(stereo);
        filterMix_.setStereo(stereo);
        if (!stereo) rightOut_ = 0.0f;
    }
}

// The switch sets the base state for the routing, then output 2 and the audio jacks override it,
// so the later blocks must stay after it. An unknown routing keeps the previous base state but
// still gets the overrides.
void Voice::applyFilterRouting() {
    switch (filterRouting_) {
        case kRoutingSingle:
            filter1_.setActive(true);
            filter2_.inputSel_ = 0;
            filter2_.active_ = 0;  // switched off without a reset
            filterMix_.mode_ = 0;
            break;
        case kRoutingSeries:
            filter1_.setActive(true);
            filter2_.inputSel_ = 1;
            filter2_.setActive(true);
            filterMix_.mode_ = 1;
            break;
        case kRoutingParallel:
            filter1_.setActive(true);
            filter2_.inputSel_ = 0;
            filter2_.setActive(true);
            filterMix_.mode_ = 2;
            break;
        case kRoutingSplit: {
            // Neighbouring voices of the pool take alternate filters.
            const bool odd = (poolIndex_ & 1) != 0;
            // Pool index 3 runs filter 2 with mix mode 1, as series does; index 4 runs filter 1
            // with mode 0, as single does.
            filter1_.setActive(!odd);
            filter2_.inputSel_ = 0;
            filter2_.setActive(odd);
            filterMix_.mode_ = odd ? 1u : 0u;
            break;
        }
        default:
            break;
    }
    // Output 2 normally takes filter 2.
    if (outBActive_ != 0 && filter2_.active_ == 0 &&
        (audioJack_[kJackOutB] == -1 || audioJack_[kJackOutB] == kFilt2Value)) {
        filter2_.inputSel_ = 0;
        filter2_.setActive(true);
    }
    // A jack fed from FILT 2 needs that filter running even where the routing switched it off.
    for (std::int32_t v : audioJack_)
        if (v == kFilt2Value) filter2_.setActive(true);
    // This comes last so that a patched filter 2 input also overrides the series routing's
    // inputSel_ of 1.
    if (audioJack_[kJackFilter2In] != -1) filter2_.inputSel_ = 0;
}

void Voice::refreshPatchSurfaceActive() {
    // The destinations of every route, as a set.
    std::uint64_t present[(kModDestCount + 63) / 64] = {};
    // Without a matrix the set stays empty. Destination 70, for example, would land in word 1, bit
    // 6.
    if (matrix_ != nullptr) {
        const std::uint16_t* d = matrix_->distinctDests();
        for (std::int32_t i = 0; i < matrix_->distinctCount(); ++i)
            if (d[i] < kModDestCount) present[d[i] >> 6] |= std::uint64_t{1} << (d[i] & 63);
    }
    std::uint32_t mask = 0;
    for (std::int32_t s = 0; s < kPatchSectionCount; ++s) {
        for (std::uint32_t d = kPatchSections[s].begin; d < kPatchSections[s].end; ++d) {
            // A section whose only routed destinations are block-rate ones does not get its bit.
            if (isBlockRateDest(d)) continue;
            if (((present[d >> 6] >> (d & 63)) & 1u) != 0) {
                mask |= 1u << s;
                break;
            }
        }
    }
    patchSurfaceMask_ = mask;
    // These tests span enum ranges, so they depend on the order of ModDestination; unlike the loop
    // above, they count block-rate destinations too.
    auto routed = [&](ModDestination first, ModDestination last) {
        for (std::uint32_t d = toIndex(first); d <= toIndex(last); ++d)
            if (((present[d >> 6] >> (d & 63)) & 1u) != 0) return true;
        return false;
    };
    filterDestsRouted_ = routed(ModDestination::Reso, ModDestination::Osc4Level) ? 1 : 0;
    oscDestsRouted_ = (routed(ModDestination::Osc1Pw, ModDestination::Osc3Fm) ||
                       routed(ModDestination::Osc4Fm, ModDestination::Osc4Fm))
                          ? 1
                          : 0;
    pitchDestsRouted_ = (routed(ModDestination::Osc1Pitch, ModDestination::Osc4Pitch) ||
                         routed(ModDestination::Pitch, ModDestination::Pitch))
                            ? 1
                            : 0;
    pitchStill_ = 0;
    std::uint32_t run = mask;
    // Key-following LFO rates are computed by the same per-sample code.
    using voice_detail::sectionBit;
    // patchSurfaceMask_ keeps the routed sections alone. With no routes and only lfoKeyTrack_[0]
    // set, it is 0 while patchSurfaceRun_ is 1.
    if (lfoKeyTrack_[0] != 0.0f || lfoKeyTrack_[1] != 0.0f) run |= sectionBit(voice_detail::kLfoRateSection);
    if (lfoKeyTrack_[2] != 0.0f) run |= sectionBit(voice_detail::kLfo3Section);
    patchSurfaceRun_ = run;
    patchSurfaceRunAny_ = run != 0 ? 1 : 0;
}

void Voice::setShaperQuality(RenderQuality q) {
    // Values above 4 become 4 before they reach the shapers, and both shapers get the same
    // quality.
    const auto v = static_cast<RenderQuality>(std::min<std::uint8_t>(static_cast<std::uint8_t>(q), 4));
    shaper1_.setQuality(v);
    shaper2_.setQuality(v);
}

}  // namespace vn
