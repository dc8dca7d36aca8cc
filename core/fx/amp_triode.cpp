#include "fx/amp_triode.h"

#include <algorithm>
#include <cmath>

namespace vn {

double TriodeStage::solveQuiescentIp(double supply) {
    const double rtot = rp_ + rk_;
    const double imax = supply / rtot;
    double ip = 0.0005;
    for (int it = 0; it < 80; ++it) {
        const double vg = gridDc_ - ip * rk_;
        const double vp = std::max(0.5, supply - ip * rtot);
        double i, gp, gm;
        evaluate(vg, vp, i, gp, &gm);
        const double step = (ip - i) / (1.0 + gm * rk_ + gp * rtot);
        ip -= step;
        ip = ip < 0.0 ? 0.0 : std::min(ip, imax);
        if (std::fabs(step) < 1e-14) break;
    }
    double g = gridDc_ - ip * rk_;
    // A grid that idles within conduction draws current through the series resistor, as the run
    // time's solve has it: both unknowns again, r1 = Rg Ig(g) + Rk I + g - gridDc and
    // r2 = I - Ik(g, Vs - I (Rp + Rk)) to 0, so the rest the stage starts from is its own.
    if (g > -0.5) {
        for (int it = 0; it < 80; ++it) {
            const double vp = std::max(0.5, supply - ip * rtot);
            double i, gp, gm;
            evaluate(g, vp, i, gp, &gm);
            const double r1 = rg_ * amp_detail::gridCurrent(g) + rk_ * ip + g - gridDc_;
            const double r2 = ip - i;
            const double a = 1.0 + rg_ * amp_detail::gridCurrentSlope(g);
            const double d = 1.0 + rtot * gp;
            const double det = a * d + rk_ * gm;
            const double dg = (d * r1 - rk_ * r2) / det;
            const double di = (a * r2 + gm * r1) / det;
            g -= dg;
            ip = std::clamp(ip - di, 0.0, imax);
            if (std::fabs(dg) < 1e-12 && std::fabs(di) < 1e-14) break;
        }
    }
    ip0_ = ip;
    gridQ_ = g;
    return ip;
}

double TriodeStage::solveDesignedGridDc(double supply, double bias) const {
    const double rtot = rp_ + rk_;
    const double imax = supply / rtot;
    double ip = 0.0005;
    for (int it = 0; it < 80; ++it) {
        const double vp = std::max(0.5, supply - ip * rtot);
        double i, gp;
        evaluate(bias, vp, i, gp, nullptr);
        const double step = (ip - i) / (gp * rtot + 1.0);
        ip = std::clamp(ip - step, 0.0, imax);
        if (std::fabs(step) < 1e-14) break;
    }
    return ip * rk_ + bias;
}

double TriodeStage::solveRawVp(double gridBias, double supply) const {
    double vp = 0.6 * supply;
    for (int it = 0; it < 60; ++it) {
        double i, gp;
        evaluate(gridBias, vp, i, gp, nullptr);
        const double step = (rp_ * i + vp - supply) / (rp_ * gp + 1.0);
        vp -= step;
        vp = vp < 0.5 ? 0.5 : std::min(vp, 2.0 * supply);
        if (std::fabs(step) < 1e-13) break;
    }
    return vp;
}

}  // namespace vn
