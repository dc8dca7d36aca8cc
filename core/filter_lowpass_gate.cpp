#include "filter_lowpass_gate.h"

#include <cmath>
#include <complex>

#include "filter_adaa.h"

namespace vn {

namespace lpg_detail {

using adaa_detail::logCosh;  // the antiderivative of tanh

constexpr double kPi = 3.14159265358979323846;
constexpr double kLn2 = 0.69314718055994530942;
constexpr double kLn20 = 2.99573227355399099344;
constexpr double kInvSqrt2 = 0.7071067811865476;
constexpr double kLedDecadesPerLevel = 6.907755278982138;  // ln 1000

// Vactrol: conductance 4 A + 35 B; B charges at 1.79e8 (B - A), A at 135 (0.977 - (B - A)).
// A fast and a slow state give the cell its quick attack and its two-stage release.
constexpr double kRateB = 1.79e8;
constexpr double kRateA = 135.0;
constexpr double kSpan = 0.977;
constexpr double kSpanMax = 0.976999999999023;  // largest B - A the coefficients accept
constexpr double kWeightA = 4.0;
constexpr double kWeightB = 35.0;
constexpr double kSeriesOhms = 2.0;

// Table search range for ln r: 1 ohm .. 1e9 ohm.
constexpr double kLogRMax = 20.72326583694641;

// Antiderivative of 1.2 tanh(v / 1.2).
inline double driveAnti(double v) { return 1.44 * logCosh(v / 1.2); }

}  // namespace lpg_detail

using namespace lpg_detail;

const LowpassGate::RfTables& LowpassGate::emptyTables() { return emptyFilterTable<RfTables>(); }

double LowpassGate::ledCurrentFor(float level) {
    if (!(level > 0.0f)) return 0.0;
    const double l = double(level);
    return kFullCurrent * l * std::exp((l - 1.0) * kLedDecadesPerLevel);
}

double LowpassGate::magnitudeAt(double r, double rb, double cx, double hz, double rate) {
    using C = std::complex<double>;
    // Trapezoidal integrator I(z) = h (1 + z^-1) / (1 - z^-1) and its inverse, the differentiator.
    const C z = std::polar(1.0, -2.0 * kPi * hz / rate);
    const double h = 0.5 / rate;
    const C integ = h * (1.0 + z) / (1.0 - z);
    const C diff = (1.0 / h) * (1.0 - z) / (1.0 + z);
    const double g = 1.0 / r;
    const C h2 = (g / kC2) * integ / (1.0 + ((1.0 / rb + g) / kC2) * integ);
    const C h1 = (g / kC1) * integ /
                 (1.0 + 2.0 * (g / kC1) * integ + (cx / kC1) * integ * diff - (g / kC1) * integ * h2);
    return std::abs(h1 * h2);  // hypot of the parts
}

void LowpassGate::buildTables(RfTables& t, double rate) {
    const double lmin = kLn20, lmax = std::log(0.45 * rate);
    for (int i = 0; i < kTableSize; ++i) {
        const double f = std::exp(lmin + (double(i) / double(kTableSize - 1)) * (lmax - lmin));
        for (int half = 0; half < 2; ++half) {
            const double cx = half == 0 ? 0.0 : kFeedbackCx;
            // Bisect ln r: a larger r lowers the corner, so above 1/sqrt 2 means r may grow.
            double lo = 0.0, hi = kLogRMax;
            for (int k = 0; k < 90; ++k) {
                const double m = 0.5 * (lo + hi);
                const double r = std::exp(m);
                const double dc = kLoadOpen / (2.0 * r + kLoadOpen);
                const double n = magnitudeAt(r, kLoadOpen, cx, f, rate) / dc;
                if (n > kInvSqrt2)
                    lo = m;
                else
                    hi = m;
            }
            (half == 0 ? t.open : t.feedback)[i] = 0.5 * (lo + hi);
        }
    }
}

void LowpassGate::setMode(int m) {
    mode_ = m < kBoth ? kBoth : (m > kLowpass ? kLowpass : m);
    active_ = mode_ == kLowpass ? tables_->feedback : tables_->open;
    cacheValid_ = false;
    cx_ = mode_ == kLowpass ? kFeedbackCx : 0.0;
    rb_ = mode_ == kVca ? kLoadVca : kLoadOpen;
}

void LowpassGate::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    logMinCutoff_ = kLn20;
    logMaxCutoff_ = std::log(0.45 * sampleRate_);
    tables_ = &tablesByRate_.get(sampleRate_, &LowpassGate::buildTables);
    setMode(mode_);

