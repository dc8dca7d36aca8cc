#include "filter_ladder.h"

#include <cmath>
#include <optional>

#include "fast_math.h"
#include "filter_adaa.h"
#include "filter_lane_group_tick.h"
#include "ladder_stages_detail.h"
#include "ladder_warp.h"

namespace vn {

namespace {

using adaa_detail::LogCoshAnchor;
using adaa_detail::TanhSeries;
using adaa_detail::ValueSlope;
using ladder_detail::tanQuarterPi;
using ladder_detail::WarpGainTable;

constexpr double kPi = 3.14159265358979323846;
constexpr double kAdaaEpsilon = 1e-6;  // below this argument step, the midpoint tanh

// F = log cosh and T = tanh, from the table or exact.
inline void logCoshTanh(double u, bool fast, double& f, double& t) {
    if (fast) {
        Ladder::fastTable().logCoshTanh(u, f, t);
    } else {
        f = FastNonlinearTable::exactLogCosh(u);
        t = std::tanh(u);
    }
}

inline double logCosh(double u, bool fast) {
    double f, t;
    if (fast) {
        Ladder::fastTable().logCoshTanh(u, f, t);
        return f;
    }
    return FastNonlinearTable::exactLogCosh(u);
}

inline double tanhOf(double u, bool fast) {
    if (!fast) return std::tanh(u);
    double f, t;
    Ladder::fastTable().logCoshTanh(u, f, t);
    return t;
}

}  // namespace

void Ladder::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    (void)fastTable();  // built here, so the audio path never pays for it
    (void)tanQuarterPi();
    (void)WarpGainTable::instance();
    for (auto& s : interp_) s.design(0.2375, 9.0);
    for (auto& s : decim_) s.design(0.2375, 9.0);
    reset();
}

void Ladder::reset() {
    s_ = {};
    prevY4_ = 0.0;
    prevU_ = 0.0;
    fastHistory_ = wantsFastHistory();
    prevF_ = 0.0;  // F(0) in either mode
    prevFArg_ = 0.0;
    prevT_ = 0.0;
    tanhRefresh_ = 0;
    thickState_ = 0.0;
    preState_ = 0.0;
    lastOutput_ = 0.0f;
    for (auto& s : interp_) s.reset();
    for (auto& s : decim_) s.reset();
}

namespace {

// Stores v in the setting; true when it changed.
template <typename T>
bool changeSetting(T& setting, T v) {
    if (v == setting) return false;
    setting = v;
    return true;
}

}  // namespace

void Ladder::setCutoff(double hz) {
    if (changeSetting(cutoff_, clampSetting(hz, 20.0, 20000.0))) coefficientsValid_ = false;
}

void Ladder::setResonance(float r) {
    if (changeSetting(resonance_, clampSetting(r, 0.0f, 4.2f))) coefficientsValid_ = false;
}

void Ladder::setDrive(float d) {
    if (!changeSetting(drive_, clampSetting(d, 0.1f, 100.0f))) return;
    coefficientsValid_ = false;
    refreshFastHistoryMode();
}

void Ladder::setThickness(float t) {
    if (changeSetting(thickness_, clampSetting(t, 0.0f, 1.0f))) coefficientsValid_ = false;
}

void Ladder::setQuality(std::int32_t q) {
    if (!changeSetting(quality_, q)) return;
    coefficientsValid_ = false;
    refreshFastHistoryMode();
}

void Ladder::setPoles(int poles) { poles_ = poles < 2 ? 1 : (poles > 4 ? 4 : poles); }

void Ladder::setHighpass(bool on) { highpass_ = on; }

void Ladder::refreshFastHistoryMode() { settleHistoryMode(); }

// The difference quotient must never mix the two functions: on a mode change, F of the stored
// argument is recomputed with the new mode's function.
void Ladder::switchHistoryMode(bool fast) {
    fastHistory_ = fast;
    prevF_ = logCosh(prevU_, fast);
    prevFArg_ = prevU_;
    prevT_ = std::tanh(prevU_);  // the series history, kept in both modes
}

