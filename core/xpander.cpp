#include "xpander.h"

#include <cmath>

#include "fast_math.h"
#include "fast_nonlinear.h"
#include "filter_adaa.h"
#include "ladder_stages_detail.h"

namespace vn {

namespace {

using DC = Xpander::DriveChar;
using ladder_detail::tanQuarterPi;

constexpr double kPi = 3.14159265358979323846;
constexpr double kAdaaEpsilon = 1e-6;
constexpr double kFoldEdge = 4.71238898038469;          // 3 pi / 2: the single fold
constexpr double kFoldJoin = 1.8369701987210297e-16;    // -cos(3 pi / 2) in double: F continuous there
constexpr adaa_detail::TanhCurve kTapeCurve{1.0, 1.0, 1.0};  // TAPE's plain tanh

// Each character: f the saturator, F its antiderivative, fp = f'.
template <DC C>
struct Sat;

// TUBE: u / (1 + u) above 0 (to +1), u / (1 - 2.5 u) below (to -0.4).
template <>
struct Sat<DC::Tube> {
    static double f(double u) { return u >= 0.0 ? u / (1.0 + u) : u / (1.0 - 2.5 * u); }
    static double F(double u) { return u >= 0.0 ? u - std::log1p(u) : u / -2.5 - std::log1p(-2.5 * u) / 6.25; }
    static double fp(double u) {
        const double a = u >= 0.0 ? 1.0 + u : 1.0 - 2.5 * u;
        return 1.0 / (a * a);
    }
};

// TAPE: tanh, F = log cosh.
template <>
struct Sat<DC::Tape> {
    static double f(double u) { return std::tanh(u); }
    static double F(double u) { return FastNonlinearTable::exactLogCosh(u); }
    static double fp(double u) {
        const double t = std::tanh(u);
        return 1.0 - t * t;
    }
};

// DIODE: u / sqrt(1 + a u^2), a = 2 above 0 (to 0.7071), 10 below (to -0.3162).
// F = (sqrt(1 + a u^2) - 1) / a, written as u^2 / (sqrt(1 + a u^2) + 1) to keep small arguments exact.
template <>
struct Sat<DC::Diode> {
    static double a(double u) { return u >= 0.0 ? 2.0 : 10.0; }
    static double f(double u) { return u / std::sqrt(1.0 + a(u) * u * u); }
    static double F(double u) { return u * u / (std::sqrt(1.0 + a(u) * u * u) + 1.0); }
    static double fp(double u) {
        const double q = 1.0 + a(u) * u * u;
        return 1.0 / (q * std::sqrt(q));
    }
};

// FOLD: sin u within +-3 pi / 2, then held at -1 above and +1 below.
template <>
struct Sat<DC::Fold> {
    static double f(double u) { return u > kFoldEdge ? -1.0 : (u < -kFoldEdge ? 1.0 : std::sin(u)); }
    static double F(double u) {
        if (u > kFoldEdge) return kFoldJoin - (u - kFoldEdge);
        if (u < -kFoldEdge) return u + kFoldEdge + kFoldJoin;
        return -std::cos(u);
    }
    static double fp(double u) { return std::fabs(u) <= kFoldEdge ? std::cos(u) : 0.0; }
};

// CLEAN: linear within +-0.6, then a tanh knee to +-0.8.
template <>
struct Sat<DC::Clean> {
    static double f(double u) {
        const double a = std::fabs(u);
        if (a <= 0.6) return u;
        return std::copysign(0.6 + 0.2 * std::tanh((a - 0.6) / 0.2), u);
    }
    static double F(double u) {
        const double a = std::fabs(u);
        if (a <= 0.6) return 0.5 * u * u;
        return 0.04000000000000001 * FastNonlinearTable::exactLogCosh((a - 0.6) / 0.2) + 0.6 * (a - 0.6) + 0.18;
    }
    static double fp(double u) {
        const double a = std::fabs(u);
        if (a <= 0.6) return 1.0;
        const double t = std::tanh((a - 0.6) / 0.2);
        return 1.0 - t * t;
    }
};

// First-order anti-aliasing over [p, u] with Fp = F(p): value and its slope in u. Sets Fu when the
// quotient was used.
template <DC C>
inline void adaa(double u, double p, double Fp, double& value, double& slope, double* Fu = nullptr) {
    const double d = u - p;
    if (std::fabs(d) > kAdaaEpsilon) {
        const double F = Sat<C>::F(u);
        value = (F - Fp) / d;
        slope = (Sat<C>::f(u) * d - (F - Fp)) / (d * d);
        if (Fu) *Fu = F;
        return;
    }
    const double m = 0.5 * (u + p);
    value = Sat<C>::f(m);
    slope = 0.5 * Sat<C>::fp(m);
}

}  // namespace

double Xpander::shape(DriveChar c, double u) {
    switch (c) {
        case DC::Tube: return Sat<DC::Tube>::f(u);
        case DC::Diode: return Sat<DC::Diode>::f(u);
        case DC::Fold: return Sat<DC::Fold>::f(u);
        case DC::Clean: return Sat<DC::Clean>::f(u);
        default: return Sat<DC::Tape>::f(u);
    }
}

double Xpander::shapeIntegral(DriveChar c, double u) {
    switch (c) {
        case DC::Tube: return Sat<DC::Tube>::F(u);
        case DC::Diode: return Sat<DC::Diode>::F(u);
        case DC::Fold: return Sat<DC::Fold>::F(u);
        case DC::Clean: return Sat<DC::Clean>::F(u);
        default: return Sat<DC::Tape>::F(u);
    }
}

void Xpander::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    (void)tanQuarterPi();
    reset();
}

