/*
 * Solves a four-cell low-pass with feedback implicitly, one sample at a time. prepare() picks the
 * tables for the rate and clears the state; the setters only store clamped values, which
 * coreInput() turns into cell gain, loop feedback and driven input. tickCore() runs Newton's
 * method on the four cell outputs, and commit() keeps the arguments from which the next sample's
 * anti-aliasing starts. Lanes passes the same state through a vector solve instead.
 */
#include "filter_ssm2040.h"

#include <cmath>

#include "fast_math.h"
#include "filter_adaa.h"
#include "filter_lane_group_tick.h"

namespace vn {

namespace {

using adaa_detail::KneeClip;
using adaa_detail::ValueSlope;

using namespace ssm2040_detail;

constexpr const KneeClip& kBuffer = Ssm2040::kBufferClip;
constexpr const KneeClip& kOutput = Ssm2040::kOutputClip;
constexpr const KneeClip& kFeedback = Ssm2040::kFeedbackClip;

// x over a divider: by its reciprocal, off the Newton try's chain of divisions; the exact-math
// build divides, as its references were made.
inline double overCell(double x) { return fast_math::kExact ? x / kCellDivider : x * kInvCellDivider; }
inline double overFirst(double x) { return fast_math::kExact ? x / kFirstDivider : x * kInvFirstDivider; }

// The buffer's anti-aliased value is y plus the averaged deviation from a straight line, which can
// overshoot the flat part, hence the hard limits. From mem 0.1 to y 0.5 it gives 0.5 - 0.0267 /
// 0.4 = 0.433, held at 0.3. The slope is then 0, so Newton's step sees a tap that no longer moves.
ValueSlope tap(double y, double mem, double devFmem) {
    const ValueSlope t = adaa_detail::clipDevAdaa(kBuffer, y, mem, devFmem);
    if (t.value > kTapHigh) return {kTapHigh, 0.0};
    if (t.value < kTapLow) return {kTapLow, 0.0};
    return t;
}

}  // namespace

void Ssm2040::loopAt(double g, double hz, double rate, double& magnitude, double& phase) {
    const ota_detail::LoopResponse r = ota_detail::fourStageLoop(g, hz, rate, kFirstCellRatio);
    magnitude = r.magnitude;
    phase = r.phase;
}

void Ssm2040::buildCutoffTable(CutoffTables& t, double rate) {
    ota_detail::buildLoopTable(t.g, t.feedbackScale, rate, kFirstCellRatio, 1.0);
}

void Ssm2040::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    maxCutoff_ = 0.45 * ctx.rate;
    logMin_ = std::log(ota_detail::kMinCutoffHz);
    logSpan_ = std::log(0.45 * ctx.rate) - logMin_;
    tables_ = &tablesByRate_.get(ctx.rate, [](CutoffTables& t, double r) { buildCutoffTable(t, r); });
    reset();
}

// All zeros is a consistent start: cellTanh_ has to equal tanh(cellIn_), and tanh(0) is 0.
// Settings and tables stay.
void Ssm2040::reset() {
    for (int j = 0; j < 4; ++j) cellState_[j] = cellIn_[j] = cellTanh_[j] = tapMem_[j] = stateClipMem_[j] = 0.0;
    tanhRefresh_ = {};
    outClipMem_ = feedbackClipMem_ = 0.0;
    lastOutput_ = 0.0f;
}

void Ssm2040::setCutoff(double hz) { cutoff_ = clampSetting(hz, 20.0, 20000.0); }

void Ssm2040::setResonance(float r) { resonance_ = clampSetting(r, 0.0f, kMaxResonance); }

void Ssm2040::setDrive(float d) { drive_ = clampSetting(d, 0.1f, 100.0f); }

// Inlined into the one-filter step, as they were part of it.
[[gnu::always_inline]] inline Ssm2040::CoreInput Ssm2040::coreInput(float x, double octaves) const {
    const double f = ota_detail::effectiveCutoff(cutoff_, octaves, sampleRate_, minCutoff_, maxCutoff_);
    const ota_detail::TableLookup at(f, logMin_, logSpan_);
    const double G = at(tables_->g);
    return {kCellDivider * G, at(tables_->feedbackScale) * double(resonance_), double(x) * double(drive_)};
}

