#include "fx/fat.h"

namespace vn {

void Fat::prepare(const Context& ctx) { sampleRate_ = ctx.rate > 0.0 ? ctx.rate : 48000.0; }

float Fat::process(float x) { return x; }

void Fat::processPair(float&, float&) {}

void Fat::advanceSilent() {}

}  // namespace vn
