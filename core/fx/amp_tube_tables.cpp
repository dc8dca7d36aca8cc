/*
 * Builds the per-tube tables for the triode law and evaluates that law where the tables do not
 * reach. The constructor samples both factors of the current and gives each tube a TubeLaw
 * pointing at its rows. evaluate then chooses by vp and z between the table path, cut-off and the
 * closed form, which share the limit z <= -32 and return zero current and slopes there.
 */
#include "fx/amp_tube_tables.h"

#include <algorithm>
#include <cmath>

namespace vn {
namespace {

// log1p keeps the small tail: at z = -32 exp(z) is about 1.3e-14, and adding that to 1 first would
// leave only about two of its digits.
double softplus(double z) { return z > 0.0 ? z + std::log1p(std::exp(-z)) : std::log1p(std::exp(z)); }
double sigmoid(double z) { return 1.0 / (1.0 + std::exp(-z)); }

}  // namespace

KorenTables::KorenTables() {
    for (int t = 0; t < 3; ++t) {
        const KorenConstants& k = amp_detail::tubeConstants(static_cast<AmpTube>(t));
        auto& a = softplus_[static_cast<std::size_t>(t)];
        for (int i = 0; i <= kZEntries; ++i) {
            const double z = kZLow + i / 256.0;
            const double sp = softplus(z);
            a[static_cast<std::size_t>(2 * i)] = static_cast<float>(std::pow(sp, k.ex));
            a[static_cast<std::size_t>(2 * i + 1)] = static_cast<float>(sigmoid(z) / sp);
        }
        auto& b = plate_[static_cast<std::size_t>(t)];
        const double c = 2.0 / (std::pow(k.kp, k.ex) * k.kg1);
        for (int j = 0; j <= kVpEntries; ++j) {
            // This spacing must stay the inverse of lookup's index w: j = 16000 gives 800 V.
            const double vp = kVpLow + j * (kVpHigh - kVpLow) / (kVpEntries - 1);
            b[static_cast<std::size_t>(j)] = static_cast<float>(c * std::pow(vp, k.ex));
        }
        // For kAX7, kp / mu = 6, so uBase = (6 + 32) * 256 = 9728, the index read at vg = 0.
        laws_[static_cast<std::size_t>(t)] = {k.kp, 1.0 / k.mu, k.kvb, k.ex, (k.kp / k.mu - kZLow) * 256.0, k.kp * 256.0,
                                               a.data(), b.data(), &k};
    }
}

void KorenTables::evaluate(AmpTube tube, double vg, double vp, double& ip, double& dIpdVp, double* gm) const {
    const TubeLaw& l = law(tube);
    if (vp >= kVpLow && vp <= kVpHigh) {
        lookup(l, vg, vp, ip, dIpdVp, gm);
        return;
    }
    const double z = l.kp * (l.invMu + vg / std::sqrt(vp * vp + l.kvb));
    if (z <= kZLow) {
        ip = dIpdVp = 0.0;
        if (gm != nullptr) *gm = 0.0;
        return;
    }
    evaluateClosed(*l.constants, vg, vp, ip, dIpdVp, gm);
}

void KorenTables::evaluateClosed(const KorenConstants& k, double vg, double vp, double& ip, double& dIpdVp,
                                 double* gm) {
    const double s2 = vp * vp + k.kvb;
    const double s = std::sqrt(s2);
    const double z = k.kp * (1.0 / k.mu + vg / s);
    // Above 0 both terms take exp(-z): computed once.
    const double t = z > 0.0 ? std::exp(-z) : 0.0;
    const double sp = z > 0.0 ? z + std::log1p(t) : std::log1p(std::exp(z));
    const double e = vp / k.kp * sp;
    // A vp at or below 0 gives e <= 0 and must leave here, as pow of a negative base with the
    // fractional exponent ex - 1 is NaN.
    if (z <= kZLow || e <= 0.0) {
        ip = dIpdVp = 0.0;
        if (gm != nullptr) *gm = 0.0;
        return;
    }
    const double sig = z > 0.0 ? 1.0 / (1.0 + t) : sigmoid(z);
    const double eEx1 = std::pow(e, k.ex - 1.0);
    ip = 2.0 * eEx1 * e / k.kg1;
    const double kk = 2.0 * k.ex * eEx1 / k.kg1;
    dIpdVp = kk * (sp / k.kp - (vp / k.kp) * sig * k.kp * vg * vp / (s2 * s));
    if (gm != nullptr) *gm = kk * vp * sig / s;
}

}  // namespace vn
