#pragma once
// The conversions the parameter application uses to turn stored values into settings. Every one
// is total: an out-of-range or non-finite value gives a defined result and never overflows an
// integer conversion.

#include <cmath>
#include <cstdint>

namespace vn::apply_detail {

// Largest magnitude converted to an integer; far beyond every registered range.
inline constexpr float kIntLimit = 1.0e9f;

// round(v): the integer part of v + 0.5, toward zero (-0.4 gives 0, -1.6 gives -1). NaN gives 0.
inline std::int32_t roundHalf(float v) {
    if (!(v == v)) return 0;
    const double r = static_cast<double>(v) + 0.5;
    const double c = r < -kIntLimit ? -kIntLimit : (r > kIntLimit ? kIntLimit : r);
    return static_cast<std::int32_t>(c);  // truncates toward zero
}

// Semitones and transpositions: halves round away from zero (-0.5 gives -1, 0.49 gives 0).
inline std::int32_t roundAway(float v) {
    if (!(v == v)) return 0;
    const double r = v >= 0.0f ? static_cast<double>(v) + 0.5 : static_cast<double>(v) - 0.5;
    const double c = r < -kIntLimit ? -kIntLimit : (r > kIntLimit ? kIntLimit : r);
    return static_cast<std::int32_t>(c);
}

// A switch is on at 0.5 and above.
inline bool flag(float v) { return v >= 0.5f; }

// clamp(round(v), lo, hi).
inline std::int32_t roundClamped(float v, std::int32_t lo, std::int32_t hi) {
    const std::int32_t r = roundHalf(v);
    return r < lo ? lo : (r > hi ? hi : r);
}

// A choice whose last entry catches every value outside the list: round(v) for 0 .. n - 2, else n - 1.
inline std::int32_t choiceLastDefault(float v, std::int32_t n) {
    const std::int32_t r = roundHalf(v);
    return (r >= 0 && r <= n - 2) ? r : n - 1;
}

// A choice whose first entry catches every value outside the list: round(v) for 0 .. n - 1, else 0.
inline std::int32_t choiceFirstDefault(float v, std::int32_t n) {
    const std::int32_t r = roundHalf(v);
    return (r >= 0 && r < n) ? r : 0;
}

// A modulation-source selector of the jack and clock lists (entry 0 is none): round(v) - 1 when
// that is a source 0..49, else -1.
inline std::int32_t sourceOf(float v) {
    const std::int32_t r = roundHalf(v) - 1;
    return (r >= 0 && r < 50) ? r : -1;
}

// A selector whose value is the source itself (0..49), else -1.
inline std::int32_t directSource(float v) {
    const std::int32_t r = roundHalf(v);
    return (r >= 0 && r < 50) ? r : -1;
}

// An audio jack: -1 NORM, 0 MIX .. 16 LFO 3; anything outside the list plays NORM.
inline std::int32_t jackOf(float v) {
    const std::int32_t r = roundHalf(v) - 1;
    return (r >= -1 && r <= 16) ? r : -1;
}

// A non-finite value reads as 0.
inline float finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// v limited to lo..hi; NaN gives lo, so no setting ever becomes NaN.
inline float limit(float v, float lo, float hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); }
inline double limit(double v, double lo, double hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); }

// The HERTZ law of the unified tune modes: sign(a) 0.01 (e^(min(|a|, 50) / 50 ln 2000001) - 1) Hz,
// so +-50 gives +-20 kHz and 0 gives 0.
inline double hertzLaw(float a) {
    constexpr double kLnTwoMillionAndOne = 14.508658238524095;
    const double m = std::fmin(std::fabs(static_cast<double>(finite(a))), 50.0);
    const double f = 0.01 * std::expm1(m / 50.0 * kLnTwoMillionAndOne);
    return a < 0.0f ? -f : f;
}

// v when it is a positive normal number, judged in single precision (0, negative, subnormal,
// infinite, NaN and an absent parameter give the fallback); then lo..hi.
inline double positiveNormalOr(float v, double fallback, double lo, double hi) {
    if (!(std::isnormal(v) && v > 0.0f)) return fallback;
    const double t = static_cast<double>(v);
    return t < lo ? lo : (t > hi ? hi : t);
}

// The arpeggiators' tempo: 120 bpm unless a positive normal number; then 1..1000.
inline double arpTempo(float v) { return positiveNormalOr(v, 120.0, 1.0, 1000.0); }

// An arpeggiator's free rate: 8 Hz unless a positive normal number; then 0.1..40.
inline double arpFreeHz(float v) { return positiveNormalOr(v, 8.0, 0.1, 40.0); }

// Stores v into field and reports whether it changed.
template <class T>
inline bool store(T& field, T v) {
    if (field == v) return false;
    field = v;
    return true;
}

}  // namespace vn::apply_detail
