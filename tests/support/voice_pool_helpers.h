#pragma once
// Helpers for the voice-pool tests: a voice made audible and started without the allocator.

#include <cstdint>

#include "voice_manager.h"

namespace vn::test {

// Starts pool voice i with identity id: oscillator 1 through output 1 at the given note, its
// amplitude envelope gated.
inline void startTestVoice(VoiceManager& vm, std::int32_t i, std::uint64_t id, int note = 57) {
    Voice& v = vm.voice(i);
    v.mixer_.gain_[0] = 1.0f;
    v.setOutLevel(0, 1.0f);
    v.noteId_ = id;
    v.setPitch(note, 0.0);
    v.env1_.gate(false);
}

// Puts a started voice into its release (still busy, no longer gated).
inline void releaseTestVoice(VoiceManager& vm, std::int32_t i) { vm.voice(i).env1_.beginRelease(); }

}  // namespace vn::test
