#pragma once
// PENDING VOICE RUNTIME. The voice operations the voice manager calls that belong to the voice's
// runtime (the tick, graph dormancy, the display captures, the pool-slot set-up) and do not exist
// on the voice yet. The voice manager reaches them only through these declarations; the stand-in
// definitions in voice_calls.cpp keep the pool usable until the voice offers them, and each is
// replaced by the direct call then.

#include <cstdint>

namespace vn {

class Voice;

namespace voice_calls {

// One internal-rate sample; returns output 1 and leaves output 2 (auxOut_) and the side sample
// (rightOut_) in the voice.
float tick(Voice& v);
// Marks nodes nothing consumes dormant and recompiles when that changed.
void refreshGraphDormancy(Voice& v);
// The 50 source values, and amount and live flag of each per-voice destination.
void captureModulation(const Voice& v, float* sources, float* amounts, std::uint8_t* live);
// Stage (sustain shown as 4) and progress of the three envelopes.
void captureEnvelopeDisplay(const Voice& v, float* stage, float* progress);
// Pool index with what derives from it (variance factors, filter routing).
void setPoolIndex(Voice& v, std::int32_t index);
// The 12-bit mask of envelope destinations 30..41 that the route pool targets.
void setEnvRouteMask(Voice& v, std::uint16_t mask);
// The per-note spread, -1..1, set at note-on.
float noteSpread(const Voice& v);

}  // namespace voice_calls
}  // namespace vn
