#pragma once
// What the four-stage OTA loop models (CASCADE, PRO 3, PRO 2) share: the loop-table design that puts
// the loop's -180 degree point on the cutoff and normalises the feedback so that resonance 4 is the
// small-signal self-oscillation threshold, the per-rate table set, the table lookup, the Newton step
// of a four-stage loop, and the 2x half-band path with its switch and its tick.

#include <cmath>
#include <cstdint>

#include "fast_math.h"
#include "filter_model.h"
#include "filter_tables.h"
#include "halfband.h"

namespace vn::ota_detail {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr int kTablePoints = 192;  // cutoffs 20 Hz .. 0.45 x rate, log spaced
inline constexpr double kMinCutoffHz = 20.0;
inline constexpr double kMaxGain = 3.0;  // top of the stage-gain search
inline constexpr int kBisections = 80;

// Newton limits shared by the loop models.
inline constexpr int kMaxNewton = 8;
inline constexpr double kNewtonTolerance = 0.000244;

struct LoopResponse {
    double magnitude;
    double phase;  // sum of the atan2 arguments, not unwrapped
};

// Small-signal loop of four trapezoidal one-poles of gain g, the first of them `firstRatio` x g,
// and the half-sample average A = (1 + z) / 2 that the ADAA of the loop adds; z = exp(-j 2 pi f / R):
//   H1(g) = g (1 + z) / (g (1 + z) + 2 (1 - z))
//   loop  = H1(firstRatio g) H1(g)^3 A
// With firstRatio = 1 the phase is 4 arg H1 + arg A.
LoopResponse fourStageLoop(double g, double hz, double rate, double firstRatio);

// The stage gain in [1e-9, 3] whose loop phase is -pi at hz (80 bisections); 3 when even that gain
// cannot reach the cutoff.
double solveGain(double hz, double rate, double firstRatio);

// The highest frequency the loop's -pi point can reach, with the largest gain (80 bisections).
double highestCrossover(double rate, double firstRatio);

// Cutoff i of a table for `rate`: exp(ln 20 + i / 191 (ln(0.45 rate) - ln 20)).
double tableCutoff(int i, double rate);

// Fills g[] and feedbackScale[]: g[i] = solveGain(f_i), and the feedback per unit of resonance
// K = 1 / (4 L) with L the loop magnitude (times `magnitudeFactor`) at min(f_i, highest crossover),
// so that K x 4 x L = 1: resonance 4 has a loop gain of exactly 1 at the crossover. Runs under the
// table cache's lock on a miss.
void buildLoopTable(double* g, double* feedbackScale, double rate, double firstRatio, double magnitudeFactor);

// The table lookups of one rate; before prepare it points at the all-zero table, so the model
// outputs silence.
template <typename Table>
struct RateSet {
    const Table* tables_ = &emptyFilterTable<Table>();
    TwoRateTables<Table> byRate_;
    double rate_ = 96000.0;
    double minCutoff_ = 20.0;
    double maxCutoff_ = 20000.0;
    double logMin_ = 0.0;
    double logSpan_ = 1.0;

    // May allocate and block on a table-cache miss: prepare() or message thread only.
    void bind(double rate, double firstRatio, double magnitudeFactor) {
        tables_ = &byRate_.get(rate, [firstRatio, magnitudeFactor](Table& t, double r) {
            buildLoopTable(t.g, t.feedbackScale, r, firstRatio, magnitudeFactor);
        });
        rate_ = rate;
        minCutoff_ = kMinCutoffHz;
        maxCutoff_ = 0.45 * rate;
        logMin_ = std::log(kMinCutoffHz);
        logSpan_ = std::log(0.45 * rate) - std::log(kMinCutoffHz);
    }
};

// Effective cutoff cutoff x 2^octaves: 20 Hz when below (or NaN), else at most 0.45 x rate, then
// clamped into [lo, hi].
inline double effectiveCutoff(double cutoff, double octaves, double rate, double lo, double hi) {
    double f = cutoff * std::exp2(octaves);
    f = !(f >= kMinCutoffHz) ? kMinCutoffHz : std::fmin(f, 0.45 * rate);
    return f < lo ? lo : (f > hi ? hi : f);
}

// Linear interpolation in log frequency over the 192-point grid.
struct TableLookup {
    int i;
    double t;

