#include "fx/modulation.h"

#include <algorithm>

namespace vn {

void Modulation::prepare(const Context& ctx) {
    sampleRate_ = std::max(ctx.rate, 1000.0);
    sinePhase_ = 0.0;
    lfoValue_ = 0.0f;
}

float Modulation::process(float x) { return x; }

void Modulation::processStereo(float&, float&) {}

void Modulation::advanceSilent() {}

}  // namespace vn
