// Render quality resolution: the global tier and the per-stage overrides from the nine quality
// parameters by their write stamps, the hand-over to the voice manager (a change of the
// oversampling factor waits until no voice sounds) and to the stages that read a quality.

#include <algorithm>

#include "apply_conversions.h"
#include "engine.h"

namespace vn {

namespace {

using apply_detail::roundClamped;
using apply_detail::roundHalf;

constexpr std::int32_t kEco = 0, kStudio = 2, kMaster = 4;

}  // namespace

std::int32_t Engine::baseQuality() const {
    // Ties, two unwritten parameters included, go to render_quality.
    if (params_.stamp(p_.renderQuality) >= params_.stamp(p_.engineQuality))
        return roundClamped(params_.value(p_.renderQuality), kEco, kMaster);
    return params_.value(p_.engineQuality) >= 0.5f ? kStudio : kEco;  // STUDIO, or LIVE as ECO
}

namespace {

// An override of FOLLOW (or an absent one) takes the base quality; ECO .. MASTER are 1 .. 5.
std::int32_t overridden(const Params& params, std::int32_t index, std::int32_t base) {
    if (index < 0 || index >= params.size()) return base;
    const std::int32_t o = roundHalf(params.value(index));
    if (o < 1) return base;
    return std::min(o, 5) - 1;
}

}  // namespace

std::int32_t Engine::filterQuality(std::int32_t slot) const {
    const std::int32_t legacy = slot <= 0 ? p_.solver : p_.solver2;
    const std::int32_t own = slot <= 0 ? p_.filter1Quality : p_.filter2Quality;
    const std::uint64_t stamp = params_.stamp(legacy);
    if (stamp > params_.stamp(p_.renderQuality) && stamp > params_.stamp(p_.engineQuality) &&
        stamp > params_.stamp(own)) {
        // The older solver list read as render-quality indices: its STUDIO is STUDIO LITE.
        return roundClamped(params_.value(legacy), kEco, kMaster);
    }
    return overridden(params_, own, baseQuality());
}

std::int32_t Engine::ampQuality() const { return overridden(params_, p_.ampQuality, baseQuality()); }

std::int32_t Engine::stompQuality() const { return overridden(params_, p_.stompQuality, baseQuality()); }

std::int32_t Engine::shaperQuality() const { return overridden(params_, p_.shaperQuality, baseQuality()); }

void Engine::applyPendingQuality() {
    migrateLegacyQualityOnLoad();

    const std::int32_t quality[] = {p_.renderQuality, p_.engineQuality,  p_.solver,
                                    p_.solver2,       p_.filter1Quality, p_.filter2Quality,
                                    p_.shaperQuality, p_.stompQuality,   p_.ampQuality};
    std::uint64_t newest = 0;
    for (const std::int32_t i : quality) newest = std::max(newest, params_.stamp(i));
    const bool unchanged = static_cast<std::int64_t>(newest) == pendingQuality_;

    const auto q = static_cast<std::uint8_t>(baseQuality());
    if (q == voices_.context().quality) {
        if (unchanged) return;
    } else if (voices_.setQuality(static_cast<RenderQuality>(q))) {
        // The voices were re-prepared at the new factor: every setting reaches them again.
        appliedGen_ = -1;
        applyParams();
        applyPerformanceState();
    } else if (unchanged) {
        // Refused while a voice sounds (retried at the next catch-up, since q still differs), or
        // stored without a factor change.
        return;
    }
    applyStageQualities(newest);
}

void Engine::applyStageQualities(Voice& v) {
    const std::int32_t q[2] = {filterQuality(0), filterQuality(1)};
    FilterBank* banks[2][2] = {{&v.filter1_.bank_, v.filter1_.bank2_.get()},
                               {&v.filter2_.bank_, v.filter2_.bank2_.get()}};
    for (int s = 0; s < 2; ++s) {
        for (FilterBank* b : banks[s]) {
            b->storage_->ladder.setQuality(q[s]);
        }
    }
    v.setShaperQuality(static_cast<RenderQuality>(shaperQuality()));
}

void Engine::applyStageQualities(std::uint64_t newestStamp) {
    voices_.forEachVoice([&](Voice& v) { applyStageQualities(v); });
    FxChain& fx = voices_.fx_;
    // The amplifier's quality chooses its preamp's solvers (written only where it differs).
    const std::int32_t amp = std::min(ampQuality(), kMaster);
    fx.amp_.setQuality(amp);
    fx.ampRight_.setQuality(amp);
    const auto pedal = static_cast<std::uint8_t>(std::min(stompQuality(), kMaster));
    fx.stomp_.quality_ = fx.stompRight_.quality_ = pedal;
    // The saturation's oversampling follows the base quality, not the overrides; a change clears
    // its oversampling buffers.
    fx.fat_.setOversampling(baseQuality() != kEco);
    pendingQuality_ = static_cast<std::int64_t>(newestStamp);
}

}  // namespace vn
