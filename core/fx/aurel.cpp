#include "fx/aurel.h"

#include <algorithm>
#include <cmath>

namespace vn {

void AurelReverb::prepare(const Context& ctx) { sampleRate_ = std::max(ctx.rate, 1000.0); }

void AurelReverb::push() {}

void Plate::prepare(const Context& ctx) {
    sampleRate_ = std::max(ctx.rate, 1000.0);
    tailSplitCoeff_ = static_cast<float>(1.0 - std::exp(-4000.0 * 3.14159265358979323846 / sampleRate_));
    tailSplit_ = tailPeak_ = tailHighPeak_ = 0.0f;
    tailSquares_ = tailHighSquares_ = 0.0;
    tailCount_ = tailHighCount_ = 0;
    aurel_.prepare(ctx);
}

float Plate::processCore(float x) { return x; }

void Plate::processStereoCore(float&, float&) {}

}  // namespace vn
