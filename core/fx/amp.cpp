#include "fx/amp.h"

namespace vn {

void ToneStack::updateCoeffs() {}

void ToneStack::clear() {}

void Preamp::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    idle_ = 0;
    input_.clear();
    output_.clear();
    clipEvents_ = clipChecks_ = 0;
}

float Amp::processFull(float x) { return x; }

void Amp::updatePresence() {}

void Amp::clearPresence() {}

}  // namespace vn
