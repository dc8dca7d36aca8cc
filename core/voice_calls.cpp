// PENDING VOICE RUNTIME: stand-ins for the voice operations declared in voice_calls.h.

#include "voice_calls.h"

#include "voice.h"

namespace vn::voice_calls {

float tick(Voice& v) {
    // Stand-in: runs the compiled graph only (no modulation, pitch or drift updates).
    v.compiled_.run();
    v.auxOut_ = v.compiled_.auxOut();
    return v.compiled_.mainOut();
}

void refreshGraphDormancy(Voice&) {}

void captureModulation(const Voice& v, float* sources, float*, std::uint8_t*) {
    for (std::int32_t s = 0; s < kModSourceCount; ++s) sources[s] = v.modSrc_[s];
}

void captureEnvelopeDisplay(const Voice& v, float* stage, float* progress) {
    const Adsr* envs[3] = {&v.env1_, &v.env2_, &v.env3_};
    for (int e = 0; e < 3; ++e) {
        stage[e] = static_cast<float>(envs[e]->stage());
        progress[e] = envs[e]->stageProgressForDisplay();
    }
}

void setPoolIndex(Voice& v, std::int32_t index) {
    v.poolIndex_ = index;
    v.applyFilterRouting();
}

void setEnvRouteMask(Voice&, std::uint16_t) {}

float noteSpread(const Voice&) { return 0.0f; }

}  // namespace vn::voice_calls
