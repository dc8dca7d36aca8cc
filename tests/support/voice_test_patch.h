#pragma once
// A prepared voice with the few settings a plain note needs, as the parameter catch-up leaves
// them at the registry defaults: oscillator 1 (SAW) at full level, the filters at 1200 Hz and
// resonance 0.6 with 2 octaves of Env 2, the three envelopes at their default times, full
// velocity on Env 1 and output 1 at level 1. Everything else keeps the voice's own defaults.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "voice.h"
#include "zero_crossing.h"

namespace vn::test {

// Every bank of both filter slots at `cutoff` and `resonance`, with `envOctaves` of Env 2 on the
// cutoff of both.
inline void setFilters(Voice& v, double cutoff, float resonance, float envOctaves) {
    for (FilterBank* b : {&v.filter1_.bank_, v.filter1_.bank2_.get(), &v.filter2_.bank_, v.filter2_.bank2_.get()}) {
        b->setCutoff(cutoff);
        b->setResonance(resonance);
    }
    v.resoBase_[0] = v.resoBase_[1] = resonance;
    v.envToCutoffBase_[0] = v.envToCutoffBase_[1] = envOctaves;
    v.envDepth1_.depth_ = v.envDepth2_.depth_ = envOctaves;
}

// A voice prepared at `rate` with the voice loop's oversampling `factor`, as pool voice `poolIndex`.
inline std::unique_ptr<Voice> preparedVoice(double rate = 48000.0, std::int32_t factor = 1, std::int32_t poolIndex = 0) {
    auto v = std::make_unique<Voice>();
    v->poolIndex_ = poolIndex;
    v->prepare(Context{rate, factor, 2});
    return v;
}

inline void applyDefaultVoicePatch(Voice& v) {
    v.oscLevelBase_[0] = 1.0f;
    v.mixer_.gain_[0] = 1.0f;
    setFilters(v, 1200.0, 0.6f, 2.0f);
    const float env[3][4] = {{0.005f, 0.2f, 0.7f, 0.15f}, {0.005f, 0.3f, 0.0f, 0.2f}, {0.005f, 0.2f, 0.7f, 0.15f}};
    for (int e = 0; e < 3; ++e)
        for (int s = 0; s < 4; ++s) v.envBase_[e][s] = env[e][s];
    v.restoreEnvelopeBases();
    v.velEnvLevel_[0] = 1.0f;
    v.setOutLevel(0, 1.0f);
}

// Opens both filter slots fully, so the oscillators reach the output unfiltered.
inline void openFilters(Voice& v) { setFilters(v, 20000.0, 0.0f, 0.0f); }

inline std::unique_ptr<Voice> defaultVoice(double rate = 48000.0) {
    auto v = std::make_unique<Voice>();
    v->setPoolIndex(0);
    v->prepare(Context{rate, 1, 2});
    applyDefaultVoicePatch(*v);
    return v;
}

inline std::vector<float> renderVoice(Voice& v, std::size_t n) {
    std::vector<float> out(n);
    for (float& x : out) x = v.tick();
    return out;
}

}  // namespace vn::test
