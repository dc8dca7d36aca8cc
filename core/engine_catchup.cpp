// The parameter catch-up: the fixed sequence that makes pending writes effective at the top of a
// render or a note-on, the application pass with its guard and the order of its sections, and the
// push of the performance state into the voices.

#include <algorithm>

#include "apply_conversions.h"
#include "engine.h"

namespace vn {

void Engine::catchUpParams() {
    migrateLegacyEnsemble();
    migrateLegacyWahVoice();
    applyParams();
    // Placing a route forces a full pass; the second pass makes the pairs' routes and depths
    // effective in this same call.
    migrateLegacyModPairs();
    applyParams();
    applyPendingQuality();
}

void Engine::applyParams() {
    const auto gen = static_cast<std::int64_t>(params_.valueGen());
    if (gen == appliedGen_) return;
    // A forced pass (after a preparation, a route change or a quality change) recomputes every
    // derived setting, not only those whose inputs moved.
    const bool forced = appliedGen_ == -1;
    for (std::int32_t i = 0; i < kParamCount; ++i) passValues_[static_cast<std::size_t>(i)] = params_.value(i);

    // Section 1: the noise-output test.
    updateNoiseOutPatched();

    // Section 2: the voice-wide values, read and converted once for the whole pool.
    VoiceParamSet set;
    prepareVoiceParams(set);
    set.forced = forced ? 1 : 0;

    // Section 3: tempo, then the arpeggiators' settings, the dual mode and split key.
    const bool wasA = arpA_.on();
    const bool wasB = arpB_.on();
    tempoBpm_ = apply_detail::arpTempo(pv(p_.tempo));
    applyArpSettings();
    // Section 4: arpeggiation start and stop.
    applyArpTransitions(wasA, wasB);
    // Section 5: bend ranges and MPE zones.
    applyMpeParams();

    // Section 6: the oscillators' stereo spread for monophonic playing (the voices take the
    // positions in section 7); the voice loop delivers the side signal while it is on.
    voices_.oscSpreadOn_ = set.spreadActive;

    // Section 7: every voice of the pool, idle ones included, in pool order.
    voices_.forEachVoice([&](Voice& v) { applyVoiceParams(v, set); });
    publishRejectedJacks(set);

    // Section 8: the voice manager's settings.
    applyVoiceManagerSettings(set);
    // Section 9: route depths.
    applyRouteDepths();
    // Section 10: external input and envelope follower.
    applyExternalInput();
    // Section 11: body contact.
    applyBodyContact();
    // Section 12: effect bus assignment, then the master effects switch (the rig step below reads
    // the switch as it was before this pass, so it takes the chain's state first).
    const bool chainFullyOff = !voices_.fx_.masterOn_ && voices_.fx_.rampPos_ == 0;
    applyFxBuses();
    // Section 13: the tuning scale selection, then master transpose and fine tune.
    applyTuningScale();
    applyMasterTuning();
    // Section 14: the cabinet memory, then the left and the right rig set.
    applyRigSets(chainFullyOff);
    // Section 15: cabinet room width, wah, saturation; the combiner of every voice; compressor and
    // chain order; modulation effect and tape delay; plate and reverb; bus heads and output trim.
    applyRoomWidth();
    applyWahParams();
    applyFatParams();
    voices_.forEachVoice([&](Voice& v) { applyCombinerParams(v); });
    applyCompParams();
    applyChainOrder();
    applyModFxParams();
    applyTapeParams();
    applyPlateParams();
    applyBusHeadParams();
    // Section 16: the MPE expression refresh, while an MPE zone is active.
    if (voices_.mpeActive_ != 0) refreshMpeExpression();

    // The pass leaves the applied generation at the store's, also when a section wrote a value.
    appliedGen_ = static_cast<std::int64_t>(params_.valueGen());
}

void Engine::applyPerformanceState() {
    voices_.forEachVoice([&](Voice& v) { applyPerformanceState(v); });
    if (voices_.mpeActive_ != 0) refreshMpeExpression();
}

void Engine::applyPerformanceState(Voice& v) {
    v.bendPos_ = std::clamp(pitchBend_, -1.0f, 1.0f);
    v.updatePitch();
    v.modWheel_ = std::clamp(modWheel_, 0.0f, 1.0f);
    v.aftertouch_ = std::clamp(aftertouch_, 0.0f, 1.0f);
    v.sustainDown_ = sustain_ ? 1 : 0;
    v.timbre_ = std::clamp(timbre_, -1.0f, 1.0f);
}

void Engine::applyEverythingTo(Voice& v) {
    // The voice's share of what a change of factor runs after preparing the pool, in its order:
    // the full pass (the voice's settings, then its combiner), the performance state and the
    // stage qualities. An idle voice has no MPE expression to refresh.
    VoiceParamSet set;
    prepareVoiceParams(set);
    set.forced = 1;
    applyVoiceParams(v, set);
    applyCombinerParams(v);
    applyPerformanceState(v);
    applyStageQualities(v);
}

}  // namespace vn
