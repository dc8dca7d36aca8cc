#include "fx/amp_tube_tables.h"

#include <algorithm>
#include <cmath>

namespace vn {
namespace {

double softplus(double z) { return z > 0.0 ? z + std::log1p(std::exp(-z)) : std::log1p(std::exp(z)); }
double sigmoid(double z) { return 1.0 / (1.0 + std::exp(-z)); }

}  // namespace

KorenTables::KorenTables() {
    for (int t = 0; t < 3; ++t) {
        const KorenConstants& k = amp_detail::tubeConstants(static_cast<AmpTube>(t));
        auto& a = softplus_[static_cast<std::size_t>(t)];
        for (int i = 0; i < kZEntries; ++i) {
            const double z = kZLow + i / 256.0;
            const double sp = softplus(z);
            a[static_cast<std::size_t>(2 * i)] = static_cast<float>(std::pow(sp, k.ex));
            a[static_cast<std::size_t>(2 * i + 1)] = static_cast<float>(sigmoid(z) / sp);
        }
        auto& b = plate_[static_cast<std::size_t>(t)];
        const double c = 2.0 / (std::pow(k.kp, k.ex) * k.kg1);
        for (int j = 0; j < kVpEntries; ++j) {
            const double vp = kVpLow + j * (kVpHigh - kVpLow) / (kVpEntries - 1);
            b[static_cast<std::size_t>(j)] = static_cast<float>(c * std::pow(vp, k.ex));
        }
    }
}

void KorenTables::evaluate(AmpTube tube, double vg, double vp, double& ip, double& dIpdVp, double* gm) const {
    const KorenConstants& k = amp_detail::tubeConstants(tube);
    const double s2 = vp * vp + k.kvb;
    const double s = std::sqrt(s2);
    const double z = k.kp * (1.0 / k.mu + vg / s);
    if (z <= kZLow) {
        ip = dIpdVp = 0.0;
        if (gm != nullptr) *gm = 0.0;
        return;
    }
    if (vp >= kVpLow && vp <= kVpHigh && z < kZHigh) {
        const double u = (z - kZLow) * 256.0;
        const int i = std::min(static_cast<int>(u), kZEntries - 2);
        const double f = u - i;
        const float* a = softplus_[static_cast<std::size_t>(tube)].data() + 2 * i;
        const double p = a[0] + f * (double(a[2]) - a[0]);
        const double q = a[1] + f * (double(a[3]) - a[1]);
        const double w = (vp - kVpLow) * ((kVpEntries - 1) / (kVpHigh - kVpLow));
        const int j = std::min(static_cast<int>(w), kVpEntries - 2);
        const float* b = plate_[static_cast<std::size_t>(tube)].data() + j;
        const double plate = b[0] + (w - j) * (double(b[1]) - b[0]);
        ip = plate * p;
        dIpdVp = k.ex * ip * (1.0 / vp - q * k.kp * vg * vp / (s2 * s));
        if (gm != nullptr) *gm = k.ex * ip * q * k.kp / s;
        return;
    }
    evaluateClosed(k, vg, vp, ip, dIpdVp, gm);
}

void KorenTables::evaluateClosed(const KorenConstants& k, double vg, double vp, double& ip, double& dIpdVp,
                                 double* gm) {
    const double s2 = vp * vp + k.kvb;
    const double s = std::sqrt(s2);
    const double z = k.kp * (1.0 / k.mu + vg / s);
    const double sp = softplus(z);
    const double e = vp / k.kp * sp;
    if (z <= kZLow || e <= 0.0) {
        ip = dIpdVp = 0.0;
        if (gm != nullptr) *gm = 0.0;
        return;
    }
    const double sig = sigmoid(z);
    const double eEx1 = std::pow(e, k.ex - 1.0);
    ip = 2.0 * eEx1 * e / k.kg1;
    const double kk = 2.0 * k.ex * eEx1 / k.kg1;
    dIpdVp = kk * (sp / k.kp - (vp / k.kp) * sig * k.kp * vg * vp / (s2 * s));
    if (gm != nullptr) *gm = kk * vp * sig / s;
}

}  // namespace vn