    // The full-current resistance anchors the tables: at 1 mA the effective resistance is e^T. A
    // constant of the cell, settled once: a render-quality change prepares every voice again.
    static const double kLogFullResistance = [] {
        LowpassGate cell;
        cell.setSteadyState(kFullCurrent);
        const double gv = kWeightA * cell.vactrolA_ + kWeightB * cell.vactrolB_;
        const double r = 1.0 / gv + kSeriesOhms;
        return std::log(r * kDarkResistance / (r + kDarkResistance));
    }();
    logFullResistance_ = kLogFullResistance;
    reset();
}

void LowpassGate::reset() {
    antiValid_ = 0;
    lastOutput_ = 0.0f;
    node1_ = node2_ = capState_ = prevOutputVoltage_ = 0.0;
    prevDriveIn_ = 0.0;
    // Start from the vactrol's settled state for the present LED level, and keep the current
    // consistent with it so the first sample does not start a transition of its own.
    ledCurrent_ = ledCurrentFor(ledLevel_);
    if (ledCurrent_ != steadyCurrent_) {
        setSteadyState(ledCurrent_);
        steadyCurrent_ = ledCurrent_;
        steadyA_ = vactrolA_;
        steadyB_ = vactrolB_;
    }
    vactrolA_ = steadyA_;
    vactrolB_ = steadyB_;
    updateResistance();
}

void LowpassGate::setSteadyState(double current) {
    if (!(current > 0.0)) {
        vactrolA_ = vactrolB_ = 0.0;
        return;
    }
    // Steady state: B kB = I and A kA = I with d = B - A; bisect d from
    // q(d) = 1.79e8 d^2 + 1.79e8 d I / ((0.977 - d) 135) = I (q rises with d).
    double lo = 0.0, hi = kSpanMax;
    for (int k = 0; k < 200; ++k) {
        const double m = 0.5 * (lo + hi);
        if (m == lo || m == hi) break;  // adjacent: every further halving keeps this midpoint
        const double q = kRateB * m * m + kRateB * m * current / ((kSpan - m) * kRateA);
        if (q < current)
            lo = m;
        else
            hi = m;
    }
    const double d = 0.5 * (lo + hi);
    vactrolA_ = current / ((kSpan - d) * kRateA);
    vactrolB_ = d + vactrolA_;
}

void LowpassGate::updateResistance() {
    const double gv = kWeightA * vactrolA_ + kWeightB * vactrolB_;
    double r = kDarkResistance;
    if (gv > 0.0) {
        const double cell = 1.0 / gv + kSeriesOhms;  // the cell plus 2 ohm, in parallel with 10 Mohm
        r = cell * kDarkResistance / (cell + kDarkResistance);
    }
    resistance_ = r;
    logResistance_ = std::log(r);
    double w = kLogDarkResistance - logFullResistance_;
    if (w <= 1e-9) w = 1.0;
    const double open = (kLogDarkResistance - logResistance_) / w;
    openness_ = open < 0.0 ? 0.0 : (open > 1.0 ? 1.0 : open);
}

void LowpassGate::stepVactrol(double dt) {
    const double current = ledCurrent_;
    double d = vactrolB_ - vactrolA_;
    d = d < 0.0 ? 0.0 : (d > kSpanMax ? kSpanMax : d);
    const double kB = kRateB * d;
    const double kA = (kSpan - d) * kRateA;
    // Exact step of dX/dt = I - k X with k frozen over the sample.
    const double b = dt * kB >= 1e-12 ? std::exp(-dt * kB) * (vactrolB_ - current / kB) + current / kB
                                      : vactrolB_ + current * dt;
    const double a = dt * kA >= 1e-12 ? std::exp(-dt * kA) * (vactrolA_ - current / kA) + current / kA
                                      : vactrolA_ + current * dt;
    vactrolB_ = guardState(b);
    vactrolA_ = guardState(a);
    if (vactrolB_ < 0.0) vactrolB_ = 0.0;
    if (vactrolA_ < 0.0) vactrolA_ = 0.0;
    const double gap = vactrolB_ - vactrolA_;
    if (gap < 0.0) {
        vactrolA_ = vactrolB_ = 0.5 * (vactrolA_ + vactrolB_);
    } else if (gap > kSpan) {
        vactrolB_ = vactrolA_ + kSpan;
    }
}

double LowpassGate::adaaDriveSat(double v) {
    const double p = prevDriveIn_;
    const bool apart = std::fabs(v - p) > 1e-6;
    double value, antiV = 0.0;
    if (apart) {
        const double antiP = antiValid_ ? cachedAnti_ : driveAnti(p);
        antiV = driveAnti(v);
        value = (antiV - antiP) / (v - p);
    } else {
        value = 1.2 * std::tanh(0.5 * (p + v) / 1.2);
    }
    prevDriveIn_ = guardState(v);
    cachedAnti_ = antiV;
    antiValid_ = (apart && prevDriveIn_ == v) ? 1 : 0;
    return value;
}

