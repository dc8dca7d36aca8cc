#include "fx/wah.h"

namespace vn {

void Wah::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate > 0.0 ? ctx.rate : 48000.0;
    reset();
}

void Wah::reset() { envelope_ = 0.0f; }

float Wah::process(float x) { return x; }

void Wah::processPair(float&, float&) {}

void Wah::advanceSilent() {}

}  // namespace vn
