// Performance values set from outside as plain numbers: mod wheel, aftertouch and the host tempo.

#include <cmath>

#include "engine.h"

namespace vn {

namespace {
// Clamps into 0..1; a non-finite value is no setting, so the caller keeps the previous one.
bool unitValue(float v, float& out) {
    if (!std::isfinite(v)) return false;
    out = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    return true;
}
}  // namespace

void Engine::setModWheel(float value) {
    if (!unitValue(value, modWheel_)) return;
    voices_.forEachVoice([this](Voice& v) { v.modWheel_ = modWheel_; });
}

void Engine::setAftertouch(float value) {
    if (!unitValue(value, aftertouch_)) return;
    voices_.forEachVoice([this](Voice& v) { v.aftertouch_ = aftertouch_; });
    if (mpeActive()) refreshMpeExpression();
}

void Engine::setHostTempo(double bpm) {
    if (!std::isfinite(bpm)) return;
    hostTempo_ = bpm < 20.0 ? 20.0 : (bpm > 999.0 ? 999.0 : bpm);
    if (p_.tempoSource >= 0 && p_.tempoSource < params_.size() && params_.value(p_.tempoSource) >= 0.5f)
        return;  // MANUAL: the engine keeps its own tempo
    const float tempo = static_cast<float>(hostTempo_);
    if (params_.value(p_.tempo) == tempo) return;
    setParam(p_.tempo, tempo);
}

std::int32_t Engine::activeVoices() const {
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < voices_.poolCount(); ++i)
        if (VoiceManager::isBusy(voices_.voice(i))) ++count;
    return count;
}

const ModMatrix::Route* Engine::slotRoute(int slot) const {
    if (static_cast<unsigned>(slot) >= static_cast<unsigned>(kRouteSlots)) return nullptr;
    const std::uint32_t id = routeSlots_[static_cast<std::size_t>(slot)];
    if (id == 0) return nullptr;
    const ModMatrix& m = voices_.modMatrix();
    for (std::int32_t i = 0; i < m.count(); ++i)
        if (m.route(i).id == id) return &m.route(i);
    return nullptr;
}

}  // namespace vn