void LowpassGate::setCutoff(double hz) {
    cutoff_ = clampSetting(hz, 20.0, 20000.0);
    logCutoff_ = std::log(cutoff_);
}

void LowpassGate::setResonance(float r) { resonance_ = clampSetting(r, 0.0f, 4.0f); }

void LowpassGate::setDrive(float d) { drive_ = clampSetting(d, 0.1f, 100.0f); }

float LowpassGate::tickCore(float x, double octaves) {
    const double rate = sampleRate_;
    stepVactrol(1.0 / rate);
    updateResistance();

    // Table resistance T and DC make-up of the effective cutoff, cached per log cutoff.
    const double lc = octaves * kLn2 + logCutoff_;
    double tLog, makeup;
    if (cacheValid_ && lc == cachedLogCutoff_) {
        tLog = cachedLogResistance_;
        makeup = cachedMakeup_;
    } else {
        const double c = clampSetting(lc, logMinCutoff_, logMaxCutoff_);
        const double span = logMaxCutoff_ - logMinCutoff_;
        const double pos = span > 0.0 ? double(kTableSize - 1) * (c - logMinCutoff_) / span : 0.0;
        int i = int(pos);
        i = i < 0 ? 0 : (i > kTableSize - 2 ? kTableSize - 2 : i);
        const double t = pos - double(i);
        tLog = (1.0 - t) * active_[i] + t * active_[i + 1];
        // Inverse of the network's DC gain Rb / (2 r + Rb), capped at +12 dB.
        makeup = std::fmin((2.0 * std::exp(tLog) + rb_) / rb_, kMakeupCap);
        cachedLogCutoff_ = lc;  // keyed by the requested cutoff, so a held offset out of range hits too
        cachedLogResistance_ = tLog;
        cachedMakeup_ = makeup;
        cacheValid_ = true;
    }
    makeup_ = makeup;

    // The table resistance, scaled by the cell's resistance relative to its full-current value.
    const double re = std::exp(logResistance_ - logFullResistance_ + tLog);
    effectiveResistance_ = re;
    const double g = 1.0 / re;

    // Feedback gain: 0.8 x resonance / 4 of the loop gain at which the Cx loop would oscillate.
    const double rb = rb_, cx = cx_;
    const double kx = cx / kC1;
    const double fb =
        kx == 0.0 ? 0.0
                  : double(resonance_) * 0.25 * 0.8 * (2.0 * kC2 * rb + (re + rb) * (cx + kC1)) / (rb * cx);

    // u(V2) = fb 1.2 tanh(V2 / 1.2), linearised at last sample's V2 as u = s V2 + o.
    const double q = prevOutputVoltage_;
    const double th = std::tanh(q / 1.2);
    const double s = fb * (1.0 - th * th);
    const double o = fb * (1.2 * th - (1.0 - th * th) * q);

    const double a = adaaDriveSat(double(x) * double(drive_));

    // C1 V1' = G (a - V1) + G (V2 - V1) + Cx (u - V1)',  C2 V2' = G (V1 - V2) - V2 / Rb,
    // trapezoidal with h = T / 2: node 1 = alpha V2 + beta, then V2 in closed form.
    const double h = 0.5 / rate;
    const double gc1 = (g / kC1) * h;
    const double n1 = 1.0 + 2.0 * gc1 + kx;
    const double alpha = (kx * s + gc1) / n1;
    const double beta = (gc1 * a + node1_ + kx * o + kx * h * capState_) / n1;
    const double gc2 = (g / kC2) * h;
    double dn = 1.0 + ((1.0 / rb + g) / kC2) * h - gc2 * alpha;
    if (std::fabs(dn) < 1e-9) dn = dn >= 0.0 ? 1e-9 : -1e-9;
    const double v2 = (gc2 * beta + node2_) / dn;
    const double v1 = alpha * v2 + beta;

    node1_ = guardState(2.0 * v1 - node1_);
    node2_ = guardState(2.0 * v2 - node2_);
    const double dd = (s * v2 - v1 + o) * 2.0 * rate + capState_;  // (u - V1)' this sample
    capState_ = guardState(capState_ - 2.0 * dd);
    prevOutputVoltage_ = guardState(v2);

    return float(v2 * makeup);
}

void LowpassGate::tick(const float* in, float* out) {
    lastOutput_ = tickCore(in[0], double(in[1]));
    out[0] = lastOutput_;
}

}  // namespace vn
