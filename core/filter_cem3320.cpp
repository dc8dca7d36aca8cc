/*
 * Simulates a saturating filter as either a four-cell loop or a two-cell state-variable low-pass,
 * solving the equations of each sample by Newton iteration because the feedback depends on the
 * output being computed. The nonlinear curves are averaged between the previous and the present
 * input through their antiderivatives, which reduces aliasing, so every curve has a stored
 * previous input that must be updated with the cell states. tick hands the chosen solver to a
 * half-band helper, which runs it at the base or the doubled rate. prepare builds the rate sets
 * for both and has to come before the first tick.
 */
#include "filter_cem3320.h"

#include <cmath>

#include "filter_adaa.h"

namespace vn {

namespace {

using adaa_detail::KneeClip;
using adaa_detail::TanhCurve;
using adaa_detail::ValueSlope;

constexpr const KneeClip& kCell = Cem3320::kCellClip;
constexpr const KneeClip& kBuffer = Cem3320::kBufferClip;
constexpr double kTapLimit = Cem3320::kTapLimit;
// 4-pole feedback: 0.68796 tanh(v / 0.68796), antiderivative 0.68796^2 L(v / 0.68796).
constexpr TanhCurve kFeedback{0.68796, 1.0 / 0.68796, 0.4732889616};

constexpr double kCoupling = Cem3320::kCoupling;
constexpr double kCellScale = 1.145454534;       // cell input divider; A = kCellScale x G
constexpr double kStateLimit = 1.5;              // cell states are rail-limited
constexpr double kTwoPoleLeak = 0.091;           // the second cell's own feedback, and the damping floor
constexpr double kTwoPoleDamping = 1.4142;       // damping at resonance 0
constexpr double kTwoPoleResonanceTop = 4.300000190734863;  // 4.3f: full resonance leaves only the leak
constexpr double kHalfbandFc = 0.2375;
constexpr double kHalfbandBeta = 9.0;

double clampState(double v) {
    const double g = guardState(v);
    return g < -kStateLimit ? -kStateLimit : (g > kStateLimit ? kStateLimit : g);
}

// The buffered tap: ADAA on the buffer's deviation only, then the hard limit at +-1.2.
ValueSlope bufferedTap(double v, double mem, double devFmem) {
    const ValueSlope t = adaa_detail::clipDevAdaa(kBuffer, v, mem, devFmem);
    // The slope is 0 at the limit because the output no longer follows v; the Newton matrix then
    // loses the terms that pass through this tap.
    if (t.value > kTapLimit) return {kTapLimit, 0.0};
    if (t.value < -kTapLimit) return {-kTapLimit, 0.0};
    return t;
}

// The same buffer and limit without averaging over a step, for working out cell inputs from states
// that are already final.
double bufferLimited(double v) {
    const double b = kBuffer.f(v);
    return b > kTapLimit ? kTapLimit : (b < -kTapLimit ? -kTapLimit : b);
}

}  // namespace

void Cem3320::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    twoPoleGainScale_ = kTwoPoleGainScale;
    // Both sets are built up front, so that tick can change rate by just picking a reference.
    buildRate(base_, ctx.rate);
    buildRate(doubled_, 2.0 * ctx.rate);
    interp_.design(kHalfbandFc, kHalfbandBeta);
    decim_.design(kHalfbandFc, kHalfbandBeta);
    reset();
}

void Cem3320::reset() {
    // Cleared together with the histories of both half-band filters, which the oversampled path
    // relies on.
    oversamplingPrimed_ = false;
    interp_.reset();
    decim_.reset();
    for (int j = 0; j < 4; ++j) fourState_[j] = fourCellIn_[j] = 0.0;
    feedbackIn_ = feedbackTanh_ = bufferMem1_ = bufferMem0_ = 0.0;
    tanhRefresh_ = {};
    for (int j = 0; j < 2; ++j) twoState_[j] = twoCellIn_[j] = twoBufferMem_[j] = 0.0;
    lastOutput_ = 0.0f;
}

void Cem3320::setCutoff(double hz) { cutoff_ = clampSetting(hz, 20.0, 20000.0); }

void Cem3320::setResonance(float r) { resonance_ = clampSetting(r, 0.0f, kMaxResonance); }

void Cem3320::setDrive(float d) { drive_ = clampSetting(d, 0.1f, 100.0f); }

