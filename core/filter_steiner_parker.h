#pragma once
// "STEINER": two-pole multimode filter with low-pass, band-pass and high-pass input points. Two
// capacitors are charged through diode pairs (sinh current law); a saturating buffer is both the
// output and the positive feedback that sets the resonance. The two node voltages are solved by
// Newton's method on the trapezoidal discretisation; every nonlinearity is anti-aliased to first
// order. No table, no oversampling.

#include "filter_adaa.h"
#include "filter_model.h"

namespace vn {

namespace steiner_detail {

// Diode pair g(v) = sinh(0.75 v) / 0.75 and its antiderivative (cosh(0.75 v) - 1) / 0.5625, both
// continued past |0.75 v| = 6 by their Taylor polynomials there, so neither can overflow.
double diodeCurrent(double v);
double diodeSlope(double v);
double diodeAnti(double v);

// An anti-aliased value and its derivative in the new argument.
using Adaa = adaa_detail::ValueSlope;

// The diode pair's anti-aliased current about one previous argument p, for the arguments a Newton
// solve tries within a sample. With q = 0.75 p, S = sinh q, C = cosh q and the scaled step
// e = 0.75 (v - p), the quotient (A(v) - A(p)) / (v - p) is (S sinh(e) / e + C (cosh(e) - 1) / e) / 0.75:
// two even series in e with fixed coefficients, exact to double precision for |e| <= kReach (where
// the quotient loses 1e-16 / |v - p| to cancellation), for one expm1 a sample instead of two sinh a
// try. Beyond the reach or past the knee, the quotient, with A(p) on first need. [audio thread]
class DiodeAbout {
public:
    static constexpr double kReach = 0.5;

    explicit DiodeAbout(double p);
    Adaa at(double v);

private:
    double p_, q_;
    double sinhQ_ = 0.0, coshQ_ = 1.0;
    bool inside_;  // |q| within the knee: the series applies
    double antiP_ = 0.0;
    bool antiKnown_ = false;
};

// Integrator coefficient a and critical feedback gain c of an effective cutoff f at rate R.
struct Coefficients {
    double a, c;
};
Coefficients coefficients(double f, double rate);

}  // namespace steiner_detail

class SteinerParker final : public FilterModel {
public:
    void prepare(const Context& ctx) override;
    void reset() override;
    void tick(const float* in, float* out) override;  // [audio thread]

    void setCutoff(double hz) override;   // 20..20000
    void setResonance(float r) override;  // 0..4
    void setDrive(float d) override;      // 0.1..100
    float lastOutput() const override { return lastOutput_; }

    // Input position selection, clamped to 0..1 (NaN to 0); callers may also write input_ directly.
    void setInput(float m) { input_ = clampSetting(m, 0.0f, 1.0f); }

    float tickCore(float x, double octaves);

    double cachedCutoff_ = -1.0;  // effective cutoff of the coefficients; -1 forces a recomputation
    double coefA_ = 0.0;          // integrator coefficient
    double coefC_ = 0.0;          // critical feedback gain
    double sampleRate_ = 96000.0;
    double cutoff_ = 800.0;
    float resonance_ = 0.0f;
    float drive_ = 1.0f;
    float input_ = 0.0f;   // input position 0..1: 0 low-pass, 0.5 band-pass, 1 high-pass input
    double s1_ = 0.0;      // trapezoidal state of the first capacitor
    double s2_ = 0.0;      // trapezoidal state of the second capacitor
    double prevY1_ = 0.0;  // node voltages of the last sample: where Newton starts
    double prevY2_ = 0.0;
    double prevDiode1_ = 0.0;  // anti-aliasing memories
    double prevDiode2_ = 0.0;
    double prevBuffer_ = 0.0;
    double bufferAnti_ = 0.0;  // buffer antiderivative at prevBuffer_ (kept by the exact-math build)
    float lastOutput_ = 0.0f;
};

}  // namespace vn
