#pragma once
// Decibel conversions on the effects' per-sample paths, kept in one place so a shared
// approximation with a tested bound can replace the library calls behind them. 0 dB is exactly a
// gain of 1 and costs nothing: the neutral settings of the dynamics laws rely on it.

#include <cmath>

namespace vn::level_detail {

inline constexpr float kLog2TenOver20 = 0.16609640474436813f;  // 10^(db / 20) = 2^(db x this)
inline constexpr float kDbPerOctave = 6.0205999132796239f;     // 20 log10(2)

// 10^(db / 20).
inline float dbToGain(float db) { return db == 0.0f ? 1.0f : std::exp2(db * kLog2TenOver20); }

// 20 log10(g) for g > 0.
inline float gainToDb(float g) { return kDbPerOctave * std::log2(g); }

// 10 log10(p) for a power p > 0.
inline float powerToDb(float p) { return 0.5f * kDbPerOctave * std::log2(p); }

}  // namespace vn::level_detail
