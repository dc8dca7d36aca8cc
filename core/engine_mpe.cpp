// The engine's MPE layer: zone changes, the per-voice expression drawn from channels and zones,
// bend and pressure on a channel while a zone is active, and the zone settings of the parameters.

#include <algorithm>
#include <cmath>

#include "apply_conversions.h"
#include "engine.h"

namespace vn {

namespace {

float bendOf(float b) { return std::clamp(b, -1.0f, 1.0f); }
float pressureOf(float p) { return std::clamp(p, 0.0f, 1.0f); }

}  // namespace

float Engine::channelWideBendRange() const {
    return apply_detail::limit(params_.value(p_.pitchBendRange), 0.0f, 24.0f);
}

void Engine::configureMpe(int zone, int members) {
    mpe_.configureZone(zone == 1 ? MpeState::kUpper : MpeState::kLower, members);
    onZoneChanged();
}

bool Engine::mpeDuoSuspended() const {
    return voices_.mpeActive_ != 0 && voices_.voiceMode_ == VoiceManager::kDuo;
}

void Engine::onZoneChanged() {
    // Notes played under the old channel roles cannot be followed into the new ones.
    releaseSoundingVoices();

    const std::uint8_t active = mpe_.anyActive() ? 1 : 0;
    const bool flagChanged = active != voices_.mpeActive_;
    voices_.mpeActive_ = active;
    if (flagChanged && voices_.voiceMode_ == VoiceManager::kDuo) voices_.forEachVoice(VoiceManager::dropDuoNote);

    pitchBend_ = 0.0f;
    aftertouch_ = 0.0f;
    timbre_ = 0.0f;
    const float range = channelWideBendRange();
    voices_.forEachVoice([range](Voice& v) {
        v.bendRange_ = range;
        v.expressionBendCents_ = 0.0;
        v.bendPos_ = 0.0f;
        v.aftertouch_ = 0.0f;
        v.timbre_ = 0.0f;
        v.mpeChannel_ = -1;
        v.expressionFrozen_ = 0;
        v.updatePitch();
    });
}

void Engine::refreshMpeExpression() {
    const float range = channelWideBendRange();
    voices_.forEachVoice([&](Voice& v) {
        if (v.busy()) refreshVoiceExpression(v, range);
    });
}

void Engine::refreshVoiceExpression(Voice& v, float channelWideRange) {
    const int ch = v.mpeChannel_;
    const MpeState::Role role = mpe_.roleOf(ch);
    if (role.any()) {
        // Zone voices bend by cents alone: the member's own bend over the member range plus the
        // zone's master bend over the master range.
        const MpeState::Zone& z = mpe_.zones[static_cast<std::size_t>(role.zone)];
        const auto c = static_cast<std::size_t>(ch);
        const double masterCents = static_cast<double>(z.masterRange) * static_cast<double>(z.masterBend) * 100.0;
        const float b = role.master ? z.masterBend : (v.expressionFrozen_ != 0 ? v.bendPos_ : mpe_.bend[c]);
        const double cents =
            role.master ? masterCents : static_cast<double>(z.memberRange) * static_cast<double>(b) * 100.0 + masterCents;
        v.bendRange_ = 0.0f;
        v.expressionBendCents_ = std::isfinite(cents) ? cents : 0.0;
        v.bendPos_ = bendOf(b);
        if (role.master) {
            v.aftertouch_ = pressureOf(z.masterPressure);
            v.timbre_ = bendOf(z.masterTimbre);
        } else if (v.expressionFrozen_ == 0) {  // a releasing note keeps its last pressure and timbre
            v.aftertouch_ = pressureOf(mpe_.pressure[c] + z.masterPressure);
            v.timbre_ = bendOf(mpe_.timbre[c] + z.masterTimbre);
        }
    } else {
        v.bendRange_ = channelWideRange;
        v.expressionBendCents_ = 0.0;
        // A note without a channel keeps the channel-wide values; one outside the zones follows its
        // channel.
        if (ch >= 0) {
            const bool stored = ch < MpeState::kChannels;
            const auto c = static_cast<std::size_t>(ch);
            v.bendPos_ = stored ? bendOf(mpe_.bend[c]) : 0.0f;
            v.aftertouch_ = stored ? pressureOf(mpe_.pressure[c]) : 0.0f;
            v.timbre_ = stored ? bendOf(mpe_.timbre[c]) : 0.0f;
        }
    }
    v.updatePitch();
}

void Engine::mpePitchBend(int channel, float bend) {
    const MpeState::Role role = mpe_.roleOf(channel);
    if (static_cast<unsigned>(channel) < 16u) mpe_.bend[static_cast<std::size_t>(channel)] = bend;
    if (role.master) mpe_.zones[static_cast<std::size_t>(role.zone)].masterBend = bend;
    if (role.any()) {
        refreshMpeExpression();
        return;
    }
    voices_.forEachVoice([&](Voice& v) {
        if (v.mpeChannel_ != channel || !v.busy()) return;
        v.bendPos_ = bendOf(bend);
        v.updatePitch();
    });
}

void Engine::mpeChannelPressure(int channel, float pressure) {
    const MpeState::Role role = mpe_.roleOf(channel);
    if (static_cast<unsigned>(channel) < 16u) mpe_.pressure[static_cast<std::size_t>(channel)] = pressure;
    if (role.master) mpe_.zones[static_cast<std::size_t>(role.zone)].masterPressure = pressure;
    if (role.any()) {
        refreshMpeExpression();
        return;
    }
    voices_.forEachVoice([&](Voice& v) {
        if (v.mpeChannel_ == channel && v.busy()) v.aftertouch_ = pressure;
    });
}

void Engine::applyMpeParams() {
    mpe_.setDefaultRanges(pv(p_.pitchBendRange), pv(p_.mpeBendRange));
    const std::int32_t zone = apply_detail::roundHalf(pv(p_.mpeZone));
    const std::int32_t members = apply_detail::roundHalf(pv(p_.mpeMembers));
    if (zone == appliedMpeZone_ && members == appliedMpeMembers_) return;
    appliedMpeZone_ = zone;
    appliedMpeMembers_ = members;
    mpe_.configureFromParams(zone, members);
    onZoneChanged();
}

}  // namespace vn
