#include "arpeggiator.h"

#include <cmath>

namespace vn {

void Arpeggiator::prepare(double rate) {
    rate_ = (std::isfinite(rate) && rate > 0.0) ? rate : 48000.0;
}

// Placeholders of the performance calls: the note set and the pattern come with the arpeggiator.
void Arpeggiator::noteOn(int, float, int) {}
void Arpeggiator::noteOff(int, int) {}
void Arpeggiator::setPedalHold(bool) {}
void Arpeggiator::clear() {}
void Arpeggiator::refreshPattern() {}
void Arpeggiator::publishDisplay() {}

}  // namespace vn
