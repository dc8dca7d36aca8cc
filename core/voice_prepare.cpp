// Preparation and reset of a voice, with the seeds every random sequence takes from the voice's
// pool index (so a voice sounds the same after every reset), and the envelope bases.

#include <algorithm>
#include <cmath>

#include "dsp_hash.h"
#include "voice.h"

namespace vn {

void Voice::prepare(const Context& ctx) {
    // The graph does not depend on the rate: a voice prepared at its second rate, or again at the
    // same one, keeps the compile it has unless the graph changed since.
    graph_.reserveFor(compiled_);
    if (!graph_.isCompiledInto(compiled_)) graph_.recompileInto(compiled_);
    for (Module* m : compiled_.nodes) m->prepare(ctx);

    sampleRate_ = ctx.rate > 0.0 ? ctx.rate : 96000.0;
    // The walks take the rate the voice actually runs its own arithmetic at, so a rate that is
    // not positive cannot turn them into white noise or NaN.
    for (DriftWalk& w : driftWalk_) w.setRate(sampleRate_);
    prepareSourceSmoothing();

    env3_.prepare(ctx);
    ramp1_.prepare(ctx);
    ramp2_.prepare(ctx);
    sampleHold_.prepare(ctx);
    slew1_.prepare(ctx);
    slew2_.prepare(ctx);
    lfo2_.prepare(ctx);
    lfo3_.prepare(ctx);
    shaper2_.prepare(ctx);

    reset();
}

void Voice::reset() {
    for (Module* m : compiled_.nodes) m->reset();
    std::fill(compiled_.values.begin(), compiled_.values.end(), 0.0f);

    env3_.reset();
    ramp1_.reset();
    ramp2_.reset();
    sampleHold_.reset();
    slew1_.reset();
    slew2_.reset();
    lfo2_.reset();
    lfo3_.reset();
    shaper2_.reset();

    patchVcaOut_[0] = patchVcaOut_[1] = 0.0f;
    for (DriftSource* src : {&vca1Env_, &vca2Env_, &ringCarrier_, &cutoffDrift_, &keyCutoff1_, &keyCutoff2_, &lfo2Cutoff_})
        src->value_ = 0.0f;
    for (FeedbackHop& h : hops_) h.reset();
    auxOut_ = rightOut_ = feedbackPre_ = feedbackPost_ = 0.0f;
    note_ = -1;
    noteId_ = 0;
    velocity_ = 0.0f;
    alternate_ = 0.0f;
    arpMod_ = 0.0f;
    arpGate_ = 0.0f;
    arpVel_ = 1.0f;
    rampVelLevel_[0] = rampVelLevel_[1] = 1.0f;
    env1VelLevel_ = 0.0f;
    env3VelLevel_ = 1.0f;
    stackLevelTarget_ = stackLevel_ = 1.0f;
    stackLevelStep_ = 0.0f;
    stackLevelSnap_ = 1;
    stackValue_ = 0.0f;
    pitchRandCents_ = 0.0;
    driftCents_ = 0.0;
    std::fill(std::begin(modSrc_), std::end(modSrc_), 0.0f);
    std::fill(std::begin(modDest_), std::end(modDest_), 0.0f);
    smoothedSources_ = 0;
    contactHumCents_ = 0.0;
    contactCutoffHum_ = 0.0;
    contactVcaHum_ = 0.0f;
    glide_.clear();
    duoGlide_.clear();
    resetVariance_ = 0.0;
    keyPos_ = 0.0f;
    cutoffSourcesDirty_ = 1;
    noteRandom_ = 0.0f;
    duoActive_ = 0;
    duoKeyPos_ = 0.0f;
    mapNoteValue_ = 0.0f;
    mapValue_ = 0.0f;
    for (double& c : oscDriftCents_) c = 0.0;
    for (DriftWalk& w : driftWalk_) {
        w.counter = 0;
        w.x = 0.0;
    }
    deferredWalkSteps_ = 0;  // counted for the walks just restarted

    restoreEnvelopeBases();
    seedGenerators();

    const double resetUs = std::clamp(resetTimeBase_, 0.0, 100.0);  // no per-note variance here
    for (OscSlot& o : osc_) o.setResetUs(resetUs);
    updatePitch();
}

void Voice::seedGenerators() {
    const std::uint32_t i = static_cast<std::uint32_t>(poolIndex_);  // sums wrap modulo 2^32
    driftWalk_[0].seed = fmix32(2u * i + 1u);
    driftWalk_[1].seed = fmix32(2u * i + 0x2545f492u);
    for (std::uint32_t k = 0; k < 4; ++k) {
        const std::uint32_t seed = fmix32(8u * i + 0x27d4eb2fu + k);
        driftWalk_[2 + k].seed = seed;
        // This oscillator's share of the shared drift: a signed weight of 0.15 up to 0.4.
        const std::uint32_t h = fmix32(seed ^ 0x9e3779b1u);
        const double rate = static_cast<double>(h >> 8) * 0x1p-24 * 0.25 + 0.15;
        oscDriftRate_[k] = (h & 1u) != 0 ? rate : -rate;
        oscDriftKeep_[k] = 1.0 - rate;
    }
    for (std::uint32_t k = 0; k < 3; ++k) driftWalk_[6 + k].seed = fmix32(2u * i + 0x85ebca6bu + k);

    dropout_ = Dropout{};
    dropout_.seed = fmix32(2u * i + 0xb5297a4eu);

    for (std::uint32_t k = 0; k < 4; ++k) {
        osc_[k].seed_ = fmix32(4u * i + 0x6a09e667u + k);
        osc_[k].noiseCount_ = 0;
    }
    for (std::uint32_t k = 0; k < 3; ++k) lfo(static_cast<int>(k)).setRandomSeed(fmix32(4u * i + 0x9e3779b9u + k));
}

void Voice::restoreEnvelopeBases() {
    for (int e = 0; e < 3; ++e) {
        for (int s = 0; s < 4; ++s) {
            envModLast_[e][s] = 0.0f;
            pushEnvelopeStage(e, s, envBase_[e][s]);
        }
    }
}

void Voice::pushEnvelopeStage(int env, int stage, float value) {
    if (env < 0 || env > 2) return;
    const int slot = (stage >= 0 && stage <= 2) ? stage : 3;
    // The raw value is compared, so a value the envelope limits is not recomputed twice.
    if (value == envPushed_[env][slot]) return;
    envPushed_[env][slot] = value;
    Adsr& a = envelope(env);
    switch (slot) {
        case 0:
            a.setAttack(value);
            break;
        case 1:
            a.setDecay(value);
            break;
        case 2:
            a.setSustain(value);
            break;
        default:
            a.setRelease(value);
            break;
    }
}

}  // namespace vn
