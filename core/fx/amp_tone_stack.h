#pragma once
// The amplifier's tone networks. The knobs move pot wipers in passive circuits, so every knob
// changes the whole response; each network keeps its components, knobs and rate, derives its
// analogue transfer function in closed form and maps it by the bilinear transform (no prewarping:
// the networks run at eight times the host rate, or are meant to bend at the top like the circuit
// models they were voiced with). Processing is transposed direct form II in double precision;
// a state that is not finite or below 1e-30 in magnitude is stored as 0.
//
// Threads: audio thread only (set-up inside the parameter catch-up, prepare and the model switch).

#include <array>

#include "state_guard.h"

#include "fx/amp_models.h"

namespace vn {

// The passive three-knob stack (treble, bass and mid pots, three capacitors, a slope resistor),
// third order. Without a mid pot the fixed mid resistor is shunted by the bass pot's lower part.
class ToneStack {
public:
    // H(s) = (b1 s + b2 s^2 + b3 s^3) / (1 + a1 s + a2 s^2 + a3 s^3) for the current knobs.
    struct Analog {
        double b1, b2, b3, a1, a2, a3;
    };

    Analog analog() const;
    void updateCoeffs();
    void clear();
    double process(double x);

    double rate_ = 48000.0;
    const AmpSpec* spec_ = &ampSpec(AmpModel::Clean);
    float bass_ = 0.5f, mid_ = 0.5f, treble_ = 0.5f;
    double b0_ = 1.0, b1_ = 0.0, b2_ = 0.0, b3_ = 0.0, a1_ = 0.0, a2_ = 0.0, a3_ = 0.0;
    double s1_ = 0.0, s2_ = 0.0, s3_ = 0.0;
};

// First-order RC network (1 + s Rp Cr) / (1 + s tau), tau = (Rp + Rs) Cr with the pole kept below
// 0.45 of the rate; Rp moves from the pot resistance at knob 0 to the one at knob 1 with p.
class RcNetwork {
public:
    void updateCoeffs();
    void clear() { s_ = 0.0; }
    double process(double x);

    double rate_ = 384000.0;
    double rs_ = 0.0, cr_ = 0.0, potAt1_ = 0.0, potAt0_ = 0.0;
    float p_ = 0.0f;
    double b0_ = 1.0, b1_ = 0.0, a1_ = 0.0;
    double s_ = 0.0;
};

// Peaking bell for the mid knob: gainAt0_ dB at mid 0, none at 0.5, gainAt1_ dB at 1.
class MidBell {
public:
    void updateCoeffs();
    void clear() { s1_ = s2_ = 0.0; }
    double process(double x);

    double rate_ = 384000.0;
    double f0_ = 0.0, q_ = 0.0, gainAt0_ = 0.0, gainAt1_ = 0.0;
    float mid_ = 0.5f;
    double b0_ = 1.0, b1_ = 0.0, b2_ = 0.0, a1_ = 0.0, a2_ = 0.0;
    double s1_ = 0.0, s2_ = 0.0;
};

// The bass and treble network of the bass models, fourth order, flat at the centre of both knobs
// and able to boost and cut. Its transfer function comes from nodal analysis of the circuit (see
// jamesPolynomials in the source).
class JamesStack {
public:
    // Analogue numerator and denominator, coefficients of s^0..s^4, for the current knobs.
    struct Polynomials {
        std::array<double, 5> n, d;
    };

    void updateCoeffs();
    void clear() { s_ = {}; }
    double process(double x);
    Polynomials polynomials() const;

    // Ra, Rb, Rc, bass pot, treble pot, C1..C4, RL, Rx; Ra 0 means no network.
    std::array<double, 11> parts_{};
    double rate_ = 384000.0;
    float bass_ = 0.5f, treble_ = 0.5f;
    std::array<double, 5> b_{1.0, 0.0, 0.0, 0.0, 0.0};
    std::array<double, 4> a_{};  // a1..a4
    std::array<double, 4> s_{};
};

// The per-sample steps, here so that the preamp's loops inline them.

inline double ToneStack::process(double x) {
    const double y = b0_ * x + s1_;
    s1_ = guardState(b1_ * x - a1_ * y + s2_);
    s2_ = guardState(b2_ * x - a2_ * y + s3_);
    s3_ = guardState(b3_ * x - a3_ * y);
    return y;
}

inline double RcNetwork::process(double x) {
    const double y = b0_ * x + s_;
    s_ = guardState(b1_ * x - a1_ * y);
    return y;
}

inline double MidBell::process(double x) {
    const double y = b0_ * x + s1_;
    s1_ = guardState(b1_ * x - a1_ * y + s2_);
    s2_ = guardState(b2_ * x - a2_ * y);
    return y;
}

inline double JamesStack::process(double x) {
    const double y = b_[0] * x + s_[0];
    s_[0] = guardState(b_[1] * x - a_[0] * y + s_[1]);
    s_[1] = guardState(b_[2] * x - a_[1] * y + s_[2]);
    s_[2] = guardState(b_[3] * x - a_[2] * y + s_[3]);
    s_[3] = guardState(b_[4] * x - a_[3] * y);
    return y;
}

}  // namespace vn
