#include "arpeggiator.h"

#include <cmath>

namespace vn {

void Arpeggiator::prepare(double rate) {
    rate_ = (std::isfinite(rate) && rate > 0.0) ? rate : 48000.0;
}

}  // namespace vn
