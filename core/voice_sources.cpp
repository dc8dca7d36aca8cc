// The voice's modulation sources and its per-voice route sums, rebuilt once per voice sample.
// Sources that live in the graph (LFO 1, Env 1 and 2, the audio-rate ones) are read from the last
// graph run, so they are one voice sample old; Ext is the current sample. A source that can jump
// between two samples is smoothed toward its new value, so that no route's destination steps at audio rate.

#include <algorithm>
#include <bit>
#include <cmath>

#include "map_gen.h"
#include "mod_matrix.h"
#include "voice.h"

namespace vn {

namespace {

constexpr std::uint64_t bitOf(ModSource s) { return std::uint64_t{1} << toIndex(s); }
constexpr std::uint64_t bitsFromTo(ModSource first, ModSource last) {
    return ((std::uint64_t{1} << (toIndex(last) + 1)) - 1) & ~((std::uint64_t{1} << toIndex(first)) - 1);
}

// Refresh order: everything up to LFO 2 and LFO 3, then the audio-rate sources, then the Mapper
// (which may read any of those, as they stand this sample), then the rest.
constexpr std::uint64_t kEarlySources = bitsFromTo(ModSource::Lfo1, ModSource::Lfo2) | bitOf(ModSource::Lfo3);
constexpr std::uint64_t kLateSources =
    bitsFromTo(ModSource::Macro1, ModSource::Combiner) | bitsFromTo(ModSource::ArpMod, ModSource::SustainPedal);
static_assert((kEarlySources & kLateSources) == 0);
static_assert((kEarlySources | kLateSources | kModSourceAudioMask | bitOf(ModSource::Mapper)) ==
              (std::uint64_t{1} << kModSourceCount) - 1);

// Sources that jump: the controllers and macros, the values held for a note (which change when a
// sounding voice takes a new note), the gate, the sample-and-hold, the mapper's steps and the
// effects' values, which arrive once per control period. The envelopes, ramps, lags, walks, noise
// and audio-rate sources keep their speed.
constexpr std::uint64_t kSteppedSources =
    bitsFromTo(ModSource::Velocity, ModSource::Aftertouch) | bitOf(ModSource::SampleHold) | bitOf(ModSource::Mapper) |
    bitsFromTo(ModSource::Macro1, ModSource::Gate) | bitsFromTo(ModSource::ArpMod, ModSource::SustainPedal);
static_assert((kSteppedSources & kModSourceAudioMask) == 0);
constexpr std::uint64_t kLfoSources = bitOf(ModSource::Lfo1) | bitOf(ModSource::Lfo2) | bitOf(ModSource::Lfo3);
// Sources whose edges come with a rate of their own (sourceSmoothingFor).
constexpr std::uint64_t kEdgedSources = kLfoSources | bitOf(ModSource::SampleHold);

// An edge of an LFO or of the sample-and-hold's own clock is smoothed over at most this share of its
// cycle, so a fast one keeps its shape.
constexpr double kEdgesPerCycle = 64.0;

bool hasEdges(const Lfo& l) {
    const std::int32_t s = l.shape();
    return s == Lfo::kSawUp || s == Lfo::kSawDown || s == Lfo::kSquare || s == Lfo::kRandom || s == Lfo::kDrunk;
}

}  // namespace

void Voice::prepareSourceSmoothing() {
    sourceSmoothing_ = static_cast<float>(1.0 - std::exp(-1.0 / (kSourceSmoothingSeconds * sampleRate_)));
    smoothedSources_ = 0;
}

std::uint64_t Voice::steppedSources(std::uint64_t m) const {
    std::uint64_t stepped = m & kSteppedSources;
    if ((m & kLfoSources) != 0) {
        if (hasEdges(lfo1_)) stepped |= m & bitOf(ModSource::Lfo1);
        if (hasEdges(lfo2_)) stepped |= m & bitOf(ModSource::Lfo2);
        if (hasEdges(lfo3_)) stepped |= m & bitOf(ModSource::Lfo3);
    }
    return stepped;
}

float Voice::sourceSmoothingFor(std::int32_t s) const {
    double cyclesPerSample = 0.0;
    if (s == toIndex(ModSource::SampleHold)) {
        cyclesPerSample = sampleHold_.external_ != 0 ? 0.0 : sampleHold_.phaseInc_;
    } else {
        const Lfo& l = lfo(s == toIndex(ModSource::Lfo1) ? 0 : (s == toIndex(ModSource::Lfo2) ? 1 : 2));
        cyclesPerSample = std::fabs(l.hz() * l.rateMul()) / sampleRate_;
    }
    const double c = kEdgesPerCycle * cyclesPerSample;
    return c > static_cast<double>(sourceSmoothing_) ? static_cast<float>(std::min(c, 1.0)) : sourceSmoothing_;
}

// One step of a stepped source's smoothing toward x, which differs from where it stands. A source
// the last refresh did not smooth (a new note, a new route) starts at x. The smoothing lands on x once a
// step no longer moves it, or within 1e-7 of it, so a settled route sum is exactly its source's
// value again.
float Voice::smoothedSource(std::int32_t s, float x) const {
    const std::uint64_t bit = std::uint64_t{1} << s;
    if ((smoothedSources_ & bit) == 0) return x;
    const float y = modSrc_[s];
    const float d = x - y;
    const float next = y + d * ((bit & kEdgedSources) != 0 ? sourceSmoothingFor(s) : sourceSmoothing_);
    return (next == y || std::fabs(d) <= 1e-7f || next != next) ? x : next;
}

float Voice::sourceValue(std::int32_t s) const {
    switch (static_cast<ModSource>(s)) {
        case ModSource::Lfo1: return lfo1_.last();
        // Env 1 and Env 2 without their level factor; Env 3 with its velocity factor.
        case ModSource::Env1: return static_cast<float>(env1_.output());
        case ModSource::Env2: return static_cast<float>(env2_.output());
        case ModSource::Env3: return static_cast<float>(env3_.output() * static_cast<double>(env3VelLevel_));
        case ModSource::Velocity: return velocity_;
        case ModSource::KeyFollow: return keyPos_;
        case ModSource::RandomNote: return noteRandom_;
        case ModSource::StackIndex: return stackValue_;
        case ModSource::PitchBend: return bendPos_;
        case ModSource::ModWheel: return modWheel_;
        case ModSource::Aftertouch: return aftertouch_;
        case ModSource::EnvFollower: return *extEnvIn_;
        case ModSource::Ramp1: return ramp1_.out_ * rampVelLevel_[0];
        case ModSource::Ramp2: return 0.0f;  // retired
        case ModSource::SampleHold: return static_cast<float>(sampleHold_.value_);
        case ModSource::Lag1: return static_cast<float>(slew1_.value_);
        case ModSource::Lag2: return static_cast<float>(slew2_.value_);
        case ModSource::Noise: return noiseTap_.value_;
        case ModSource::CvAmp1: return patchVcaOut_[0];
        case ModSource::CvAmp2: return patchVcaOut_[1];
        case ModSource::Lfo2: return lfo2_.last();
        case ModSource::Lfo3: return lfo3_.last();
        case ModSource::Osc1: return nodeOutput(nOsc1_);
        case ModSource::Osc2: return nodeOutput(nOsc2_);
        case ModSource::Osc3: return nodeOutput(nOsc3_);
        case ModSource::Osc4: return nodeOutput(nOsc4_);
        case ModSource::Mix: return nodeOutput(nMixer_);
        case ModSource::Ring: return nodeOutput(nRingMod_);
        case ModSource::Shape1: return nodeOutput(nShaper1_);
        case ModSource::Shape2: return nodeOutput(nShaper2Post_);  // always the post-filter tap
        case ModSource::Filt1: return nodeOutput(nFilter1_);
        case ModSource::Filt2: return nodeOutput(nFilter2_);
        case ModSource::Ext: return *extIn_.source_;
        case ModSource::Macro1: return macro_[0];
        case ModSource::Macro2: return macro_[1];
        case ModSource::Macro3: return macro_[2];
        case ModSource::Macro4: return macro_[3];
        case ModSource::KeyFollow2: return duoKeyPos_;
        case ModSource::Timbre: return timbre_;
        case ModSource::Alternate: return alternate_;
        case ModSource::Gate: {
            const std::int32_t st = env1_.stage();
            return (st != Adsr::kIdle && st != Adsr::kRelease) ? 1.0f : 0.0f;
        }
        case ModSource::Drift: return static_cast<float>(driftCents_ * 0.02);  // by Drift's 50-cent maximum
        case ModSource::Combiner: return combinerOut_;
        case ModSource::ArpMod: return arpMod_;
        case ModSource::ArpVel: return arpVel_;
        case ModSource::ArpGate: return arpGate_;
        case ModSource::WahFollower: return *wahEnvIn_;
        case ModSource::ModFxLfo: return *modFxLfoIn_;
        case ModSource::SustainPedal: return sustainDown_ != 0 ? 1.0f : 0.0f;
        case ModSource::Mapper: return mapValue_;
    }
    return 0.0f;
}

float Voice::mapperValue() {
    if (mapGen_ == nullptr) return mapValue_;
    float v;
    if (mapGen_->mode == MapGen::kSmooth || mapGen_->mode == MapGen::kQuant) {
        const float x = (mapSource_ >= 0 && mapSource_ < kModSourceCount) ? modSrc_[mapSource_] : 0.0f;
        v = mapGen_->lookup(x);
    } else {
        v = mapNoteValue_;  // INCR and KEY are fixed for the note
    }
    mapValue_ = v;
    return v;
}

void Voice::refreshModulation() {
    const std::uint64_t m = refreshedSources();
    const std::uint64_t stepped = steppedSources(m);

    // A stepped source that moved is smoothed toward it; the others take their value.
    auto take = [this, stepped](std::int32_t s, float x) {
        const float y = modSrc_[s];
        modSrc_[s] = (x != y && ((stepped >> s) & 1u) != 0) ? smoothedSource(s, x) : x;
    };
    auto refresh = [this, &take](std::uint64_t bits) {
        while (bits != 0) {
            const int s = std::countr_zero(bits);
            bits &= bits - 1;
            take(s, sourceValue(s));
        }
    };
    refresh(m & kEarlySources);
    refresh(audioSrcMask_ & kAudioModSourceBits);  // whatever m is
    if ((m & bitOf(ModSource::Mapper)) != 0) take(toIndex(ModSource::Mapper), mapperValue());
    refresh(m & kLateSources);
    smoothedSources_ = stepped;

    if (matrix_ == nullptr) return;
    cutoffSourcesDirty_ = 1;  // the sums below may move the Cutoff sums
    const std::uint16_t* dests = matrix_->distinctDests();
    for (std::int32_t i = 0; i < matrix_->perVoiceDistinctCount(); ++i)
        if (dests[i] < kModDestCount) modDest_[dests[i]] = 0.0f;
    const ModMatrix::Route* routes = matrix_->routes();
    for (std::int32_t i = 0; i < matrix_->perVoiceCount(); ++i) {
        const ModMatrix::Route& r = routes[i];
        if (r.source >= kModSourceCount || r.destination >= kModDestCount) continue;
        const float contribution = modSrc_[r.source] * r.scaledDepth;  // the product first
        modDest_[r.destination] += contribution;
    }
}

void Voice::refreshRouteSourceMask() {
    std::uint64_t m = 0;
    if (matrix_ != nullptr) m = matrix_->perVoiceSources().word(0) | matrix_->globalSources().word(0);
    // A route from Key Follow 2 needs Key Follow as well.
    if ((m & bitOf(ModSource::KeyFollow2)) != 0) m |= bitOf(ModSource::KeyFollow);
    routeSrcMask_ = m;
    audioSrcMask_ = (routeSrcMask_ | selectorSrcMask_) & kAudioModSourceBits;
}

}  // namespace vn
