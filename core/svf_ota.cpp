#include "svf_ota.h"

#include <cmath>
#include <type_traits>

#include "fast_math.h"
#include "fast_nonlinear_power.h"
#include "filter_lane_group_tick.h"

namespace vn {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kAdaaEpsilon = 1e-6;

// The sample path reads the table's cubics in powers of the position: each Newton try waits on two
// lookups, and these take half the Hermite form's latency. The exact-math build keeps the Hermite
// form, bit for bit as before.
using PathTable = std::conditional_t<fast_math::kExact, FastNonlinearTable, FastNonlinearPowerTable>;

// Inlined: the guard's test costs less than the call the sample's halves would each make.
template <class T = PathTable>
[[gnu::always_inline]] inline const T& pathTable() {
    if constexpr (std::is_same_v<T, FastNonlinearTable>) {
        return SvfOta::fastTable();
    } else {
        static const T table(SvfOta::fastTable());  // thread-safe one-time build
        return table;
    }
}

// First-order anti-aliased tanh over [p, u], Lp = log cosh p: value and its slope in u. When the
// quotient is used, L(u) and T(u) are returned too (computed = true).
struct Adaa {
    double value, slope, L, T;
    bool computed;
};

// Inlined, with the table passed in: the solve calls it several times a sample, and each call
// through pathTable() would test its one-time guard again.
[[gnu::always_inline]] inline Adaa adaaTanh(const PathTable& table, double u, double p, double Lp) {
    const double e = u - p;
    if (std::fabs(e) <= kAdaaEpsilon) {
        double L, T;
        table.logCoshTanh(0.5 * (p + u), L, T);
        return {T, 0.5 * (1.0 - T * T), 0.0, 0.0, false};
    }
    double L, T;
    table.logCoshTanh(u, L, T);
    const double dL = L - Lp;
    return {dL / e, (T * e - dL) / (e * e), L, T, true};
}

}  // namespace

// The cap at 1 holds every effective cutoff at or below a quarter of the rate.
void SvfOta::buildGainTable(GainTable& table, double rate) {
    const double lo = std::log2(20.0), hi = std::log2(0.45 * rate);
    for (int i = 0; i < kGainTableSize; ++i) {
        const double f = std::exp2(lo + (hi - lo) * double(i) / double(kGainTableSize - 1));
        table.g[std::size_t(i)] = std::fmin(1.0, std::tan(kPi * f / rate));
    }
}

void SvfOta::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    (void)pathTable();  // built here, so the audio thread finds it
    logLowest_ = std::log2(20.0);
    logHighest_ = std::log2(0.45 * sampleRate_);
    tableScale_ = double(kGainTableSize - 1) / (logHighest_ - logLowest_);
    gainTable_ = &gainTables_.get(sampleRate_, buildGainTable);
    reset();
}

void SvfOta::reset() {
    bandpass_ = 0.0;
    lowpass_ = 0.0;
    prevInput_ = 0.0;
    prevDriven_ = 0.0;
    fastLogCoshTanh(0.0, logCoshB_, tanhB_);
    logCoshDriven_ = logCoshB_;
    lastOutput_ = 0.0f;
}

void SvfOta::setCutoff(double hz) {
    cutoff_ = clampSetting(hz, 20.0, 20000.0);
    logCutoff_ = std::log2(cutoff_);
}

void SvfOta::setResonance(float r) { resonance_ = clampSetting(r, 0.0f, 4.0f); }

void SvfOta::setDrive(float d) { drive_ = clampSetting(d, 0.1f, 100.0f); }

double SvfOta::gainAt(double octaves) const {
    const double lc = octaves + logCutoff_;
    const auto& g = gainTable_->g;
    if (!(lc > logLowest_)) return g[0];  // a NaN offset reads the lowest cutoff
    if (!(lc < logHighest_)) return g[kGainTableSize - 1];
    const double pos = (lc - logLowest_) * tableScale_;
    int i = int(pos);
    if (i > kGainTableSize - 2) i = kGainTableSize - 2;
    return g[std::size_t(i)] + (g[std::size_t(i + 1)] - g[std::size_t(i)]) * (pos - double(i));
}

SvfOta::NewtonResult SvfOta::solveBandpass(const SolveInputs& in) {
    const PathTable& table = pathTable();
    const double g2 = 2.0 * in.g;
    double y = in.b;
    int steps = 0;
    while (steps < kMaxNewtonSteps) {
        // Low-pass integrator input: tanh of the band-pass, anti-aliased over [b, y]; at y = b it is
        // the stored tanh, so the first step costs no table read.
        double A1, S1;
        if (steps == 0) {
            A1 = in.tanhB;
            S1 = 0.5 * (1.0 - in.tanhB * in.tanhB);
        } else {
            const Adaa a1 = adaaTanh(table, y, in.b, in.logCoshB);
            A1 = a1.value;
            S1 = a1.slope;
        }
        ++steps;
        // Band-pass integrator input: tanh of the high-pass h = X - d y - lp(y).
        const double h = in.X - in.d * y - (in.l + g2 * A1);
        const Adaa a2 = adaaTanh(table, h, in.hp, in.logCoshHp);
        // R(y) = y - b - 2g A2(h(y)), dh/dy = -d - 2g S1.
        const double step = (y - in.b - g2 * a2.value) / (1.0 + g2 * in.d * a2.slope + g2 * g2 * S1 * a2.slope);
        y -= step;
        if (std::fabs(step) < kNewtonTolerance) break;
    }
    return {y, steps};
}

