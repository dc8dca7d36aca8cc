#pragma once
// The mapping generator: a table of up to 128 values that the Mapper modulation source reads,
// per note (INCR walks the table one note after another, KEY indexes it by the key) or
// continuously from another source (SMOOTH interpolates, QUANT steps). The voice manager owns one
// and every voice points at it; the parameter catch-up writes its fields.

#include <cstdint>

namespace vn {

struct MapGen {
    // Values of the map mode list; stored in patches, append only.
    enum Mode : std::uint16_t { kIncr = 0, kKey = 1, kSmooth = 2, kQuant = 3 };

    static constexpr std::int32_t kMaxSteps = 128;
    static constexpr std::int32_t kMinSteps = 2;

    float values[kMaxSteps] = {};  // each -1..1
    std::int32_t steps = kMaxSteps;  // entries in use, 2..128
    std::uint16_t mode = kIncr;
    std::int32_t next = 0;  // INCR position, shared by every voice

    // The step count as used: limited to 2..128 whatever was written.
    std::int32_t stepCount() const;

    // The value a starting note takes in INCR (then advances the shared position) or KEY mode
    // (a negative key gives 0); `keep` in the continuous modes, which do not read it per note.
    // [audio thread]
    float noteValue(std::int32_t note, float keep);

    // The continuous modes: x is limited to 0..1 (non-finite reads as 0). QUANT takes the entry
    // of step trunc(x n); SMOOTH interpolates between neighbouring entries over the n - 1 gaps.
    // INCR and KEY read as QUANT. [audio thread]
    float lookup(float x) const;
};

}  // namespace vn