const Ladder::TickCoefficients& Ladder::computeTickCoefficients(double octaves, double rate) {
    // At quality 1 an offset within kReuseOctaves keeps the cache; the kept offset is not moved, so
    // slow drift is measured from the last compute.
    if (coefficientsValid_ && rate == keyRate_ && quality_ == 1 && std::fabs(octaves - keyOctaves_) < kReuseOctaves)
        return coeffs_;

    TickCoefficients c{};
    tableCoefficients_ =
        !fast_math::kExact && !(thickness_ > 0.0f && resonance_ > 0.0f) && warp_.gain(cutoff_, rate, octaves, c.g);
    if (tableCoefficients_) {
        c.g4 = c.g * c.g * c.g * c.g;
        c.resonance = double(resonance_);
        c.k = c.resonance;
        c.drive = double(drive_);
    } else {
        exactCoefficients(octaves, rate, c);
    }

    c.makeup = drive_ < 1.0f ? 1.0 / c.drive : 1.0;

    keyOctaves_ = octaves;
    keyRate_ = rate;
    coeffs_ = c;
    coefficientsValid_ = true;
    return coeffs_;
}

// The coefficients from the library's functions, thickness included.
void Ladder::exactCoefficients(double octaves, double rate, TickCoefficients& c) const {
    const double hiHz = 0.45 * rate;
    // Effective cutoff; a NaN offset falls to the lowest cutoff.
    const double fc = clampSetting(std::exp2(octaves) * cutoff_, 20.0, hiHz);

    double ft = 0.0, phi = 0.0;
    if (thickness_ > 0.0f && resonance_ > 0.0f) {
        c.thicknessActive = true;
        ft = clampSetting(double(thickness_) * 0.35 * fc, 0.1, hiHz);
        phi = std::atan(ft / fc);
    }

    // The anti-aliased saturator averages successive arguments, a half-sample delay in the loop
    // (phase pi fc / R at fc). Each stage is warped to lag theta / 4 at fc instead of pi / 4, with
    // theta = pi - pi fc / R, so the loop still turns by pi at the cutoff and the resonance peak
    // and self-oscillation stay on it. The thickness low-pass adds phi.
    const double theta = kPi - kPi * fc / rate;
    const double fw = clampSetting(fc * tanQuarterPi() / std::tan((theta + phi) / 4.0), 20.0, hiHz);

    const double G = std::tan(kPi * fw / rate);
    c.g = G / (1.0 + G);
    c.g4 = c.g * c.g * c.g * c.g;
    c.resonance = double(resonance_);
    c.k = c.resonance;
    c.drive = double(drive_);

    if (c.thicknessActive) {
        const double tt = std::tan(kPi * ft / rate);
        c.thicknessG = tt / (1.0 + tt);
        // Resonance compensation for the thickness path: the feedback is scaled by m (at most 4)
        // and by 1 - thickness g; m compares the warp with and without the thickness phase.
        const double fw0 = fc * tanQuarterPi() / std::tan(theta / 4.0);
        const double rw = fc / fw, rw0 = fc / fw0, rt = ft / fc;
        const double ratio = (rw * rw + 1.0) / (rw0 * rw0 + 1.0);
        const double m = std::sqrt(rt * rt + 1.0) * ratio * ratio;
        c.k = (1.0 - c.thicknessG) * c.resonance * std::fmin(4.0, m);
        c.preEmphasisAmount = c.k * double(thickness_) / (1.0 - c.thicknessG);
        const double t8 = std::tan(kPi * 0.8 * ft / rate);
        c.preEmphasisG = t8 / (t8 + 1.0);
    }
}

void Ladder::adaa1(double u, double uPrev, double fPrev, bool fast, double& y, double& dy) {
    const double d = u - uPrev;
    if (std::fabs(d) > kAdaaEpsilon) {
        double F, T;
        logCoshTanh(u, fast, F, T);
        y = (F - fPrev) / d;
        dy = (T * d - (F - fPrev)) / (d * d);
    } else {
        const double T = tanhOf(0.5 * (u + uPrev), fast);
        y = T;
        dy = 0.5 * (1.0 - T * T);
    }
}

