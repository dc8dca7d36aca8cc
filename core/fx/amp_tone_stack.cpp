#include "fx/amp_tone_stack.h"

#include <algorithm>
#include <cmath>

#include "state_guard.h"

namespace vn {
namespace {

constexpr double kPi = 3.14159265358979323846;

using Poly = std::array<double, 5>;  // s^0..s^4

Poly poly(double c0, double c1) { return {c0, c1, 0.0, 0.0, 0.0}; }

Poly operator*(const Poly& p, const Poly& q) {
    Poly r{};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; i + j < 5; ++j) r[std::size_t(i + j)] += p[std::size_t(i)] * q[std::size_t(j)];
    return r;
}
Poly operator+(const Poly& p, const Poly& q) {
    Poly r;
    for (std::size_t i = 0; i < 5; ++i) r[i] = p[i] + q[i];
    return r;
}
Poly operator*(double g, const Poly& p) {
    Poly r;
    for (std::size_t i = 0; i < 5; ++i) r[i] = g * p[i];
    return r;
}

// Knob to wiper fraction: a tenth at the centre, the whole pot at full, and never closer than
// 1 kilohm to either end.
double jamesTaper(float knob, double pot) {
    const double x = std::clamp(double(knob), 0.0, 1.0);
    const double pos = x < 0.5 ? 0.2 * x : 1.8 * x - 0.8;
    const double edge = 1000.0 / pot;
    return std::clamp(pos, edge, 1.0 - edge);
}

}  // namespace

ToneStack::Analog ToneStack::analog() const {
    const AmpSpec& sp = *spec_;
    const double l = bass_, t = treble_;
    double m = mid_;
    const double C1 = sp.c1, C2 = sp.c2, C3 = sp.c3, R1 = sp.r1, R2 = sp.r2, R4 = sp.r4;
    double R3 = sp.r3;
    if (sp.midPot != 1) {
        m = 1.0;
        const double p = std::max(1000.0, (1.0 - l) * R2);
        R3 = R3 * p / (R3 + p);
    }
    const double m2 = m * m, R3s = R3 * R3, C123 = C1 * C2 * C3;

    const double b1 = t * C1 * R1 + m * C3 * R3 + l * (C1 * R2 + C2 * R2) + (C1 * R3 + C2 * R3);
    const double b2 = t * (C1 * C2 * R1 * R4 + C1 * C3 * R1 * R4) - m2 * (C1 * C3 * R3s + C2 * C3 * R3s) +
                      m * (C1 * C3 * R1 * R3 + C1 * C3 * R3s + C2 * C3 * R3s) +
                      l * (C1 * C2 * R1 * R2 + C1 * C2 * R2 * R4 + C1 * C3 * R2 * R4) +
                      l * m * (C1 * C3 * R2 * R3 + C2 * C3 * R2 * R3) +
                      (C1 * C2 * R1 * R3 + C1 * C2 * R3 * R4 + C1 * C3 * R3 * R4);
    const double b3 = l * m * (C123 * R1 * R2 * R3 + C123 * R2 * R3 * R4) - m2 * (C123 * R1 * R3s + C123 * R3s * R4) +
                      m * (C123 * R1 * R3s + C123 * R3s * R4) + t * C123 * R1 * R3 * R4 - t * m * C123 * R1 * R3 * R4 +
                      t * l * C123 * R1 * R2 * R4;
    const double a1 = (C1 * R1 + C1 * R3 + C2 * R3 + C2 * R4 + C3 * R4) + m * C3 * R3 + l * (C1 * R2 + C2 * R2);
    const double a2 = m * (C1 * C3 * R1 * R3 - C2 * C3 * R3 * R4 + C1 * C3 * R3s + C2 * C3 * R3s) +
                      l * m * (C1 * C3 * R2 * R3 + C2 * C3 * R2 * R3) - m2 * (C1 * C3 * R3s + C2 * C3 * R3s) +
                      l * (C1 * C2 * R2 * R4 + C1 * C2 * R1 * R2 + C1 * C3 * R2 * R4 + C2 * C3 * R2 * R4) +
                      (C1 * C2 * R1 * R4 + C1 * C3 * R1 * R4 + C1 * C2 * R3 * R4 + C1 * C2 * R1 * R3 +
                       C1 * C3 * R3 * R4 + C2 * C3 * R3 * R4);
    const double a3 = l * m * (C123 * R1 * R2 * R3 + C123 * R2 * R3 * R4) - m2 * (C123 * R1 * R3s + C123 * R3s * R4) +
                      m * (C123 * R3s * R4 + C123 * R1 * R3s - C123 * R1 * R3 * R4) + l * C123 * R1 * R2 * R4 +
                      C123 * R1 * R3 * R4;
    return {b1, b2, b3, a1, a2, a3};
}

