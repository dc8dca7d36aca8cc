#pragma once
// The accumulator an effect keeps for the chain's telemetry: read and cleared by the chain once per
// meter window (1/60 s). Which windows each effect keeps, and which of the three fields it raises,
// is the effect's own business; the chain's staging of them is FxChain::stageSlotTelemetry.
//
// Threads: audio thread only (the effects raise it, the chain's telemetry reads and clears it).

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vn {

struct MeterWindow {
    float peak = 0.0f;
    double sumSquares = 0.0;
    std::uint32_t count = 0;

    // Peak, sum of squares and count.
    void add(float v) {
        peak = std::max(peak, std::fabs(v));
        sumSquares += static_cast<double>(v) * v;
        ++count;
    }
    // Peak and count only, for the windows that publish no level.
    void addPeak(float magnitude) {
        peak = std::max(peak, magnitude);
        ++count;
    }
    void clear() { *this = MeterWindow{}; }
};

}  // namespace vn