namespace {

// Newton on r(y) = y - g4 t(u(y)) - S, u(y) = base - k y, from y: r'(y) = 1 + g4 k t'(u) >= 1, the
// anti-aliased tanh's slope never being negative, so it converges from the last sample's output.
// `sat` gives the anti-aliased tanh and its slope for an argument.
template <typename Saturator>
Ladder::NewtonResult newton(double y, double base, double k, double g4, double S, const Saturator& sat) {
    int steps = 0;
    while (steps < Ladder::kMaxNewtonSteps) {
        ++steps;
        const ValueSlope a = sat(base - k * y);
        const double delta = (y - g4 * a.value - S) / (1.0 + g4 * k * a.slope);
        y -= delta;
        if (std::fabs(delta) < Ladder::kNewtonTolerance) break;
    }
    return {y, steps};
}

}  // namespace

Ladder::NewtonResult Ladder::solveStage4(double y0, double base, double k, double g4, double S, double uPrev,
                                         double fPrev, bool fast) {
    return newton(y0, base, k, g4, S, [&](double u) {
        ValueSlope a;
        adaa1(u, uPrev, fPrev, fast, a.value, a.slope);
        return a;
    });
}

// The saturator output t for the solved stage-4 value: log cosh and tanh from the
// table (fast) or the library, the history in prevF_.
double Ladder::saturateWithQuotient(double base, double k, double g4, double S, bool fast) {
    double t;
    double y;
    if (quality_ == 0) {
        double dt;  // one pass with last sample's stage-4 output in the feedback term
        adaa1(base - k * prevY4_, prevU_, prevF_, fast, t, dt);
        y = g4 * t + S;
    } else {
        y = solveStage4(prevY4_, base, k, g4, S, prevU_, prevF_, fast).y;
    }
    y = guardState(y);

    // The saturator output for the solved stage-4 value.
    const double u = base - k * y;
    const double d = u - prevU_;
    double F = 0.0;
    const bool quotient = std::fabs(d) > kAdaaEpsilon;
    if (quotient) {
        F = logCosh(u, fast);
        t = (F - prevF_) / d;
    } else {
        t = tanhOf(0.5 * (u + prevU_), fast);
    }
    const double uKept = guardState(u);
    prevF_ = (quotient && uKept == u) ? F : logCosh(uKept, fast);
    prevU_ = uKept;
    return t;
}