void ToneStack::updateCoeffs() {
    const auto [b1, b2, b3, a1, a2, a3] = analog();
    const double c = 2.0 * rate_, c2 = c * c, c3 = c2 * c;
    const double B0 = -b1 * c - b2 * c2 - b3 * c3;
    const double B1 = -b1 * c + b2 * c2 + 3.0 * b3 * c3;
    const double B2 = b1 * c + b2 * c2 - 3.0 * b3 * c3;
    const double B3 = b1 * c - b2 * c2 + b3 * c3;
    const double A0 = -1.0 - a1 * c - a2 * c2 - a3 * c3;
    const double A1 = -3.0 - a1 * c + a2 * c2 + 3.0 * a3 * c3;
    const double A2 = -3.0 + a1 * c + a2 * c2 - 3.0 * a3 * c3;
    const double A3 = -1.0 + a1 * c - a2 * c2 + a3 * c3;
    b0_ = B0 / A0;
    b1_ = B1 / A0;
    b2_ = B2 / A0;
    b3_ = B3 / A0;
    a1_ = A1 / A0;
    a2_ = A2 / A0;
    a3_ = A3 / A0;
}

void ToneStack::clear() { s1_ = s2_ = s3_ = 0.0; }

void RcNetwork::updateCoeffs() {
    const double rp = potAt0_ + (potAt1_ - potAt0_) * double(p_);
    const double k = 2.0 * rate_;
    const double tau = std::max(1.0 / (2.0 * kPi * 0.45 * rate_), (rp + rs_) * cr_);
    const double zero = rp * cr_;
    const double g = 1.0 / (tau * k + 1.0);
    b0_ = g * (1.0 + zero * k);
    b1_ = g * (1.0 - zero * k);
    a1_ = g * (1.0 - tau * k);
}

void MidBell::updateCoeffs() {
    const double m = mid_;
    const double gainDb = m == 0.5 ? 0.0 : m < 0.5 ? (1.0 - 2.0 * m) * gainAt0_ : (2.0 * m - 1.0) * gainAt1_;
    if (!(f0_ > 0.0 && q_ > 0.0 && gainDb != 0.0)) {
        b0_ = 1.0;
        b1_ = b2_ = a1_ = a2_ = 0.0;
        return;
    }
    const double A = std::pow(10.0, gainDb / 40.0);
    const double w = 2.0 * kPi * std::min(0.45 * rate_, f0_);
    const double k = 2.0 * rate_, k2 = k * k, w2 = w * w;
    const double a0 = k2 + k * w / (A * q_) + w2;
    b0_ = (k2 + k * A * w / q_ + w2) / a0;
    b1_ = a1_ = 2.0 * (w2 - k2) / a0;
    b2_ = (k2 - k * A * w / q_ + w2) / a0;
    a2_ = (k2 - k * w / (A * q_) + w2) / a0;
}

