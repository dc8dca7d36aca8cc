#include "eq.h"

namespace vn {

void Eq::computeAll() {}

void Eq::clearState() {
    for (MeterWindow& m : stageMeters_) m.clear();
    spectrumRing_.fill(0.0f);
    spectrumWrite_ = 0;
}

float Eq::process(float x) {
    if (bypassed_ != 0) return x;
    for (MeterWindow& m : stageMeters_) m.add(x);
    spectrumRing_[static_cast<std::size_t>(spectrumWrite_)] = x;
    spectrumWrite_ = (spectrumWrite_ + 1) & (kRingSize - 1);
    return x;
}

}  // namespace vn