    TableLookup(double f, double logMin, double logSpan) {
        const double pos = double(kTablePoints - 1) * (std::log(f) - logMin) / logSpan;
        int k = int(pos);
        k = k < 0 ? 0 : (k > kTablePoints - 2 ? kTablePoints - 2 : k);
        i = k;
        t = pos - double(k);
    }
    double operator()(const double* v) const { return (1.0 - t) * v[i] + t * v[i + 1]; }
};

// Solves J D = r for the Jacobian of a four-stage loop: diagonal b, below the diagonal l[j]
// (row j, column j - 1; l[0] unused) and one corner c (row 0, column 3).
//
// Rows 1 to 3 are eliminated first, as D_j = alpha_j + beta_j D_0: they need nothing of row 0,
// whose entries (the feedback's nonlinearities) are the last of a Newton try to arrive, so their
// divisions overlap with that work; row 0 then closes with one division,
// D_0 = (r_0 - c alpha_3) / (b_0 + c beta_3). Each row takes one reciprocal of its diagonal.
// The exact-math build keeps the elimination from row 0 (D_j = alpha_j + beta_j T, T = -c D_3,
// closed by T = -c alpha_3 / (1 + c beta_3)), whose rounding its references hold.
inline void solveLoopStep(const double* b, const double* l, double c, const double* r, double* D) {
    if constexpr (fast_math::kExact) {
        double alpha[4], beta[4];
        alpha[0] = r[0] / b[0];
        beta[0] = 1.0 / b[0];
        for (int j = 1; j < 4; ++j) {
            alpha[j] = (r[j] - l[j] * alpha[j - 1]) / b[j];
            beta[j] = -l[j] * beta[j - 1] / b[j];
        }
        const double T = -c * alpha[3] / (1.0 + c * beta[3]);
        for (int j = 0; j < 4; ++j) D[j] = alpha[j] + beta[j] * T;
    } else {
        const double i1 = 1.0 / b[1], i2 = 1.0 / b[2], i3 = 1.0 / b[3];
        const double alpha1 = r[1] * i1, beta1 = -l[1] * i1;
        const double alpha2 = (r[2] - l[2] * alpha1) * i2, beta2 = -l[2] * beta1 * i2;
        const double alpha3 = (r[3] - l[3] * alpha2) * i3, beta3 = -l[3] * beta2 * i3;
        const double d0 = (r[0] - c * alpha3) / (b[0] + c * beta3);
        D[0] = d0;
        D[1] = alpha1 + beta1 * d0;
        D[2] = alpha2 + beta2 * d0;
        D[3] = alpha3 + beta3 * d0;
    }
}

// True when every step of a Newton iteration is below the tolerance (a NaN step is not).
inline bool stepConverged(const double* D, int n) {
    for (int j = 0; j < n; ++j)
        if (!(std::fabs(D[j]) < kNewtonTolerance)) return false;
    return true;
}

// The 2x path is taken above drive 2. Once on it, the model stays until the drive falls to 1.9 or
// below: entering or leaving the path moves the output by the half-band pair's latency, and a drive
// parked at 2 (automation jitter, a smoothed control) would otherwise click on every crossing.
inline constexpr float kOversampleAbove = 2.0f;
inline constexpr float kOversampleStayAbove = 1.9f;

inline bool oversampling(float drive, bool onPath) {
    return drive > (onPath ? kOversampleStayAbove : kOversampleAbove);
}

// Entering the 2x path: the interpolator's history is filled with the current input and the
// decimator's with the last output, both from position 0, so the path starts from steady values
// instead of the silence or stale samples it last held. The decimator keeps no other state.
template <int N>
inline void primeHalfband(InterpStage<N>& up, DecimStage<N>& down, float in, float last) {
    const float x = guardState(in);
    const float y = guardState(last);
    for (float& v : up.hist_) v = x;
    up.pos_ = 0;
    for (float& v : down.hist_) v = y;
    down.pos_ = 0;
}

// One sample of a model with the 2x path. core(x, doubled) runs one sample of the model at the base
// rate or, when doubled, at twice it; `primed` is the model's flag that the last sample took the
// path, `last` its last output. [audio thread]
template <int N, typename Core>
inline float tickHalfbandPath(InterpStage<N>& up, DecimStage<N>& down, bool& primed, float drive, float in,
                              float last, Core&& core) {
    if (!oversampling(drive, primed)) {
        primed = false;
        return core(in, false);
    }
    if (!primed) {
        primeHalfband(up, down, in, last);
        primed = true;
    }
    float x[2];
    up.process(in, x);
    const float y0 = core(x[0], true);
    const float y1 = core(x[1], true);
    return down.process(y0, y1);
}

}  // namespace vn::ota_detail
