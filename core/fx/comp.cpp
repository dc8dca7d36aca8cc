#include "fx/comp.h"

namespace vn {

void Comp::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate > 0.0 ? ctx.rate : 48000.0;
    for (Multiband& b : bands_) b.prepare(ctx);
    updateCoeffs();
}

void Comp::updateCoeffs() {}

float Comp::process(float x) { return x; }

void Comp::processLinked(float&, float&) {}

void Comp::advanceSilent() {}

void Comp::advanceSilentPair() {}

}  // namespace vn
