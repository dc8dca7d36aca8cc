// One voice sample: control updates (stack level, drift, hum, glides, pitch, sources and route
// sums), the destinations, the modules outside the graph, the feedback return, one run of the
// compiled graph with its feedback hops, and the output stage with the circuit bends on output 1.

#include <algorithm>
#include <bit>
#include <cmath>

#include "dsp_hash.h"
#include "voice.h"
#include "voice_laws.h"

namespace vn {

namespace {

using voice_detail::kOutputLimit;
using voice_detail::limit;

constexpr std::uint16_t D(ModDestination d) { return toIndex(d); }

}  // namespace

// Steps 1 to 17: everything before the graph runs.
[[gnu::always_inline]] inline void Voice::tickControls() {
    // 1. The stack level's 8 ms ramp.
    if (stackLevel_ != stackLevelTarget_) {
        stackLevel_ += stackLevelStep_;
        const bool past = stackLevelStep_ > 0.0f ? stackLevel_ > stackLevelTarget_ : stackLevel_ <= stackLevelTarget_;
        if (past) {
            stackLevel_ = stackLevelTarget_;
            stackLevelStep_ = 0.0f;
        }
    }
    // 2-4. Drift walks, Body Contact hum, cutoff drift. While nothing reads the shared and cutoff
    // walks every sample, their steps are counted here and taken at the block's end.
    if (walksDeferred_ != 0)
        ++deferredWalkSteps_;
    else
        stepDriftWalks();
    if (plainControls_ == 0) updateContactHum();
    if (cutoffDriftAsleep_ == 0) updateCutoffDrift();
    // 5. Glides.
    glide_.advance();
    duoGlide_.advance();
    // 6. Pitch, from the sums of the previous sample.
    updatePitchIfMoved();
    if (plainControls_ != 0) {
        // Of steps 7 to 17 only these have work (controlsPlain).
        applyCutoffSources();
        tickOffGraphGenerators();
        feedbackSrc_.value_ = filterMix_.last_;
    } else {
        // 7. Sources and per-voice route sums.
        updateModulation();
        // 8-12. Destinations.
        applyCutoffSources();
        applyEnvelopeRoutes();
        applyLowpassGateStrike();
        applyFilterDestinations();
        applyPatchSurfaceModulation();
        // 13-14. Modules outside the graph.
        tickOffGraphGenerators();
        tickPatchModules();
        // 15-16. Oscillator widths and FM, the pull references.
        applyOscDestinations();
        applyOscPull();
        // 17. The feedback return carries the previous sample.
        feedbackSrc_.value_ = feedbackReturn();
    }
    // LFO 1 where the graph would tick it, while nothing reads it every sample: its phase alone
    // where that gives its value later.
    if (lfo1Asleep_ != 0) {
        if (lfo1_.phaseAlone())
            lfo1_.advancePhase();
        else
            tickSleepingLfo1();
    }
}

bool Voice::controlsPlain() const {
    // What the catch-up, the routes and a note-on set, never a tick without a route or a running
    // patch-surface section: each test is the one its step makes.
    const bool lpg = filter1_.bank_.model_ == FilterBank::Model::LowpassGate ||
                     filter2_.bank_.model_ == FilterBank::Model::LowpassGate;
    const bool patchModules = selectorsInUse_ != 0 || filterEnvSrcInUse_ != 0 || vca1EnvFromSources_ != 0 ||
                              (outBActive_ != 0 && vca2EnvFromSources_ != 0);
    return !(contact_ > 0.0f) && sourcesLive_ == 0 && routeSrcMask_ == 0 && envRouteMask_ == 0 && !lpg &&
           filterDestsRouted_ == 0 && patchSurfaceRunAny_ == 0 && !patchModules && oscDestsRouted_ == 0 &&
           !voice_detail::anyNonZero(pwmDepth_) && !(oscPull_ > 0.0f) && shaper2Feedback_ == 0 &&
           feedbackDrive_ <= 0.0001f;
}

void Voice::tickSleepingLfo1() {
    float out;
    lfo1_.tick(nullptr, &out);
}

// Step 18's hops, which replay backward patches one sample later, and step 19.
[[gnu::always_inline]] inline float Voice::tickOutputs() {
    if (cableFeedback_ != 0) compiled_.feedHops(hops_, kAudioJackCount);
    return outputStage();
}

float Voice::tick() {
    tickControls();
    // 18. The graph.
    compiled_.run();
    return tickOutputs();
}

void Voice::tickBefore(std::size_t call) {
    tickControls();
    compiled_.runCalls(0, call);
}

float Voice::tickAfter(std::size_t call) {
    compiled_.runCalls(call + 1, compiled_.runCallCount());
    return tickOutputs();
}

void Voice::updatePitchIfMoved() {
    // Without drift, hum, glide, a master pitch source or a pitch route every input holds still, so
    // once they matched they keep matching.
    // Read as bits: Drift and Body Contact at +-0 (a negative or NaN contact, which its setter never
    // leaves, only takes the full comparison below). masterPitchOn_ is set with the master depth and source.
    const std::uint32_t amounts = (std::bit_cast<std::uint32_t>(drift_) | std::bit_cast<std::uint32_t>(contact_)) << 1;
    const bool still = (amounts | glide_.active | duoGlide_.active | masterPitchOn_ | pitchDestsRouted_) == 0;
    if (still && pitchStill_ != 0 && pitchDirty_ == 0) return;
    pitchStill_ = still ? 1 : 0;
    if (pitchDirty_ != 0) {
        updatePitch();
        return;
    }
    const AppliedPitch& a = appliedPitch_;
    const float master = (masterPitchDepth_ != 0.0 && masterPitchSrc_ >= 0 && masterPitchSrc_ < kModSourceCount)
                             ? modSrc_[masterPitchSrc_]
                             : 0.0f;
    // Exact comparisons: a NaN always differs.
    bool moved = contactHumCents_ != a.contactHumCents || glide_.offsetCents != a.glideCents ||
                 duoGlide_.offsetCents != a.duoGlideCents || master != a.masterPitchSource ||
                 modDest_[D(ModDestination::Pitch)] != a.pitch;
    for (int k = 0; k < 4; ++k)
        moved = moved || oscDriftCents_[k] != a.oscDriftCents[k] ||
                modDest_[D(ModDestination::Osc1Pitch) + k] != a.oscPitch[k];
    if (moved) updatePitch();
}

float Voice::shapedFeedbackReturn() {
    float x = filterMix_.last_;  // the filter mix output of the previous sample
    if (shaper2Feedback_ != 0) {
        const float in = x;
        shaper2_.tick(&in, &x);
    }
    if (feedbackDrive_ <= 0.0001f) return x;

    const float y = feedbackDrive_ * x;
    feedbackPre_ = y;
    if (feedbackSat_ < 1 || feedbackSat_ > 4) {
        // MIXER: the mixer scales the return by the same level.
        feedbackPost_ = y;
        return x;
    }
    if (!std::isfinite(y)) {
        feedbackPost_ = 0.0f;
        return 0.0f;
    }
    // The mixer multiplies the return by the feedback level again, so the loop gain is c(level x).
    const float a = std::fabs(y);
    const float sgn = y < 0.0f ? -1.0f : 1.0f;
    float c;
    switch (feedbackSat_) {
        case 1:  // TAPE
            c = std::tanh(y);
            break;
        case 2:  // TUBE: softer and higher on the positive side
            c = y >= 0.0f ? 1.4f * std::tanh(y * 0.71428573f) : 0.7f * std::tanh(y * 1.4285715f);
            break;
        case 3:  // DIODE: linear to 0.7, a parabolic knee, flat from 1.3; continuous at both ends
            if (a <= 0.7f)
                c = y;
            else if (a < 1.3f)
                c = sgn * std::fabs(a - 0.8333333f * (a - 0.7f) * (a - 0.7f));
            else
                c = sgn;
            break;
        default:  // FOLD: one sine fold to three half pi, then pinned at the fold's end
            if (a <= 4.712389f)
                c = std::sin(y);
            else
                c = y > 0.0f ? -1.0f : 1.0f;
            break;
    }
    feedbackPost_ = c;
    return c * feedbackMakeup_;
}

// The usual voice ends here; the rest lies out of line, so that this path saves no registers for it.
float Voice::outputStage() {
    const float main = compiled_.mainOut() * env1VelLevel_ * stackLevel_ * outLevel_[0];

    // The usual voice: one channel, no output 2 and every circuit bend at +0
    // (read as bits: any other value, -0 included, takes the steps below, which give the same).
    const std::uint32_t bends = std::bit_cast<std::uint32_t>(contact_) | std::bit_cast<std::uint32_t>(bridge_) |
                                std::bit_cast<std::uint32_t>(starve_) | std::bit_cast<std::uint32_t>(glitch_);
    if ((bends | spreadStereo_ | outBActive_) == 0) {
        // An amplitude route alone (a tremolo): its factor, as outputStageRoutes() takes it.
        const float ma = modDest_[D(ModDestination::Amp)];
        if (ma == 0.0f) return main;
        return limit(main * voice_detail::ampFactor(ma), -kOutputLimit, kOutputLimit);
    }
    return outputStageRoutes(main);
}

[[gnu::noinline]] float Voice::outputStageRoutes(float main) {
    const float ve = env1VelLevel_;
    const float s = stackLevel_;
    const bool stereo = spreadStereo_ != 0;

    if (stereo) {
        // VCA 1's gain law (without its CV feed) on the second channel.
        float g = std::max(nodeOutput(vca1CvNode_) + vca1_.offset_, 0.0f);
        if (vca1_.response_ == Vca::kExp) g = g > 0.0f ? std::pow(10.0f, (g - 1.0f) * vca1_.expRangeDb_ * 0.05f) : 0.0f;
        rightOut_ = filterMix_.out2_ * g * ve * s * outLevel_[0];
    }

    if (outBActive_ != 0) {
        float a = compiled_.auxOut();
        a = ve * a * s * outLevel_[1];
        const float mb = modDest_[D(ModDestination::AmpB)];
        if (mb != 0.0f) a = limit(a * voice_detail::ampFactor(mb), -kOutputLimit, kOutputLimit);
        auxOut_ = a;
    }

    const float ma = modDest_[D(ModDestination::Amp)];
    if (ma != 0.0f) {
        const float f = voice_detail::ampFactor(ma);
        main = limit(main * f, -kOutputLimit, kOutputLimit);
        if (stereo) rightOut_ = limit(rightOut_ * f, -kOutputLimit, kOutputLimit);
    }

    // Circuit bends on output 1 only.
    if (contact_ > 0.0f) main += contactVcaHum_ * filterMix_.last_ * s;
    if (bridge_ > 0.0f) main += bridge_ * std::clamp(mixer_.last_ * main, -5.0f, 5.0f);
    if (starve_ > 0.0f) main *= starveOutScale_;

    const float G = glitch_;
    if (G > 0.0f) {
        Dropout& d = dropout_;
        const std::uint32_t k = d.counter++;
        if (d.hold > 0) {
            if (--d.hold == 0) d.target = 1.0f;
        } else {
            const std::uint64_t z = mix64((std::uint64_t{d.seed} << 32) | k);
            const auto u = static_cast<float>(static_cast<double>(z >> 32) * 0x1p-32);
            // A dropout starts with probability 0.00018 G^2 per sample and lasts at least 384
            // samples (up to about 384 + 7200 G^3).
            if (G * G * 0.00018f > u) {
                d.hold = static_cast<std::int32_t>(u * 40000000.0f * G + 384.0f);
                d.target = 0.0f;
            } else {
                d.target = 1.0f;
            }
        }
        d.gain += (d.target - d.gain) * 0.01f;
        main *= d.gain;
        if (stereo) rightOut_ *= d.gain;
    }
    return main;
}

}  // namespace vn
