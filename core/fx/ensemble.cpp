#include "fx/ensemble.h"

#include <algorithm>

namespace vn {

void Ensemble::prepare(const Context& ctx) {
    sampleRate_ = std::max(ctx.rate, 1000.0);
    reset();
}

void Ensemble::reset() { lfoValue_ = 0.0; }

float Ensemble::process(float x) { return x; }

void Ensemble::processStereo(float&, float&) {}

}  // namespace vn
