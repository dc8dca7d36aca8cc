/*
 * Turns one input sample into one output sample by running the preamp, then the host-rate tone
 * stack where the model calls for it, the presence shelf and the level gain. Both the single and
 * the paired path end in finish(), so the stages after the preamp cannot differ between them. The
 * setters compare against stored values and recompute coefficients only on a change, leaving the
 * per-sample path to read finished numbers.
 */
#include "fx/amp.h"

#include <algorithm>
#include <cmath>

#include "state_guard.h"

namespace vn {

using amp_detail::clampControl;

Amp::Amp() { toneStack_.updateCoeffs(); }

void Amp::prepare(const Context& ctx) {
    presenceRate_ = ctx.rate > 0.0 ? ctx.rate : 48000.0;
    preamp_.prepare(ctx);
    toneStack_.rate_ = ctx.rate;
    toneStack_.updateCoeffs();
    toneStack_.clear();
    updatePresence();
    clearPresence();
}

float Amp::processFull(float x) { return finish(preamp_.process(x)); }

void Amp::processPair(Amp& left, Amp& right, float& l, float& r) {
    Preamp::processPair(left.preamp_, right.preamp_, l, r);
    l = left.finish(l);
    r = right.finish(r);
}

float Amp::finish(float y) {
    if (preamp_.stackAfter_ == 1 && preamp_.jamesOn_ == 0) y = static_cast<float>(toneStack_.process(y));
    if (presence_ > 0.0001f) {
        const float out = pb0_ * y + pz1_;
        // Transposed biquad: this line needs pz2_ from the previous sample, so it must run before
        // pz2_ is overwritten.
        pz1_ = guardState(pb1_ * y - pa1_ * out + pz2_);
        pz2_ = guardState(pb2_ * y - pa2_ * out);
        y = out;
    }
    return y * level_;
}

void Amp::updatePresence() {
    // Coefficients may stay stale here because finish() skips the shelf at the same threshold.
    if (!(presence_ > 0.0001f)) return;
    constexpr double kPi = 3.14159265358979323846;
    const double rate = presenceRate_ > 0.0 ? presenceRate_ : 48000.0;
    // High shelf, slope 1, +10 dB at full presence.
    const double A = std::pow(10.0, presence_ * 10.0 / 40.0);
    // The cap keeps the corner below half the rate: at 6000 Hz it is 2880 Hz, at 48000 Hz the full
    // 3800.
    const double w0 = 2.0 * kPi * std::min(0.48 * rate, 3800.0) / rate;
    const double cw = std::cos(w0);
    const double alpha = std::sin(w0) * std::sqrt(2.0) / 2.0;
    const double sa = 2.0 * std::sqrt(A) * alpha;
    const double a0 = (A + 1.0) - (A - 1.0) * cw + sa;
    pb0_ = static_cast<float>(A * ((A + 1.0) + (A - 1.0) * cw + sa) / a0);
    pb1_ = static_cast<float>(-2.0 * A * ((A - 1.0) + (A + 1.0) * cw) / a0);
    pb2_ = static_cast<float>(A * ((A + 1.0) + (A - 1.0) * cw - sa) / a0);
    pa1_ = static_cast<float>(2.0 * ((A - 1.0) - (A + 1.0) * cw) / a0);
    pa2_ = static_cast<float>(((A + 1.0) - (A - 1.0) * cw - sa) / a0);
}

void Amp::setModel(AmpModel model) {
    const std::int32_t m = std::clamp(static_cast<std::int32_t>(model), 0, kAmpModelCount - 1);
    if (m == model_) return;
    model_ = m;
    if (m != preamp_.model_) {
        preamp_.setModelRow(static_cast<AmpModel>(m));
        preamp_.configure();
        preamp_.reset();
    }
    toneStack_.spec_ = &ampSpec(static_cast<AmpModel>(m));
    toneStack_.clear();
    // Must follow the spec_ change, since it recomputes the stack's coefficients for the new
    // model.
    applyTone();
}

void Amp::applyTone() {
    toneStack_.bass_ = bass_;
    toneStack_.mid_ = mid_;
    toneStack_.treble_ = treble_;
    toneStack_.updateCoeffs();
    preamp_.setTone(bass_, mid_, treble_);
}

void Amp::setKnob(float& knob, float v) {
    // Clamping comes before the comparison, so 1.3 sent to a knob already at 1 recomputes nothing.
    v = clampControl(v, 0.0f, 1.0f);
    if (v == knob) return;
    knob = v;
    applyTone();
}

void Amp::setPresence(float v) {
    v = clampControl(v, 0.0f, 1.0f);
    if (v == presence_) return;
    presence_ = v;
    updatePresence();
}

void Amp::setLevel(float v) { level_ = clampControl(v, 0.0f, 8.0f); }

void Amp::setQuality(int q) {
    const auto a = static_cast<std::uint8_t>(std::clamp(q, 0, 4));
    if (a == quality_) return;
    quality_ = a;
    preamp_.tier_ = a;
}

}  // namespace vn
