#pragma once
// "DIODE": four-pole diode ladder low-pass. Each stage is a trapezoidal capacitor driven by an
// asymmetric diode-like current law of the voltage across it, with a small leak at every node and
// global feedback from the last node; the four node equations of a sample are solved together by
// Newton's method, each nonlinearity anti-aliased to first order. A per-rate table maps the cutoff
// to the integrator gain that puts the zero-resonance -3 dB point on it; the output is scaled to
// unity gain at DC.

#include <array>
#include <complex>

#include "filter_model.h"
#include "filter_tables.h"

namespace vn {

class DiodeLadder final : public FilterModel {
public:
    static constexpr int kTableSize = 160;  // log-spaced cutoffs, 20 Hz .. 0.45 x rate
    // Integrator gain per table cutoff. Its own type, so the shared cache keeps it apart.
    struct CutoffTables {
        std::array<double, kTableSize> g;
    };

    static constexpr int kMaxNewtonSteps = 16;
    static constexpr double kResidualLimit = 1e-10;  // on the largest |R_j|
    // 1 / the ladder's DC gain at zero resonance: the linear system at DC gives y3 = x / 5.5471.
    static constexpr double kOutputScale = 5.547100000083428;
    // The DC gain over sqrt 2: the magnitude the table's gains put at each table cutoff.
    static constexpr double kCutoffMagnitude = 0.12747323487514425;

    struct NewtonResult {
        int steps;       // Newton steps taken, 0..kMaxNewtonSteps
        bool converged;  // the residual fell below kResidualLimit
    };

    // Table builder for the shared cache: 80 bisection steps per entry on magnitudeAt.
    static void buildCutoffTable(CutoffTables& table, double rate);
    // |y3| of the linearised ladder at zero resonance for integrator gain g, at hz; 0 if singular.
    static double magnitudeAt(double g, double hz, double rate);
    // Dense Gaussian elimination with partial pivoting: a x = b, overwriting a and b. False when a
    // pivot is below 1e-300.
    static bool solveNewton4(double (&a)[4][4], double (&b)[4], double (&x)[4]);
    static bool solveLinear(std::complex<double> (&a)[4][4], std::complex<double> (&b)[4],
                            std::complex<double> (&x)[4]);

    // May allocate and block on a table miss: prepare() or message thread only.
    void prepare(const Context& ctx) override;
    void reset() override;
    void tick(const float* in, float* out) override;  // [audio thread]

    void setCutoff(double hz) override;   // 20..20000
    void setResonance(float r) override;  // 0..60, the bank's mapped resonance
    void setDrive(float d) override;      // 0.1..100
    float lastOutput() const override { return lastOutput_; }

    // One sample; in[1]'s octave offset moves the cutoff. [audio thread]
    float tickCore(float input, double octaves);

    // Solves the four node equations for driven input x, updating y (start: the last solution).
    NewtonResult solveNodes(double x, double g, double (&y)[4]) const;

    const CutoffTables* table_ = &emptyFilterTable<CutoffTables>();  // shared, not owned
    TwoRateTables<CutoffTables> tablesByRate_;
    double lowestHz_ = 20.0;
    double highestHz_ = 20000.0;  // 0.45 x rate after prepare
    double logLowest_ = 0.0;      // ln 20 after prepare
    double logSpan_ = 1.0;        // ln(highest / lowest) after prepare
    double cachedCutoff_ = -1.0;  // effective cutoff whose gain is cached; -1 none
    double cachedG_ = 0.0;
    double sampleRate_ = 96000.0;
    double cutoff_ = 800.0;
    float resonance_ = 0.0f;  // feedback k
    float drive_ = 1.0f;
    std::array<double, 4> s_{};      // trapezoidal integrator states
    std::array<double, 4> nodes_{};  // last solved y0..y3: Newton's start
    std::array<double, 4> prevU_{};  // last nonlinearity arguments u0..u3 (anti-aliasing)
    float lastOutput_ = 0.0f;

private:
    double gainFor(double hz);
};

}  // namespace vn