// Advances the four-cell loop by one sample at the rate of rs and returns the buffered output of
// the last cell.
float Cem3320::tickFour(float x, double octaves, const RateSet& rs) {
    const double f = ota_detail::effectiveCutoff(cutoff_, octaves, rs.rate_, rs.minCutoff_, rs.maxCutoff_);
    const ota_detail::TableLookup at(f, rs.logMin_, rs.logSpan_);
    const double G = at(rs.tables_->g);
    // At resonance 0, K is 0 and the feedback drops out of both the residual and the matrix.
    const double K = at(rs.tables_->feedbackScale) * double(resonance_);
    const double A = kCellScale * G;
    const double xd = double(x) * double(drive_);

    // Cells integrate the negative of their clipped input: y_j = s_j - A a_j, with
    //   u_0 = (c xd - K f(b(y_3)) + b(y_0)) / 1.1455,  u_1 = (c b(y_0) + y_1) / 1.1455,
    //   u_j = (c y_(j-1) + y_j) / 1.1455 (j = 2, 3),  c the coupling, b the buffered tap.
    // Four inversions and the subtracted feedback make the loop negative at DC.
    adaa_detail::TanhAdaaAbout feedback(kFeedback, feedbackIn_, feedbackTanh_);
    // These values belong to the previous sample's inputs and stay fixed during the iteration, so
    // they are computed once.
    const double devF0 = kBuffer.devF(bufferMem0_);
    const double devF1 = kBuffer.devF(bufferMem1_);
    double cellF[4];
    for (int j = 0; j < 4; ++j) cellF[j] = kCell.F(fourCellIn_[j]);

    // The previous states are the first guess, which is close when the signal moves little between
    // samples.
    double y[4] = {fourState_[0], fourState_[1], fourState_[2], fourState_[3]};
    ValueSlope b0{0.0, 0.0}, b1{0.0, 0.0}, aF{0.0, 0.0};
    ValueSlope a[4] = {};
    double u[4] = {};
    for (int it = 0; it < ota_detail::kMaxNewton; ++it) {
        b0 = bufferedTap(y[3], bufferMem0_, devF0);
        aF = feedback.at(b0.value);
        b1 = bufferedTap(y[0], bufferMem1_, devF1);
        u[0] = (kCoupling * xd - K * aF.value + b1.value) / kCellScale;
        u[1] = (kCoupling * b1.value + y[1]) / kCellScale;
        u[2] = (kCoupling * y[1] + y[2]) / kCellScale;
        u[3] = (kCoupling * y[2] + y[3]) / kCellScale;
        double r[4];
        for (int j = 0; j < 4; ++j) {
            a[j] = adaa_detail::curveAdaa(kCell, u[j], fourCellIn_[j], cellF[j]);
            // The residual is how far y_j is from s_j - A a_j; the iteration drives all four to
            // zero.
            r[j] = y[j] - fourState_[j] + A * a[j].value;
        }
        // Derivatives of r: b is the diagonal and l the link to the cell before. A carries the
        // factor 1.1455 and u divides by it, so plain G remains. Cells 0 and 1 also take the slope
        // of b1, as they see y[0] through the buffer.
        const double b[4] = {1.0 + G * a[0].slope * b1.slope, 1.0 + G * a[1].slope, 1.0 + G * a[2].slope,
                             1.0 + G * a[3].slope};
        const double l[4] = {0.0, kCoupling * G * a[1].slope * b1.slope, kCoupling * G * a[2].slope,
                             kCoupling * G * a[3].slope};
        // The feedback from y[3] into cell 0 is the one entry outside the two diagonals, which is
        // why the solver is one for a closed loop.
        const double corner = -G * K * a[0].slope * aF.slope * b0.slope;
        double D[4];
        ota_detail::solveLoopStep(b, l, corner, r, D);
        // Tested before the step is applied, so on this exit b0, a and u all belong to the same y.
        // The first pass always takes its step.
        if (it > 0 && ota_detail::stepConverged(D, 4)) break;
        for (int j = 0; j < 4; ++j) y[j] -= D[j];
    }

    bufferMem0_ = guardState(y[3]);
    feedbackIn_ = guardState(b0.value);
    feedbackTanh_ = feedback.tanhAt(feedbackIn_, tanhRefresh_.due());
    bufferMem1_ = guardState(y[0]);
    double sn[4];
    // Rebuilt from the cell equation instead of copied from y, then limited to +-1.5.
    for (int j = 0; j < 4; ++j) sn[j] = clampState(fourState_[j] - A * a[j].value);
    fourCellIn_[0] = guardState(u[0]);
    // Uses the limited states, so that the next sample's averaging starts from inputs that agree
    // with them even after a state has hit its limit.
    fourCellIn_[1] = guardState((kCoupling * b1.value + sn[1]) / kCellScale);
    fourCellIn_[2] = guardState((kCoupling * sn[1] + sn[2]) / kCellScale);
    fourCellIn_[3] = guardState((kCoupling * sn[2] + sn[3]) / kCellScale);
    for (int j = 0; j < 4; ++j) fourState_[j] = sn[j];
    return float(b0.value);
}