namespace {

// The anti-aliased tanh for a step beyond the series' reach (an edge in the input, or a bright
// input at a low cutoff). The fast mode takes the table's quotient; the exact mode log cosh u - log
// cosh p and tanh u by the anchor about p (one exp and one log1p at a try far from the last that
// took them, the series near it), log cosh p from the memo.
[[gnu::noinline]] ValueSlope quotientBeyondSeries(std::optional<LogCoshAnchor>& anchor, double uPrev, double d,
                                                  bool fast, Ladder::LogCoshMemo prev) {
    ValueSlope v;
    if (fast) {
        Ladder::adaa1(uPrev + d, uPrev, prev.at(uPrev, true), true, v.value, v.slope);
        return v;
    }
    if (!anchor) anchor.emplace(uPrev, prev.at(uPrev, false));
    const LogCoshAnchor::DiffTanh r = anchor->at(uPrev + d);
    // adaa1's quotient and slope (d is beyond the series' reach or NaN, never near 0).
    return {r.diff / d, (r.tanh * d - r.diff) / (d * d)};
}

// The exact mode's converged solve whose last try left the series' reach: the saturator's value
// and tanh at the solution by the anchor (a Newton step from the last try, so mostly the series
// about it), and its log cosh kept for the next step.
[[gnu::noinline]] Ladder::ArgumentSolve settleBeyondSeries(LogCoshAnchor& anchor, double uPrev, double d,
                                                           double move, int steps, Ladder::LogCoshMemo prev) {
    const double u = uPrev + d;
    const LogCoshAnchor::DiffTanh r = anchor.at(u);
    const double f = prev.at(uPrev, false) + r.diff;
    prev.arg = u;
    prev.f = f;
    return {d, move, r.diff / d, r.tanh, steps, true};
}

// The whole series, for a step beyond the nine-term one's reach (about 2% of the longer steps).
[[gnu::noinline]] ValueSlope fullSeriesAt(double T, double d) { return TanhSeries(T).at(d); }

// The fast build's Newton, on the argument step. The first step starts from d = 0, where the
// series is its first two coefficients and the reciprocal waits only on tPrev, not on a, which
// carries the stage states: neither an evaluation nor a division stands in the sample's chain there.
// The series is then built only as far as the step needs.
[[gnu::always_inline]] inline Ladder::ArgumentSolve solveArgumentInline(double a, double kg4, double uPrev,
                                                                        double tPrev, bool fast,
                                                                        Ladder::LogCoshMemo prev) {
    constexpr double kNewtonTolerance = Ladder::kNewtonTolerance;
    constexpr int kMaxNewtonSteps = Ladder::kMaxNewtonSteps;
    ValueSlope v = TanhSeries::origin(tPrev);
    double move = (kg4 * v.value - a) * (1.0 / (1.0 + kg4 * v.slope));
    if (std::fabs(move) < kNewtonTolerance) {
        // Done at once (u hardly moved): the series' own terms to d^2 give t within 0.084 |d|^3.
        const double d = -move;
        return {d, move, v.value + d * (v.slope + d * TanhSeries::originCurvature(tPrev)),
                TanhSeries::tanhStep(tPrev, d), 1, true};
    }
    double T = tPrev;     // tanh at the evaluated step
    bool inReach = true;  // v came from the series
    std::optional<LogCoshAnchor> anchor;  // the exact mode's, from the first try beyond the reach
    double d = 0.0;
    int steps = 1;
    do {
        d -= move;
        const double size = std::fabs(d);
        inReach = size <= TanhSeries::kReach;
        if (size <= TanhSeries::kShortReach) {
            v = TanhSeries::shortAt(tPrev, d);
            T = TanhSeries::tanhAfter(d, v);
        } else if (size <= TanhSeries::kMidReach) {
            v = TanhSeries::midAt(tPrev, d);
            T = TanhSeries::tanhAfter(d, v);
        } else if (size <= TanhSeries::kLongReach) {
            v = TanhSeries::longAt(tPrev, d);
            T = TanhSeries::tanhAfter(d, v);
        } else if (inReach) {
            v = fullSeriesAt(tPrev, d);
            T = TanhSeries::tanhAfter(d, v);
        } else {
            v = quotientBeyondSeries(anchor, uPrev, d, fast, prev);
        }
        move = (d + kg4 * v.value - a) / (1.0 + kg4 * v.slope);
        ++steps;
    } while (!(std::fabs(move) < kNewtonTolerance) && steps < kMaxNewtonSteps);
    d -= move;
    if (!inReach && anchor && std::fabs(move) < kNewtonTolerance) return settleBeyondSeries(*anchor, uPrev, d, move, steps, prev);
    // The last evaluation's tangent, for a small last step: |v''| <= max |tanh''| / 3 < 0.257, so t
    // is within 0.13 move^2 < 3e-11.
    if (!inReach || !(std::fabs(move) < Ladder::kTangentReach)) return {d, move, 0.0, 0.0, steps, false};
    const double tEnd = std::fabs(move) <= TanhSeries::kNudgeReach ? TanhSeries::tanhNudge(T, -move)
                                                                   : TanhSeries::tanhStep(T, -move);
    return {d, move, v.value - v.slope * move, tEnd, steps, true};
}

}  // namespace

double Ladder::LogCoshMemo::at(double x, bool fast) {
    if (x != arg) {  // a NaN argument is never kept
        f = logCosh(x, fast);
        arg = x;
    }
    return f;
}

