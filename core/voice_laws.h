#pragma once
// The laws by which the voice's per-voice destinations move a setting away from its base and back:
// NaN-safe limits, the additive and octave laws, and the follow rule (write while the sum is not
// 0, write the base once when it returns to 0), and two small writers shared by the tick and the
// reset of destinations.

#include <cmath>
#include <algorithm>
#include <cstdint>

#include "filter_bank.h"

namespace vn::voice_detail {

// v limited to lo..hi; NaN gives lo, so a setting is never NaN.
inline float limit(float v, float lo, float hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); }

// base + m; a NaN sum plays the base, as if unmodulated.
inline float additive(float base, float m) {
    const float v = base + m;
    return v != v ? base : v;
}

// base x 2^m, 2^m evaluated in double and rounded to float, the product in single precision; a
// NaN sum plays the base.
inline float octaveOf(float base, double pow2) {  // pow2 = 2^m, taken by the caller
    const float v = base * static_cast<float>(pow2);
    return v != v ? base : v;
}
inline float octave(float base, float m) { return octaveOf(base, std::exp2(static_cast<double>(m))); }

// The follow rule: while m is not 0 (NaN counts as not 0) apply(m) every sample and set the flag;
// when it returns to 0, apply(0) once (the base with the same limits) and clear the flag.
template <class Apply>
inline void follow(float m, std::uint8_t& flag, Apply&& apply) {
    if (m != 0.0f) {
        apply(m);
        flag = 1;
    } else if (flag != 0) {
        apply(0.0f);
        flag = 0;
    }
}

// clamp(1 + m, 0, 2): the Amp and AmpB factors; a NaN sum leaves the level alone.
inline float ampFactor(float m) {
    const float f = 1.0f + m;
    return f != f ? 1.0f : limit(f, 0.0f, 2.0f);
}

// Lag time law: the time when positive (at most an hour), else 0 (instantaneous).
inline double lagTime(float v) { return v > 0.0f ? std::min(static_cast<double>(v), 3600.0) : 0.0; }

// The FORMANT model's vowel, with both of its recompute flags set.
inline void setFormantVowel(FilterBank& bank, float v) {
    bank.storage_->formant.vowel_ = v;
    bank.storage_->formant.coefficientsDirty_ = true;
    bank.storage_->formant.vowelDirty_ = true;
}

inline constexpr float kOutputLimit = 4.9999995f;  // the largest float below 5
inline constexpr float kRateFloor = 0.01f;         // modulated rates start from this when the base is 0
inline constexpr float kMaxEnvHold = 8.0f;         // the envelopes' hold range, seconds

}  // namespace vn::voice_detail