// Advances the two-cell filter by one sample and returns the buffered second cell, the low-pass
// output.
float Cem3320::tickTwo(float x, double octaves, const RateSet& rs) {
    const double f = ota_detail::effectiveCutoff(cutoff_, octaves, rs.rate_, rs.minCutoff_, rs.maxCutoff_);
    const ota_detail::TableLookup at(f, rs.logMin_, rs.logSpan_);
    const double G2 = at(rs.tables_->g) * twoPoleGainScale_;
    // Falls in a straight line with resonance: at 2.15 damp is 0.7071 and D0 is 0.7981, while at
    // 4.3 only the 0.091 leak is left.
    const double damp = kTwoPoleDamping - kTwoPoleDamping * double(resonance_) / kTwoPoleResonanceTop;
    const double D0 = damp + kTwoPoleLeak;
    const double xd = double(x) * double(drive_);

    // State-variable low-pass of two non-inverting cells, y_j = s_j + 1.1455 G2 a_j:
    //   u_0 = (xd - b(y_1) - (d + 0.091) b(y_0)) / 1.1455,  u_1 = (b(y_0) - 0.091 b(y_1)) / 1.1455.
    // For small signals: s^2 + (d + 0.182) G2 s + (1 + 0.091 (d + 0.091)) G2^2 in the denominator.
    double devF[2], cellF[2];
    for (int j = 0; j < 2; ++j) {
        devF[j] = kBuffer.devF(twoBufferMem_[j]);
        cellF[j] = kCell.F(twoCellIn_[j]);
    }

    double y[2] = {twoState_[0], twoState_[1]};
    ValueSlope b[2] = {}, a[2] = {};
    for (int it = 0; it < ota_detail::kMaxNewton; ++it) {
        b[0] = bufferedTap(y[0], twoBufferMem_[0], devF[0]);
        b[1] = bufferedTap(y[1], twoBufferMem_[1], devF[1]);
        const double u0 = (xd - b[1].value - D0 * b[0].value) / kCellScale;
        const double u1 = (b[0].value - kTwoPoleLeak * b[1].value) / kCellScale;
        a[0] = adaa_detail::curveAdaa(kCell, u0, twoCellIn_[0], cellF[0]);
        a[1] = adaa_detail::curveAdaa(kCell, u1, twoCellIn_[1], cellF[1]);
        const double r0 = y[0] - twoState_[0] - kCellScale * G2 * a[0].value;
        const double r1 = y[1] - twoState_[1] - kCellScale * G2 * a[1].value;
        // The 2 x 2 matrix of derivatives of r0 and r1, where the 1.1455 cancels again. j10 is
        // negative because the first cell feeds the second without inversion, while the second
        // returns to the first with a minus sign. The step D is then solved directly by
        // determinants.
        const double j00 = 1.0 + G2 * a[0].slope * D0 * b[0].slope;
        const double j01 = G2 * a[0].slope * b[1].slope;
        const double j10 = -G2 * a[1].slope * b[0].slope;
        const double j11 = 1.0 + kTwoPoleLeak * G2 * a[1].slope * b[1].slope;
        const double det = j00 * j11 - j01 * j10;
        const double D[2] = {(r0 * j11 - j01 * r1) / det, (j00 * r1 - j10 * r0) / det};
        if (it > 0 && ota_detail::stepConverged(D, 2)) break;
        y[0] -= D[0];
        y[1] -= D[1];
    }

    double c[2];
    for (int j = 0; j < 2; ++j) {
        const double sn = clampState(twoState_[j] + kCellScale * G2 * a[j].value);
        // The buffer reads the cell state itself, so its previous input is the same limited value.
        twoState_[j] = twoBufferMem_[j] = sn;
        c[j] = bufferLimited(sn);
    }
    // Needs both c values, so it waits until the loop has finished both cells.
    twoCellIn_[0] = guardState((xd - c[1] - D0 * c[0]) / kCellScale);
    twoCellIn_[1] = guardState((c[0] - kTwoPoleLeak * c[1]) / kCellScale);
    return float(b[1].value);
}

void Cem3320::tick(const float* in, float* out) {
    // in[0] is the audio sample and in[1] shifts the cutoff in octaves. The shift and the slope
    // choice are read once, so they stay the same however often the helper calls the solver for
    // this sample.
    const double octaves = double(in[1]);
    const bool two = slope_ != 0;
    const float y = ota_detail::tickHalfbandPath(
        interp_, decim_, oversamplingPrimed_, drive_, in[0], lastOutput_, [&](float x, bool doubled) {
            const RateSet& rs = doubled ? doubled_ : base_;
            return two ? tickTwo(x, octaves, rs) : tickFour(x, octaves, rs);
        });
    lastOutput_ = y;
    out[0] = y;
}

}  // namespace vn
