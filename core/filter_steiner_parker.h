#pragma once
// "STEINER": two-pole multimode filter with low-pass, band-pass and high-pass input points. Two
// capacitors are charged through diode pairs (sinh current law); a saturating buffer is both the
// output and the positive feedback that sets the resonance. The two node voltages are solved by
// Newton's method on the trapezoidal discretisation; every nonlinearity is anti-aliased to first
// order. No table, no oversampling.

#include <cmath>
#include <tuple>

#include "exp2_pool.h"
#include "filter_adaa.h"
#include "filter_lane_group.h"
#include "filter_model.h"
#include "filter_steiner_buffer.h"

namespace vn {

namespace steiner_detail {

// Diode pair g(v) = sinh(0.75 v) / 0.75 and its antiderivative (cosh(0.75 v) - 1) / 0.5625, both
// continued past |0.75 v| = 6 by their Taylor polynomials there, so neither can overflow.
double diodeCurrent(double v);
double diodeSlope(double v);
double diodeAnti(double v);

// An anti-aliased value and its derivative in the new argument.
using Adaa = adaa_detail::ValueSlope;

// The diode pair's quotient (A(v) - A(p)) / (v - p) about p for the tries its series does not serve,
// with A(p) taken on first need. [audio thread]
class DiodeQuotient {
public:
    explicit DiodeQuotient(double p) : p_(p) {}
    Adaa at(double v);

private:
    double p_;
    double antiP_ = 0.0;
    bool antiKnown_ = false;
};

// The diode pair's anti-aliased current about one previous argument p, for the arguments a Newton
// solve tries within a sample. With q = 0.75 p, S = sinh q, C = cosh q and the scaled step
// e = 0.75 (v - p), the quotient (A(v) - A(p)) / (v - p) is (S sinh(e) / e + C (cosh(e) - 1) / e) / 0.75:
// two even series in e with fixed coefficients, exact to double precision for |e| <= kReach (where
// the quotient loses 1e-16 / |v - p| to cancellation), for one expm1 a sample instead of two sinh a
// try. Beyond the reach or past the knee, the quotient, with A(p) on first need. [audio thread]
class DiodeAbout {
public:
    static constexpr double kReach = 0.5;
    static constexpr double kScale = 0.75;  // sinh argument scale of a diode pair
    static constexpr double kKnee = 6.0;    // |0.75 v| beyond which the polynomials take over

    explicit DiodeAbout(double p);

    // Inlined into the Newton solve, which waits on every try; the quotient stays out of line.
    [[gnu::always_inline]] Adaa at(double v) {
        const double e = kScale * (v - p_);
        if (inside_ && std::fabs(e) <= kReach && std::fabs(q_ + e) <= kKnee) {
            Adaa r;
            series(e, sinhQ_, coshQ_, r.value, r.slope);
            return r;
        }
        return beyond_.at(v);
    }

    // sinh and cosh of q from em = expm1(|q|), without cancellation near 0, in doubles or in vector
    // lanes: |sinh q| and cosh q.
    template <typename T>
    [[gnu::always_inline]] static void sinhCoshOf(const T& em, T& sinhAbs, T& cosh) {
        const T twiceE = 2.0 * (1.0 + em);
        sinhAbs = em * (em + 2.0) / twiceE;
        cosh = 1.0 + em * em / twiceE;
    }

