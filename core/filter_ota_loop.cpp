/*
 * Designs stage-gain and feedback tables for one rate by bisecting on the phase of the linearised
 * loop. buildLoopTable() first finds the highest frequency at which the loop can still reach -pi,
 * then solves the gain for each grid cutoff and scales the feedback by the loop magnitude there.
 * Both searches rely on the phase changing in one direction.
 */
#include "filter_ota_loop.h"

#include <complex>

namespace vn::ota_detail {

namespace {

// The trapezoidal one-pole at z = exp(-j w): g (1 + z) / (g (1 + z) + 2 (1 - z)).
std::complex<double> onePole(double g, std::complex<double> z) {
    const std::complex<double> n = g * (1.0 + z);
    return n / (n + 2.0 * (1.0 - z));
}

}  // namespace

LoopResponse fourStageLoop(double g, double hz, double rate, double firstRatio) {
    const double w = -2.0 * kPi * hz / rate;
    const std::complex<double> z(std::cos(w), std::sin(w));
    const std::complex<double> h = onePole(g, z);
    const std::complex<double> a = 0.5 * (1.0 + z);
    const double mh = std::abs(h);
    // Equal stages need one pole evaluation. The arguments are summed because the argument of the
    // complex product would wrap to a positive value just past -pi, and the searches compare
    // against -pi.
    if (firstRatio == 1.0) return {mh * mh * mh * mh * std::abs(a), 4.0 * std::arg(h) + std::arg(a)};
    const std::complex<double> h0 = onePole(firstRatio * g, z);
    return {mh * mh * mh * std::abs(h0) * std::abs(a), 3.0 * std::arg(h) + std::arg(h0) + std::arg(a)};
}

double solveGain(double hz, double rate, double firstRatio) {
    // Even the top gain lags too far here, so the bracket holds no root.
    if (fourStageLoop(kMaxGain, hz, rate, firstRatio).phase < -kPi) return kMaxGain;
    double lo = 1e-9, hi = kMaxGain;
    for (int k = 0; k < kBisections; ++k) {
        const double m = 0.5 * (lo + hi);
        // A smaller gain puts the cutoff lower: too much phase means the gain must grow.
        if (fourStageLoop(m, hz, rate, firstRatio).phase < -kPi)
            lo = m;
        else
            hi = m;
    }
    return 0.5 * (lo + hi);
}

double highestCrossover(double rate, double firstRatio) {
    double lo = 1e-6, hi = 0.5 * rate;
    for (int k = 0; k < kBisections; ++k) {
        const double m = 0.5 * (lo + hi);
        // Phase falls as frequency rises, so a value above -pi puts the crossover higher.
        if (fourStageLoop(kMaxGain, m, rate, firstRatio).phase > -kPi)
            lo = m;
        else
            hi = m;
    }
    return 0.5 * (lo + hi);
}

double tableCutoff(int i, double rate) {
    const double lo = std::log(kMinCutoffHz);
    return std::exp(lo + (double(i) / double(kTablePoints - 1)) * (std::log(0.45 * rate) - lo));
}

void buildLoopTable(double* g, double* feedbackScale, double rate, double firstRatio, double magnitudeFactor) {
    const double fPi = highestCrossover(rate, firstRatio);
    for (int i = 0; i < kTablePoints; ++i) {
        const double f = tableCutoff(i, rate);
        g[i] = solveGain(f, rate, firstRatio);
        // Above the reachable crossover the gain sits at its top; normalise at the crossover itself.
        double L = fourStageLoop(g[i], std::fmin(f, fPi), rate, firstRatio).magnitude;
        if (magnitudeFactor != 1.0) L *= magnitudeFactor;
        // The floor keeps the reciprocal finite: L = 0.25 gives 1, L = 0 gives 2.5e11.
        feedbackScale[i] = 1.0 / (4.0 * std::fmax(L, 1e-12));
    }
}

}  // namespace vn::ota_detail
