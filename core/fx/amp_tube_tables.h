#pragma once
// The triode law of the amplifier's stages (Koren's model) and the process-wide tables that let the
// per-sub-sample Newton iterations read it without exp, log or pow:
//   r = sqrt(vp^2 + kvb), z = kp (1/mu + vg/r), E = (vp/kp) softplus(z), Ip = 2 E^ex / kg1.
// Ip factors into softplus(z)^ex (table A, in z) times 2 vp^ex / (kg1 kp^ex) (table B, in vp), so two
// linear interpolations give the current; sigma/softplus from table A gives both derivatives.
// Inside 0.5 <= vp <= 800 V and -32 < z < 32 the tables serve; beyond them the closed form does;
// at z <= -32 the tube is cut off. The table path stays within 2e-5 of the closed form wherever
// the current exceeds 1 uA (tests/core/fx/amp_triode_test.cpp). Its arithmetic sits in this header
// (lookup) so that the per-sub-sample solves inline it; evaluate is the same law with the range
// checks for any caller.
//
// Threads: kKorenTables is filled by guarded static initialisation when the program loads and only
// read afterwards; any thread may evaluate.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fx/amp_models.h"

namespace vn {

// Koren constants of one tube type.
struct KorenConstants {
    double mu, kp, kvb, kg1, ex;
};

namespace amp_detail {
inline constexpr KorenConstants kAX7 = {100.0, 600.0, 300.0, 1060.0, 1.4};
inline constexpr KorenConstants kAY7 = {41.7794590897682, 328.825557514402, 2847.72219152647, 1283.6566442837,
                                        1.18296637295072};
inline constexpr KorenConstants kAU7 = {21.5, 84.0, 300.0, 1180.0, 1.3};

inline const KorenConstants& tubeConstants(AmpTube t) {
    static constexpr KorenConstants kAll[3] = {kAX7, kAY7, kAU7};
    const int i = static_cast<int>(t);
    return kAll[i >= 0 && i < 3 ? i : 0];
}
}  // namespace amp_detail

// One tube's law as the solvers read it: its constants and its rows of the tables.
struct TubeLaw {
    double kp, invMu, kvb, ex;
    double uBase, uScale;   // the softplus table's index u = uBase + uScale vg / s (z = kZLow + u / 256)
    const float* softplus;  // {softplus(z)^ex, sigma(z)/softplus(z)} pairs
    const float* plate;     // 2 vp^ex / (kg1 kp^ex)
    const KorenConstants* constants;
};

class KorenTables {
public:
    static constexpr int kZEntries = 16385;   // z = -32 + k / 256
    static constexpr double kZLow = -32.0;
    static constexpr double kZHigh = 32.0;
    static constexpr int kVpEntries = 16001;  // vp = 0.5 + j * 799.5 / 16000
    static constexpr double kVpLow = 0.5;
    static constexpr double kVpHigh = 800.0;

    KorenTables();

    const TubeLaw& law(AmpTube tube) const {
        const int i = static_cast<int>(tube);
        return laws_[static_cast<std::size_t>(i >= 0 && i < 3 ? i : 0)];
    }

    // The law for a plate voltage inside the plate table (0.5 <= vp <= 800; the solvers keep the
    // plate between 0.5 V and twice a supply of at most 400 V): the z range is checked here.
    [[gnu::always_inline]] static inline void lookup(const TubeLaw& law, double vg, double vp, double& ip, double& dIpdVp, double* gm);

    // Plate current at grid-to-cathode vg and plate-to-cathode vp, its slope by vp, and (when gm is
    // not null) its slope by vg.
    void evaluate(AmpTube tube, double vg, double vp, double& ip, double& dIpdVp, double* gm) const;

    // The same law in closed form, for any vp and z; what evaluate falls back to outside the tables.
    static void evaluateClosed(const KorenConstants& k, double vg, double vp, double& ip, double& dIpdVp, double* gm);

private:
    // Per tube: {softplus(z)^ex, sigma(z)/softplus(z)} interleaved, then 2 vp^ex / (kg1 kp^ex);
    // each row has one entry past its end, so that an index rounded up to the last point still
    // reads a pair (with weight 0 on the extra one) and needs no clamp.
    std::array<std::array<float, 2 * (kZEntries + 1)>, 3> softplus_;
    std::array<std::array<float, kVpEntries + 1>, 3> plate_;
    std::array<TubeLaw, 3> laws_;
};

inline void KorenTables::lookup(const TubeLaw& law, double vg, double vp, double& ip, double& dIpdVp, double* gm) {
    const double s2 = vp * vp + law.kvb;
#if defined(__SSE2__)
    // s2 is positive: the square root needs none of the library's error handling.
    const double s = _mm_cvtsd_f64(_mm_sqrt_pd(_mm_set1_pd(s2)));
#else
    const double s = std::sqrt(s2);
#endif
    // The table index straight from vg / s: z's offset and scale are folded into uBase and uScale,
    // as each step on the way to the table read lengthens the chain from one plate value to the next.
    const double u = law.uBase + (law.uScale * vg) / s;
    if (u <= 0.0) {
        ip = dIpdVp = 0.0;
        if (gm != nullptr) *gm = 0.0;
        return;
    }
    if (!(u < (kZHigh - kZLow) * 256.0)) {
        evaluateClosed(*law.constants, vg, vp, ip, dIpdVp, gm);
        return;
    }
    // What the slopes need of s, divided while the table is read rather than after it.
    const double c = law.kp * vg * vp / (s2 * s);
    const double kpOverS = gm != nullptr ? law.kp / s : 0.0;
    const int i = static_cast<int>(u);
    const double f = u - i;
    const double w = (vp - kVpLow) * ((kVpEntries - 1) / (kVpHigh - kVpLow));
    const int j = static_cast<int>(w);
    const double g = w - j;
    double p, q, plate;
#if defined(__SSE2__)
    // Both columns of the softplus table at once, lane by lane as the scalar form below.
    const __m128 a = _mm_loadu_ps(law.softplus + 2 * i);
    const __m128d lo = _mm_cvtps_pd(a), hi = _mm_cvtps_pd(_mm_movehl_ps(a, a));
    const __m128d pq = _mm_add_pd(lo, _mm_mul_pd(_mm_set1_pd(f), _mm_sub_pd(hi, lo)));
    p = _mm_cvtsd_f64(pq);
    q = _mm_cvtsd_f64(_mm_unpackhi_pd(pq, pq));
    // The two neighbouring floats as one 8-byte load; through memcpy, since they need not be
    // aligned as a double.
    double pair;
    std::memcpy(&pair, law.plate + j, sizeof pair);
    const __m128d b = _mm_cvtps_pd(_mm_castpd_ps(_mm_set_sd(pair)));
    const double b0 = _mm_cvtsd_f64(b);
    plate = b0 + g * (_mm_cvtsd_f64(_mm_unpackhi_pd(b, b)) - b0);
#else
    const float* a = law.softplus + 2 * i;
    p = a[0] + f * (double(a[2]) - a[0]);
    q = a[1] + f * (double(a[3]) - a[1]);
    const float* b = law.plate + j;
    plate = b[0] + g * (double(b[1]) - b[0]);
#endif
    ip = plate * p;
    const double exIp = law.ex * ip;
    dIpdVp = exIp * (1.0 / vp - q * c);
    if (gm != nullptr) *gm = exIp * (q * kpOverS);
}

}  // namespace vn
