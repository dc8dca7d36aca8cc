#pragma once
// Helpers for the voice-pool tests: a pool voice started without the allocator.

#include <cstdint>

#include "voice_manager.h"
#include "voice_test_patch.h"

namespace vn::test {

// Gives pool voice i the plain default patch and starts a note with identity id on it.
inline void startTestVoice(VoiceManager& vm, std::int32_t i, std::uint64_t id, int note = 57, float velocity = 1.0f) {
    Voice& v = vm.voice(i);
    applyDefaultVoicePatch(v);
    v.noteOn(note, velocity, 0.0, id);
}

// Puts a started voice into its release (still busy, no longer gated).
inline void releaseTestVoice(VoiceManager& vm, std::int32_t i) { vm.voice(i).noteOff(); }

}  // namespace vn::test
