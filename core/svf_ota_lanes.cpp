// SVF's band-pass solve for up to four filters of different voices at once, in four AVX2 double
// lanes: Newton's method on y = b + 2g A2(h(y)), h(y) = X - d y - (l + 2g A1(y)), each lane taking
// SvfOta::solveBandpass's operations in the same order and stopping at its own step below the
// tolerance, so its result is the scalar one bit for bit; the high-pass argument's log cosh before
// it and the sample's last anti-aliased tanh after it, too. The table's log cosh and tanh are read
// in each lane as the scalar lookup reads them. Four solves side by side hide each one's chain of
// lookups and division.

#include <cstring>

#include "avx_lanes.h"
#include "fast_nonlinear.h"
#include "svf_ota.h"

// The vector header exists only where its instruction sets do.
#if VN_AVX_LANES
#include <immintrin.h>
#endif

namespace vn {

#if VN_AVX_LANES

namespace {

using namespace lanes;
using Table = FastNonlinearTable;
constexpr int kLanes = SvfOta::kLanes;
constexpr double kAdaaEpsilon = 1e-6;

struct LogCoshTanh {
    V4 L, T;
};

// FastNonlinearPowerTable::logCoshTanh in each lane (coefficients c0..c3 of each interval at c).
[[gnu::always_inline]] VN_AVX2 inline LogCoshTanh lookup(const double* c, V4 x) {
    constexpr double n = Table::kStepsPerUnit;
    const V4 a = absOf(x);
    const M4 inside = a < splat(Table::kLimit);
    const V4 s = splat(n) * a;
    // int(s) where inside (s is then finite and not negative); the first interval elsewhere, unread.
    V4 i = V4(_mm256_round_pd(__m256d(s), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
    i = pick(inside, i, splat(0.0));
    const V4 r = s - i;
    // Each lane's interval c0..c3 in one load, the four turned into a vector of each coefficient.
    const __m128i k = _mm_slli_epi32(_mm256_cvttpd_epi32(__m256d(i)), 2);
    const __m256d at0 = _mm256_loadu_pd(c + _mm_cvtsi128_si32(k));
    const __m256d at1 = _mm256_loadu_pd(c + _mm_extract_epi32(k, 1));
    const __m256d at2 = _mm256_loadu_pd(c + _mm_extract_epi32(k, 2));
    const __m256d at3 = _mm256_loadu_pd(c + _mm_extract_epi32(k, 3));
    const __m256d lo01 = _mm256_unpacklo_pd(at0, at1), hi01 = _mm256_unpackhi_pd(at0, at1);
    const __m256d lo23 = _mm256_unpacklo_pd(at2, at3), hi23 = _mm256_unpackhi_pd(at2, at3);
    const V4 c0 = V4(_mm256_permute2f128_pd(lo01, lo23, 0x20)), c1 = V4(_mm256_permute2f128_pd(hi01, hi23, 0x20));
    const V4 c2 = V4(_mm256_permute2f128_pd(lo01, lo23, 0x31)), c3 = V4(_mm256_permute2f128_pd(hi01, hi23, 0x31));
    const V4 r2 = r * r;
    const V4 f = (c0 + r * c1) + r2 * (c2 + r * c3);
    const V4 d = (splat(n) * c1 + r * (splat(2.0 * n) * c2)) + r2 * (splat(3.0 * n) * c3);
    const V4 t = pick(x < splat(0.0), -d, d);
    // Beyond the table: a - ln 2 and the sign (NaN stays NaN).
    constexpr long long kSign = ~kMagnitude;
    const V4 one = splat(1.0);
    V4 tFar = V4((M4(x) & M4{kSign, kSign, kSign, kSign}) | M4(one));
    tFar = pick(x != x, x, tFar);
    return {pick(inside, f, a - splat(Table::kLn2)), pick(inside, t, tFar)};
}

struct Adaa {
    V4 value, slope;
    LogCoshTanh at;  // the lookup's log cosh and tanh: at u where !near
    M4 near;
};

// The first-order anti-aliased tanh over [p, u] (Lp = log cosh p) as the scalar adaaTanh: at the
// midpoint where u is within the epsilon of p, else the quotient.
[[gnu::always_inline]] VN_AVX2 inline Adaa adaaTanh(const double* c, V4 u, V4 p, V4 Lp) {
    const V4 e = u - p;
    const M4 near = absOf(e) <= splat(kAdaaEpsilon);
    const LogCoshTanh lt = lookup(c, pick(near, splat(0.5) * (p + u), u));
    const V4 dL = lt.L - Lp;
    return {pick(near, lt.T, dL / e), pick(near, splat(0.5) * (splat(1.0) - lt.T * lt.T), (lt.T * e - dL) / (e * e)),
            lt, near};
}

}  // namespace

VN_AVX2 void SvfOta::solveLanes(const LaneInputs& in, int live, LaneResults& out) {
    const double* c = pathCoefficients();
    const V4 b = gather(in.b), logCoshB = gather(in.logCoshB), tanhB = gather(in.tanhB), l = gather(in.l);
    const V4 X = gather(in.X), d = gather(in.d), g = gather(in.g), hp = gather(in.hp);
    const V4 logCoshHp = lookup(c, hp).L;
    const V4 g2 = splat(2.0) * g;
    const V4 g2d = g2 * d, g2g2 = g2 * g2;
    const V4 one = splat(1.0), tol = splat(kNewtonTolerance);
    M4 active;
    for (int q = 0; q < kLanes; ++q) active[q] = q < live ? -1 : 0;
    V4 y = b;
    for (int steps = 0; steps < kMaxNewtonSteps && any(active); ++steps) {
        V4 A1, S1;
        if (steps == 0) {
            A1 = tanhB;
            S1 = splat(0.5) * (one - tanhB * tanhB);
        } else {
            const Adaa a1 = adaaTanh(c, y, b, logCoshB);
            A1 = a1.value;
            S1 = a1.slope;
        }
        const V4 h = (X - d * y) - (l + g2 * A1);
        const Adaa a2 = adaaTanh(c, h, hp, logCoshHp);
        const V4 step = ((y - b) - g2 * a2.value) / ((one + g2d * a2.slope) + (g2g2 * S1) * a2.slope);
        y = pick(active, y - step, y);
        active &= ~(absOf(step) < tol);
    }
    std::memcpy(out.y, &y, sizeof y);
    // finish's anti-aliased tanh over [b, y].
    const Adaa a1 = adaaTanh(c, y, b, logCoshB);
    const M4 quotient = ~a1.near;
    std::memcpy(out.a1, &a1.value, sizeof a1.value);
    std::memcpy(out.L1, &a1.at.L, sizeof a1.at.L);
    std::memcpy(out.T1, &a1.at.T, sizeof a1.at.T);
    std::memcpy(out.quotient, &quotient, sizeof quotient);
}

#endif

}  // namespace vn
