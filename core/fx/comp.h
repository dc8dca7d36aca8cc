#pragma once
// The compressor slot (slot 3 of the effects chain): one object for both channels (a pair runs
// linked), full-band or three-band (one Multiband per channel). This build carries the chain's
// contract with pass-through sample forms; the detector and gain computer fill them in.
//
// What the chain uses: prepare; process (mono bus); processLinked (pair); advanceSilent and
// advanceSilentPair on sleeping samples while atRest is false; bypassed_; the meter fields.
//
// Threads: audio thread only (prepare inside the engine's prepare).

#include <array>
#include <cmath>
#include <cstdint>

#include "context.h"
#include "fx/multiband.h"

namespace vn {

class Comp {
public:
    // Reads only the context's rate; prepares both band splitters.
    void prepare(const Context& ctx);
    // Recomputes every time constant from the model, the attack, the release and the rate.
    void updateCoeffs();
    // One sample of a mono bus; the input unchanged while bypassed. [audio thread]
    float process(float x);
    // One sample of a pair, detectors linked. [audio thread]
    void processLinked(float& left, float& right);
    // One silent sample while the chain sleeps, mono and pair. [audio thread]
    void advanceSilent();
    void advanceSilentPair();

    // Whether a further silent sample would change nothing, so the sleeping chain may skip the
    // silent step: a bypassed compressor always; full-band when the gain reduction is within
    // 0.001 dB of 0; three-band when the band splitter is rested (on a pair, both splitters).
    bool atRest(bool pair) const {
        if (bypassed_ != 0) return true;
        if (multiband_ != 0)
            return bands_[0].restedWhileSilent() && (!pair || bands_[1].restedWhileSilent());
        return std::fabs(grDb_) <= 0.001f;
    }

    // The gain reduction the meters show: scaled by the depth between 0 and 1.
    float appliedGainReductionDb() const {
        if (!(depth_ > 0.0f)) return 0.0f;
        return depth_ >= 1.0f ? grDb_ : grDb_ * depth_;
    }

    double sampleRate_ = 48000.0;
    std::uint8_t bypassed_ = 1;
    std::uint8_t multiband_ = 0;
    float depth_ = 0.6f;                // comp_mb_depth
    float grDb_ = 0.0f;                 // full-band gain reduction, dB
    float detectorPeakDb_ = -140.0f;    // detector level of the meter window; the telemetry resets it
    std::array<Multiband, 2> bands_{};  // left, right
};

}  // namespace vn
