// What prepare designs for the pedal at the chain rate: the glide coefficients, every circuit's
// half-band stages and the circuit constants that depend on the rate.

#include <cmath>

#include "stomp.h"

namespace vn {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The factor whose repeated product over ms milliseconds of samples falls to 1/e: 12 ms at 48 kHz
// is 576 samples, so it is exp(-1/576), about 0.99827.
double glideCoeff(double ms, double rate) { return std::exp(-1.0 / (ms * 0.001 * rate)); }

// Series R + C branch as a trapezoidal companion: admittance Y and its coupling to the history.
void branch(double c, double r, double f, double& y, double& k) {
    // The capacitor alone obeys vc = (i + h) / g; with r in series that becomes i = y v - k h,
    // from which klonCore takes its q terms and its h + 2 i updates.
    const double g = 2.0 * c * f;
    y = 1.0 / (r + 1.0 / g);
    k = y / g;
}

}  // namespace

double Stomp::onePoleCoeff(double f, double F) {
    // The tangent prewarps the corner for a trapezoidal one-pole. Capping f at 0.45 F keeps it
    // short of its pole: from there up g stays 6.314 and the result 0.863.
    const double g = std::tan(kPi * std::fmin(f, 0.45 * F) / F);
    return g / (1.0 + g);
}

