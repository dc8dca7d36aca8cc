#pragma once
// The unified detune law that oscillators and LFOs share.

#include <cstdint>

#include "voice_records.h"

namespace vn::voice_detail {

// The unified detune modes of oscillators and LFOs (amount limited to -50..50, tempo to 20..999):
// PITCH hz 2^(u/12), PART/SUB hz (u + 1) or hz / (1 - u), HERTZ the fixed frequency, HZ OFFSET
// hz + u/10, SYNC t u / 240, BEAT OFFSET hz + t u / 240; any other mode leaves hz.
double unifiedTune(std::int32_t mode, float amount, double hz, double fixedHz, double tempoBpm);
// The same, PITCH's power of two kept in pow while the amount holds (the voice's per-sample path).
double unifiedTune(std::int32_t mode, float amount, double hz, double fixedHz, double tempoBpm, Exp2Memo& pow);

}  // namespace vn::voice_detail
