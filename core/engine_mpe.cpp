// Placeholders of the MPE layer: the zone change, the per-voice expression refresh and the bend
// and pressure of a channel while a zone is active. No zone can become active before the layer
// exists, so none of these runs yet; they keep their places in the handlers that call them.

#include "engine.h"

namespace vn {

void Engine::onZoneChanged() {}

void Engine::refreshMpeExpression() {}

void Engine::mpePitchBend(int, float) {}

void Engine::mpeChannelPressure(int, float) {}

}  // namespace vn
