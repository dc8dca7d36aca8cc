// The note life cycle of a voice: a fresh start, a take-over with glide, release and damp, the
// stack position, velocity, envelope gating with mono-trigger following, free-running phases, and
// the per-note and per-voice random values.

#include <algorithm>
#include <cmath>

#include "dsp_hash.h"
#include "map_gen.h"
#include "voice.h"

namespace vn {

namespace {

// h 2^-31 - 1: a value in [-1, 1).
double unitOf(std::uint32_t h) { return static_cast<double>(h) * 0x1p-31 - 1.0; }

// fmix32(fmix32(high ^ 0x9e3779b9) ^ low): the per-note hash of a 64-bit value.
std::uint32_t noteHash(std::uint64_t x) {
    const auto hi = static_cast<std::uint32_t>(x >> 32);
    const auto lo = static_cast<std::uint32_t>(x);
    return fmix32(fmix32(hi ^ 0x9e3779b9u) ^ lo);
}

// The three per-note randoms: pitch, reset-time variance, the Random (Note) source. They depend on
// the note id alone, so every voice started with one id gets the same values.
struct NoteRandoms {
    double pitch, resetVariance, note;
};

NoteRandoms noteRandoms(std::uint64_t id) {
    return {unitOf(noteHash(id)), unitOf(noteHash(id ^ 0x517cc1b727220a95ull)),
            unitOf(noteHash(id ^ 0xbf58476d1ce4e5b9ull))};
}

// x - trunc(x), plus 1 when negative: a phase in [0, 1] (1 only from rounding).
double cyclePart(double x) {
    double f = x - std::trunc(x);
    if (f < 0.0) f += 1.0;
    return f;
}

void setOscPhase(OscSlot& o, double f) {
    o.phase_ = f;
    o.wt_.phase_ = f - std::floor(f);  // the wavetable phase stays below 1
}

}  // namespace

double Voice::stackPhaseForSlot(int slot) {
    static constexpr double kTable[8] = {0.0, 0.2435, 0.8857, 0.3099, 0.3752, 0.4489, 0.513, 0.1331};
    return kTable[static_cast<unsigned>(slot) & 7u];
}

void Voice::noteOn(int note, float velocity, double frac, std::uint64_t noteId) {
    stackLevelSnap_ = 1;
    stackLevel_ = stackLevelTarget_;
    stackLevelStep_ = 0.0f;
    refreshRouteSourceMask();

    // A fresh start: every graph node (both banks of both filter slots included) and the value
    // buffer. Module resets clear state in place and never allocate.
    for (Module* m : compiled_.nodes) m->reset();
    std::fill(compiled_.values.begin(), compiled_.values.end(), 0.0f);
    env3_.reset();
    restoreEnvelopeBases();
    lfo2_.reset();
    lfo3_.reset();

    const NoteRandoms r = noteRandoms(noteId);
    pitchRandCents_ = static_cast<double>(pitchRand_) * r.pitch;
    resetVariance_ = r.resetVariance;
    noteRandom_ = static_cast<float>(r.note);

    glide_.clear();
    duoGlide_.clear();
    if (mapGen_ != nullptr) mapNoteValue_ = mapGen_->noteValue(note, mapNoteValue_);
    setPitch(note, frac);
    applyOscFreeRunPhase();

    if (stackPhase_ != 0.0) {
        for (OscSlot& o : osc_) setOscPhase(o, cyclePart(o.phase_ + stackPhase_));
    }
    applyLfoPhases();

    velocity_ = velocity;
    noteId_ = noteId;
    applyVelocity(velocity);
    gateEnvsOn(false);
    ramp1_.trigger();

    // The note's own sources and route sums from its start, with no smoothing from the
    // previous note's: its first sample's pitch and its pan already take them.
    smoothedSources_ = 0;
    updateModulation();
}

void Voice::stealTo(int note, float velocity, double frac, std::uint64_t noteId) {
    stackLevelSnap_ = 1;
    stackLevel_ = stackLevelTarget_;
    stackLevelStep_ = 0.0f;
    refreshRouteSourceMask();

    const NoteRandoms r = noteRandoms(noteId);
    pitchRandCents_ = static_cast<double>(pitchRand_) * r.pitch;
    resetVariance_ = r.resetVariance;
    noteRandom_ = static_cast<float>(r.note);
    // The taken-over note gets its reset-time variance at once (a fresh note at the next catch-up).
    const double resetUs = resetTimeBase_ * (1.0 + 0.15 * r.resetVariance);
    for (OscSlot& o : osc_) o.setResetUs(resetUs > 0.0 ? std::min(resetUs, 100.0) : 0.0);

    // From the pitch still sounding; glides only in ALWAYS mode.
    captureGlide(glide_, baseHz_, note, frac, false);
    if (mapGen_ != nullptr) mapNoteValue_ = mapGen_->noteValue(note, mapNoteValue_);
    setPitch(note, frac);

    velocity_ = velocity;
    noteId_ = noteId;
    applyVelocity(velocity);
    gateEnvsOn(false);
    ramp1_.trigger();
}

void Voice::noteOff() {
    for (int k = 0; k < 3; ++k) {
        Adsr& e = envelope(k);
        if (e.stage() != Adsr::kIdle) e.beginRelease();
    }
}

void Voice::damp() {
    for (int k = 0; k < 3; ++k) {
        Adsr& e = envelope(k);
        if (e.stage() != Adsr::kIdle) e.beginDamp();
    }
}

void Voice::gateEnvsOn(bool hard) {
    for (int k = 0; k < 3; ++k) {
        Adsr& e = envelope(k);
        if (envTriggerMono_[k] != 0 && envTriggerFresh_ != 1) {
            // Following: a running envelope carries on (legato); an idle one joins the leader's.
            if (e.stage() == Adsr::kIdle && envLeader_ != nullptr)
                e.followRunningState(envLeader_->envelope(k));
            continue;
        }
        e.gate(hard);
    }
}

void Voice::applyVelocity(float v) {
    env1VelLevel_ = velEnvLevel_[0] * v + (1.0f - velEnvLevel_[0]);
    env2_.setLevel(velEnvLevel_[1] * v + (1.0f - velEnvLevel_[1]));
    env3VelLevel_ = velEnvLevel_[2] * v + (1.0f - velEnvLevel_[2]);
    for (int k = 0; k < 3; ++k) {
        // Rate +4 at full velocity makes the envelope 256 times faster, down to a 0.05 scale.
        float s = std::exp2(4.0f * (-velEnvRate_[k] * (v - 0.5f)));
        if (starve_ > 0.0f) s *= starveTimeScale_;
        envelope(k).setTimeScale(static_cast<double>(std::max(0.05f, s)));
    }
    for (int j = 0; j < 2; ++j) rampVelLevel_[j] = v * velRampLevel_[j] + (1.0f - velRampLevel_[j]);
    velCutoffSrc_.value_ = v * velCutoff_;
}

void Voice::applyOscFreeRunPhase() {
    const double t = *clockSeconds_;
    for (OscSlot& o : osc_) {
        if (o.freeRun_ == 0) continue;  // KEY mode keeps the phase its reset gave it
        setOscPhase(o, cyclePart(o.hz_ * t));
    }
}

void Voice::applyLfoPhases() {
    const double t = *clockSeconds_;
    for (int k = 0; k < 3; ++k) {
        double p = static_cast<double>(lfoStartPhase_[k]);
        if (lfoFreeRun_[k] != 0) {
            // Where the LFO would be had it run since the clock started; LFO 3's rate sum is not used.
            const double r = k < 2 ? static_cast<double>(modDest_[toIndex(ModDestination::Lfo1Rate) + k]) : 0.0;
            const double oct = r + static_cast<double>(lfoKeyTrack_[k]) * static_cast<double>(keyPos_);
            const double cycles = std::exp2(oct) * lfoBaseHz_[k] * t;
            if (std::isfinite(cycles)) p += cycles - std::trunc(cycles);
        }
        Lfo& l = lfo(k);
        l.setPhase(p - std::floor(p));
        l.restartControlSegment();
    }
}

void Voice::setStackIndex(int index, int count) {
    if (count < 2) {
        stackValue_ = 0.0f;
        stackFrac_ = 0.0f;
    } else {
        stackValue_ = static_cast<float>(index) / static_cast<float>(count - 1);
        stackFrac_ = static_cast<float>(index) / static_cast<float>(count);
    }
    stackSrc_.value_ = stackValue_;
    for (int k = 0; k < 3; ++k) {
        const double x = static_cast<double>(lfoSpread_[k]) * static_cast<double>(stackFrac_);
        lfo(k).setPhaseOffset(x - std::floor(x));  // a changed offset restarts the control segment
    }
    stackLevelTarget_ = 1.0f / std::sqrt(static_cast<float>(std::max(count, 1)));
    if (stackLevelSnap_ != 0) {
        stackLevelSnap_ = 0;
        stackLevel_ = stackLevelTarget_;
        stackLevelStep_ = 0.0f;
    } else if (stackLevel_ == stackLevelTarget_) {
        stackLevelStep_ = 0.0f;
    } else {
        // An 8 ms ramp, applied by the tick.
        const double samples = std::max(1.0, sampleRate_ * 8.0 * 0.001);
        stackLevelStep_ = static_cast<float>(static_cast<double>(stackLevelTarget_ - stackLevel_) / samples);
        if (stackLevelStep_ == 0.0f) stackLevel_ = stackLevelTarget_;
    }
}

void Voice::setPoolIndex(int index) {
    poolIndex_ = index;
    updateTolerances();
    applyFilterRouting();  // SPLIT routing takes the filter from the index
}

void Voice::setUnitVariance(float amount) {
    const float a = std::isfinite(amount) ? std::clamp(amount, 0.0f, 1.0f) : 0.0f;
    if (a == unitVariance_) return;
    unitVariance_ = a;
    updateTolerances();
}

void Voice::updateTolerances() {
    if (unitVariance_ == 0.0f) {
        cutoffTolerance_ = 1.0;
        resonanceTolerance_ = 1.0f;
        driveTolerance_ = 1.0f;
        return;
    }
    const auto i = static_cast<std::uint32_t>(poolIndex_);
    const double a = static_cast<double>(unitVariance_);
    const double ra = unitOf(fmix32(i ^ 0xae84c40du));
    const double rb = unitOf(fmix32(i ^ 0x65900b3du));
    const double rc = unitOf(fmix32(i ^ 0x7ef5de28u));
    // Component tolerance: up to 6 % of cutoff, 4 % of resonance and 10 % of drive.
    cutoffTolerance_ = 1.0 + ra * 0.06 * a;
    resonanceTolerance_ = static_cast<float>(1.0 + rb * static_cast<double>(0.04f) * a);
    driveTolerance_ = static_cast<float>(1.0 + rc * static_cast<double>(0.1f) * a);
}

}  // namespace vn
