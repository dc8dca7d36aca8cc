#pragma once
// The equaliser slot (slot 4 of the effects chain): a low shelf, a peaking band and a high shelf in
// series, each skipped while its gain is 0. The chain holds a left equaliser and its right twin and
// prepares both itself (rate, computeAll, clearState). After each stage a meter window, and every
// output sample into a 2048-sample ring from which the meter frame's spectrum is computed. This
// build has no stages yet: every gain is 0, so the output is the input and only the meters and the
// ring move.
//
// Threads: audio thread only (prepared inside the engine's prepare). The ring is copied into the
// meter snapshot on the audio thread; the reader never touches it.

#include <array>
#include <cstdint>

#include "fx/telemetry.h"

namespace vn {

class Eq {
public:
    static constexpr int kStages = 3;
    static constexpr int kRingSize = 2048;

    // Recomputes the three stages from the stored settings.
    void computeAll();
    // Clears the filter states, the stage meters and the ring with its write index.
    void clearState();
    // One sample; returns the input unchanged (no meter, no ring) while bypassed. [audio thread]
    float process(float x);

    double sampleRate_ = 48000.0;
    std::uint8_t bypassed_ = 1;
    std::array<MeterWindow, kStages> stageMeters_{};  // after the low shelf, the peak, the high shelf
    std::array<float, kRingSize> spectrumRing_{};     // the last output samples
    std::int32_t spectrumWrite_ = 0;                  // next slot written, 0..2047
};

}  // namespace vn
