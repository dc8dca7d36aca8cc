#include "filter_sallen_key.h"

#include <cmath>
#include <complex>
#include <limits>

#include "filter_adaa.h"
#include "filter_lane_group_tick.h"

namespace vn {

namespace {

using adaa_detail::TanhCurve;
using adaa_detail::ValueSlope;

constexpr double kPi = 3.14159265358979323846;
constexpr double kMinCutoffHz = 20.0;
constexpr double kHalfPower = 0.7071067811865476;
constexpr double kLn2 = 0.69314718055994530942;

constexpr const TanhCurve& kVintageOut = SallenKey::kVintageOutput;
constexpr double kVintageOutScale = 0.041666666666666664;  // 1 / 24
constexpr const TanhCurve& kLateFeedback = SallenKey::kLateFeedback;
constexpr const SallenKey::SoftClip& kLateOut = SallenKey::kLateOutput;

constexpr int kMaxNewton = SallenKey::kMaxNewton;
constexpr double kNewtonTolerance = SallenKey::kNewtonTolerance;
constexpr double kMinDerivative = SallenKey::kMinDerivative;

// Newton on one unknown from `start`. eval(y, R, dR) gives the residual and its derivative; a
// derivative smaller than 0.001 in magnitude is held at 0.001 with its sign, so a step stays finite
// near a turning point of the residual.
template <typename Eval>
double solve(double start, Eval&& eval) {
    double y = start;
    for (int it = 0; it < kMaxNewton; ++it) {
        double R, dR;
        eval(y, R, dR);
        if (std::fabs(dR) < kMinDerivative) dR = dR < 0.0 ? -kMinDerivative : kMinDerivative;
        const double step = R / dR;
        y -= step;
        if (std::fabs(step) < kNewtonTolerance) break;
    }
    return y;
}

// The vintage routines' output saturator about its last argument, by the series: tanh of that
// argument carried from the sample before when it belongs to it, the library's otherwise.
adaa_detail::TanhAdaaAbout vintageOut(const SallenKey& f) {
    if (f.outTanhArg_ == f.prevOutArg_) return adaa_detail::TanhAdaaAbout(kVintageOut, f.prevOutArg_, f.outTanh_);
    return adaa_detail::TanhAdaaAbout(kVintageOut, f.prevOutArg_);
}

// tanh of the argument just kept, from the solve's last series (afresh now and then), for the
// next sample.
void carryVintageTanh(SallenKey& f, const adaa_detail::TanhAdaaAbout& out) {
    f.outTanh_ = out.tanhAt(f.prevOutArg_, f.tanhRefresh_.due());
    f.outTanhArg_ = f.prevOutArg_;
}

// The vintage routines' output y = A(c k y + P), A the output saturator's ADAA against the last
// argument (by the series about it: no exp and log1p at any try), from the last solution; guarded.
double solveVintageOutput(adaa_detail::TanhAdaaAbout& out, double c, double k, double P, double start) {
    const double y = solve(start, [&](double yy, double& R, double& dR) {
        const ValueSlope a = out.at(c * k * yy + P);
        R = yy - a.value;
        dR = 1.0 - a.slope * c * k;
    });
    return guardState(y);
}

// 80 bisections of g in [1e-6, 500] for err(g) = 0.
template <typename Err>
double bisectGain(Err&& err) {
    double lo = 1e-6, hi = 500.0;
    double eLo = err(lo);
    for (int k = 0; k < 80; ++k) {
        const double mid = 0.5 * (lo + hi);
        const double eMid = err(mid);
        if ((eLo > 0.0) == (eMid <= 0.0)) {
            hi = mid;
        } else {
            lo = mid;
            eLo = eMid;
        }
    }
    return 0.5 * (lo + hi);
}

// The trapezoidal one-pole H1 = G (1 + z) / (1 + (2G - 1) z), z = exp(-j 2 pi f / r), G = g / (g + 1).
std::complex<double> onePole(double g, double hz, double rate) {
    const double w = -2.0 * kPi * hz / rate;
    const std::complex<double> z(std::cos(w), std::sin(w));
    const double G = g / (g + 1.0);
    return G * (1.0 + z) / (1.0 + (2.0 * G - 1.0) * z);
}

}  // namespace

double SallenKey::magnitudeAt(double g, double hz, double rate) {
    const double w = -2.0 * kPi * hz / rate;
    const std::complex<double> z(std::cos(w), std::sin(w));
    const std::complex<double> h = onePole(g, hz, rate);
    return std::abs(h * h * (1.0 + z) / 2.0);
}

double SallenKey::solveGForCutoffHp(double hz, double rate) {
    return bisectGain([&](double g) { return std::abs(1.0 - onePole(g, hz, rate)) - kHalfPower; });
}

void SallenKey::buildCutoffTable(CutoffTables& t, double rate) {
    const double lo = std::log(kMinCutoffHz);
    const double span = std::log(0.45 * rate) - lo;
    for (int i = 0; i < kTablePoints; ++i) {
        const double f = std::exp(lo + double(i) / double(kTablePoints - 1) * span);
        t.lowpass[i] = bisectGain([&](double g) { return magnitudeAt(g, f, rate) - kHalfPower; });
        t.highpass[i] = solveGForCutoffHp(f, rate);
    }
}

void SallenKey::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    logLowest_ = std::log(kMinCutoffHz);
    logHighest_ = std::log(0.45 * ctx.rate);
    logSpan_ = logHighest_ - logLowest_;
    tables_ = &tablesByRate_.get(ctx.rate, [](CutoffTables& t, double r) { buildCutoffTable(t, r); });
    reset();
}

