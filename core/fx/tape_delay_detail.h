#pragma once
// The tape delay's small pure pieces: the trapezoidal one-pole its filters share, the four-point
// read of a ring, and the prime lengths of the diffuser's sections.

#include <cmath>
#include <cstdint>
#include <numbers>

#include "state_guard.h"

namespace vn::tape_detail {

// K / (1 + K) with K = tan(pi f / rate), the corner capped at 0.45 x rate and raised to 5 Hz.
inline double onePoleCoef(double hz, double rate) {
    const double f = std::fmin(0.45 * rate, std::fmax(hz, 5.0));
    const double k = std::tan(std::numbers::pi * f / rate);
    return k / (1.0 + k);
}

// Trapezoidal one-pole lowpass: out = s + g (in - s), s' = 2 out - s (cleaned). The highpass is
// in - out.
inline double onePole(double& s, double g, double in) {
    const double out = s + g * (in - s);
    s = guardState(2.0 * out - s);
    return out;
}

// Four-point Lagrange read `distance` samples behind `write` (the next slot to write) of a ring of
// `length` samples; 4 <= distance <= length - 4.
inline double lagrangeRead(const float* ring, std::uint64_t length, std::uint64_t write, double distance) {
    double p = double(write) - distance;
    if (p < 0.0) p += double(length);
    std::uint64_t i = static_cast<std::uint64_t>(p);
    const double t = p - double(i);
    if (i >= length) i -= length;  // p rounded up to the length itself
    const std::uint64_t a = i == 0 ? length - 1 : i - 1;
    const std::uint64_t b = i + 1 < length ? i + 1 : i + 1 - length;
    const std::uint64_t c = i + 2 < length ? i + 2 : i + 2 - length;
    constexpr double kSixth = 1.0 / 6.0;
    const double tm1 = t - 1.0, tm2 = t - 2.0, tp1 = t + 1.0;
    return -t * tm1 * tm2 * kSixth * ring[a] + tp1 * tm1 * tm2 * 0.5 * ring[i] - tp1 * t * tm2 * 0.5 * ring[b] +
           tp1 * t * tm1 * kSixth * ring[c];
}

// lagrangeRead of a ring of `length` samples written at `write`, taken from a longer ring (of
// `longLength`, written at `longWrite`) that has recorded the same samples since both were cleared:
// the position and its fraction are the shorter ring's, the four samples the longer ring's copies
// of them, so the result has the same bits without the shorter ring's memory.
// 4 <= distance <= length - 4 < longLength.
inline double lagrangeReadThrough(const float* longRing, std::uint64_t longLength, std::uint64_t longWrite,
                                  std::uint64_t length, std::uint64_t write, double distance) {
    double p = double(write) - distance;
    if (p < 0.0) p += double(length);
    std::uint64_t i = static_cast<std::uint64_t>(p);
    const double t = p - double(i);
    if (i >= length) i -= length;  // p rounded up to the length itself
    // Slot i of the shorter ring was written `back` samples ago (1 .. length); its three neighbours
    // were written just before and after it, since the distance keeps them clear of the write slot.
    const std::uint64_t back = write > i ? write - i : write + length - i;
    const std::uint64_t j = longWrite >= back ? longWrite - back : longWrite + longLength - back;
    const std::uint64_t a = j == 0 ? longLength - 1 : j - 1;
    const std::uint64_t b = j + 1 < longLength ? j + 1 : j + 1 - longLength;
    const std::uint64_t c = j + 2 < longLength ? j + 2 : j + 2 - longLength;
    constexpr double kSixth = 1.0 / 6.0;
    const double tm1 = t - 1.0, tm2 = t - 2.0, tp1 = t + 1.0;
    return -t * tm1 * tm2 * kSixth * longRing[a] + tp1 * tm1 * tm2 * 0.5 * longRing[j] -
           tp1 * t * tm2 * 0.5 * longRing[b] + tp1 * t * tm1 * kSixth * longRing[c];
}

// 2 is prime, other even numbers are not, odd numbers below 9 are; beyond, trial division.
inline bool isPrime(long n) {
    if (n == 2) return true;
    if (n % 2 == 0) return false;
    if (n < 9) return true;
    for (long d = 3; d * d <= n; d += 2)
        if (n % d == 0) return false;
    return true;
}

// A diffuser section's length: ms x scale at the rate, rounded (at least 2), moved to the nearest
// prime (a tie goes to the larger).
inline int diffuserLength(double ms, double scale, double rate) {
    long n = std::lround(ms * scale * rate / 1000.0);
    if (n < 3) n = 2;
    for (long k = 0;; ++k) {
        if (isPrime(n + k)) return static_cast<int>(n + k);
        if (n - k >= 2 && isPrime(n - k)) return static_cast<int>(n - k);
    }
}

}  // namespace vn::tape_detail
