#pragma once
// One of the engine's two arpeggiators.

#include <cstdint>

namespace vn {

class Arpeggiator {
public:
    Arpeggiator() = default;

    // Prepares the clock; a rate that is not a positive finite number counts as 48 kHz.
    void prepare(double rate);

    double rate() const { return rate_; }

    // ---- Performance calls of the engine's note handlers. The note set, the pattern and the
    // display are the arpeggiator's own and come with it; until then these do nothing and the
    // arpeggiator stays off. ----

    // Off while the mode is 0 (otherwise the arpeggiator mode + 1).
    bool on() const { return mode_ != 0; }
    // A key into / out of the note set; notes outside 0..127 and calls while off are ignored.
    void noteOn(int note, float velocity, int channel);
    void noteOff(int note, int channel);
    // The sustain pedal holds released keys in the note set while it is down.
    void setPedalHold(bool down);
    // Forgets every held, latched and pedal-held note and the schedule; the settings stay.
    void clear();
    // Rebuilds the displayed pattern; publishes the display record.
    void refreshPattern();
    void publishDisplay();

    std::int32_t mode_ = 0;

private:
    double rate_ = 48000.0;
};

}  // namespace vn
