// The patch-surface destinations: LFO rates, CV amplifier offsets, ring modulator and combiner,
// sample-and-hold, filter vowels and envelope depths, the mixer's noise, feedback, external and
// spare levels, envelope punch and hold, PWM and PW depth, LFO smooth, analog and spread, ramp 1's
// segments and the lag times. Sections without a route cost nothing.

#include <algorithm>
#include <cmath>
#include <limits>

#include "voice.h"
#include "voice_laws.h"

namespace vn {

namespace {

using voice_detail::additive;
using voice_detail::follow;
using voice_detail::limit;
using voice_detail::octave;

// Turns a destination into its index in modDest_ and destModulated_. Later code adds small offsets
// to that index to reach neighbouring destinations, so the order of the ModDestination entries is
// part of the contract here.
constexpr std::uint16_t D(ModDestination d) { return toIndex(d); }
using enum voice_detail::PatchSection;

// Whether the sections to run include section s.
constexpr bool has(std::uint32_t sections, voice_detail::PatchSection s) {
    return (sections & voice_detail::sectionBit(s)) != 0;
}

}  // namespace

// Sets LFO k to its base rate shifted by m octaves plus key tracking. A 2 Hz base with a total
// shift of 1 runs at 4 Hz, and with -1 at 1 Hz. The flag records that the rate has been moved, so
// the base is restored once when the shift returns to zero and the LFO is then left alone.
void Voice::applyLfoRate(int k, float m) {
    static constexpr std::uint16_t kRateDest[3] = {D(ModDestination::Lfo1Rate), D(ModDestination::Lfo2Rate),
                                                   D(ModDestination::Lfo3Rate)};
    // keyPos_ counts octaves from key 69, so with tracking at 1 and key 81 the shift is 1 + m. Key
    // tracking alone is therefore enough to count as modulation, even when m is zero.
    const float x = lfoKeyTrack_[k] * keyPos_ + m;
    std::uint8_t& flag = destModulated_[kRateDest[k]];
    // updatePitch rewrites this base for LFOs with unified tuning and sets the LFO to it without
    // modulation, so the modulated rate holds only if this runs afterwards.
    const double b = lfoBaseHz_[k];
    if (x != 0.0f) {
        // A 0 Hz base is moved from a 0.01 Hz floor, so an octave up gives 0.02 Hz.
        const double from = b > 0.0 ? b : static_cast<double>(voice_detail::kRateFloor);
        lfo(k).setHz(exp2From(powPool_, static_cast<double>(x)) * from);  // a change restarts the control segment
        flag = 1;
    } else if (flag != 0) {
        lfo(k).setHz(b);  // the true base, 0 Hz included
        flag = 0;
    }
}

// Runs the sections whose bits are set in patchSurfaceRun_. Each target is worked out from its
// stored base and the current modulation sum, not from its last modulated value, so repeated runs
// do not accumulate. A new section must keep that split between base and live value.
void Voice::applyRunningPatchSurface() {
    const std::uint32_t S = patchSurfaceRun_;

    if (has(S, kLfoRateSection)) {
        applyLfoRate(0, modDest_[D(ModDestination::Lfo1Rate)]);
        applyLfoRate(1, modDest_[D(ModDestination::Lfo2Rate)]);
    }
    // LFO 3 has one section bit for both rate and shape. The rate is handled here and the smooth,
    // analog and spread values in applyPatchSurfaceFromEnvelopes.
    if (has(S, kLfo3Section)) applyLfoRate(2, modDest_[D(ModDestination::Lfo3Rate)]);

    if (has(S, kCvOffsetSection)) {
        Vca* vcas[2] = {&patchVca1_, &patchVca2_};
        for (int k = 0; k < 2; ++k) {
            // The second amplifier's offset must directly follow Vca1Offset in the enum, because k
            // is added to the index.
            const std::uint16_t d = D(ModDestination::Vca1Offset) + k;
            follow(modDest_[d], destModulated_[d], [&](float m) {
                vcas[k]->offset_ = limit(additive(vcaOffsetBase_[k], m), 0.0f, 1.0f);
                vcas[k]->refreshPlain();
            });
        }
    }
    if (has(S, kRingCombSection)) {
        const std::uint16_t dr = D(ModDestination::RingMix);
        follow(modDest_[dr], destModulated_[dr],
               [&](float m) { ringMod_.mix_ = limit(additive(ringMix_, m), 0.0f, 1.0f); });
        const std::uint16_t dc = D(ModDestination::CombBlend);
        follow(modDest_[dc], destModulated_[dc],
               [&](float m) { combiner_.blend_ = limit(additive(combBlendBase_, m), 0.0f, 1.0f); });
    }
    if (has(S, kShRateSection)) {
        const std::uint16_t d = D(ModDestination::ShRate);
        // The modulation is in octaves: a 2 Hz base with m = 1 clocks at 4 Hz. With modulation
        // present, a base of zero starts from the rate floor, since multiplying zero would leave
        // the clock stopped.
        follow(modDest_[d], destModulated_[d], [&](float m) {
            double rate;
            if (m != 0.0f) {
                const double from = shRateBase_ > 0.0f ? static_cast<double>(shRateBase_)
                                                        : static_cast<double>(voice_detail::kRateFloor);
                rate = std::exp2(static_cast<double>(m)) * from;
                // True only for NaN, which then falls back to the unmodulated base.
                if (rate != rate) rate = static_cast<double>(shRateBase_);
            } else {
                rate = static_cast<double>(shRateBase_);  // a 0 Hz base stops the clock again
            }
            // The comparison is false for negative values and for NaN, so both become 0 before the
            // phase increment is derived.
            rate = rate > 0.0 ? rate : 0.0;
            sampleHold_.rateHz_ = rate;
            // Cycles per sample: 4 Hz at 48000 samples per second advances the phase by 1/12000
            // each sample. It has to be rewritten together with rateHz_.
            sampleHold_.phaseInc_ = rate / sampleHold_.sampleRate_;
        });
    }
    if (has(S, kFilterSection)) {
        const bool stereo = spreadStereo_ != 0;
        FilterSlot* s1 = &filter1_;
        FilterSlot2* s2 = &filter2_;
        FilterBank* mains[2] = {&s1->bank_, &s2->bank_};
        // The second banks are dereferenced below without a null check, and only when stereo is
        // set, so spreadStereo_ must be nonzero only while both bank2_ pointers are filled.
        FilterBank* sides[2] = {s1->bank2_.get(), s2->bank2_.get()};
        for (int k = 0; k < 2; ++k) {
            const std::uint16_t d = D(ModDestination::FilterVowel) + k;
            follow(modDest_[d], destModulated_[d], [&](float m) {
                // One vowel value is computed and given to both banks, which keeps the two sides
                // of the slot on the same vowel.
                const float v = limit(additive(vowelBase_[k], m), 0.0f, 1.0f);
                voice_detail::setFormantVowel(*mains[k], v);
                if (stereo) voice_detail::setFormantVowel(*sides[k], v);
            });
        }
        EnvCutoffDepth* depths[2] = {&envDepth1_, &envDepth2_};
        for (int k = 0; k < 2; ++k) {
            const std::uint16_t d = D(ModDestination::EnvToCutoff) + k;
            follow(modDest_[d], destModulated_[d],
                   [&](float m) { depths[k]->depth_ = limit(additive(envToCutoffBase_[k], m), -10.0f, 10.0f); });
        }
    }
    if (has(S, kMixerSection)) {
        const std::uint16_t dn = D(ModDestination::NoiseLevel);
        follow(modDest_[dn], destModulated_[dn],
               [&](float m) { noise_.level_ = limit(additive(noiseLevelBase_, m), 0.0f, 1.0f); });
        // The order of these bases has to match both the destinations from Feedback onwards and
        // mixer inputs 5 to 7, as one k indexes all three.
        const float bases[3] = {feedbackBase_, extLevelBase_, spareLevelBase_};
        for (int k = 0; k < 3; ++k) {  // mixer inputs 5 (feedback), 6 (external), 7 (spare)
            const std::uint16_t d = D(ModDestination::Feedback) + k;
            follow(modDest_[d], destModulated_[d],
                   [&](float m) { mixer_.gain_[5 + k] = limit(additive(bases[k], m), 0.0f, 1.0f); });
        }
        // The feedback curve is driven by the feedback level as it now stands.
        const float f = mixer_.gain_[5];
        // The derived values are redone only when the level differs from the one last seen. With
        // saturation on, the makeup is the reciprocal of the level, so 0.5 gives 2. Levels up to
        // 0.0001 take the zero branch, which avoids dividing by zero and keeps the makeup below
        // about 10000.
        if (f != feedbackDrive_) {
            feedbackDrive_ = f;
            if (f <= 0.0001f) {
                feedbackPre_ = feedbackPost_ = 0.0f;
                feedbackMakeup_ = 0.0f;
            } else {
                feedbackMakeup_ = feedbackSat_ != 0 ? 1.0f / f : 0.0f;
            }
        }
    }
    if ((S & voice_detail::kFromEnvelopeSections) != 0) applyPatchSurfaceFromEnvelopes();
}

// Handles the remaining sections from the same patchSurfaceRun_ mask, as the last step of
// applyRunningPatchSurface. That caller enters only if the mask overlaps kFromEnvelopeSections, so
// a section tested here must also be in that constant, or it would be skipped when it runs alone.
void Voice::applyPatchSurfaceFromEnvelopes() {
    const std::uint32_t S = patchSurfaceRun_;

    if (has(S, kEnvelopeSection)) {
        for (int e = 0; e < 3; ++e) {
            Adsr& env = envelope(e);
            // Punch and hold alternate in the enum, hence the stride of 2: envelope 2's punch sits
            // at Env1Punch + 2 and its hold at Env1Hold + 2.
            const std::uint16_t dp = D(ModDestination::Env1Punch) + 2 * e;
            follow(modDest_[dp], destModulated_[dp],
                   [&](float m) { env.setPunch(limit(additive(envPunchBase_[e], m), -1.0f, 1.0f)); });
            // The hold is limited to the envelope's own 0..8 s before it becomes a sample count.
            const std::uint16_t dh = D(ModDestination::Env1Hold) + 2 * e;
            follow(modDest_[dh], destModulated_[dh], [&](float m) {
                env.setHold(limit(additive(envHoldBase_[e], m), 0.0f, voice_detail::kMaxEnvHold));
            });
        }
    }
    if (has(S, kPulseWidthSection)) {
        for (int k = 0; k < 4; ++k) {
            // Written every time the section runs: the tick reads it as the live depth.
            pwmDepth_[k] = limit(additive(pwmDepthBase_[k], modDest_[D(ModDestination::Osc1Pwm) + 2 * k]), -1.0f, 1.0f);
            const std::uint16_t d = D(ModDestination::Osc1PwDepth) + 2 * k;
            follow(modDest_[d], destModulated_[d],
                   [&](float m) { osc_[k].setPwDepth(limit(additive(pwDepthBase_[k], m), 0.0f, 1.0f)); });
        }
    }
    // Expects smooth, analog and spread as three consecutive destinations starting at first.
    auto lfoShape = [&](int k, std::uint16_t first) {  // smooth, analog, spread of LFO k
        Lfo& l = lfo(k);
        follow(modDest_[first], destModulated_[first],
               [&](float m) { l.setSmooth(limit(additive(lfoSmoothBase_[k], m), 0.0f, 1.0f)); });
        follow(modDest_[first + 1], destModulated_[first + 1],
               [&](float m) { l.setAnalog(limit(additive(lfoAnalogBase_[k], m), 0.0f, 1.0f)); });
        follow(modDest_[first + 2], destModulated_[first + 2], [&](float m) {
            const double x = static_cast<double>(stackFrac_) *
                             static_cast<double>(limit(additive(lfoSpread_[k], m), 0.0f, 1.0f));
            // Subtracting the floor wraps the offset into one cycle, also for negative products:
            // -0.25 becomes 0.75.
            l.setPhaseOffset(x - std::floor(x));  // a changed offset restarts the control segment
        });
    };
    if (has(S, kLfoShapeSection)) {
        lfoShape(0, D(ModDestination::Lfo1Smooth));
        lfoShape(1, D(ModDestination::Lfo2Smooth));
    }
    if (has(S, kLfo3Section)) lfoShape(2, D(ModDestination::Lfo3Smooth));
    if (has(S, kRampSection)) {  // Ramp 1 only: Ramp 2's destinations are retired
        // The four bases are up, hold, down and rest, in the same order as the destinations from
        // Ramp1Up. Up, down and rest keep a positive minimum, while hold may reach zero. Only up
        // and down are followed by updateSteps.
        const float* b = rampBase_[0];
        const std::uint16_t d0 = D(ModDestination::Ramp1Up);
        follow(modDest_[d0], destModulated_[d0], [&](float m) {
            ramp1_.up_ = limit(octave(b[0], m), 0.002f, 20.0f);
            ramp1_.updateSteps();
        });
        follow(modDest_[d0 + 1], destModulated_[d0 + 1],
               [&](float m) { ramp1_.hold_ = limit(additive(b[1], m), 0.0f, 20.0f); });
        follow(modDest_[d0 + 2], destModulated_[d0 + 2], [&](float m) {
            ramp1_.down_ = limit(octave(b[2], m), 0.003f, 20.0f);
            ramp1_.updateSteps();
        });
        follow(modDest_[d0 + 3], destModulated_[d0 + 3],
               [&](float m) { ramp1_.rest_ = limit(octave(b[3], m), 0.0005f, 20.0f); });
    }
    if (has(S, kLagSection)) {
        Slew* lags[2] = {&slew1_, &slew2_};
        for (int k = 0; k < 2; ++k) {
            // Rise and fall alternate in the enum, so lag 2 starts two entries after Slew1Rise.
            // Both times go through lagTime, and either change calls updateCoeffs.
            const std::uint16_t dr = D(ModDestination::Slew1Rise) + 2 * k;
            follow(modDest_[dr], destModulated_[dr], [&](float m) {
                lags[k]->rise_ = voice_detail::lagTime(slewBase_[k][0] + m);
                lags[k]->updateCoeffs();
            });
            follow(modDest_[dr + 1], destModulated_[dr + 1], [&](float m) {
                lags[k]->fall_ = voice_detail::lagTime(slewBase_[k][1] + m);
                lags[k]->updateCoeffs();
            });
        }
    }
    if (has(S, kShDroopSection)) {
        const std::uint16_t d = D(ModDestination::ShDroop);
        follow(modDest_[d], destModulated_[d], [&](float m) {
            const float v = shDroopBase_ + m;
            // A negative, NaN or infinite sum means no droop, and a finite one is capped at a
            // million. A base of 0.2 with a modulation of -0.5 gives 0.
            sampleHold_.droop_ = (v > 0.0f && std::isfinite(v)) ? std::min(v, 1.0e6f) : 0.0f;
            // The per-sample share of the droop: 48 at 48000 samples per second is a step of
            // 0.001.
            sampleHold_.droopStep_ = static_cast<double>(sampleHold_.droop_) / sampleHold_.sampleRate_;
        });
    }
    if (has(S, kRingSection)) {
        const std::uint16_t d = D(ModDestination::RingAmBlend);
        follow(modDest_[d], destModulated_[d],
               [&](float m) { ringMod_.amBlend_ = limit(additive(ringAmBlendBase_, m), 0.0f, 1.0f); });
        // Imbalance and transformer frequency must follow RingAmBlend directly in the enum. The
        // imbalance is stored before updateGains so that the gains are worked out from the new
        // value.
        follow(modDest_[d + 1], destModulated_[d + 1], [&](float m) {
            ringMod_.imbalance_ = limit(additive(ringImbalanceBase_, m), 0.0f, 1.0f);
            ringMod_.updateGains();  // branch gains slope (1 +- 0.05 i), leaks 0.01 i and 0.005 i
        });
        follow(modDest_[d + 2], destModulated_[d + 2],
               [&](float m) { ringMod_.xfmrHz_ = limit(additive(ringXfmrBase_, m), 0.0f, 400.0f); });
    }
    // Both attenuators range from -1 to 1, so modulation can invert an input as well as fade it.
    if (has(S, kCombSection)) {
        const std::uint16_t d = D(ModDestination::CombAttenA);
        follow(modDest_[d], destModulated_[d],
               [&](float m) { combiner_.attenA_ = limit(additive(combAttenBase_[0], m), -1.0f, 1.0f); });
        follow(modDest_[d + 1], destModulated_[d + 1],
               [&](float m) { combiner_.attenB_ = limit(additive(combAttenBase_[1], m), -1.0f, 1.0f); });
    }
}

}  // namespace vn