void SallenKey::reset() {
    s1_ = s2_ = s3_ = 0.0;
    prevOutArg_ = prevFbArg_ = 0.0;
    outTanh_ = 0.0;
    outTanhArg_ = std::numeric_limits<double>::quiet_NaN();
    tanhRefresh_ = {};
    newtonMem_ = 0.0;
    lastOutput_ = 0.0f;
}

void SallenKey::setCutoff(double hz) { cutoff_ = clampSetting(hz, 20.0, 20000.0); }

void SallenKey::setResonance(float r) { resonance_ = clampSetting(r, 0.0f, kMaxResonance); }

void SallenKey::setDrive(float d) { drive_ = clampSetting(d, 0.1f, 100.0f); }

// Inline into front: a call there costs the one-voice routines a stack frame every sample.
[[gnu::always_inline]] inline double SallenKey::logCutoffAt(double octaves) {
    if (cutoff_ != loggedCutoff_) {
        loggedCutoff_ = cutoff_;
        logCutoff_ = std::log(cutoff_);
    }
    const double lf = logCutoff_ + octaves * kLn2;
    return !(lf >= logLowest_) ? logLowest_ : (lf > logHighest_ ? logHighest_ : lf);
}

SallenKey::Front SallenKey::front(float in, double octaves, const double* table) {
    // The table's position in the log of the cutoff, held to 20 Hz .. 0.45 x rate (a NaN to the
    // low end). log(cutoff 2^octaves) is log(cutoff) plus octaves ln 2, so a sample takes neither
    // exp2 nor log while the cutoff holds; the exact-math build keeps the library's round trip.
    double lf;
    if constexpr (fast_math::kExact) {
        const double f = cutoff_ * std::exp2(octaves);
        lf = !(f >= kMinCutoffHz) ? logLowest_ : std::log(std::fmin(f, 0.45 * sampleRate_));
    } else {
        lf = logCutoffAt(octaves);
    }
    const double pos = (lf - logLowest_) / logSpan_ * double(kTablePoints - 1);
    int i = int(pos);
    i = i < 0 ? 0 : (i > kTablePoints - 2 ? kTablePoints - 2 : i);
    const double t = pos - double(i);
    const double g = (1.0 - t) * table[i] + t * table[i + 1];
    // A stage with state s and input e outputs G e + H s; its state becomes twice that minus s.
    const double G = g / (1.0 + g);
    const double H = 1.0 - G;
    return {G, H, G * H, double(in) * double(drive_)};
}

