#pragma once
// One of the engine's two arpeggiators.

namespace vn {

class Arpeggiator {
public:
    Arpeggiator() = default;

    // Prepares the clock; a rate that is not a positive finite number counts as 48 kHz.
    void prepare(double rate);

    double rate() const { return rate_; }

private:
    double rate_ = 48000.0;
};

}  // namespace vn
