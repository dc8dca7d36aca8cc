#pragma once
// Helpers for the voice-pool tests: a pool voice started without the allocator, a prepared pool,
// key scripts played on the allocator and the notes the pool sounds.

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "voice_manager.h"
#include "voice_test_patch.h"

namespace vn::test {

// Gives pool voice i the plain default patch and starts a note with identity id on it (made ready
// first, as the allocator does, when a quality change left it at the old factor).
inline void startTestVoice(VoiceManager& vm, std::int32_t i, std::uint64_t id, int note = 57, float velocity = 1.0f) {
    Voice& v = vm.voice(i);
    vm.readyVoice(v);
    applyDefaultVoicePatch(v);
    v.noteOn(note, velocity, 0.0, id);
}

// Puts a started voice into its release (still busy, no longer gated).
inline void releaseTestVoice(VoiceManager& vm, std::int32_t i) { vm.voice(i).noteOff(); }

// Prepares the 64 voices and gives each the plain default patch.
inline void preparePatchedPool(VoiceManager& vm, double rate = 48000.0) {
    vm.prepare(rate);
    vm.forEachVoice([](Voice& v) { applyDefaultVoicePatch(v); });
}

// Plays a key script on the allocator, events separated by spaces: "+60" note-on at velocity 1,
// "+60@0.3" at velocity 0.3, "-60" note-off, "P" pedal down, "p" pedal up, "t" lets every voice
// run 20 ms (attacks end, envelopes settle into their decay).
inline void play(VoiceManager& vm, const std::string& script) {
    std::istringstream in(script);
    std::string e;
    while (in >> e) {
        if (e == "P" || e == "p") {
            vm.sustainPedal(e == "P");
        } else if (e == "t") {
            const auto ticks = static_cast<int>(vm.context().rate * 0.02);
            vm.forEachVoice([&](Voice& v) {
                for (int i = 0; i < ticks && v.busy(); ++i) v.tick();
            });
        } else if (e[0] == '+') {
            const auto at = e.find('@');
            const int note = std::stoi(e.substr(1, at - 1));
            vm.noteOn(note, at == std::string::npos ? 1.0f : std::stof(e.substr(at + 1)));
        } else {
            vm.noteOff(std::stoi(e.substr(1)));
        }
    }
}

// The notes of the gated and of the releasing voices, each sorted.
struct PoolNotes {
    std::vector<int> gated;
    std::vector<int> releasing;
};

inline PoolNotes poolNotes(VoiceManager& vm) {
    PoolNotes p;
    vm.forEachVoice([&](Voice& v) {
        if (VoiceManager::isGated(v))
            p.gated.push_back(v.note_);
        else if (VoiceManager::isBusy(v))
            p.releasing.push_back(v.note_);
    });
    std::sort(p.gated.begin(), p.gated.end());
    std::sort(p.releasing.begin(), p.releasing.end());
    return p;
}

// Pool indices of the gated voices, in pool order.
inline std::vector<int> gatedVoices(VoiceManager& vm) {
    std::vector<int> out;
    for (std::int32_t i = 0; i < vm.poolCount(); ++i)
        if (VoiceManager::isGated(vm.voice(i))) out.push_back(i);
    return out;
}

}  // namespace vn::test