// Nodal analysis of the network. Nodes: input I (ideal source), A (top of the bass pot), W (bass
// wiper), B (bass pot foot), T (top of the treble pot), O (output = treble wiper), U (treble foot).
//   Ra: I-A    (1-a)Pb || C1: A-W    a Pb || C2: W-B    Rb: B-0    Rx: W-0    Rc: W-O
//   C3: I-T    (1-b)Pt: T-O          b Pt: O-U          C4: U-0    RL: O-0
// A, B, T and U each join just two branches, so they fold into series admittances:
//   Ya = Ga (G1 + s C1) / (Ga + G1 + s C1)   input to W through Ra and the upper bass section
//   Yb = Gb (G2 + s C2) / (Gb + G2 + s C2)   W to ground through the lower bass section and Rb
//   Yt = s C3 / (1 + s C3 (1-b) Pt)          input to O through C3 and the upper treble section
//   Yu = s C4 / (1 + s C4 b Pt)              O to ground through the lower treble section and C4
// (G1 = 1/((1-a)Pb), G2 = 1/(a Pb)). Kirchhoff's current law at W and O:
//   (Ya + Yb + Gx + Gc) W - Gc O = Ya I
//   -Gc W + (Gc + GL + Yt + Yu) O = Yt I
// so by Cramer's rule H = O/I = (Yww Yt + Gc Ya) / (Yww Yoo - Gc^2). Writing each Y as n/d (both of
// degree <= 1 in s) and multiplying through by da db dt du:
//   Pww = na db + nb da + (Gx + Gc) da db,   Poo = (Gc + GL) dt du + nt du + nu dt
//   N = Pww nt du + Gc na db dt du,          D = Pww Poo - Gc^2 da db dt du
// both of degree 4. tests/core/fx/amp_tone_stack_test.cpp checks it against a direct solve of the
// seven-node network.
JamesStack::Polynomials JamesStack::polynomials() const {
    const auto& c = parts_;
    const double ra = c[0], rb = c[1], rc = c[2], pb = c[3], pt = c[4];
    const double c1 = c[5], c2 = c[6], c3 = c[7], c4 = c[8], rl = c[9], rx = c[10];
    const double a = jamesTaper(bass_, pb), b = jamesTaper(treble_, pt);
    const double ga = 1.0 / ra, gb = 1.0 / rb, gc = 1.0 / rc, gl = 1.0 / rl, gx = 1.0 / rx;
    const double g1 = 1.0 / ((1.0 - a) * pb), g2 = 1.0 / (a * pb);

    const Poly na = poly(ga * g1, ga * c1), da = poly(ga + g1, c1);
    const Poly nb = poly(gb * g2, gb * c2), db = poly(gb + g2, c2);
    const Poly nt = poly(0.0, c3), dt = poly(1.0, c3 * (1.0 - b) * pt);
    const Poly nu = poly(0.0, c4), du = poly(1.0, c4 * b * pt);

    const Poly dtu = dt * du;
    const Poly pww = na * db + nb * da + (gx + gc) * (da * db);
    const Poly poo = (gc + gl) * dtu + nt * du + nu * dt;
    return {pww * nt * du + gc * (na * db * dtu), pww * poo + (-gc * gc) * (da * db * dtu)};
}

void JamesStack::updateCoeffs() {
    if (!(parts_[0] > 0.0)) {
        b_ = {1.0, 0.0, 0.0, 0.0, 0.0};
        a_ = {};
        return;
    }
    const Polynomials p = polynomials();
    const double c = 2.0 * rate_;
    // Bilinear map of a quartic: (1 + 1/z)^4 P(c (1 - 1/z) / (1 + 1/z)), coefficients of 1/z^0..4.
    auto map = [c](const Poly& n) {
        Poly q;
        double ck = 1.0;
        for (std::size_t k = 0; k < 5; ++k, ck *= c) q[k] = n[k] * ck;
        return Poly{q[4] + q[3] + q[2] + q[1] + q[0], -4.0 * q[4] - 2.0 * q[3] + 2.0 * q[1] + 4.0 * q[0],
                    6.0 * q[4] - 2.0 * q[2] + 6.0 * q[0], -4.0 * q[4] + 2.0 * q[3] - 2.0 * q[1] + 4.0 * q[0],
                    q[4] - q[3] + q[2] - q[1] + q[0]};
    };
    const Poly B = map(p.n), A = map(p.d);
    if (!(std::fabs(A[0]) > 1e-300)) {
        b_ = {};
        a_ = {};
        return;
    }
    for (std::size_t k = 0; k < 5; ++k) b_[k] = B[k] / A[0];
    for (std::size_t k = 0; k < 4; ++k) a_[k] = A[k + 1] / A[0];
}

}  // namespace vn
