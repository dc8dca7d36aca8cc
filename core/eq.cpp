/*
 * Runs each sample through up to three second-order filter stages in series and holds the math
 * that designs them. The setters store clamped settings and redesign just their own stage, and
 * processing reads the same stored gains to decide which stages run. Preparing takes the new rate
 * first, then redesigns from those settings, so settings made earlier at another rate carry over.
 */
#include "eq.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "filter_model.h"
#include "state_guard.h"

namespace vn {

namespace {

// The shared terms of one design: A = 10^(gain / 40), cos and sin of w0 = 2 pi f / rate.
struct Terms {
    double a, c, s;
};

Terms termsOf(double hz, double gainDb, double rate) {
    // The cap keeps w0 at or below 0.9 pi, short of Nyquist: at a rate of 32000, a 16000 Hz shelf
    // is designed at 14400 Hz.
    const double w0 = 2.0 * std::numbers::pi * std::min(0.45 * rate, hz) / rate;
    return {std::pow(10.0, gainDb / 40.0), std::cos(w0), std::sin(w0)};
}

// One stage in transposed direct form II, in double precision.
inline double run(const Eq::Coefficients& k, Eq::State& st, double x) {
    // The order matters: y needs the old s1, and the new s1 needs the old s2.
    const double y = k.b0 * x + st.s1;
    st.s1 = guardState(k.b1 * x - k.a1 * y + st.s2);
    st.s2 = guardState(k.b2 * x - k.a2 * y);
    return y;
}

}  // namespace

Eq::Coefficients Eq::lowShelf(double hz, double gainDb, double rate) {
    const auto [A, c, s] = termsOf(hz, gainDb, rate);
    const double t = 2.0 * std::sqrt(A) * (s / 2.0 * std::numbers::sqrt2);  // 2 sqrt(A) alpha, slope 1
    const double a0 = (A + 1.0) + (A - 1.0) * c + t;
    // The gain works out to A^2 at 0 Hz and 1 at Nyquist; +12 dB gives A of about 2, so lows rise
    // about fourfold.
    return {A * ((A + 1.0) - (A - 1.0) * c + t) / a0, 2.0 * A * ((A - 1.0) - (A + 1.0) * c) / a0,
            A * ((A + 1.0) - (A - 1.0) * c - t) / a0, -2.0 * ((A - 1.0) + (A + 1.0) * c) / a0,
            ((A + 1.0) + (A - 1.0) * c - t) / a0};
}

Eq::Coefficients Eq::highShelf(double hz, double gainDb, double rate) {
    const auto [A, c, s] = termsOf(hz, gainDb, rate);
    // The low shelf mirrored: the cosine terms change sign, which moves the A^2 gain to Nyquist.
    const double t = 2.0 * std::sqrt(A) * (s / 2.0 * std::numbers::sqrt2);
    const double a0 = (A + 1.0) - (A - 1.0) * c + t;
    return {A * ((A + 1.0) + (A - 1.0) * c + t) / a0, -2.0 * A * ((A - 1.0) + (A + 1.0) * c) / a0,
            A * ((A + 1.0) + (A - 1.0) * c - t) / a0, 2.0 * ((A - 1.0) - (A + 1.0) * c) / a0,
            ((A + 1.0) - (A - 1.0) * c - t) / a0};
}

Eq::Coefficients Eq::peak(double hz, double gainDb, double q, double rate) {
    const auto [A, c, s] = termsOf(hz, gainDb, rate);
    // Divides by q, so q must not be 0; setMid's clamp ensures at least 0.3.
    const double alpha = s / (2.0 * q);
    const double a0 = 1.0 + alpha / A;
    return {(1.0 + alpha * A) / a0, -2.0 * c / a0, (1.0 - alpha * A) / a0, -2.0 * c / a0, (1.0 - alpha / A) / a0};
}

void Eq::setLow(float hz, float gainDb) {
    hz = clampSetting(hz, 20.0f, 1000.0f);
    gainDb = clampSetting(gainDb, -15.0f, 15.0f);
    // Compared after clamping, so 5 Hz followed by 10 Hz, both stored as 20, costs no second
    // design.
    if (hz == lowHz_ && gainDb == lowDb_) return;
    lowHz_ = hz;
    lowDb_ = gainDb;
    coeffs_[0] = lowShelf(hz, gainDb, sampleRate_);
}

void Eq::setMid(float hz, float gainDb, float q) {
    hz = clampSetting(hz, 100.0f, 8000.0f);
    gainDb = clampSetting(gainDb, -15.0f, 15.0f);
    q = clampSetting(q, 0.3f, 4.0f);
    if (hz == midHz_ && gainDb == midDb_ && q == midQ_) return;
    midHz_ = hz;
    midDb_ = gainDb;
    midQ_ = q;
    coeffs_[1] = peak(hz, gainDb, q, sampleRate_);
}

void Eq::setHigh(float hz, float gainDb) {
    hz = clampSetting(hz, 1000.0f, 16000.0f);
    gainDb = clampSetting(gainDb, -15.0f, 15.0f);
    if (hz == highHz_ && gainDb == highDb_) return;
    highHz_ = hz;
    highDb_ = gainDb;
    coeffs_[2] = highShelf(hz, gainDb, sampleRate_);
}

void Eq::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    computeAll();
    clearState();
}

void Eq::computeAll() {
    coeffs_[0] = lowShelf(lowHz_, lowDb_, sampleRate_);
    coeffs_[1] = peak(midHz_, midDb_, midQ_, sampleRate_);
    coeffs_[2] = highShelf(highHz_, highDb_, sampleRate_);
}

void Eq::clearState() {
    states_.fill(State{});
    for (MeterWindow& m : stageMeters_) m.clear();
    spectrumRing_.fill(0.0f);
    spectrumWrite_ = 0;
}

float Eq::process(float x) {
    if (bypassed_ != 0) return x;
    const float gains[kStages] = {lowDb_, midDb_, highDb_};
    double y = x;
    for (std::size_t k = 0; k < kStages; ++k) {
        // A skipped stage keeps its old states and resumes from them once its gain leaves 0.
        if (gains[k] != 0.0f) y = run(coeffs_[k], states_[k], y);
        stageMeters_[k].add(static_cast<float>(y));
    }
    const float out = static_cast<float>(y);
    spectrumRing_[static_cast<std::size_t>(spectrumWrite_)] = out;
    // The mask wraps 2047 to 0 and needs a power-of-two ring size.
    spectrumWrite_ = (spectrumWrite_ + 1) & (kRingSize - 1);
    return out;
}

}  // namespace vn
