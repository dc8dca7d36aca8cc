#include "filter_diode_ladder.h"

#include <cmath>
#include <utility>

namespace vn {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kAdaaEpsilon = 1e-6;
constexpr double kLeak = 0.3;  // node leak, relative to the integrator gain: c = 1 + 0.3 g

// The stage current law: a diode-like saturation, +0.5 for positive and -1/6 for negative
// arguments, f'(0) = 1 from both sides. Returns f, sets f' and F (the antiderivative, F(0) = 0).
//   u >= 0: f = (1 - e^-2u) / 2,  f' = e^-2u,  F = (e^-2u - 1) / 4 + u / 2
//   u <  0: f = (e^6u - 1) / 6,   f' = e^6u,   F = (e^6u - 1) / 36 - u / 6
inline double law(double u, double& slope, double& anti) {
    if (u >= 0.0) {
        const double em1 = std::expm1(-2.0 * u);
        slope = em1 + 1.0;
        anti = em1 / 4.0 + u / 2.0;
        return -em1 / 2.0;
    }
    const double em1 = std::expm1(6.0 * u);
    slope = em1 + 1.0;
    anti = em1 / 36.0 - u / 6.0;
    return em1 / 6.0;
}

inline double antiderivative(double u) {
    double s, F;
    (void)law(u, s, F);
    return F;
}

// First-order anti-aliased value of the law over [p, u] (Fp = F(p)) and its slope in u.
inline void adaa(double u, double p, double Fp, double& value, double& slope) {
    const double d = u - p;
    if (std::fabs(d) <= kAdaaEpsilon) {
        double fs, F;
        value = law(0.5 * (u + p), fs, F);
        slope = 0.5 * fs;
        return;
    }
    double fs, F;
    const double f = law(u, fs, F);
    value = (F - Fp) / d;
    slope = (f * d - (F - Fp)) / (d * d);
}

}  // namespace

// Rows are swapped in place and every loop has a fixed trip count, so the compiler unrolls it.
bool DiodeLadder::solveNewton4(double (&a)[4][4], double (&b)[4], double (&x)[4]) {
    for (int col = 0; col < 4; ++col) {
        int p = col;
        double best = std::fabs(a[col][col]);
        for (int r = col + 1; r < 4; ++r) {
            const double v = std::fabs(a[r][col]);
            if (v > best) {
                best = v;
                p = r;
            }
        }
        if (best < 1e-300) return false;  // NaN runs on and is caught by the guard
        if (p != col) {
            for (int c = 0; c < 4; ++c) std::swap(a[p][c], a[col][c]);
            std::swap(b[p], b[col]);
        }
        const double inv = 1.0 / a[col][col];
        for (int r = col + 1; r < 4; ++r) {
            if (a[r][col] == 0.0) continue;  // the ladder's Jacobian is banded: most entries are 0
            const double f = a[r][col] * inv;
            for (int c = col; c < 4; ++c) a[r][c] -= f * a[col][c];
            b[r] -= f * b[col];
        }
        a[col][col] = inv;  // kept for the back substitution
    }
    for (int i = 3; i >= 0; --i) {
        double v = b[i];
        for (int c = i + 1; c < 4; ++c) v -= a[i][c] * x[c];
        x[i] = v * a[i][i];
    }
    return true;
}

bool DiodeLadder::solveLinear(std::complex<double> (&a)[4][4], std::complex<double> (&b)[4],
                              std::complex<double> (&x)[4]) {
    int row[4] = {0, 1, 2, 3};
    for (int col = 0; col < 4; ++col) {
        int best = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::abs(a[row[r]][col]) > std::abs(a[row[best]][col])) best = r;
        std::swap(row[col], row[best]);
        const std::complex<double> pivot = a[row[col]][col];
        if (std::abs(pivot) < 1e-300) return false;
        for (int r = col + 1; r < 4; ++r) {
            const std::complex<double> f = a[row[r]][col] / pivot;
            for (int c = col; c < 4; ++c) a[row[r]][c] -= f * a[row[col]][c];
            b[row[r]] -= f * b[row[col]];
        }
    }
    for (int i = 3; i >= 0; --i) {
        std::complex<double> v = b[row[i]];
        for (int c = i + 1; c < 4; ++c) v -= a[row[i]][c] * x[c];
        x[i] = v / a[row[i]][i];
    }
    return true;
}

// The linearised discrete model at zero resonance: the trapezoidal state gives s = q y with
// q = 2z / (1 + z), and the anti-aliased linear law averages the current and previous argument,
// a = g (1 + z) / 2 (z is the one-sample delay e^-jw).
double DiodeLadder::magnitudeAt(double g, double hz, double rate) {
    const double w = -2.0 * kPi * hz / rate;
    const std::complex<double> z(std::cos(w), std::sin(w));
    const std::complex<double> q = 2.0 * z / (1.0 + z);
    const std::complex<double> a = g * (1.0 + z) / 2.0;
    const std::complex<double> c = 1.0 + kLeak * g;
    std::complex<double> m[4][4] = {};
    for (int i = 0; i < 4; ++i) {
        m[i][i] = c + (i < 3 ? 2.0 : 1.0) * a - q;
        if (i > 0) m[i][i - 1] = -a;
        if (i < 3) m[i][i + 1] = -a;
    }
    std::complex<double> b[4] = {a, 0.0, 0.0, 0.0};
    std::complex<double> y[4];
    return solveLinear(m, b, y) ? std::abs(y[3]) : 0.0;
}