void Stomp::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    const double rate = sampleRate_;
    const double fs16 = 16.0 * rate;

    inputGain_.coeff = outputGain_.coeff = glideCoeff(12.0, rate);
    driveGlide_.coeff = toneGlide_.coeff = cleanupGlide_.coeff = glideCoeff(18.0, rate);
    // Snapped before current is read below, so the three controls start from the snapped values.
    for (Glide* g : {&inputGain_, &outputGain_, &driveGlide_, &toneGlide_, &cleanupGlide_}) g->snap();
    drive = driveGlide_.current;
    tone = toneGlide_.current;
    cleanup = cleanupGlide_.current;

    // The oversampling's shared taps, built here rather than on the audio thread.
    if constexpr (fast_math::kExact) {
        stomp_hb::taps<63>();
        stomp_hb::taps<65>();
        stomp_hb::taps<95>();
    } else {
        stomp_rs::taps<63, 4>();
        stomp_rs::taps<65, 4>();
        stomp_rs::taps<95, 2>();
    }

    for (int v = 0; v < 3; ++v) {
        const auto& s = stomp_detail::kScreamerComponents[std::size_t(v)];
        screamHpCoeff_[v] = onePoleCoeff(s.clipHpHz, fs16);
        screamToneCoeff_[v] = onePoleCoeff(s.toneHz, rate);
        const auto& r = stomp_detail::kRatComponents[std::size_t(v)];
        ratPoleCoeff_[v] = onePoleCoeff(r.opAmpPoleHz, fs16);
        ratSlewStep_[v] = r.slewRate / fs16;
        // The floor keeps the reciprocal finite if a step is zero.
        ratSlewInv_[v] = 1.0 / std::max(1e-12, ratSlewStep_[v]);
        const double is = stomp_detail::kKlonComponents[std::size_t(v)].diodeIs;
        // Above this voltage klonCore limits how fast a diode step may grow. The 0.0517 has to
        // match kNVt in stomp_klon.cpp.
        klonVcrit_[v] = 0.0517 * std::log(0.0517 / (std::sqrt(2.0) * is));
    }
    screamGc_ = 4.794e-07 * fs16;

    const double fs4 = 4.0 * rate;
    muffGs_ = 9.4e-05 * fs4;
    opMuffGA_ = 2.0 * 1e-8 * fs4;
    for (int v = 0; v < 3; ++v) {
        const auto& o = stomp_detail::kOpMuffComponents[std::size_t(v)];
        opMuffGB_[v] = 2.0 * o.interstageC * fs4;
        opMuffGK_[v] = 2.0 * 470000.0 * o.clipStageC * fs4;
        opMuffPole_[v] = onePoleCoeff(820000.0 / 47.0, fs4);
        opMuffSlew_[v] = 500000.0 / fs4;
        opMuffSlewInv_[v] = 1.0 / std::max(1e-12, opMuffSlew_[v]);
    }

    // FACE's capacitors are backward Euler companions, C f with the last voltage as history, so
    // they lack the factor 2 of KLON's.
    faceGout_ = 1e-8 * fs16;
    faceY_ = 1.0 / (1.0 / faceGout_ + 500000.0);
    faceGE_ = 2e-5 * fs16;
    const double vt = (kFaceTemperatureC + 273.15) * 8.617333262e-05;
    for (int v = 0; v < 3; ++v) {
        const auto& row = stomp_detail::kFaceComponents[std::size_t(v)];
        FaceNet& f = faceNet_[v];
        f.vtE = row.nBE * vt;
        f.vtC = row.nBC * vt;
        f.kE = 1.0 / f.vtE;
        f.kC = 1.0 / f.vtC;
        f.vcritE = f.vtE * std::log(f.vtE / (std::sqrt(2.0) * row.is));
        f.vcritC = f.vtC * std::log(f.vtC / (std::sqrt(2.0) * row.is));
        f.gCb1 = row.cj * fs16;
        f.gCb2 = (row.cj + row.cExtra) * fs16;
        // Q2's load with its inner node vo eliminated: vo = rPar (9 / rSupply + x3 / rCollector +
        // faceY_ sOut). The collector current (x3 - vo) / rCollector is then a3 x3 - c9 - cY sOut,
        // which faceLane passes to the solver. The 9 V must equal kSupply there.
        f.rPar = 1.0 / (1.0 / row.rCollector + 1.0 / row.rSupply + faceY_);
        f.a3 = (1.0 - f.rPar / row.rCollector) / row.rCollector;
        f.c9 = (9.0 / row.rSupply) * f.rPar / row.rCollector;
        f.cY = f.rPar * faceY_ / row.rCollector;
        // At this temperature the leakage term is zero, matching the zero leak faceLane solves
        // with.
        faceBias(v, kFaceTemperatureC, faceOp_[v]);
    }

    KlonNet& n = klonNet_;
    n.gIn = 2.0 * 1e-7 * fs16;
    n.gA = 2.0 * 6.8e-8 * fs16;
    n.gClean = 2.0 * 1e-6 * fs16;
    n.gB = 2.0 * 6.8e-8 * fs16;
    n.g4 = 2.0 * 8.2e-8 * fs16;
    n.g5 = 2.0 * 3.9e-10 * fs16;
    n.gD = 2.0 * 1e-6 * fs16;
    n.g7 = 2.0 * 8.2e-10 * fs16;
    n.twoGIn = 2.0 * n.gIn;
    n.twoGA = 2.0 * n.gA;
    n.twoGClean = 2.0 * n.gClean;
    n.twoG4 = 2.0 * n.g4;
    n.twoG5 = 2.0 * n.g5;
    n.twoGB = 2.0 * n.gB;
    n.twoGD = 2.0 * n.gD;
    n.minusTwoG7 = -2.0 * n.g7;
    n.gAp = n.gA + 1.0 / 10000.0;
    n.gBp = n.gB + 1.0 / 5100.0;
    n.gR = n.g4 + 1.0 / 15000.0;
    n.gS = n.g5 + 1.0 / 422000.0;
    n.gT = n.g7 + 1.0 / 392000.0;
    // Divided once here so that klonCore only multiplies on each sub-sample.
    n.invGS = 1.0 / n.gS;
    n.invGT = 1.0 / n.gT;
    n.twoG4OverGR = n.twoG4 / n.gR;
    branch(3.9e-7, 1000.0, fs16, n.y1, n.k1);
    branch(2.2e-9, 22000.0, fs16, n.y2, n.k2);
    branch(2.7e-8, 12000.0, fs16, n.y3, n.k3);
    branch(1e-6, 1000.0, fs16, n.y4, n.k4);
    // At the chain rate, not 16x, because tickKlon runs the treble control after downsampling.
    n.gTone = 2.0 * 3.9e-9 * rate;
    n.dcCoeff = onePoleCoeff(5.0, rate);
    outputCouplingCoeff_ = onePoleCoeff(kOutputCouplingHz, rate);

    // KLON's histories are currents scaled by 2 C f, so values kept from another rate would not
    // fit the new conductances.
    for (int c = 0; c < kCircuitCount; ++c) resetCircuitState(Circuit(c));
    settled_ = 0.0;
    settleCount_ = 0;
    settleCoeff_ = 1.0;
    for (double& d : dryRing_) d = 0.0;
    dryPos_ = 0;
    engaged_ = 0;
    hasEngaged_ = 0;
}

}  // namespace vn
