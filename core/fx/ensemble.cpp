// The ensemble's frame: prepare, the controls, the wet gain and pans, and the sample forms.

#include "fx/ensemble.h"

#include <algorithm>
#include <cmath>

#include "apply_conversions.h"

namespace vn {

namespace {

constexpr double kQuarterPi = 0.7853981633974483;
// Lifts the centre pan, where cosine and sine are both 0.7071, to unity, so a centred voice is as
// loud on each side as in the mono form.
constexpr double kInvSqrtHalf = 1.0 / 0.7071067811865476;
constexpr double kFeedbackScale = 0.6;

using apply_detail::limit;

}  // namespace

double Ensemble::wetGainAt(double depth) {
    // The negated test also sends a NaN to the first entry. Past both guards depth lies inside the
    // table, so the search below stops at the last entry at the latest.
    if (!(depth > kWetGDepth.front())) return kWetG.front();
    if (depth >= kWetGDepth.back()) return kWetG.back();
    std::size_t i = 1;
    while (depth > kWetGDepth[i]) ++i;
    // Depth 0.5 stops at i = 6, between 0.4 and 0.6: t = 0.5 and the gain is (0.4751 + 0.3737) / 2
    // = 0.4244.
    const double t = (depth - kWetGDepth[i - 1]) / (kWetGDepth[i] - kWetGDepth[i - 1]);
    return kWetG[i - 1] + (kWetG[i] - kWetG[i - 1]) * t;
}

void Ensemble::prepare(const Context& ctx) {
    const double r = std::max(ctx.rate, 1000.0);
    sampleRate_ = r;
    Context lfoCtx = ctx;
    lfoCtx.rate = r;
    for (int k = 0; k < kVoices; ++k) {
        const auto i = static_cast<std::size_t>(k);
        // A third of a cycle per voice, given to the voice's own sine and to its LFO alike, so the
        // voices stay apart whichever of the two drives the sweep.
        const double offset = k / 3.0;
        voices_[i].prepare(r, offset, kVoiceSeeds[i]);
        Lfo& lfo = lfos_[i];
        lfo.prepare(lfoCtx);
        lfo.setRandomSeed(kLfoSeeds[i]);
        lfo.setPhaseOffset(offset);
        lfo.setShape(static_cast<float>(lfoShape_));
        lfo.setHz(rateHz_);
    }
    // setSpread returns early at the default spread, so the initial all-ones pans are replaced
    // here.
    updatePans();
    // The setter only recomputes on a change, so the default depth's wet gain is set here.
    updateWetGain();
    reset();
}

void Ensemble::reset() {
    for (BbdVoice& v : voices_) v.clear();
    for (Lfo& lfo : lfos_) lfo.reset();
    lfoValue_ = 0.0;
}

void Ensemble::setLfoShape(float v) {
    const std::int32_t s = apply_detail::roundClamped(v, Lfo::kSine, Lfo::kRossler);
    if (s == lfoShape_) return;
    lfoShape_ = s;
    for (Lfo& lfo : lfos_) lfo.setShape(static_cast<float>(s));
}

void Ensemble::setRate(float hz) {
    const float r = limit(hz, 0.02f, 10.0f);
    if (r == rateHz_) return;
    rateHz_ = r;
    for (Lfo& lfo : lfos_) lfo.setHz(r);
}

void Ensemble::setDepth(float v) {
    const float d = limit(v, 0.0f, 1.0f);
    if (d == depth_) return;
    depth_ = d;
    updateWetGain();
}

void Ensemble::updateWetGain() {
    wetGain_ = wetGainAt(depth_);
    // The smallest table gain is 0.3737, so the quotient stays finite. The voices scale hiss and
    // bleed by wetGain_ and the output multiplies by this inverse, which cancels the two.
    invWetGain_ = 1.0 / wetGain_;
}

void Ensemble::setMix(float v) { mix_ = limit(v, 0.0f, 1.0f); }

void Ensemble::setFeedback(float v) { feedback_ = std::isnan(v) ? 0.0f : std::min(std::fabs(v), 1.0f); }

void Ensemble::setSpread(float v) {
    const float s = limit(v, 0.0f, 1.0f);
    if (s == spread_) return;
    spread_ = s;
    updatePans();
}

// Voice 0 moves left and voice 2 right as the spread opens; the middle voice stays centred.
void Ensemble::updatePans() {
    const double s = spread_;
    // Spread 1 gives 0, pi/4 and pi/2: voice 0 gets 1.414 left and 0 right, voice 2 the reverse.
    // Spread 0 puts all three at pi/4 with gain 1.
    const std::array<double, kVoices> angles = {(1.0 - s) * kQuarterPi, kQuarterPi, (1.0 + s) * kQuarterPi};
    for (std::size_t k = 0; k < angles.size(); ++k) {
        panL_[k] = std::cos(angles[k]) * kInvSqrtHalf;
        panR_[k] = std::sin(angles[k]) * kInvSqrtHalf;
    }
}

void Ensemble::runVoices(double x, std::array<double, kVoices>& out) {
    const double fb = feedback_ * kFeedbackScale;
    const bool ownSine = lfoShape_ == Lfo::kSine;
    for (std::size_t k = 0; k < voices_.size(); ++k) {
        double lfo = 0.0;
        // In the sine shape the LFOs are not ticked and hold their position until another shape is
        // chosen.
        if (!ownSine) {
            float o;
            lfos_[k].tick(nullptr, &o);
            lfo = o;
        }
        out[k] = voices_[k].process(x, sampleRate_, rateHz_, depth_, fb, wetGain_, ownSine ? nullptr : &lfo);
    }
    lfoValue_ = voices_[0].lfoNow;
}

float Ensemble::process(float x) {
    if (bypassed_ != 0) return x;
    std::array<double, kVoices> v;
    runVoices(x, v);
    const auto w = static_cast<float>((v[0] + v[1] + v[2]) / 3.0 * invWetGain_);
    outputMeter_.add(w);
    return static_cast<float>((1.0 - mix_) * x + static_cast<double>(w) * mix_);
}

void Ensemble::processStereo(float& left, float& right) {
    if (bypassed_ != 0) return;
    std::array<double, kVoices> v;
    // The voices share one input, the mean of the pair; the wet width comes from the pans alone.
    runVoices((static_cast<double>(left) + right) * 0.5, v);
    const double scale = invWetGain_ / 3.0;
    const double wl = (panL_[0] * v[0] + panL_[1] * v[1] + panL_[2] * v[2]) * scale;
    const double wr = (panR_[0] * v[0] + panR_[1] * v[1] + panR_[2] * v[2]) * scale;
    // One meter serves both sides: it takes the louder one with its sign.
    outputMeter_.add(static_cast<float>(std::fabs(wl) >= std::fabs(wr) ? wl : wr));
    left = static_cast<float>(left * (1.0 - mix_) + wl * mix_);
    right = static_cast<float>(right * (1.0 - mix_) + wr * mix_);
}

}  // namespace vn
