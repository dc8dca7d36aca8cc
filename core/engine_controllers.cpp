// The engine's controller handlers: pitch bend, mod wheel, sustain, timbre, channel and key
// pressure, and the two panic controllers.

#include <algorithm>
#include <cmath>

#include "engine.h"

namespace vn {

namespace {

constexpr int kModWheel = 1;
constexpr int kSustain = 64;
constexpr int kTimbre = 74;
constexpr int kAllSoundOff = 120;
constexpr int kAllNotesOff = 123;

bool isChannel(int channel) { return static_cast<unsigned>(channel) < 16u; }

// A 7-bit controller or pressure value as 0..1.
float unit7(int value) { return std::min(static_cast<float>(std::clamp(value, 0, 127)) / 127.0f, 1.0f); }

}  // namespace

void Engine::setPitchBend(float bend) {
    // A NaN would reach every oscillator's frequency; it counts as the centre.
    pitchBend_ = std::isnan(bend) ? 0.0f : std::clamp(bend, -1.0f, 1.0f);
    voices_.forEachVoice([&](Voice& v) {
        v.bendPos_ = pitchBend_;
        v.updatePitch();
    });
    if (mpeActive()) refreshMpeExpression();  // member and master channels override the channel-wide bend
}

void Engine::midiPitchBend(int channel, int value) {
    const float bend = static_cast<float>(std::clamp(value, 0, 16383) - 8192) / 8192.0f;
    if (mpeActive()) {
        mpePitchBend(channel, bend);
        return;
    }
    if (isChannel(channel)) mpe_.bend[static_cast<std::size_t>(channel)] = bend;
    setPitchBend(bend);
}

void Engine::midiChannelPressure(int channel, int value) {
    const float pressure = unit7(value);
    if (mpeActive()) {
        mpeChannelPressure(channel, pressure);
        return;
    }
    if (isChannel(channel)) mpe_.pressure[static_cast<std::size_t>(channel)] = pressure;
    aftertouch_ = pressure;
    voices_.forEachVoice([&](Voice& v) { v.aftertouch_ = pressure; });
}

void Engine::midiPolyPressure(int channel, int note, int value) {
    if (mpe_.isMemberChannel(channel)) return;  // members carry their pressure as channel pressure
    const float pressure = unit7(value);
    voices_.forEachVoice([&](Voice& v) {
        if (v.note_ == note && v.busy()) v.aftertouch_ = pressure;
    });
}

bool Engine::midiControlChange(int channel, int controller, int value) {
    bool zoneChanged = false;
    const int mpeResult = mpe_.controlChange(channel, controller, value, zoneChanged);
    if (zoneChanged) onZoneChanged();
    switch (mpeResult) {
        case MpeState::kConsumed:
        case MpeState::kZoneCcOnMember:
            return true;
        case MpeState::kTimbreStored:
            if (mpeActive()) refreshMpeExpression();
            return true;
        default:
            break;
    }

    const int v = std::clamp(value, 0, 127);
    switch (controller) {
        case kModWheel:
            modWheel_ = unit7(v);
            voices_.forEachVoice([&](Voice& voice) { voice.modWheel_ = modWheel_; });
            return true;
        case kSustain:
            pedal(v >= 64);
            return true;
        case kTimbre: {
            const float t = static_cast<float>(v - 64) / 64.0f;  // exactly 0 at 64
            if (!mpeActive()) {
                timbre_ = t;
                voices_.forEachVoice([&](Voice& voice) { voice.timbre_ = std::clamp(t, -1.0f, 1.0f); });
            } else {
                // A channel outside the zones: only its own notes. The channel keeps the value, as
                // it keeps its bend and pressure, so that the next expression refresh restores it.
                if (isChannel(channel)) mpe_.timbre[static_cast<std::size_t>(channel)] = t;
                voices_.forEachVoice([&](Voice& voice) {
                    if (voice.mpeChannel_ == channel && voice.busy()) voice.timbre_ = t;
                });
            }
            return true;
        }
        case kAllSoundOff:
            allSoundOff();
            return true;
        case kAllNotesOff:
            allNotesOff();
            return true;
        default:
            return false;
    }
}

}  // namespace vn
