// Dropping every per-voice modulation at once after the route table changed: the sums go to 0,
// the masks are refreshed, and every modulated setting is written back from its base. Targets the
// tick derives from the sums and their bases each sample (cutoffs, pan, amp, pitch, widths) are
// left to the tick and to the full catch-up that follows a route change. No allocation.

#include <algorithm>
#include <cmath>

#include "mod_matrix.h"
#include "voice.h"
#include "voice_laws.h"

namespace vn {

namespace {

using voice_detail::kMaxEnvHold;
using voice_detail::limit;

// Twelve consecutive destinations, four stages for each of three envelopes, so destination
// kEnvFirstDest + 4 * e + k is stage k of envelope e. Both the mask built below and
// applyEnvelopeModulation rely on that order.
constexpr std::uint16_t kEnvFirstDest = toIndex(ModDestination::Env1Attack);
constexpr std::uint16_t kEnvDestCount = 12;

}  // namespace

bool Voice::destPresent(std::uint32_t d) const { return matrix_ != nullptr && matrix_->targets(d); }

// Key tracking counts in octaves: a base of 2 Hz with a product of 1 gives 4 Hz. At a product of 0
// the base is passed on exactly and the exponential is skipped.
void Voice::restoreLfoRate(int k) {
    const float product = lfoKeyTrack_[k] * keyPos_;
    double rate = lfoBaseHz_[k];
    if (product != 0.0f) rate *= std::exp2(static_cast<double>(product));
    lfo(k).setHz(rate);  // a changed rate restarts the control segment
    lfoKeyFollowOn_[k] = product != 0.0f ? 1 : 0;
}

// Clears the sums and flags first, then rewrites the settings from their bases through the same
// limits the tick uses, so no offset from a removed route stays behind.
void Voice::resetModDestinations() {
    std::fill(std::begin(modDest_), std::end(modDest_), 0.0f);
    smoothedSources_ = 0;  // the sources of the new routes start at their values
    // applyCutoffSources returns early unless this is set, so without it the key cutoff sources
    // would keep the octaves of the old sums.
    cutoffSourcesDirty_ = 1;
    refreshRouteSourceMask();
    refreshPatchSurfaceActive();
    std::fill(std::begin(destModulated_), std::end(destModulated_), std::uint8_t{0});

    Vca* vcas[2] = {&patchVca1_, &patchVca2_};
    FilterBank* mains[2] = {&filter1_.bank_, &filter2_.bank_};
    // The second-channel banks are written in mono too, whereas applyFilterDestination touches
    // them only in stereo.
    FilterBank* sides[2] = {filter1_.bank2_.get(), filter2_.bank2_.get()};
    EnvCutoffDepth* depths[2] = {&envDepth1_, &envDepth2_};
    for (int k = 0; k < 2; ++k) {  // LFO rate, VCA offset, vowel and envelope depth of 1, then 2
        restoreLfoRate(k);
        vcas[k]->offset_ = limit(vcaOffsetBase_[k], 0.0f, 1.0f);
        vcas[k]->refreshPlain();
        const float vowel = limit(vowelBase_[k], 0.0f, 1.0f);
        voice_detail::setFormantVowel(*mains[k], vowel);
        voice_detail::setFormantVowel(*sides[k], vowel);
        depths[k]->depth_ = limit(envToCutoffBase_[k], -10.0f, 10.0f);
    }
    ringMod_.mix_ = limit(ringMix_, 0.0f, 1.0f);
    combiner_.blend_ = limit(combBlendBase_, 0.0f, 1.0f);
    // A negative or NaN base fails the comparison and becomes 0, which stops the phase increment.
    const double shRate = shRateBase_ > 0.0f ? static_cast<double>(shRateBase_) : 0.0;
    sampleHold_.rateHz_ = shRate;
    sampleHold_.phaseInc_ = shRate / sampleHold_.sampleRate_;
    noise_.level_ = limit(noiseLevelBase_, 0.0f, 1.0f);

    const float fb = limit(feedbackBase_, 0.0f, 1.0f);
    // Gains 5, 6 and 7 belong to the mixer inputs that buildGraph wires to feedback, external
    // input and the spare source.
    mixer_.gain_[5] = fb;
    feedbackDrive_ = fb;
    // At or below 0.0001 the stored feedback samples are cleared. The same threshold keeps the
    // reciprocal below finite: a level of 0.25 with saturation on gives a makeup of 4.
    if (!(fb > 0.0001f)) feedbackPre_ = feedbackPost_ = 0.0f;
    feedbackMakeup_ = (feedbackSat_ != 0 && fb > 0.0001f) ? 1.0f / fb : 0.0f;
    mixer_.gain_[6] = limit(extLevelBase_, 0.0f, 1.0f);
    mixer_.gain_[7] = limit(spareLevelBase_, 0.0f, 1.0f);

    for (int e = 0; e < 3; ++e) envelope(e).setPunch(limit(envPunchBase_[e], -1.0f, 1.0f));
    for (int e = 0; e < 3; ++e) envelope(e).setHold(limit(envHoldBase_[e], 0.0f, kMaxEnvHold));
    for (int k = 0; k < 4; ++k) osc_[k].setPwDepth(limit(pwDepthBase_[k], 0.0f, 1.0f));
    // Copied without a limit; applyOscWidthsAndFm limits the finished width instead.
    for (int k = 0; k < 4; ++k) pwmDepth_[k] = pwmDepthBase_[k];

    Ramp* ramps[2] = {&ramp1_, &ramp2_};
    Slew* lags[2] = {&slew1_, &slew2_};
    for (int k = 0; k < 2; ++k) {  // LFO k's smooth and analog, ramp k, lag k
        lfo(k).setSmooth(limit(lfoSmoothBase_[k], 0.0f, 1.0f));
        lfo(k).setAnalog(limit(lfoAnalogBase_[k], 0.0f, 1.0f));
        Ramp& r = *ramps[k];
        r.up_ = limit(rampBase_[k][0], 0.002f, 20.0f);
        r.hold_ = limit(rampBase_[k][1], 0.0f, 20.0f);
        r.down_ = limit(rampBase_[k][2], 0.003f, 20.0f);
        r.rest_ = limit(rampBase_[k][3], 0.0005f, 20.0f);
        r.updateSteps();
        lags[k]->rise_ = voice_detail::lagTime(slewBase_[k][0]);
        lags[k]->fall_ = voice_detail::lagTime(slewBase_[k][1]);
        lags[k]->updateCoeffs();
    }
    restoreLfoRate(2);
    lfo3_.setSmooth(limit(lfoSmoothBase_[2], 0.0f, 1.0f));
    lfo3_.setAnalog(limit(lfoAnalogBase_[2], 0.0f, 1.0f));
    combiner_.attenA_ = limit(combAttenBase_[0], -1.0f, 1.0f);
    combiner_.attenB_ = limit(combAttenBase_[1], -1.0f, 1.0f);
    for (int k = 0; k < 3; ++k) {
        // Subtracting the floor keeps the fraction of a turn, also for negative products: -0.25
        // becomes 0.75.
        const double x = static_cast<double>(lfoSpread_[k]) * static_cast<double>(stackFrac_);
        lfo(k).setPhaseOffset(x - std::floor(x));
    }
    const float droop = shDroopBase_;
    // Negative, NaN and infinite droop all become 0, and finite values stop at one million.
    sampleHold_.droop_ = (droop >= 0.0f && std::isfinite(droop)) ? std::min(droop, 1.0e6f) : 0.0f;
    sampleHold_.droopStep_ = static_cast<double>(sampleHold_.droop_) / sampleHold_.sampleRate_;
    ringMod_.amBlend_ = limit(ringAmBlendBase_, 0.0f, 1.0f);
    ringMod_.imbalance_ = limit(ringImbalanceBase_, 0.0f, 1.0f);
    ringMod_.updateGains();
    ringMod_.xfmrHz_ = limit(ringXfmrBase_, 0.0f, 400.0f);
    // applyOscWidthsAndFm skips a sum of 0, so a depth that was routed returns to its base here.
    // The slot and its wt_ member must hold the same value.
    for (int k = 0; k < 4; ++k) {
        osc_[k].fmDepth_ = static_cast<double>(fmBase_[k]);
        osc_[k].wt_.fmDepth_ = static_cast<double>(fmBase_[k]);
    }

    restoreEnvelopeBases();
    // Bit 4 * e + k marks a targeted stage; a route to the second envelope's sustain alone gives
    // 0x0040. Unforced calls of applyEnvelopeModulation skip stages whose bit is clear.
    std::uint16_t envMask = 0;
    for (std::uint16_t k = 0; k < kEnvDestCount; ++k)
        if (destPresent(kEnvFirstDest + k)) envMask = static_cast<std::uint16_t>(envMask | (1u << k));
    envRouteMask_ = envMask;

    for (int s = 0; s < 2; ++s) {  // resonance, drive and morph of both slots, both channels
        const float morph = limit(morphBase_[s], 0.0f, 1.0f);
        for (FilterBank* b : {mains[s], sides[s]}) {
            b->setResonance(resoBase_[s]);
            b->setDrive(filterDriveBase_[s]);
            b->storage_->svfOta.morph_ = morph;
        }
    }
    const float bal = limit(balanceBase_, 0.0f, 1.0f);
    // Both weights are 1 at the centre and only the far side fades: a balance of 0.25 gives 1 and
    // 0.5.
    filterMix_.weight1_ = std::min(2.0f * (1.0f - bal), 1.0f);
    filterMix_.weight2_ = std::min(2.0f * bal, 1.0f);
    Shaper* shapers[2] = {&shaper1_, &shaper2_};
    for (int s = 0; s < 2; ++s) {
        const float d = limit(shapeDriveBase_[s], 1.0f, 100.0f);
        shapers[s]->drive_ = d;
        // Drive and fold gain must change together, because setShaperDrive keeps the old fold gain
        // when the drive is unchanged.
        shapers[s]->foldGain_ = 3.0 * std::atan(static_cast<double>(d) / 42.0);
        shapers[s]->mix_ = limit(shapeMixBase_[s], 0.0f, 1.0f);
    }
    // The unlimited base is kept here, and a value that is not above 0 disengages both taps and
    // the feedback placement.
    shape2Mix_ = shapeMixBase_[1];
    applyShape2Placement(shape2Mix_);
    for (int k = 0; k < 4; ++k) mixer_.gain_[k] = limit(oscLevelBase_[k], 0.0f, 1.0f);
}

}  // namespace vn