void Xpander::reset() {
    s_ = {};
    prevY4_ = 0.0;
    prevArg_ = 0.0;
    cachedArg_ = std::numeric_limits<double>::quiet_NaN();
    lastOutput_ = 0.0f;
}

void Xpander::setCutoff(double hz) { cutoff_ = clampSetting(hz, 20.0, 20000.0); }

void Xpander::setResonance(float r) { resonance_ = clampSetting(r, 0.0f, 4.2f); }

void Xpander::setDrive(float d) {
    drive_ = clampSetting(d, 0.1f, 100.0f);
    // CLEAN's make-up rises from 1 towards 1.275 with the drive: 1 + (p - 1) 0.275 / (p + 0.275),
    // p = drive^1.157.
    if (drive_ <= 1.0f) {
        driveMakeup_ = 1.0;
    } else {
        const double p = std::pow(double(drive_), 1.157);
        driveMakeup_ = 1.0 + (p - 1.0) * 0.2749999999999999 / (p + 1.275 - 1.0);
    }
}

// The same warp as LADDER: each stage lags theta / 4 at fc, theta = pi - pi fc / R, so the
// half-sample delay of the anti-aliased saturator still leaves the loop turning by pi at the cutoff.
double Xpander::stageGain(double fc, double rate) {
    const double theta = kPi - kPi * fc / rate;
    const double fw = clampSetting(fc / std::tan(theta / 4.0) * tanQuarterPi(), 20.0, 0.45 * rate);
    const double T = std::tan(kPi * fw / rate);
    return T / (1.0 + T);
}