    // The series for the step e with S and C given, in doubles or in vector lanes (the same
    // operations in the same order either way): sinh(e) / e = sum z^n / (2n + 1)!,
    // (cosh(e) - 1) / e = e sum z^n / (2n + 2)!, z = e^2, to z^6: the first term left out is below
    // 5e-17 of the value at the reach. Their derivatives in e give the slope.
    template <typename T>
    [[gnu::always_inline]] static void series(const T& e, const T& S, const T& C, T& value, T& slope) {
        const T z = e * e, z2 = z * z, z4 = z2 * z2;
        const T sh = (1.0 + z * (1.0 / 6.0)) + z2 * (1.0 / 120.0 + z * (1.0 / 5040.0)) +
                     z4 * ((1.0 / 362880.0 + z * (1.0 / 39916800.0)) + z2 * (1.0 / 6227020800.0));
        const T ch = (0.5 + z * (1.0 / 24.0)) + z2 * (1.0 / 720.0 + z * (1.0 / 40320.0)) +
                     z4 * ((1.0 / 3628800.0 + z * (1.0 / 479001600.0)) + z2 * (1.0 / 87178291200.0));
        const T dsh = (1.0 / 3.0 + z * (1.0 / 30.0)) + z2 * (1.0 / 840.0 + z * (1.0 / 45360.0)) +
                      z4 * (1.0 / 3991680.0 + z * (1.0 / 518918400.0));
        const T dch = (0.5 + z * 0.125) + z2 * (1.0 / 144.0 + z * (1.0 / 5760.0)) +
                      z4 * ((1.0 / 403200.0 + z * (1.0 / 43545600.0)) + z2 * (1.0 / 6706022400.0));
        value = (S * sh + C * e * ch) * (1.0 / kScale);
        slope = S * e * dsh + C * dch;
    }

private:
    double p_, q_;
    double sinhQ_ = 0.0, coshQ_ = 1.0;
    bool inside_;  // |q| within the knee: the series applies
    DiodeQuotient beyond_;
};

// Integrator coefficient a and critical feedback gain c of an effective cutoff f at rate R.
struct Coefficients {
    double a, c;
};
Coefficients coefficients(double f, double rate);

// a and c from s = sin(pi f / R) and root = sqrt(s^2 + 4), in doubles or in vector lanes:
// D = 2 / (3 s + root), a = s / ((1 - s^2) D), c = (1 - D^2) / (s D).
template <typename T>
[[gnu::always_inline]] inline void coefficientsOfSine(const T& s, const T& root, T& a, T& c) {
    const T d = 2.0 / (3.0 * s + root);
    a = s / ((1.0 - s * s) * d);
    c = (1.0 - d * d) / (s * d);
}

// The node solve's Newton tries: at most this many, ending when both steps are below the tolerance.
inline constexpr int kMaxNewton = 8;
inline constexpr double kNewtonTolerance = 0.000244;

// The sample's inputs to the node solve: the three input points, feedback gain, integrator
// coefficient and trapezoidal states.
struct Inputs {
    double xLp, xBp, xHp, k, a, s1, s2;
};

}  // namespace steiner_detail

class SteinerParker final : public FilterModel, public lane_group::Member<SteinerParker> {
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

    // The group tick's halves of a step around the lanes' solve (filter_lane_group.h): every step
    // finishes in the lanes.
    struct Lanes;

    // A sample for kLanes filters at once, each lane's operations the scalar ones: the coefficients
    // of the effective cutoff f at rate R (taken whether or not f moved: the same values), then the
    // node solve (the curves' tries beyond their series taken lane by lane by the scalar code). The
    // coefficients, the node voltages, guarded, the buffer's argument and output there. Lanes from
    // `live` on repeat lane 0 and try nothing beyond the series.
    struct LaneInputs {
        double f[kLanes], rate[kLanes], resonance[kLanes], xLp[kLanes], xBp[kLanes], xHp[kLanes], s1[kLanes],
            s2[kLanes];
        double y1[kLanes], y2[kLanes], pBuffer[kLanes], pDiode1[kLanes], pDiode2[kLanes];
        double halfTanhBuffer[kLanes], halfLogCoshBuffer[kLanes];  // of pBuffer / 2
        auto rows() {
            return std::tie(f, rate, resonance, xLp, xBp, xHp, s1, s2, y1, y2, pBuffer, pDiode1, pDiode2,
                            halfTanhBuffer, halfLogCoshBuffer);
        }
    };
    struct LaneResults {
        double a[kLanes], c[kLanes], y1[kLanes], y2[kLanes], vT[kLanes], out[kLanes];
        double halfTanh[kLanes], halfLogCosh[kLanes];  // of vT / 2
    };
#if VN_AVX_LANES
    // Only where cpu::kHasAvx2 is set. [audio thread]
    VN_AVX2 static void solveLanes(const LaneInputs& in, int live, LaneResults& out);
#endif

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
    // tanh and log cosh of prevBuffer_ / 2, carried from the solve (not kept by the exact-math build)
    double bufferHalfTanh_ = 0.0;
    double bufferHalfLogCosh_ = 0.0;
    adaa_detail::TanhRefresh bufferRefresh_{};
    // The voices' shared powers of two, for the cutoff's offset (set by the pool's owner; null takes
    // each alone).
    Exp2Pool* powPool_ = nullptr;

private:
    float lastOutput_ = 0.0f;  // written by tick() and the group tick's copy-out

    // The solve's inputs from the settings and the sample (the coefficients taken again when the
    // effective cutoff moved).
    steiner_detail::Inputs coreInput(float x, double octaves);
    // The cutoff with its offset, within 20 Hz and 0.45 of the rate.
    double effectiveCutoff(double octaves) const;
    // The input points of the driven sample x and the feedback gain, with the coefficients kept.
    steiner_detail::Inputs inputsAt(float x) const;
    // The carried tanh and log cosh of half the buffer's argument, taken from the library afresh when
    // the refresh is due: their rounding cannot wander.
    void refreshBufferCarry();
    // Keeps the solved sample's states and arguments; returns the output.
    float commit(double xLp, double xBp, double xHp, double y1, double y2, double vT, double out);
    // The same with what the buffer's solution carries to the next sample.
    float commit(double xLp, double xBp, double xHp, double y1, double y2, double vT,
                 const steiner_detail::BufferEnd& end);
};

}  // namespace vn
