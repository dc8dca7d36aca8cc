#pragma once
// The arpeggiator display record: what one arpeggiator plays right now, its figure and its step
// sequencer. Each arpeggiator publishes one through its own three-slot exchange whenever its state
// moves; the editor reads it.

#include <array>
#include <cstdint>

namespace vn {

struct ArpSnapshot {
    static constexpr std::int32_t kNotes = 32;  // pattern and held-list length
    static constexpr std::int32_t kSteps = 16;  // sequencer steps

    static constexpr std::array<std::int32_t, kNotes> noNotes() {
        std::array<std::int32_t, kNotes> a{};
        for (auto& n : a) n = -1;
        return a;
    }

    std::int32_t cycleLength = 0;
    std::int32_t expandedCount = 0;
    std::int32_t stepIndex = -1;  // -1 while not running
    std::int32_t activeCount = 0;
    std::int32_t plannedCount = 0;  // notes fired together
    std::int32_t ratchets = 1;
    std::int32_t ratchetIndex = 0;
    std::int32_t mode = 0;
    std::uint8_t running = 0;
    std::uint8_t gateOpen = 0;
    std::uint8_t rest = 0;
    std::uint8_t pedalHold = 0;
    std::uint8_t latch = 0;
    float phase = 0.0f;  // 0..1 through the running step
    float gate = 0.8f;
    float swing = 0.0f;
    std::int32_t seqMode = 0;
    std::int32_t seqLength = 16;
    std::int32_t seqStepIndex = -1;
    float stepMod = 0.0f;
    float stepVelocity = 1.0f;
    // The 16 sequencer steps as columns.
    std::array<std::uint8_t, kSteps> actions{};
    std::array<std::int8_t, kSteps> semitones{};
    std::array<float, kSteps> velocities{};
    std::array<float, kSteps> gates{};
    std::array<std::uint8_t, kSteps> ratchetCounts{};
    std::array<float, kSteps> chances{};
    std::array<float, kSteps> mods{};
    std::array<std::int32_t, kNotes> pattern = noNotes();  // -1 where empty
    std::array<std::int32_t, kNotes> held = noNotes();     // -1 where empty
};

}  // namespace vn
