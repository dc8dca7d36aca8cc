#pragma once
// The wah slot (slot 5 of the effects chain): a treadle-swept resonant filter, set by hand or by an
// envelope follower on the slot's own input, in seventeen models. One object serves both channels
// of a pair. This build carries the chain's contract with pass-through sample forms; the models
// fill them in.
//
// What the chain uses: prepare; process (only while not bypassed); processPair; advanceSilent on
// sleeping samples; bypass_; envelope_, cornerHz and resonanceQ for the meters. The voice loop
// reads envelope_ once per block as the "Wah Follower" source.
//
// Threads: audio thread only (prepare inside the engine's prepare).

#include <cstdint>

#include "context.h"

namespace vn {

class Wah {
public:
    // Reads only the context's rate; ends with reset.
    void prepare(const Context& ctx);
    // Clears every signal state and snaps the glides to their targets.
    void reset();
    // One sample of a mono bus; the chain calls it only while the wah is not bypassed. [audio thread]
    float process(float x);
    // One sample of a pair; returns at once while bypassed. [audio thread]
    void processPair(float& left, float& right);
    // One sample while the chain sleeps: the input-gain glide, the follower and the sweep glides.
    void advanceSilent();

    // The current setting's corner frequency (Hz) and quality factor, for the meters.
    float cornerHz() const { return 0.0f; }
    float resonanceQ() const { return 0.0f; }

    std::uint8_t bypass_ = 1;
    float envelope_ = 0.0f;  // the follower's smoothed output
    double sampleRate_ = 48000.0;
};

}  // namespace vn