[[gnu::always_inline]] inline float Ssm2040::commit(double Gc, const double* t, const double* u, const double* y,
                                                  double w, double v) {
    for (int j = 0; j < 4; ++j) {
        const double raw = guardState(cellState_[j] - Gc * t[j]);
        double s = raw;
        // The rail clip only runs when this sample or the last one touched the rails.
        if (!(std::fabs(raw) <= kStateLimit && std::fabs(stateClipMem_[j]) <= kStateLimit))
            s = railClip(raw, stateClipMem_[j]);
        cellState_[j] = s;
        // The next clip averages from the unclipped step, so the raw value is kept. A raw 0.42
        // after 0.38 comes out of the averaging as 0.415, and railClip() holds it at 0.4.
        stateClipMem_[j] = raw;
        cellIn_[j] = guardState(u[j]);
        tapMem_[j] = guardState(y[j]);
    }
    outClipMem_ = guardState(w);
    feedbackClipMem_ = guardState(v);
    return float(v);
}

float Ssm2040::tickCore(float x, double octaves) {
    const auto [Gc, K, xd] = coreInput(x, octaves);

    // Cell j: y_j = s_j - Gc tanh-ADAA(u_j), with
    //   u_0 = (0.05 (xd - K clip06(v)) + T_0) / 0.53092,  u_j = (T_(j-1) + T_j) / 0.5408,
    //   T_j = buffer(y_j),  v = clip3(20 T_3).
    // Small signals: inverting trapezoidal integrators of gain 1.0186 G and G, feedback gain
    // 20 x 0.05 x K = K, and unity gain from input to output at DC.
    double devF[4];
    // The memories don't move during the solve, so their antiderivatives are taken once, outside
    // the tries.
    for (int j = 0; j < 4; ++j) devF[j] = kBuffer.devF(tapMem_[j]);
    adaa_detail::TanhAdaaAbout cell[4] = {{kCell, cellIn_[0], cellTanh_[0]},
                                          {kCell, cellIn_[1], cellTanh_[1]},
                                          {kCell, cellIn_[2], cellTanh_[2]},
                                          {kCell, cellIn_[3], cellTanh_[3]}};
    const double outDevF = kOutput.devF(outClipMem_);
    // The feedback clip averages the whole curve where the output clip averages only its
    // deviation, so it needs F, not devF. On the straight part, v going from 0.1 to 0.3 feeds back
    // 0.2 while the output clip passes 0.3.
    const double fbF = kFeedback.F(feedbackClipMem_);

    double y[4] = {cellState_[0], cellState_[1], cellState_[2], cellState_[3]};
    double u[4] = {}, w = 0.0, v = 0.0;
    ValueSlope t[4] = {};
    for (int it = 0; it < ota_detail::kMaxNewton; ++it) {
        ValueSlope T[4];
        for (int j = 0; j < 4; ++j) T[j] = tap(y[j], tapMem_[j], devF[j]);
        w = kOutputGain * T[3].value;
        const ValueSlope o = adaa_detail::clipDevAdaa(kOutput, w, outClipMem_, outDevF);
        double sv;  // dv / dT_3
        if (o.value > kOutputLimit) {
            v = kOutputLimit;
            sv = 0.0;
        } else if (o.value < -kOutputLimit) {
            v = -kOutputLimit;
            sv = 0.0;
        } else {
            v = o.value;
            sv = kOutputGain * o.slope;
        }
        const ValueSlope c6 = adaa_detail::curveAdaa(kFeedback, v, feedbackClipMem_, fbF);
        const double e = xd - K * c6.value;
        u[0] = overFirst(kInputShare * e + T[0].value);
        for (int j = 1; j < 4; ++j) u[j] = overCell(T[j - 1].value + T[j].value);
        double r[4], b[4], l[4];
        for (int j = 0; j < 4; ++j) {
            t[j] = cell[j].at(u[j]);
            r[j] = y[j] - cellState_[j] + Gc * t[j].value;
        }
        // The Jacobian has three parts: b holds each cell's own tap feeding back into it, l the
        // tap of the cell before, and corner the path from the last cell through both clips to
        // cell 0.
        b[0] = 1.0 + overFirst(Gc * t[0].slope * T[0].slope);
        l[0] = 0.0;
        for (int j = 1; j < 4; ++j) {
            b[j] = 1.0 + overCell(Gc * t[j].slope * T[j].slope);
            l[j] = overCell(Gc * t[j].slope * T[j - 1].slope);
        }
        // sv already holds the gain of 20. With the output at its limit sv is 0, so the corner
        // vanishes and no cell depends on a later one.
        const double corner = -Gc * overFirst(t[0].slope) * kInputShare * K * c6.slope * sv * T[3].slope;
        double D[4];
        ota_detail::solveLoopStep(b, l, corner, r, D);
        // Leaves before applying D, so the y, u, t, w and v that are kept come from one
        // evaluation. The first try never ends the solve.
        if (it > 0 && ota_detail::stepConverged(D, 4)) break;
        for (int j = 0; j < 4; ++j) y[j] -= D[j];
    }

    const double tv[4] = {t[0].value, t[1].value, t[2].value, t[3].value};
    // commit() has to come first: tanhAt() works at the arguments it has just stored in cellIn_.
    const float out = commit(Gc, tv, u, y, w, v);
    const bool refresh = tanhRefresh_.due();
    for (int j = 0; j < 4; ++j) cellTanh_[j] = cell[j].tanhAt(cellIn_[j], refresh);
    return out;
}

