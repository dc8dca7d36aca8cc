// Analogue drift and circuit bends: slow random walks that detune the oscillators, wander the
// cutoff and the LFO rates; Body Contact's hum, Power Starve's sag and Osc Pull's phase reference.
// The output-side bends (Solder Bridge, Glitch) act in the tick's output stage.

#include <algorithm>
#include <cmath>

#include "voice.h"

namespace vn {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kSharedWalk = 0, kCutoffWalk = 1, kFirstOscWalk = 2, kFirstLfoWalk = 6;
constexpr std::int32_t kContactOsc = 0, kContactFilter = 1, kContactVca = 2;

}  // namespace

void DriftWalk::setRate(double fs) {
    // One-pole low-pass at 0.5 Hz; the gain keeps the stationary variance that of the noise.
    c = 1.0 - std::exp(-kPi / fs);
    g = std::sqrt(std::max(0.0, 2.0 * c - c * c));
    keep = 1.0 - c;
    gStep = g * 0x1p-31;
}

namespace {

// Out of line, so that the tick's common path (Drift at 0) is a call-free leaf.

// Drift above 0: the oscillator walks and the LFO rate walks that are switched on.
[[gnu::noinline]] void stepOwnWalks(Voice& v) {
    v.driftAtRest_ = 0;
    const double d = static_cast<double>(v.drift_);
    for (int k = 0; k < 4; ++k) {
        const double own = v.driftWalk_[kFirstOscWalk + k].step();
        v.oscDriftCents_[k] = v.oscDriftRate_[k] * v.driftCents_ + v.oscDriftKeep_[k] * d * own;
    }
    for (int j = 0; j < 3; ++j) {
        // At most +-drift_ cents of rate; a change restarts the control segment.
        const double mul =
            v.lfoDriftOn_[j] != 0 ? std::exp2(v.driftWalk_[kFirstLfoWalk + j].step() * d / 1200.0) : 1.0;
        v.lfo(j).setRateMul(mul);
    }
}

// Whether Body Contact's hum and Power Starve's sag enter the cutoff drift source.
void markCutoffBends(Voice& v) { v.cutoffBends_ = (v.contact_ > 0.0f || v.starve_ > 0.0f) ? 1 : 0; }

// Drift back at 0: the offsets and the rate multipliers return to rest once.
[[gnu::noinline]] void restOwnWalks(Voice& v) {
    for (double& c : v.oscDriftCents_) c = 0.0;
    v.lfo1_.setRateMul(1.0);
    v.lfo2_.setRateMul(1.0);
    v.lfo3_.setRateMul(1.0);
    v.driftAtRest_ = 1;
}

}  // namespace

void Voice::stepDriftWalks() {
    // The shared walk always steps, so raising Drift later continues where it is. The cutoff walk
    // steps here too (updateCutoffDrift reads it): two independent walks in one pass.
    const double shared = driftWalk_[kSharedWalk].step();
    driftWalk_[kCutoffWalk].step();
    driftCents_ = shared * static_cast<double>(drift_);
    if (drift_ != 0.0f)
        stepOwnWalks(*this);
    else if (driftAtRest_ == 0)  // only these two move them off rest (a reset puts them back)
        restOwnWalks(*this);
}

void Voice::settleDriftWalks() {
    if (deferredWalkSteps_ == 0) return;
    DriftWalk::stepBoth(driftWalk_[kSharedWalk], driftWalk_[kCutoffWalk], deferredWalkSteps_);
    deferredWalkSteps_ = 0;
    driftCents_ = driftWalk_[kSharedWalk].x * static_cast<double>(drift_);
}

void Voice::settleDriftWalks(Voice& a, Voice& b) {
    if (a.deferredWalkSteps_ != b.deferredWalkSteps_ || &a == &b) {
        a.settleDriftWalks();
        b.settleDriftWalks();
        return;
    }
    DriftWalk* const walks[4] = {&a.driftWalk_[kSharedWalk], &a.driftWalk_[kCutoffWalk], &b.driftWalk_[kSharedWalk],
                                 &b.driftWalk_[kCutoffWalk]};
    DriftWalk::stepFour(walks, a.deferredWalkSteps_);
    for (Voice* v : {&a, &b}) {
        v->deferredWalkSteps_ = 0;
        v->driftCents_ = v->driftWalk_[kSharedWalk].x * static_cast<double>(v->drift_);
    }
}

bool Voice::driftWalksUnread() const {
    // At Drift 0 with the offsets at rest the shared walk only gives the Drift source; the cutoff
    // walk only the sleeping cutoff drift source.
    return drift_ == 0.0f && driftAtRest_ != 0 && cutoffDriftAsleep_ != 0 &&
           ((refreshedSources() >> toIndex(ModSource::Drift)) & 1u) == 0;
}

void Voice::computeContactHum() {
    // Pressing harder makes the hum louder: 35 % at rest, all of it at full pressure.
    const float h = (0.35f + 0.65f * aftertouch_) * *humIn_;
    contactHumCents_ = contactPitchDepth_ * static_cast<double>(h);
    contactCutoffHum_ = contactCutoffDepth_ * static_cast<double>(h);
    contactVcaHum_ = h * contactVcaDepth_;
}

void Voice::updateCutoffDrift() {
    // Up to +-0.3 octaves at full Filter Drift.
    double v = static_cast<double>(filterDrift_) * driftWalk_[kCutoffWalk].x * 0.3;
    if (cutoffBends_ != 0) v += starveCutoffOct_ + contactCutoffHum_;
    cutoffDrift_.value_ = static_cast<float>(v);
}

void Voice::setPullReferences() {
    // Each of slots 1..3 is drawn toward the phase the next slot left after the previous sample.
    for (int k = 0; k < 3; ++k) osc_[k].pullPhase_ = osc_[k + 1].phase_;
}

void Voice::setContact(float amount, std::int32_t node) {
    const float a = std::isfinite(amount) ? std::clamp(amount, 0.0f, 1.0f) : 0.0f;
    if (a == contact_ && node == contactNode_) return;
    contact_ = a;
    contactNode_ = node;
    markCutoffBends(*this);
    const double ad = static_cast<double>(a);
    contactPitchDepth_ = node == kContactOsc ? 60.0 * ad : 0.0;
    contactCutoffDepth_ = node == kContactFilter ? ad : 0.0;
    contactVcaDepth_ = node == kContactVca ? 0.03f * a : 0.0f;
    if (a == 0.0f) {
        contactHumCents_ = 0.0;
        contactCutoffHum_ = 0.0;
        contactVcaHum_ = 0.0f;
    } else {
        updateContactHum();
    }
    updatePitch();
}

void Voice::setStarve(float amount) {
    const float a = std::isfinite(amount) ? std::clamp(amount, 0.0f, 1.0f) : 0.0f;
    if (a == starve_) return;
    starve_ = a;
    markCutoffBends(*this);
    const double ad = static_cast<double>(a);
    starveCents_ = -150.0 * ad;
    starveOutScale_ = 1.0f - 0.6f * a;
    starveTimeScale_ = 1.0f + 2.0f * a;
    starveCutoffOct_ = -1.5 * ad;
    pitchDirty_ = 1;  // the sag enters the pitch sum
}

void Voice::setOscPull(float amount) {
    const float a = std::isfinite(amount) ? std::clamp(amount, 0.0f, 1.0f) : 0.0f;
    if (a == oscPull_) return;
    oscPull_ = a;
    const double pull = std::min(0.02 * static_cast<double>(a), 0.25);
    for (int k = 0; k < 3; ++k) osc_[k].setPull(pull);  // slot 4 is never pulled
}

}  // namespace vn