float SallenKey::tickCore(float in, double octaves) {
    const Front fr = front(in, octaves, tables_->lowpass);
    const double G = fr.G, H = fr.H, c = fr.c;
    const double k = double(resonance_) * 0.25 * 0.15;
    // The second stage's output is u = c k y + P: the feedback b = k y enters the first stage
    // negatively and the second positively. Solve y = A(u(y)), A the saturator's ADAA.
    const double P = G * G * fr.xd + c * s1_ + H * s2_;
    adaa_detail::TanhAdaaAbout out = vintageOut(*this);
    const double y = solveVintageOutput(out, c, k, P, newtonMem_);
    newtonMem_ = y;
    prevOutArg_ = guardState(c * k * y + P);
    carryVintageTanh(*this, out);
    const double b = k * y;
    const double p1 = G * (fr.xd - b) + H * s1_;
    const double p2 = G * (p1 + b) + H * s2_;
    s1_ = guardState(2.0 * p1 - s1_);
    s2_ = guardState(2.0 * p2 - s2_);
    return float(y * kVintageOutScale);
}

float SallenKey::tickEarlyHighpass(float in, double octaves) {
    const Front fr = front(in, octaves, tables_->highpass);
    const double G = fr.G, H = fr.H, c = fr.c;
    const double k = double(resonance_) * 0.25 * 0.15;
    // Input high-pass h = xd - LP(xd); the feedback is the band-pass vC = LP(y - LP(y)) of y:
    // u = h + k vC = c k y + P.
    const double vA = G * fr.xd + H * s1_;
    s1_ = guardState(2.0 * vA - s1_);
    const double h = fr.xd - vA;
    const double P = h + k * (H * s2_ - c * s3_);
    adaa_detail::TanhAdaaAbout out = vintageOut(*this);
    const double y = solveVintageOutput(out, c, k, P, newtonMem_);
    newtonMem_ = y;
    const double vB = G * y + H * s3_;
    const double vC = G * (y - vB) + H * s2_;
    s3_ = guardState(2.0 * vB - s3_);
    s2_ = guardState(2.0 * vC - s2_);
    prevOutArg_ = guardState(P + c * k * y);
    carryVintageTanh(*this, out);
    return float(y * kVintageOutScale);
}

float SallenKey::tickLateLowpass(float in, double octaves) {
    const Front fr = front(in, octaves, tables_->lowpass);
    const double G = fr.G, H = fr.H, c = fr.c;
    const double k = double(resonance_) * 0.25 * 0.15 * 24.0 * 0.25;  // 0.225 r
    // Unknown v, the second stage's output: v = Q + c A2 with A1 = clip(v) and A2 = sat(k A1).
    const double Q = G * G * fr.xd + c * s1_ + H * s2_;
    const double fpOut = kLateOut.F(prevOutArg_);
    const double fpFb = kLateFeedback.F(prevFbArg_);
    double v = solve(newtonMem_, [&](double vv, double& R, double& dR) {
        const ValueSlope a1 = adaa_detail::curveAdaa(kLateOut, vv, prevOutArg_, fpOut);
        const ValueSlope a2 = adaa_detail::tanhAdaa(kLateFeedback, k * a1.value, prevFbArg_, fpFb);
        R = vv - Q - c * a2.value;
        dR = 1.0 - a1.slope * a2.slope * c * k;
    });
    v = guardState(v);
    newtonMem_ = v;
    const double a1 = adaa_detail::curveAdaa(kLateOut, v, prevOutArg_, fpOut).value;
    prevOutArg_ = v;
    const double z = k * a1;
    const double a2 = adaa_detail::tanhAdaa(kLateFeedback, z, prevFbArg_, fpFb).value;
    prevFbArg_ = guardState(z);
    const double p1 = G * (fr.xd - a2) + H * s1_;
    const double p2 = G * (p1 + a2) + H * s2_;
    s1_ = guardState(2.0 * p1 - s1_);
    s2_ = guardState(2.0 * p2 - s2_);
    return float(a1);
}