// A step with its Newton solve in the lanes, which keep the solved sample as tickCore does; the
// copy-out takes it.
struct Ssm2040::Lanes {
    using Filter = Ssm2040;

    // No filter is turned away, since the lanes also finish a try that falls outside a cell's
    // series.
    static bool joins(const Ssm2040&) { return true; }

    [[gnu::always_inline]] static void copyIn(Ssm2040& F, const float* in, LaneInputs& li, int q) {
        const auto [Gc, K, xd] = F.coreInput(in[0], double(in[1]));
        li.Gc[q] = Gc;
        li.K[q] = K;
        li.xd[q] = xd;
        li.outMem[q] = F.outClipMem_;
        li.outDevF[q] = kOutput.devF(F.outClipMem_);
        li.fbMem[q] = F.feedbackClipMem_;
        li.fbF[q] = kFeedback.F(F.feedbackClipMem_);
        for (int j = 0; j < 4; ++j) {
            li.state[j][q] = F.cellState_[j];
            li.tapMem[j][q] = F.tapMem_[j];
            li.tapDevF[j][q] = kBuffer.devF(F.tapMem_[j]);
            li.cellIn[j][q] = F.cellIn_[j];
            li.cellTanh[j][q] = F.cellTanh_[j];
            li.stateClipMem[j][q] = F.stateClipMem_[j];
        }
        // due() is asked once per sample here, as in tickCore(); -1 sets all bits, the form of a
        // lane mask.
        li.refresh[q] = F.tanhRefresh_.due() ? -1 : 0;
    }

    [[gnu::always_inline]] static float copyOut(Ssm2040& F, const float*, const LaneInputs&,
                                                const LaneResults& r, int q) {
        // The lanes have already clipped and guarded these values, so they go back without
        // commit().
        for (int j = 0; j < 4; ++j) {
            F.cellState_[j] = r.state[j][q];
            F.stateClipMem_[j] = r.stateClipMem[j][q];
            F.cellIn_[j] = r.cellIn[j][q];
            F.cellTanh_[j] = r.cellTanh[j][q];
            F.tapMem_[j] = r.tapMem[j][q];
        }
        F.outClipMem_ = r.outMem[q];
        F.feedbackClipMem_ = r.fbMem[q];
        return F.lastOutput_ = float(r.v[q]);
    }
};

// Stands below Lanes because the instantiated members need its full definition, which the header
// leaves out.
template struct lane_group::Member<Ssm2040>;

void Ssm2040::tick(const float* in, float* out) {
    lastOutput_ = tickCore(in[0], double(in[1]));
    out[0] = lastOutput_;
}

}  // namespace vn
