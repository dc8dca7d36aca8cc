// Forward migrations of legacy parameters that older patches and host automation still write: the
// ensemble into the modulation effect, the wah's voice resistor into resonance, the selector-and-
// depth pairs into modulation routes, the engine quality and the two solvers into render qualities.
//
// Each migration handles a write once, recognised by the legacy parameter's write stamp, and writes
// its replacements through the stamped store, so the application pass that follows in the same
// catch-up applies them. The memories of handled stamps live as long as the engine, a preparation
// included: handling the same write again would silence the routes a pair made and let an old
// quality write overrule a newer edit of its replacement.

#include <cmath>

#include "apply_conversions.h"
#include "engine.h"

namespace vn {

namespace {

using apply_detail::roundHalf;

constexpr float kEnsembleMode = 3.0f;  // "ENSEMBLE" of the modulation effect's modes

// The wah's voice resistor in ohms and the resonance it had: 0 at 22 kohm, 1.5 at 33 kohm, 4.2 at
// 100 kohm, logarithmic in between.
float wahResonanceFor(float ohms) {
    constexpr double kLnOneAndHalf = 0.4054651081081644;
    constexpr double kLnUpperSpan = 1.1086626245216111;  // ln(100,000 / 33,000)
    constexpr double kUpperRise = 2.6999998092651367;    // 4.2 as a float, minus 1.5
    constexpr float kTop = 4.2f;
    const double c = std::fmin(std::fmax(static_cast<double>(ohms), 22000.0), 100000.0);
    double r;
    if (c <= 22000.0) r = 0.0;
    else if (c == 33000.0) r = 1.5;
    else if (c >= 100000.0) r = kTop;
    else if (c < 33000.0) r = std::log(c / 22000.0) * 1.5 / kLnOneAndHalf;
    else r = 1.5 + std::log(c / 33000.0) * kUpperRise / kLnUpperSpan;
    return std::fmin(std::fmax(static_cast<float>(r), 0.0f), kTop);
}

// The cabinet-size selector's sources: "ENV FOLLOW", "MOD WHEEL", "AFTERTOUCH", "PITCH BEND".
std::int32_t cabSizeSource(float v) {
    constexpr ModSource kSources[] = {ModSource::EnvFollower, ModSource::ModWheel, ModSource::Aftertouch,
                                      ModSource::PitchBend};
    const std::int32_t s = roundHalf(v);
    return s >= 1 && s <= 4 ? toIndex(kSources[s - 1]) : -1;
}

}  // namespace

void Engine::restoreDefault(std::int32_t index) { params_.set(index, params_.def(index).def); }

void Engine::migrateLegacyEnsemble() {
    const std::uint64_t stamp = params_.stamp(p_.ensOn);
    if (stamp == ensembleMigrationStamp_) return;
    ensembleMigrationStamp_ = stamp;
    if (!(params_.value(p_.ensOn) > 0.5f)) return;

    // Only a modulation effect that is still off becomes the ensemble; the two chain positions
    // trade places so that it sounds where the ensemble did.
    if (params_.value(p_.modfxOn) == params_.def(p_.modfxOn).def) {
        const float ensPos = params_.value(p_.ensPos);
        const float modfxPos = params_.value(p_.modfxPos);
        params_.set(p_.modfxOn, 1.0f);
        params_.set(p_.modfxMode, kEnsembleMode);
        params_.set(p_.modfxRate, params_.value(p_.ensRate));
        params_.set(p_.modfxDepth, params_.value(p_.ensDepth));
        params_.set(p_.modfxFeedback, params_.value(p_.ensFeedback));
        params_.set(p_.modfxMix, params_.value(p_.ensMix));
        params_.set(p_.modfxSpread, params_.value(p_.ensSpread));
        params_.set(p_.modfxPos, ensPos);
        params_.set(p_.ensPos, modfxPos);
    }
    params_.set(p_.ensOn, 0.0f);
    ensembleMigrationStamp_ = params_.stamp(p_.ensOn);
}

void Engine::migrateLegacyWahVoice() {
    const std::uint64_t stamp = params_.stamp(p_.wahVoice);
    if (stamp == wahVoiceMigrationStamp_) return;
    wahVoiceMigrationStamp_ = stamp;
    const float ohms = params_.value(p_.wahVoice);
    if (ohms == params_.def(p_.wahVoice).def) return;

    // Only the first wah model had the voice resistor; the others keep their resonance.
    if (p_.wahModel < 0 || roundHalf(params_.value(p_.wahModel)) == 0)
        params_.set(p_.wahReso, wahResonanceFor(ohms));
    restoreDefault(p_.wahVoice);
    wahVoiceMigrationStamp_ = params_.stamp(p_.wahVoice);
}

void Engine::migrateLegacyModPairs() {
    for (LegacyPair& pair : legacyPairs_) {
        if (pair.selector < 0) continue;
        const std::uint64_t selectorStamp = params_.stamp(pair.selector);
        const std::uint64_t depthStamp = params_.stamp(pair.depth);  // 0 without a depth parameter
        const bool selectorWritten = selectorStamp != pair.selectorStamp;
        const bool depthWritten = depthStamp != pair.depthStamp;
        pair.selectorStamp = selectorStamp;
        pair.depthStamp = depthStamp;
        if (!selectorWritten && !depthWritten) continue;

        // The pair still steers its route while that slot holds the route it made.
        const ModMatrix::Route* route = slotRoute(pair.boundSlot);
        const bool bound = route != nullptr && route->destination == pair.destination &&
                           static_cast<std::int32_t>(route->source) == pair.boundSource;

        const float selector = params_.value(pair.selector);
        std::int32_t source = pair.kind == 2   ? cabSizeSource(selector)
                              : pair.kind == 1 ? apply_detail::directSource(selector)
                                               : apply_detail::sourceOf(selector);
        if (!selectorWritten && source < 0 && bound) source = pair.boundSource;

        // A full-scale legacy depth becomes a route depth within +-15.
        float depth = 15.0f;
        if (pair.depth >= 0) {
            const float legacy = params_.value(pair.depth);
            depth = (pair.kind == 2 ? -legacy : legacy) / kModDestScaleK[pair.destination];
        }

        const auto place = [&](std::int32_t slot) {
            return setModRoute(static_cast<ModSource>(source), static_cast<ModDestination>(pair.destination), slot);
        };
        bool consumed = false;
        if (source >= 0 && depth != 0.0f) {
            std::int32_t slot = bound ? pair.boundSlot : -1;
            for (std::int32_t s = 0; slot < 0 && s < kRouteSlots; ++s)
                if (routeSlots_[static_cast<std::size_t>(s)] == 0) slot = s;
            if (slot < 0) continue;  // no free slot: the write is dropped
            // The route takes its depth from the slot's depth parameter, so that is written first.
            const std::int32_t slotDepth = p_.modDepth[slot];
            const float before = params_.value(slotDepth);
            params_.set(slotDepth, depth);
            if (!place(slot)) {
                // A refused route leaves the slot as it was: a depth left behind in an empty slot
                // would sound as soon as anything is routed there.
                params_.set(slotDepth, before);
                continue;
            }
            pair.boundSlot = slot;
            pair.boundSource = source;
            consumed = true;
        } else if (bound && source >= 0 && depth == 0.0f && !depthWritten) {
            // A new source for the route, which keeps its depth.
            if (!place(pair.boundSlot)) continue;
            pair.boundSource = source;
            consumed = true;
        } else if (bound) {
            // No source or a zero depth: the route stays, silent.
            params_.set(p_.modDepth[pair.boundSlot], 0.0f);
            consumed = true;
        }
        if (!consumed) continue;

        restoreDefault(pair.selector);
        restoreDefault(pair.depth);
        // The restore is the migration's own write, not a new one to handle.
        pair.selectorStamp = params_.stamp(pair.selector);
        pair.depthStamp = params_.stamp(pair.depth);
    }
}

void Engine::migrateLegacyQualityOnLoad() {
    // The legacy solver list by name into the override list: ECO, STUDIO, MASTER LITE, MASTER.
    constexpr float kSolverOverride[] = {1.0f, 3.0f, 4.0f, 5.0f};
    constexpr float kRenderEco = 0.0f;
    const std::int32_t legacy[3] = {p_.engineQuality, p_.solver, p_.solver2};
    const std::int32_t target[3] = {p_.renderQuality, p_.filter1Quality, p_.filter2Quality};
    for (std::size_t k = 0; k < 3; ++k) {
        const std::uint64_t stamp = params_.stamp(legacy[k]);
        if (stamp == legacyQualityStamps_[k]) continue;
        legacyQualityStamps_[k] = stamp;
        // Only a legacy value that says something, and only into a replacement nobody has set.
        const float v = params_.value(legacy[k]);
        if (v == params_.def(legacy[k]).def || params_.value(target[k]) != params_.def(target[k]).def) continue;
        params_.set(target[k], k == 0 ? kRenderEco : kSolverOverride[apply_detail::roundClamped(v, 0, 3)]);
    }
}

}  // namespace vn