float SallenKey::tickLateHighpass(float in, double octaves) {
    const Front fr = front(in, octaves, tables_->highpass);
    const double G = fr.G, H = fr.H, c = fr.c;
    const double k = double(resonance_) * 0.25 * 0.15 * 24.0 * 0.25;
    const double vA = G * fr.xd + H * s1_;
    s1_ = guardState(2.0 * vA - s1_);
    const double h = fr.xd - vA;
    // Unknown v: v = h + A2, A1 = clip(v), A2 = sat(k vC) with vC = c A1 + H s2 - c s3 the
    // band-pass of A1.
    const double fpOut = kLateOut.F(prevOutArg_);
    const double fpFb = kLateFeedback.F(prevFbArg_);
    double v = solve(newtonMem_, [&](double vv, double& R, double& dR) {
        const ValueSlope a1 = adaa_detail::curveAdaa(kLateOut, vv, prevOutArg_, fpOut);
        const double vC = c * a1.value + H * s2_ - c * s3_;
        const ValueSlope a2 = adaa_detail::tanhAdaa(kLateFeedback, k * vC, prevFbArg_, fpFb);
        R = vv - h - a2.value;
        dR = 1.0 - a1.slope * a2.slope * k * c;
    });
    v = guardState(v);
    newtonMem_ = v;
    const double a1 = adaa_detail::curveAdaa(kLateOut, v, prevOutArg_, fpOut).value;
    prevFbArg_ = guardState(k * (c * a1 + H * s2_ - c * s3_));
    const double vB = G * a1 + H * s3_;
    const double vC = G * (a1 - vB) + H * s2_;
    s3_ = guardState(2.0 * vB - s3_);
    s2_ = guardState(2.0 * vC - s2_);
    prevOutArg_ = v;
    return float(a1);
}

// A VINTAGE LP 12 step whole in the lanes (a try beyond the series by that lane's quotient): the
// copy-out keeps what tickCore keeps.
struct SallenKey::Lanes {
    using Filter = SallenKey;

    static bool joins(const SallenKey& F) { return F.joinsGroups(); }

    [[gnu::always_inline]] static void copyIn(SallenKey& F, const float* in, LaneInputs& li, int q) {
        li.lf[q] = F.logCutoffAt(double(in[1]));
        li.logLowest[q] = F.logLowest_;
        li.logSpan[q] = F.logSpan_;
        li.table[q] = F.tables_->lowpass;
        li.x[q] = double(in[0]);
        li.drive[q] = double(F.drive_);
        li.resonance[q] = double(F.resonance_);
        li.s1[q] = F.s1_;
        li.s2[q] = F.s2_;
        // vintageOut's tanh of the last argument, carried or the library's.
        li.p[q] = F.prevOutArg_;
        li.T[q] = F.outTanhArg_ == F.prevOutArg_ ? F.outTanh_ : std::tanh(F.prevOutArg_ * kVintageOut.inv);
        li.start[q] = F.newtonMem_;
        li.refresh[q] = F.tanhRefresh_.due() ? -1 : 0;
    }

    [[gnu::always_inline]] static float copyOut(SallenKey& F, const float*, const LaneInputs&,
                                                const LaneResults& r, int q) {
        F.newtonMem_ = r.y[q];
        F.prevOutArg_ = r.arg[q];
        F.outTanh_ = r.T[q];
        F.outTanhArg_ = r.arg[q];
        F.s1_ = r.s1[q];
        F.s2_ = r.s2[q];
        return F.lastOutput_ = float(r.y[q] * kVintageOutScale);
    }
};

template struct lane_group::Member<SallenKey>;

void SallenKey::tick(const float* in, float* out) {
    const double octaves = double(in[1]);
    float y;
    if (revision_ == 0)
        y = response_ == 0 ? tickCore(in[0], octaves) : tickEarlyHighpass(in[0], octaves);
    else
        y = response_ == 0 ? tickLateLowpass(in[0], octaves) : tickLateHighpass(in[0], octaves);
    lastOutput_ = y;
    out[0] = y;
}

}  // namespace vn
