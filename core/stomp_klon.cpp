// KLON, a transparent overdrive: a non-inverting gain stage whose gain follows the drive, a
// germanium diode pair fed from it through a capacitor, the second gang of the drive pot blending
// the clean and the clipped paths, and an inverting summing amplifier; 16x. The network's linear
// parts are pre-inverted whenever the drive changes; per sub-sample only the diode voltage is
// iterated. Capacitors are trapezoidal companions (conductance G = 2 C f, history h = 2 G v - h).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "state_guard.h"
#include "stomp.h"

namespace vn {

namespace {

constexpr double kNVt = 0.0517;                     // the diodes' n Vt, V
constexpr double kInvNVt = 19.342359767891683;      // 1 / kNVt
constexpr double kTablePosition = stomp_detail::kTableSteps * kInvNVt;  // diode table steps per volt
constexpr double kDiodeSeriesR = 6.5;               // Ohm
constexpr double kDriveLog = 8.517193191416238;     // ln 5000: the pot's taper
constexpr double kOutputTrim = 0.946969696969697;
constexpr int kRestartSteps = 8;  // the solve's budget when it starts again from the last solution
constexpr double kHalfInvNVt2 = 0.5 * kInvNVt * kInvNVt;
// A step below this (volts) ends the solve: the error left after a step s is below about
// 190 s^3 (the constant of the method at the diode's scale), here 1.5e-9 V.
constexpr double kStepTolerance = 2e-4;

// Inverse of the symmetric 3 x 3 matrix [[a, b, c], [b, d, e], [c, e, f]] by cofactors.
void invertSymmetric(double a, double b, double c, double d, double e, double f, double& n11, double& n12,
                     double& n13, double& n22, double& n23, double& n33) {
    const double c11 = d * f - e * e;
    const double c12 = c * e - b * f;
    const double c13 = b * e - c * d;
    const double inv = 1.0 / (a * c11 + b * c12 + c * c13);
    n11 = c11 * inv;
    n12 = c12 * inv;
    n13 = c13 * inv;
    n22 = (a * f - c * c) * inv;
    n23 = (b * c - a * e) * inv;
    n33 = (a * d - b * b) * inv;
}

// The histories' places in KlonLive::h.
enum : int { kHIn, kHA, kHClean, kH4, kH5, kHB, kH1, kH2, kH3, kH4b, kHD, kH7 };

// Stores four new states from h[at], each guarded as guardState would, in vector lanes (the same
// results): one store of the four where the next sub-sample reads them one by one.
[[gnu::always_inline]] inline void storeGuarded(double* h, double na, double nb, double nc, double nd) {
    using V4 = double __attribute__((vector_size(32)));
    using M4 = long long __attribute__((vector_size(32)));
    const V4 v = {na, nb, nc, nd};
    const V4 mag = V4(M4(v) & 0x7fffffffffffffffLL);
    const M4 keep = (mag >= 1e-30) & (mag <= std::numeric_limits<double>::max());
    const V4 r = V4(M4(v) & keep);
    std::memcpy(h, &r, sizeof r);
}

}  // namespace

void Stomp::recomputeKlonGain(float driveValue) {
    klon_.lastDrive = driveValue;
    const KlonNet& n = klonNet_;
    KlonGain& k = klonGain_;
    k.g = std::clamp(std::log(std::max(0.02, double(driveValue)) / 0.02) / kDriveLog, 0.001, 0.999);
    k.gG = 1.0 / (k.g * 100000.0);
    k.gH = 1.0 / ((1.0 - k.g) * 100000.0);
    invertSymmetric(n.gIn + 1.0 / 1500.0 + n.gAp, -1.0 / 1500.0, -n.gAp, n.gClean + 1.0 / 1500.0 + 1.0 / 15000.0,
                    0.0, k.gG + n.gAp, k.n11, k.n12, k.n13, k.n22, k.n23, k.n33);
    k.yF = 1.0 / ((1.0 - k.g) * 100000.0 + 1.0 / n.gR + 2000.0);
    k.yFOverGr = k.yF / n.gR;
    k.invYFGS = 1.0 / (k.yF + n.gS);
    invertSymmetric(k.gG + n.y1 + n.gBp + 1.0 / 1500.0, -k.gG, 0.0, k.gH + k.gG + n.y2 + 1.0 / 27000.0 + n.y3, -n.y2,
                    n.gD + n.y2 + 1.0 / 47000.0, k.p11, k.p12, k.p13, k.p22, k.p23, k.p33);
    k.e = k.p33 * n.gD;
    k.kd = (1.0 - k.e) * n.gD + n.y4;
    k.gDp13 = n.gD * k.p13;
    k.gDp23 = n.gD * k.p23;
    k.uScale = 1.0 / (kDiodeSeriesR * k.kd + 1.0);
    for (std::size_t v = 0; v < 3; ++v) {
        KlonGain::Diode& d = k.diode[v];
        d.is2 = 2.0 * stomp_detail::kKlonComponents[v].diodeIs;
        d.invD = 1.0 / (d.is2 * (kDiodeSeriesR * k.kd + 1.0));
        d.slopeLin = k.kd * d.invD;
    }
}

void Stomp::klonDiode(double v, double is2, double invNVt, double& i, double& g) const {
    const auto sc = tableSinhCosh(v * invNVt);
    i = is2 * sc.sinh;
    g = is2 * sc.cosh * invNVt;
}

double Stomp::klonCore(double x, KlonLive& s, const KlonGain::Diode& dc, double vcrit, std::uint32_t& clips) {
    const KlonNet& n = klonNet_;
    const KlonGain& k = klonGain_;
    const double hIn = s.h[kHIn], hA = s.h[kHA], hClean = s.h[kHClean], h4 = s.h[kH4], h5 = s.h[kH5];
    const double hB = s.h[kHB], h1 = s.h[kH1], h2 = s.h[kH2], h3 = s.h[kH3], h4b = s.h[kH4b], hD = s.h[kHD];
    const double h7 = s.h[kH7];

    // Gain stage input network, closed form.
    const double b = n.gIn * x - hIn + hA;
    const double v1 = k.n11 * b + k.n12 * hClean - k.n13 * hA;
    const double v2 = k.n12 * b + k.n22 * hClean - k.n23 * hA;
    const double v3 = k.n13 * b + k.n23 * hClean - k.n33 * hA;
    const double newHIn = n.twoGIn * (x - v1) - hIn;
    const double newHA = n.twoGA * (v1 - v3) - hA;
    const double newHClean = n.twoGClean * v2 - hClean;

    // Op-amp 1, non-inverting on v3, its output softly limited.
    const double z = v3 + (k.yF * v3 - k.yFOverGr * h4 + h5) * n.invGS;
    const double vo1 = klonSat(z, 2.6, 3.0);
    const double vf = vo1 - (k.yFOverGr * h4 + n.gS * vo1 - h5) * k.invYFGS;
    const double newH4 = n.twoG4OverGR * (n.gS * vf - h5 + h4) - h4;
    const double newH5 = n.twoG5 * vf - h5;

    // Clipping network seen from the diode branch.
    const double q1 = n.k1 * h1, q2 = n.k2 * h2, q3 = n.k3 * h3, q4 = n.k4 * h4b;
    const double r1 = n.gBp * x - hB + q1;
    const double r2 = q2 + q3;
    const double r3 = -q2 - hD;
    const double w = k.p33 * r3 + k.p13 * r1 + k.p23 * r2;
    const double jd = q4 - n.y4 * vo1 - n.gD * w - hD;

    // Diode voltage by Chebyshev's method (Newton's step less its curvature term), each step's
    // growth limited on the exponential's scale. The residual (R i + vd) kd + jd + i and its
    // slope, both over is2 (R kd + 1); the slope's reciprocal does not wait on jd.
    const double jdS = jd * dc.invD;
    const auto solve = [&](double& vd, int maxSteps) __attribute__((always_inline)) {
        for (int it = 0; it < maxSteps; ++it) {
            const double p = std::fabs(vd) * kTablePosition;
            double sinhU, coshU;
            if (p >= 0.0625 * stomp_detail::kTableSteps && p < 20.0 * stomp_detail::kTableSteps) {
                // The diode table's row as diodeRowAt reads it; below the table's last interval
                // its index needs no clamp (the top, 20, goes to tableSinhCosh, which gives the
                // same there).
                const int row = int(p);
                const double t = p - row;
                const auto& e0 = kDiodeTable.e[std::size_t(row)];
                const auto& e1 = kDiodeTable.e[std::size_t(row) + 1];
                sinhU = std::copysign(e0.sinh + t * (e1.sinh - e0.sinh), vd);
                coshU = e0.cosh + t * (e1.cosh - e0.cosh);
            } else {
                const auto sc = tableSinhCosh(vd * kInvNVt);
                sinhU = sc.sinh;
                coshU = sc.cosh;
            }
            const double rSlope = 1.0 / (coshU * kInvNVt + dc.slopeLin);
            const double step = ((vd * dc.slopeLin + sinhU) + jdS) * rSlope;
            double next = vd - (step + (kHalfInvNVt2 * sinhU * rSlope) * (step * step));
            const double an = std::fabs(next), ao = std::fabs(vd);
            if (an > vcrit && an > ao + 2.0 * kNVt) {
                const double limited = ao + kNVt * std::log1p((an - ao) / kNVt);
                next = next < 0.0 ? -limited : limited;
            }
            const bool done = std::fabs(next - vd) < kStepTolerance;
            vd = next;
            if (done) return true;
        }
        return false;
    };
    // The solve starts from the straight line through the last two solutions; where that does not
    // settle within two steps it starts again from the last solution.
    double vd = 2.0 * s.vd - s.vdPrev;
    bool solved = solve(vd, 2);
    if (!solved) {
        vd = s.vd;
        solved = solve(vd, kRestartSteps);
    }
    s.vdPrev = s.vd;
    vd = guardState(vd);
    s.vd = vd;
    double u;
    if (solved) {
        // At the solution the residual is zero: i (R kd + 1) = -(vd kd + jd), so u = vd + R i
        // follows from vd and jd alone.
        u = (vd - kDiodeSeriesR * jd) * k.uScale;
    } else {
        double i, g;
        klonDiode(vd, dc.is2, kInvNVt, i, g);
        u = vd + kDiodeSeriesR * i;
    }

    // u's terms last: the states wait on the solve for as few operations as may be.
    const double b1 = (k.p13 * r3 + k.p11 * r1 + k.p12 * r2) + k.gDp13 * u;
    const double b3 = w + k.e * u;
    const double b2 = k.p23 * r3 + k.p12 * r1 + k.p22 * r2 + k.gDp23 * u;

    const double newHB = n.twoGB * (x - b1) - hB;
    const double newH1 = (h1 - 2.0 * q1) + 2.0 * n.y1 * b1;
    const double newH2 = h2 + 2.0 * (n.y2 * (b2 - b3) - q2);
    const double i3 = n.y3 * b2 - q3;
    const double newH3 = h3 + 2.0 * i3;
    const double newH4b = h4b + 2.0 * (n.y4 * (vo1 - u) - q4);
    const double newHD = n.twoGD * (u - b3) - hD;

    // Inverting summing amplifier, asymmetric rails.
    const double sum = -(i3 + b2 * (1.0 / 27000.0) + v2 * (1.0 / 15000.0) + b3 * (1.0 / 47000.0) + h7) * n.invGT;
    const double out = klonSat(sum, 8.0, sum >= 0.0 ? 10.2 : 11.6);
    const double newH7 = n.minusTwoG7 * out - h7;

    // Every state reads only its own old value above, so all are stored here.
    storeGuarded(s.h + kHIn, newHIn, newHA, newHClean, newH4);
    storeGuarded(s.h + kH5, newH5, newHB, newH1, newH2);
    storeGuarded(s.h + kH3, newH3, newH4b, newHD, newH7);

    clips += (std::fabs(out) > 8.0) | (std::fabs(vo1) > 2.6) | (k.kd * std::fabs(u) < 0.5 * std::fabs(jd));
    return out;
}

double Stomp::tickKlon(double xin) {
    Klon& s = klon_;
    const KlonNet& n = klonNet_;
    const int v = clampedVariant();
    if (float(drive) != s.lastDrive) recomputeKlonGain(float(drive));
    if (float(tone) != s.lastTone) {
        s.lastTone = float(tone);
        const double t = std::clamp(tone, 0.001, 0.999);
        const double ra = (1.0 - t) * 10000.0 + 1800.0;
        const double rb = t * 10000.0 + 4700.0;
        const double den = (1.0 + 100000.0 / rb) * n.gTone + 1.0 / ra + 1.0 / rb;
        klonToneA_ = (1.0 / ra - 1.0 / rb) / den;
        klonToneB_ = (1.0 + 100000.0 / rb) / den;
    }

    // 5 Hz DC block on the input.
    const double dcIn = s.dcIn + n.dcCoeff * (xin - s.dcIn);
    s.dcIn = guardState(2.0 * dcIn - s.dcIn);
    coreCount_ += 16;
    KlonLive live{{s.hIn, s.hA, s.hClean, s.h4, s.h5, s.hB, s.h1, s.h2, s.h3, s.h4b, s.hD, s.h7}, s.vd, s.vdPrev};
    const KlonGain::Diode& dc = klonGain_.diode[std::size_t(v)];
    const double vcrit = klonVcrit_[v];
    std::uint32_t clips = 0;
    const auto core = [&](double x) __attribute__((always_inline)) { return klonCore(x, live, dc, vcrit, clips); };
    const double w16 = runOversampled(xin - dcIn, s.up, s.down, core);
    clipCount_ += clips;
    double* const h[] = {&s.hIn, &s.hA, &s.hClean, &s.h4, &s.h5, &s.hB, &s.h1, &s.h2, &s.h3, &s.h4b, &s.hD, &s.h7};
    for (int j = 0; j < 12; ++j) *h[j] = live.h[j];
    s.vd = live.vd;
    s.vdPrev = live.vdPrev;

    // Treble control at the chain rate.
    const double node = klonToneA_ * w16 + klonToneB_ * s.toneS;
    const double o = -100000.0 * (n.gTone * node + w16 / 100000.0 - s.toneS);
    s.toneS = guardState(2.0 * n.gTone * node - s.toneS);
    const double lim = klonSat(o, 8.0, o >= 0.0 ? 10.2 : 11.6);

    const double dcOut = s.dcOut + n.dcCoeff * (lim - s.dcOut);
    s.dcOut = guardState(2.0 * dcOut - s.dcOut);
    return pushRing(s.ring, s.ringPos, (lim - dcOut) * kOutputTrim);
}

}  // namespace vn
