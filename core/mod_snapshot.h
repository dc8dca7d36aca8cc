#pragma once
// The modulation display record: what one representative voice's modulation does right now, plus
// the block-rate amounts of the effects chain's destinations. The voice manager publishes one per
// rendered block through a three-slot exchange; the editor reads it.

#include <array>
#include <cstdint>

#include "mod_destinations.h"
#include "mod_sources.h"

namespace vn {

struct ModSnapshot {
    std::int32_t voice = -1;  // pool index of the display voice, -1 none
    std::uint8_t sounding = 0;  // the display voice is busy
    std::array<float, kModSourceCount> sources{};
    std::array<float, kModDestCount> amounts{};  // per-voice amounts, or the summed block-rate amount
    std::array<std::uint8_t, kModDestCount> live{};  // 1 while modulated
    std::array<float, 3> envelopeStage{};     // 0..5, sustain shown as 4
    std::array<float, 3> envelopeProgress{};  // 0..1 within the stage
    std::array<float, 3> lfoPhase{};          // 0..1
};

}  // namespace vn
