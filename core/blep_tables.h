#pragma once
// Band-limited residual tables shared by every oscillator of the process: the step residual
// (for jumps in value) and the ramp residual (for jumps in slope). An oscillator adds a residual,
// scaled by the size of the jump, into a short ring of output samples around the event.

#include <array>

namespace vn::blep {

inline constexpr int kRows = 32;      // one row per sample, t = -16 .. +16 around the event
inline constexpr int kPhases = 64;    // table resolution: 1/64 of a sample
inline constexpr int kCols = kPhases + 1;
inline constexpr int kHalfSpan = kRows / 2;

// Row r, column q holds the residual at t = (r - 16) + q / 64 samples after the event. Column 64
// of a row is the same instant as column 0 of the next; interpolation reads inside one row only,
// because the two entries at t = 0 differ where the ideal step starts.
using Table = std::array<std::array<float, kCols>, kRows>;
static_assert(sizeof(Table) == 8320, "32 x 65 single-precision entries");

// Built on first use, under the one-time initialisation of a function-local static, and never
// changed afterwards: any thread reads them without locks. The first call allocates scratch.
// May allocate: prepare() only (first call in the process).
const Table& sharedBlepTable();
const Table& sharedBlampTable();

// The residual at time t (samples after the event): 0 where |t| >= 16, else linear interpolation
// inside the row of floor(t). Rounded to single precision. Inline: an oscillator reads 32 of
// these per correction. [audio thread]
inline float residualAt(const Table& table, double t) {
    if (!(t > -kHalfSpan && t < kHalfSpan)) return 0.0f;
    int i = static_cast<int>(t);  // floor without a library call: |t| < 16 here
    if (i > t) --i;
    if (i > kHalfSpan - 1) i = kHalfSpan - 1;
    const double u = (t - i) * kPhases;
    int q = static_cast<int>(u);  // u >= 0, so truncation is floor
    if (q > kPhases) q = kPhases;
    const int lo = q;
    const int hi = (q < kPhases - 1 ? q : kPhases - 1) + 1;
    const auto& row = table[i + kHalfSpan];
    return static_cast<float>(row[lo] + (static_cast<double>(row[hi]) - row[lo]) * (u - lo));
}

namespace detail {

// Windowed-sinc integrals: a Kaiser window (beta 9.51) over a low-pass at 0.475 of Nyquist,
// integrated once (step) or twice (ramp) by the trapezoid rule, minus the ideal step or ramp.
// May allocate: scratch arrays, freed before returning.
Table buildBlepTable();
Table buildBlampTable();

// Zeroth-order modified Bessel function of the first kind, by its power series (at most 63 terms).
double besselI0(double x);

// How many times the shared tables have been built in this process (both together); stays at 2
// once both exist. Lets a test prove that concurrent first callers share one build.
int sharedBuildCount();

}  // namespace detail
}  // namespace vn::blep