inline SvfOta::SolveInputs SvfOta::solveInputs(float input, double octaves) {
    SolveInputs s = solveInputsBeforeHp(input, octaves);
    double Thp;
    pathTable().logCoshTanh(s.hp, s.logCoshHp, Thp);
    return s;
}

inline SvfOta::SolveInputs SvfOta::solveInputsBeforeHp(float input, double octaves) {
    const double g = gainAt(octaves);
    const double d = 1.0 / (2.0 * (double(resonance_) * 0.25) + 0.5);  // 2 at resonance 0, 0.4 at 4

    // Driven input stage, anti-aliased over [last driven input, x].
    const PathTable& table = pathTable();
    const double x = double(input) * double(drive_);
    const double xPrev = prevDriven_;
    const Adaa in = adaaTanh(table, x, xPrev, logCoshDriven_);
    const double X = in.value;
    prevDriven_ = guardState(x);
    // The next sample's L of its previous driven input: already looked up by the quotient, or
    // unchanged when the input stands (silence).
    if (in.computed && prevDriven_ == x) {
        logCoshDriven_ = in.L;
    } else if (prevDriven_ != xPrev) {
        double T;
        table.logCoshTanh(prevDriven_, logCoshDriven_, T);
    }

    const double b = bandpass_, l = lowpass_;
    const double hp = prevInput_ - d * b - l;  // last sample's high-pass argument
    return {b, logCoshB_, tanhB_, l, X, d, g, hp, 0.0};
}

inline double SvfOta::finish(const SolveInputs& s, double y) {
    const Adaa a1 = adaaTanh(pathTable(), y, s.b, s.logCoshB);
    return finishFrom(s, y, a1.value, a1.computed, a1.L, a1.T);
}

inline double SvfOta::finishFrom(const SolveInputs& s, double y, double a1, bool quotient, double L1, double T1) {
    const PathTable& table = pathTable();
    const double l = s.l, X = s.X, d = s.d, g = s.g;

    // Trapezoidal low-pass from the anti-aliased tanh of the band-pass over [b, y].
    const double lp = l + 2.0 * g * a1;

    const double yKept = guardState(y), lpKept = guardState(lp);
    bandpass_ = yKept;
    lowpass_ = lpKept;
    if (quotient && yKept == y) {
        logCoshB_ = L1;
        tanhB_ = T1;
    } else {
        table.logCoshTanh(yKept, logCoshB_, tanhB_);
    }
    prevInput_ = guardState(X);

    // Morph: low-pass -> band-pass -> high-pass -> notch, in thirds.
    const double m = double(morph_);
    const double hpOut = X - lpKept - d * yKept;
    if (morph_ <= 0.33333334f) {
        const double t = m * 3.0;
        return (1.0 - t) * lpKept + t * yKept;
    }
    if (morph_ <= 0.6666667f) {
        const double t = (m - 1.0 / 3.0) * 3.0;
        return (1.0 - t) * yKept + t * hpOut;
    }
    const double t = (m - 2.0 / 3.0) * 3.0;
    return hpOut + t * lpKept;
}

double SvfOta::tickCore(float input, double octaves) {
    const SolveInputs s = solveInputs(input, octaves);
    return finish(s, solveBandpass(s).y);
}

// The fast build's path table (the exact build never enters the lanes).
const double* SvfOta::pathCoefficients() { return pathTable<FastNonlinearPowerTable>().coefficients(); }

// The band-pass solved in the lanes; the rest of the sample as tickCore takes it.
struct SvfOta::Lanes {
    using Filter = SvfOta;

    static bool joins(const SvfOta&) { return true; }

    [[gnu::always_inline]] static void copyIn(SvfOta& F, const float* in, LaneInputs& li, int q) {
        const SolveInputs s = F.solveInputsBeforeHp(in[0], double(in[1]));
        li.b[q] = s.b;
        li.logCoshB[q] = s.logCoshB;
        li.tanhB[q] = s.tanhB;
        li.l[q] = s.l;
        li.X[q] = s.X;
        li.d[q] = s.d;
        li.g[q] = s.g;
        li.hp[q] = s.hp;
    }

    [[gnu::always_inline]] static float copyOut(SvfOta& F, const float*, const LaneInputs& li, const LaneResults& r,
                                                int q) {
        const SolveInputs s{li.b[q], li.logCoshB[q], li.tanhB[q], li.l[q], li.X[q], li.d[q], li.g[q], li.hp[q], 0.0};
        return F.lastOutput_ = float(F.finishFrom(s, r.y[q], r.a1[q], r.quotient[q] != 0, r.L1[q], r.T1[q]));
    }
};

template struct lane_group::Member<SvfOta>;

void SvfOta::tick(const float* in, float* out) {
    lastOutput_ = float(tickCore(in[0], double(in[1])));
    out[0] = lastOutput_;
}

}  // namespace vn
