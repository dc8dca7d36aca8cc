#pragma once
// The triode law of the amplifier's stages (Koren's model) and the process-wide tables that let the
// per-sub-sample Newton iterations read it without exp, log or pow:
//   r = sqrt(vp^2 + kvb), z = kp (1/mu + vg/r), E = (vp/kp) softplus(z), Ip = 2 E^ex / kg1.
// Ip factors into softplus(z)^ex (table A, in z) times 2 vp^ex / (kg1 kp^ex) (table B, in vp), so two
// linear interpolations give the current; sigma/softplus from table A gives both derivatives.
// Inside 0.5 <= vp <= 800 V and -32 < z < 32 the tables serve; beyond them the closed form does;
// at z <= -32 the tube is cut off. The table path stays within 2e-5 of the closed form wherever
// the current exceeds 1 uA (tests/core/fx/amp_triode_test.cpp).
//
// Threads: kKorenTables is filled by guarded static initialisation when the program loads and only
// read afterwards; any thread may evaluate.

#include <array>
#include <cstdint>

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

class KorenTables {
public:
    static constexpr int kZEntries = 16385;   // z = -32 + k / 256
    static constexpr double kZLow = -32.0;
    static constexpr double kZHigh = 32.0;
    static constexpr int kVpEntries = 16001;  // vp = 0.5 + j * 799.5 / 16000
    static constexpr double kVpLow = 0.5;
    static constexpr double kVpHigh = 800.0;

    KorenTables();

    // Plate current at grid-to-cathode vg and plate-to-cathode vp, its slope by vp, and (when gm is
    // not null) its slope by vg.
    void evaluate(AmpTube tube, double vg, double vp, double& ip, double& dIpdVp, double* gm) const;

    // The same law in closed form, for any vp and z; what evaluate falls back to outside the tables.
    static void evaluateClosed(const KorenConstants& k, double vg, double vp, double& ip, double& dIpdVp, double* gm);

private:
    // Per tube: {softplus(z)^ex, sigma(z)/softplus(z)} interleaved, then 2 vp^ex / (kg1 kp^ex).
    std::array<std::array<float, 2 * kZEntries>, 3> softplus_;
    std::array<std::array<float, kVpEntries>, 3> plate_;
};

}  // namespace vn
