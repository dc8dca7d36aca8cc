// The modules the tick runs outside the graph: Env 3, Ramp 1, LFO 2 and LFO 3 every sample; the
// patch modules (S&H, lags, CV amplifiers, combiner) and the selector-fed value sources only while
// a selector is set. Inputs come from this sample's source values, so a module fed by another
// patch module hears it one sample late.

#include <algorithm>

#include "voice.h"
#include "voice_laws.h"

namespace vn {

namespace {

constexpr float kCvRail = 10.0f;  // the control-voltage rail of the CV Amp and Combiner sources
constexpr std::int32_t kLfo2Source = toIndex(ModSource::Lfo2);
constexpr std::int32_t kLfo3Source = toIndex(ModSource::Lfo3);

// An LFO with a rate (at 0 Hz its last output stands): the 8-sample control path unless something
// needs it at audio rate.
void tickLfo(Lfo& l, bool audioRate) {
    float out;
    if (audioRate)
        l.tick(nullptr, &out);
    else
        l.tickControl(&out);
}

}  // namespace

void Voice::tickOffGraphGenerators() {
    env3_.advance();  // the Env 3 source reads output(), not the sample
    if (!ramp1_.resting()) {
        float out;
        ramp1_.tick(nullptr, &out);  // Ramp 2 is retired and never runs
    }
    if (lfo2_.hz() != 0.0) tickLfo(lfo2_, lfo2Audio_ != 0 || spareSrc_ == kLfo2Source);
    if (lfo3_.hz() != 0.0) tickLfo(lfo3_, lfo3Audio_ != 0 || spareSrc_ == kLfo3Source);
    lfo2Out_.value_ = lfo2_.last();
    lfo3Out_.value_ = lfo3_.last();
}

void Voice::tickSelectedPatchModules() {
    auto src = [this](std::int32_t sel) {
        return static_cast<unsigned>(sel) < kModSourceCount ? modSrc_[sel] : 0.0f;
    };

    if (selectorsInUse_ != 0) {
        float out = 0.0f;
        const float sh[2] = {src(shInputSrc_), src(shClockSrc_)};
        sampleHold_.tick(sh, &out);
        const float l1 = src(slewSrc_[0]);
        slew1_.tick(&l1, &out);
        const float l2 = src(slewSrc_[1]);
        slew2_.tick(&l2, &out);

        const float cvSum[2] = {modDest_[toIndex(ModDestination::Vca1Cv)], modDest_[toIndex(ModDestination::Vca2Cv)]};
        Vca* vcas[2] = {&patchVca1_, &patchVca2_};
        for (int k = 0; k < 2; ++k) {
            const float in[2] = {src(patchVcaSel_[k].src), src(patchVcaSel_[k].cv) + cvSum[k]};
            vcas[k]->tick(in, &out);
            patchVcaOut_[k] = voice_detail::limit(out, -kCvRail, kCvRail);
        }
        const float comb[2] = {src(combSrc_[0]), src(combSrc_[1])};
        combiner_.tick(comb, &out);
        combinerOut_ = voice_detail::limit(out, -kCvRail, kCvRail);

        ringCarrier_.value_ = src(ringCarrierSrc_);
        spare_.value_ = src(spareSrc_);
    }

    if (filterEnvSrcInUse_ != 0) {
        // A filter whose selector is none keeps its node value.
        if (filterEnvSrc_[0] != -1) envSource1_.value_ = src(filterEnvSrc_[0]);
        if (filterEnvSrc_[1] != -1) envSource2_.value_ = src(filterEnvSrc_[1]);
    }

    if (vca1EnvFromSources_ != 0) vca1Env_.value_ = src(vca1EnvSrc_);
    if (outBActive_ != 0 && vca2EnvFromSources_ != 0) vca2Env_.value_ = src(vca2EnvSrc_);
}

}  // namespace vn
