#include "fx/multiband.h"

namespace vn {

void Multiband::prepare(const Context& ctx) { sampleRate_ = ctx.rate > 0.0 ? ctx.rate : 48000.0; }

void Multiband::setCorners(double, double) {}

float Multiband::process(float x) { return x; }

void Multiband::advanceSilent() {}

bool Multiband::crossoverAtRest() const { return true; }

bool Multiband::restedWhileSilent() const { return true; }

}  // namespace vn
