#pragma once
// The compressor's three-band mode: one band splitter per channel, each with three detectors and
// band gains. This build carries the contract the compressor and the chain's sleep test use; the
// crossovers and detectors fill it in; until then process passes its input and every splitter
// reports rest.
//
// Threads: audio thread only.

#include <array>

#include "context.h"

namespace vn {

class Multiband {
public:
    static constexpr int kBands = 3;

    // Reads only the context's rate.
    void prepare(const Context& ctx);
    // Clamps and stores the two corners and designs the crossover.
    void setCorners(double lowHz, double highHz);
    // One sample. [audio thread]
    float process(float x);
    // One silent sample while the chain sleeps. [audio thread]
    void advanceSilent();
    // Every crossover state is exactly 0.
    bool crossoverAtRest() const;
    // A further silent sample would change nothing.
    bool restedWhileSilent() const;

    double sampleRate_ = 48000.0;
    std::array<float, kBands> bandGainDb_{};  // each band's gain change, dB (0 or below)
    std::array<float, kBands> bandEnvDb_{-60.0f, -60.0f, -60.0f};  // each band's detector level, dB
};

}  // namespace vn
