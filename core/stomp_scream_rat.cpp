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
constexpr double kScreamRail = 3.0;
constexpr double kScreamNewtonTolerance = 0.000244;
constexpr int kNewtonIterations = 8;
constexpr double kRatClipFraction = 0.7071067811865476;

}  // namespace

double Stomp::screamerCore(double x) {
    Scream& s = scream_;
    const double a = screamHpCoeff_[clampedVariant()];
    const double lp = a * x + (1.0 - a) * s.hp;
    s.hp = guardState(2.0 * lp - s.hp);
    const double xh = x - lp;

    const double g = s.gd + screamGc_;
    double v = s.v;
    double iD = 0.0;
    for (int it = 0; it < kNewtonIterations; ++it) {
        const auto sc = tableSinhCosh(v / kScreamDiodeNVt);
        iD = kScreamDiodeIs * sc.sinh;
        const double step = (g * v + iD - s.capH - xh) / (g + kScreamDiodeSlope * sc.cosh);
        v -= step;
        if (std::fabs(step) < kScreamNewtonTolerance) break;
    }
    ++coreCount_;
    if (std::fabs(iD) > s.gd * std::fabs(v)) ++clipCount_;
    v = guardState(v);
    s.v = v;
    s.capH = guardState(2.0 * screamGc_ * v - s.capH);

    const double y = x + v;
    const double out = adaaScaledTanh(y, s.railPrev, kScreamRail);
    s.railPrev = guardState(y);
    return out;
}

double Stomp::tickScreamer(double xin) {
    const int v = clampedVariant();
    const auto& row = stomp_detail::kScreamerComponents[std::size_t(v)];
    scream_.gd = 1.0 / std::max(0.02, drive * row.driveScale);
    const double y = runOversampled(xin, scream_.up, scream_.down, [this](double s) { return screamerCore(s); });
    // Tone: a blend from the lowpassed output to its treble-boosted form.
    const double b = screamToneCoeff_[v];
    const double lp = b * y + (1.0 - b) * scream_.toneS;
    scream_.toneS = guardState(2.0 * lp - scream_.toneS);
    const double toned = lp + tone * (1.0 + row.trebleBoost) * (y - lp);
    return pushRing(scream_.ring, scream_.ringPos, removeDc(toned, outputCouplingCoeff_, scream_.dcOut));
}

double Stomp::slewLimitedPole(double x, double a, double step, double& s, double& yOld) {
    const double lp = a * x + (1.0 - a) * s;
    const double y = step * tableTanh((lp - yOld) / std::max(1e-12, step)) + yOld;
    s = guardState(2.0 * y - s);
    yOld = guardState(y);
    return y;
}

double Stomp::ratCore(double x, double k, const stomp_detail::RatComponents& row, std::size_t variant) {
    Rat& r = rat_;
    const double y = slewLimitedPole(x, ratPoleCoeff_[variant], ratSlewStep_[variant], r.opS, r.opY);

    const double c = adaaScaledTanh(y, r.clipPrev, row.clipLevel);
    r.clipPrev = guardState(y);
    ++coreCount_;
    if (std::fabs(c) >= kRatClipFraction * row.clipLevel) ++clipCount_;

    const double o = k * c + (1.0 - k) * r.filt;
    r.filt = guardState(2.0 * o - r.filt);
    return o;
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
    const double y = runOversampled(xin * drive * row.driveScale, rat_.up, rat_.down,
                                    [&](double s) { return ratCore(s, k, row, std::size_t(v)); });
    return pushRing(rat_.ring, rat_.ringPos, y);
}

}  // namespace vn