Ladder::ArgumentSolve Ladder::solveArgument(double a, double kg4, double uPrev, double tPrev, bool fast) {
    double arg = std::numeric_limits<double>::quiet_NaN(), f = 0.0;
    return solveArgumentInline(a, kg4, uPrev, tPrev, fast, {arg, f});
}

// The same saturator evaluated without log cosh for small steps: the difference quotient as a power
// series about the previous argument (TanhSeries), which needs only tanh of that argument, carried
// in prevT_. The series is the exact quotient, which the table's (fast) only approximates, so both
// history modes share it; steps beyond its reach take the quotient of the mode's own functions.
// With Newton (quality 1 and up) the solve runs on the argument step (solveArgument).
[[gnu::always_inline]] inline double Ladder::saturateWithSeries(double base, double k, double g4, double S,
                                                                 bool fast) {
    const double p = prevU_;
    if (quality_ != 0) {
        const ArgumentSolve r = solveArgumentInline((base - p) - k * S, k * g4, p, prevT_, fast, prevLogCosh());
        const double u = p + r.d;
        if (!r.tangent) return saturationAt(u, TanhSeries(prevT_), fast);
        keepHistory(u, r.T);
        return r.t;
    }
    // One pass with last sample's stage-4 output in the feedback term.
    const TanhSeries series(prevT_);
    const double u0 = base - k * prevY4_;
    double t, dt;
    if (std::fabs(u0 - p) <= TanhSeries::kReach)
        t = series.at(u0 - p).value;
    else
        adaa1(u0, p, prevLogCosh().at(p, fast), fast, t, dt);
    return saturationAt(base - k * guardState(g4 * t + S), series, fast);
}

// The saturator output at the solved argument u, and the history it leaves.
double Ladder::saturationAt(double u, const TanhSeries& series, bool fast) {
    const double p = prevU_;
    const double d = u - p;
    double t, T;
    if (std::fabs(d) <= TanhSeries::kReach) {
        const ValueSlope a = series.at(d);
        t = a.value;
        T = TanhSeries::tanhAfter(d, a);
    } else {
        const double fp = prevLogCosh().at(p, fast);
        // Beyond the reach unless d is NaN, which the midpoint passes on; F(u) is kept for the next
        // step, whose previous argument u mostly is.
        t = std::fabs(d) > kAdaaEpsilon ? (prevLogCosh().at(u, fast) - fp) / d : tanhOf(0.5 * (u + p), fast);
        T = std::tanh(u);
    }
    keepHistory(u, T);
    return t;
}

[[gnu::always_inline]] inline Ladder::StepInput Ladder::stepInput(float x, const TickCoefficients& c) {
    const double g = c.g, k = c.k;
    const double thick = c.thicknessActive ? k * thickState_ : 0.0;
    // y4 = g^4 t + S: S is the part of the stage-4 output the input does not reach this sample.
    const double S = (1.0 - g) * (s_[3] + g * (s_[2] + g * (s_[1] + g * s_[0])));

    double xin = double(x);
    if (c.thicknessActive) {
        // Pre-emphasis: a high-passed copy of the input is added back ahead of the drive.
        const double e = xin - preState_;
        preState_ = guardState(preState_ + 2.0 * c.preEmphasisG * e);
        xin += c.preEmphasisAmount * (1.0 - c.preEmphasisG) * e;
    }
    return {S, xin * c.drive + thick};  // u(y) = base - k y
}

[[gnu::always_inline]] inline float Ladder::finishStep(double t, const TickCoefficients& c) {
    const double g = c.g, h = 1.0 - g;
    // Trapezoidal one-poles: y_i = g in_i + (1 - g) s_i, s_i' = 2 y_i - s_i.
    const auto [y1, y2, y3, y4] = ladder_detail::stepStages(s_, t, g, h);
    prevY4_ = y4;  // not guarded: the next solve guards its result

    if (c.thicknessActive) thickState_ = guardState(thickState_ + 2.0 * c.thicknessG * (y4 - thickState_));

    double r;
    if (bandpass_) {
        r = poles_ == 2 ? 2.0 * (y1 - y2) : 4.0 * (y2 - 2.0 * y3 + y4);
    } else if (!highpass_) {
        r = poles_ == 4 ? y4 : poles_ == 3 ? y3 : poles_ == 2 ? y2 : y1;
    } else {
        // Binomial stage mixes: t (1 - H)^n with H one stage.
        switch (poles_) {
            case 1: r = t - y1; break;
            case 2: r = t - 2.0 * y1 + y2; break;
            case 3: r = t - 3.0 * y1 + 3.0 * y2 - y3; break;
            default: r = t - 4.0 * y1 + 6.0 * y2 - 4.0 * y3 + y4; break;
        }
    }
    return applyBoundedMakeup(r, c.makeup);
}