void DiodeLadder::buildCutoffTable(CutoffTables& table, double rate) {
    const double logLo = std::log(20.0), logHi = std::log(0.45 * rate);
    for (int i = 0; i < kTableSize; ++i) {
        const double f = std::exp(logLo + double(i) / double(kTableSize - 1) * (logHi - logLo));
        auto e = [&](double g) { return magnitudeAt(g, f, rate) - kCutoffMagnitude; };
        double lo = 1e-6, hi = 200.0, eLo = e(lo);
        for (int step = 0; step < 80; ++step) {
            const double mid = 0.5 * (lo + hi);
            const double eMid = e(mid);
            if ((eMid > 0.0) == (eLo > 0.0)) {
                lo = mid;
                eLo = eMid;
            } else {
                hi = mid;
            }
        }
        table.g[std::size_t(i)] = 0.5 * (lo + hi);
    }
}

void DiodeLadder::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    lowestHz_ = 20.0;
    highestHz_ = 0.45 * sampleRate_;
    logLowest_ = std::log(20.0);
    logSpan_ = std::log(highestHz_) - logLowest_;
    table_ = &tablesByRate_.get(sampleRate_, buildCutoffTable);
    reset();
}

void DiodeLadder::reset() {
    cachedCutoff_ = -1.0;
    cachedG_ = 0.0;
    s_ = {};
    nodes_ = {};
    prevU_ = {};
    lastOutput_ = 0.0f;
}

void DiodeLadder::setCutoff(double hz) { cutoff_ = clampSetting(hz, 20.0, 20000.0); }

void DiodeLadder::setResonance(float r) { resonance_ = clampSetting(r, 0.0f, 60.0f); }

void DiodeLadder::setDrive(float d) { drive_ = clampSetting(d, 0.1f, 100.0f); }

// Linear interpolation in log frequency; cached while the effective cutoff holds still.
double DiodeLadder::gainFor(double hz) {
    if (hz == cachedCutoff_) return cachedG_;
    cachedCutoff_ = hz;
    const double x = hz < lowestHz_ ? lowestHz_ : (hz > highestHz_ ? highestHz_ : hz);
    const double pos = (std::log(x) - logLowest_) / logSpan_ * double(kTableSize - 1);
    int i = int(pos);
    i = i < 0 ? 0 : (i > kTableSize - 2 ? kTableSize - 2 : i);
    const double t = pos - double(i);
    cachedG_ = (1.0 - t) * table_->g[std::size_t(i)] + t * table_->g[std::size_t(i + 1)];
    return cachedG_;
}

DiodeLadder::NewtonResult DiodeLadder::solveNodes(double x, double g, double (&y)[4]) const {
    const double k = double(resonance_);
    const double c = 1.0 + kLeak * g;
    const double Fp[4] = {antiderivative(prevU_[0]), antiderivative(prevU_[1]), antiderivative(prevU_[2]),
                          antiderivative(prevU_[3])};
    for (int steps = 0;; ++steps) {
        // Node j: c y_j = s_j + g (A_j - A_j+1), A_j the law of the voltage across stage j
        // (u0 = x - k y3 - y0 carries the feedback), A4 = 0.
        const double u[4] = {x - k * y[3] - y[0], y[0] - y[1], y[1] - y[2], y[2] - y[3]};
        double A[4], D[4];
        for (int j = 0; j < 4; ++j) adaa(u[j], prevU_[std::size_t(j)], Fp[j], A[j], D[j]);
        double R[4];
        bool small = true;  // a NaN residual is never small
        for (int j = 0; j < 4; ++j) {
            R[j] = c * y[j] - g * (A[j] - (j < 3 ? A[j + 1] : 0.0)) - s_[std::size_t(j)];
            small = small && std::fabs(R[j]) < kResidualLimit;
        }
        if (small) return {steps, true};
        if (steps == kMaxNewtonSteps) return {steps, false};

        // dR_j / dy_i.
        double J[4][4] = {{(D[0] + D[1]) * g + c, -g * D[1], 0.0, g * k * D[0]},
                          {-g * D[1], (D[1] + D[2]) * g + c, -g * D[2], 0.0},
                          {0.0, -g * D[2], (D[2] + D[3]) * g + c, -g * D[3]},
                          {0.0, 0.0, -g * D[3], g * D[3] + c}};
        double delta[4];
        if (!solveNewton4(J, R, delta)) return {steps, false};
        for (int j = 0; j < 4; ++j) y[j] -= delta[j];
    }
}

float DiodeLadder::tickCore(float input, double octaves) {
    double f = cutoff_;
    if (octaves != 0.0) f *= std::exp2(octaves);
    f = clampSetting(f, 20.0, 0.45 * sampleRate_);  // a NaN offset falls to 20 Hz
    const double g = gainFor(f);

    const double x = double(input) * double(drive_);
    const double k = double(resonance_);
    double y[4] = {nodes_[0], nodes_[1], nodes_[2], nodes_[3]};
    (void)solveNodes(x, g, y);

    // Commit through the guard. The integrators update from the solved values, so a non-finite
    // solve clears them rather than leaving them flipped; the output shows the bad sample as such.
    const double out = y[3] * kOutputScale;
    for (int j = 0; j < 4; ++j) s_[std::size_t(j)] = guardState(2.0 * y[j] - s_[std::size_t(j)]);
    for (double& v : y) v = guardState(v);
    prevU_[0] = guardState(x - k * y[3] - y[0]);
    prevU_[1] = guardState(y[0] - y[1]);
    prevU_[2] = guardState(y[1] - y[2]);
    prevU_[3] = guardState(y[2] - y[3]);
    for (int j = 0; j < 4; ++j) nodes_[std::size_t(j)] = y[j];
    return float(out);
}

void DiodeLadder::tick(const float* in, float* out) {
    lastOutput_ = tickCore(in[0], double(in[1]));
    out[0] = lastOutput_;
}

}  // namespace vn