template <Xpander::DriveChar C>
float Xpander::run(float input, double octaves) {
    double G;
    if (fast_math::kExact || !warp_.gain(cutoff_, sampleRate_, octaves, G)) {
        const double fc = clampSetting(cutoff_ * std::exp2(octaves), 20.0, 0.45 * sampleRate_);  // NaN: 20 Hz
        G = stageGain(fc, sampleRate_);
    }
    const double H = 1.0 - G;
    const double G2 = G * G, G4 = G2 * G2;

    const double k = double(resonance_);
    const int modeIndex = mode_ < 0 ? 0 : (mode_ >= kModeCount ? kModeCount - 1 : mode_);
    const Mode& row = kModes[std::size_t(modeIndex)];
    const double comp = row.compensate != 0.0f ? 1.0 + k : 1.0;
    const double x = comp * double(drive_) * double(input);

    // y4 = G^4 t + P: P is the part of the stage-4 output the input does not reach this sample.
    const double P = G2 * G * H * s_[0] + G2 * H * s_[1] + G * H * s_[2] + H * s_[3];

    const double p = prevArg_;
    if constexpr (C == DC::Tape && !fast_math::kExact) return runTapeAbout(x, k, G, G4, P, row);
    const double Fp = (cachedArg_ == p && cachedChar_ == std::int32_t(C)) ? cachedF_ : Sat<C>::F(p);

    // Newton on R(y) = y - G^4 A(x - k y) - P, R'(y) = 1 + G^4 k A'. FOLD's slope can be zero or
    // negative, so every character but TAPE floors |R'| and clamps the step.
    double y = prevY4_;
    for (int i = 0; i < kMaxNewtonSteps; ++i) {
        double A, S;
        adaa<C>(x - k * y, p, Fp, A, S);
        double D = 1.0 + G4 * k * S;
        double step;
        if constexpr (C == DC::Tape) {
            step = (y - G4 * A - P) / D;
        } else {
            if (std::fabs(D) < kMinDerivative) D = D < 0.0 ? -kMinDerivative : kMinDerivative;
            step = (y - G4 * A - P) / D;
            step = step < -kMaxStep ? -kMaxStep : (step > kMaxStep ? kMaxStep : step);
        }
        y -= step;
        if (std::fabs(step) < kNewtonTolerance) break;
    }
    y = guardState(y);

    const double u = x - k * y;
    double t, slope, Fu = 0.0;
    const bool quotient = std::fabs(u - p) > kAdaaEpsilon;
    adaa<C>(u, p, Fp, t, slope, &Fu);
    prevArg_ = guardState(u);
    if (quotient && prevArg_ == u) {
        cachedArg_ = u;
        cachedF_ = Fu;
        cachedChar_ = std::int32_t(C);
    }

    return finishSample(t, G, row, C == DC::Clean ? driveMakeup_ : 1.0);
}

// The four stages from the saturator's output t, and the mode's weighted sum with its make-up.
float Xpander::finishSample(double t, double G, const Mode& row, double charMakeup) {
    const auto [y1, y2, y3, y4] = ladder_detail::stepStages(s_, t, G, 1.0 - G);
    prevY4_ = y4;  // not guarded: the next solve guards its result

    const double mix = double(row.mix[0]) * t + double(row.mix[1]) * y1 + double(row.mix[2]) * y2 +
                       double(row.mix[3]) * y3 + double(row.mix[4]) * y4;
    double makeup = drive_ < 1.0f ? 1.0 / double(drive_) : 1.0;
    makeup *= charMakeup;
    return applyBoundedMakeup(mix * double(row.gain), makeup);
}

// TAPE's solve with its anti-aliased tanh about the previous argument by the step's series
// (tanh of it once a sample instead of exp, log1p and tanh at every Newton try); the quotient
// beyond the series' reach, with log cosh of the previous argument taken once on first need.
float Xpander::runTapeAbout(double x, double k, double G, double G4, double P, const Mode& row) {
    adaa_detail::TanhAdaaAbout about(kTapeCurve, prevArg_);
    double y = prevY4_;
    for (int i = 0; i < kMaxNewtonSteps; ++i) {
        const adaa_detail::ValueSlope a = about.at(x - k * y);
        const double step = (y - G4 * a.value - P) / (1.0 + G4 * k * a.slope);
        y -= step;
        if (std::fabs(step) < kNewtonTolerance) break;
    }
    y = guardState(y);

    const double u = x - k * y;
    const double t = about.at(u).value;
    prevArg_ = guardState(u);
    cachedArg_ = std::numeric_limits<double>::quiet_NaN();  // the other characters' cache is stale
    return finishSample(t, G, row, 1.0);
}

template float Xpander::run<Xpander::DriveChar::Tube>(float, double);
template float Xpander::run<Xpander::DriveChar::Tape>(float, double);
template float Xpander::run<Xpander::DriveChar::Diode>(float, double);
template float Xpander::run<Xpander::DriveChar::Fold>(float, double);
template float Xpander::run<Xpander::DriveChar::Clean>(float, double);

float Xpander::tickCore(float input, double octaves) {
    switch (driveCharacter_) {
        case 0: return run<DC::Tube>(input, octaves);
        case 2: return run<DC::Diode>(input, octaves);
        case 3: return run<DC::Fold>(input, octaves);
        case 4: return run<DC::Clean>(input, octaves);
        default: return run<DC::Tape>(input, octaves);
    }
}

void Xpander::tick(const float* in, float* out) {
    lastOutput_ = tickCore(in[0], double(in[1]));
    out[0] = lastOutput_;
}

}  // namespace vn