[[gnu::always_inline]] inline float Ladder::stepCore(float x, const TickCoefficients& c) {
    const StepInput in = stepInput(x, c);
    const double t = fast_math::kExact ? saturateWithQuotient(in.base, c.k, c.g4, in.S, fastHistory_)
                                       : saturateWithSeries(in.base, c.k, c.g4, in.S, fastHistory_);
    return finishStep(t, c);
}

float Ladder::tickCore(float x, const TickCoefficients& c) { return stepCore(x, c); }

// A Newton quality's step with its argument solve in the lanes: the coefficients and the solve's
// inputs are kept for the copy-out, which finishes the step from the lane or, where the lane left
// the series' reach, by the one-ladder solve.
struct Ladder::Lanes {
    using Filter = Ladder;
    const TickCoefficients* coefficients[kLanes];
    StepInput steps[kLanes];

    static bool joins(const Ladder& L) { return L.joinsGroups(); }

    [[gnu::always_inline]] void copyIn(Ladder& L, const float* in, LaneInputs& li, int q) {
        const TickCoefficients& c = L.makeTickCoefficients(double(in[1]), L.sampleRate_);
        const StepInput s = L.stepInput(in[0], c);
        li.a[q] = (s.base - L.prevU_) - c.k * s.S;
        li.kg4[q] = c.k * c.g4;
        li.uPrev[q] = L.prevU_;
        li.tPrev[q] = L.prevT_;
        coefficients[q] = &c;
        steps[q] = s;
    }

    [[gnu::always_inline]] float copyOut(Ladder& L, const float*, const LaneInputs&,
                                         const LaneResults& r, int q) const {
        const TickCoefficients& c = *coefficients[q];
        double t;
        if (r.ok[q]) {
            L.keepHistory(L.prevU_ + r.d[q], r.T[q]);
            t = r.t[q];
        } else {
            t = L.saturateWithSeries(steps[q].base, c.k, c.g4, steps[q].S, L.fastHistory_);
        }
        return L.lastOutput_ = L.finishStep(t, c);
    }
};

template struct lane_group::Member<Ladder>;

// The core at 2x (e = 1) or 4x (e = 2) between the half-band stages.
float Ladder::tickOversampled(float x, double octaves, int e) {
    // Coefficients once per output sample, at the core rate.
    const TickCoefficients& c = makeTickCoefficients(octaves, sampleRate_ * double(1 << e));
    float up2[2], up4[4];
    interp_[0].process(x, up2);
    if (e == 1) {
        up2[0] = tickCore(up2[0], c);
        up2[1] = tickCore(up2[1], c);
    } else {
        interp_[1].process(up2[0], up4);
        interp_[1].process(up2[1], up4 + 2);
        for (float& v : up4) v = tickCore(v, c);
        up2[0] = decim_[1].process(up4[0], up4[1]);
        up2[1] = decim_[1].process(up4[2], up4[3]);
    }
    return decim_[0].process(up2[0], up2[1]);
}

void Ladder::tick(const float* in, float* out) {
    const double octaves = double(in[1]);
    float y;
    if (quality_ == 3 || quality_ == 4)
        y = tickOversampled(in[0], octaves, quality_ == 3 ? 1 : 2);
    else
        y = stepCore(in[0], makeTickCoefficients(octaves, sampleRate_));
    lastOutput_ = y;
    out[0] = y;
}

}  // namespace vn
