// SCREAM, an op-amp overdrive with a diode pair and a capacitor in its feedback, solved per
// sub-sample by Newton's method; and RAT, a gain stage with a slew-limited single-pole op-amp, a
// soft diode clip and a one-pole filter. Both run at 16x.

#include <algorithm>
#include <cmath>

#include "state_guard.h"
#include "stomp.h"

namespace vn {

namespace {

constexpr double kScreamDiodeIs = 2.3688e-5;              // the pair's current scale, A
constexpr double kScreamDiodeNVt = 0.0453;                // V
constexpr double kScreamDiodeSlope = 5.229139072847682e-4;  // kScreamDiodeIs / kScreamDiodeNVt
constexpr double kScreamInvNVt = 1.0 / kScreamDiodeNVt;
constexpr double kScreamInvIs = 1.0 / kScreamDiodeIs;
constexpr double kScreamTablePosition = stomp_detail::kTableSteps / kScreamDiodeNVt;  // table steps per volt
constexpr double kScreamRail = 3.0;
constexpr double kScreamNewtonTolerance = 0.000244;
constexpr int kNewtonIterations = 8;
constexpr double kRatClipFraction = 0.7071067811865476;
// Steps allowed from the extrapolated start before the solve starts again from the last solution.
constexpr int kPredictedSteps = 2;

// Newton's method on the diode voltage v: (g v + i_D(v) - c) = 0 from the given start, c being the
// capacitor's history and the input's high band, at most maxSteps steps; true once a step falls
// below the tolerance. iD is the diode current of the last evaluation. The step's chain is what
// the circuit's cost waits on: the table position comes from v by one multiplication, and the
// diode's sinh joins the linear part last.
[[gnu::always_inline]] inline bool screamNewton(double& v, double& iD, double g, double c, int maxSteps) {
    for (int it = 0; it < maxSteps; ++it) {
        // The diode table's row, with its range first: the solve spends nearly all its steps there.
        const double p = std::fabs(v) * kScreamTablePosition;
        double sinhU, coshU;
        if (p >= 0.0625 * stomp_detail::kTableSteps && p <= 20.0 * stomp_detail::kTableSteps) {
            const auto row = Stomp::diodeRowAt(p, v < 0.0);
            sinhU = row.sinh;
            coshU = row.cosh;
        } else {
            const auto sc = Stomp::tableSinhCosh(v * kScreamInvNVt);
            sinhU = sc.sinh;
            coshU = sc.cosh;
        }
        // The step in units of the diode's current scale: sinh joins the linear part unscaled.
        iD = kScreamDiodeIs * sinhU;
        const double step = ((g * v - c) * kScreamInvIs + sinhU) / (g * kScreamInvIs + kScreamInvNVt * coshU);
        v -= step;
        if (std::fabs(step) < kScreamNewtonTolerance) return true;
    }
    return false;
}

}  // namespace

double Stomp::screamerStep(double x) {
    Scream& s = scream_;
    const double lp = s.hpA * x + s.hpB * s.hp;
    const double hp = 2.0 * lp - s.hp;
    const double xh = x - lp;

    const double g = s.gd + screamGc_;
    // Newton starts from the straight line through the last two solutions; where that does not
    // settle within a few steps (the diodes turning hard on or off) it starts again from the last.
    double v = 2.0 * s.v - s.vPrev;
    double iD = 0.0;
    const double c = s.capH + xh;
    if (!screamNewton(v, iD, g, c, kPredictedSteps)) {
        v = s.v;
        screamNewton(v, iD, g, c, kNewtonIterations);
    }
    s.vPrev = s.v;
    if (std::fabs(iD) > s.gd * std::fabs(v)) ++clipCount_;
    const double capH = 2.0 * screamGc_ * v - s.capH;
    const double y = x + v;
    if (guardKeepsAll(hp, v, capH, y)) {
        s.hp = hp;
        s.v = v;
        s.capH = capH;
        const double out = adaaScaledTanhKept(y, s.railPrev, kScreamRail, s.railLogCosh);
        s.railPrev = y;
        return out;
    }
    s.hp = guardState(hp);
    v = guardState(v);
    s.v = v;
    s.capH = guardState(2.0 * screamGc_ * v - s.capH);
    const double yKept = x + v;
    const double out = adaaScaledTanhKept(yKept, s.railPrev, kScreamRail, s.railLogCosh);
    s.railPrev = guardState(yKept);
    if (s.railPrev != yKept) s.railLogCosh = tableLogCosh(s.railPrev / kScreamRail);
    return out;
}

double Stomp::screamerCore(double x) { return screamerStep(x); }

double Stomp::tickScreamer(double xin) {
    const int v = clampedVariant();
    const auto& row = stomp_detail::kScreamerComponents[std::size_t(v)];
    scream_.gd = 1.0 / std::max(0.02, drive * row.driveScale);
    scream_.hpA = screamHpCoeff_[v];
    scream_.hpB = 1.0 - scream_.hpA;
    coreCount_ += 16;
    // The core inlined into the loop: its call cost as much as a third of its work.
    const double y = runOversampled(xin, scream_.up, scream_.down,
                                    [this](double s) __attribute__((always_inline)) { return screamerStep(s); });
    // Tone: a blend from the lowpassed output to its treble-boosted form.
    const double b = screamToneCoeff_[v];
    const double lp = b * y + (1.0 - b) * scream_.toneS;
    scream_.toneS = guardState(2.0 * lp - scream_.toneS);
    const double toned = lp + tone * (1.0 + row.trebleBoost) * (y - lp);
    return pushRing(scream_.ring, scream_.ringPos, removeDc(toned, outputCouplingCoeff_, scream_.dcOut));
}

double Stomp::ratStep(double x, double k, const stomp_detail::RatComponents& row, std::size_t variant) {
    Rat& r = rat_;
    const double y =
        slewLimitedPole(x, ratPoleCoeff_[variant], ratSlewStep_[variant], ratSlewInv_[variant], r.opS, r.opY);

    const double c = adaaScaledTanhKept(y, r.clipPrev, row.clipLevel, r.clipLogCosh);
    r.clipPrev = guardState(y);
    if (r.clipPrev != y) r.clipLogCosh = tableLogCosh(r.clipPrev / row.clipLevel);
    ++coreCount_;
    if (std::fabs(c) >= kRatClipFraction * row.clipLevel) ++clipCount_;

    const double o = k * c + (1.0 - k) * r.filt;
    r.filt = guardState(2.0 * o - r.filt);
    return o;
}

double Stomp::ratCore(double x, double k, const stomp_detail::RatComponents& row, std::size_t variant) {
    return ratStep(x, k, row, variant);
}

double Stomp::tickRat(double xin) {
    const int v = clampedVariant();
    const auto& row = stomp_detail::kRatComponents[std::size_t(v)];
    if (tone != rat_.cachedTone || v != rat_.cachedVariant) {
        rat_.cachedTone = tone;
        rat_.cachedVariant = v;
        const double fc = row.cornerAtTone0Hz * std::pow(row.cornerAtTone1Hz / row.cornerAtTone0Hz, tone);
        rat_.k = onePoleCoeff(std::max(fc, 5.0), 16.0 * sampleRate_);
    }
    const double k = rat_.k;
    const auto core = [&](double s) __attribute__((always_inline)) { return ratStep(s, k, row, std::size_t(v)); };
    const double y = runOversampled(xin * drive * row.driveScale, rat_.up, rat_.down, core);
    return pushRing(rat_.ring, rat_.ringPos, y);
}

}  // namespace vn
