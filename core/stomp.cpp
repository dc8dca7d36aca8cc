#include "stomp.h"

namespace vn {

void Stomp::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    engaged_ = 0;
}

float Stomp::process(float x) { return x; }

void Stomp::advanceSilent() {}

}  // namespace vn
