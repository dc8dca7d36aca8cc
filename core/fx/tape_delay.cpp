#include "fx/tape_delay.h"

namespace vn {

void TapeDelay::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    reset();
}

void TapeDelay::reset() { loopPeak_ = 0.0f; }

float TapeDelay::process(float x) { return x; }

void TapeDelay::processStereo(float&, float&) {}

}  // namespace vn
