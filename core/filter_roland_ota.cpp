/*
 * Advances a four-stage saturating low-pass loop by one sample, either for a single filter or as
 * its share of a group solved in SIMD lanes. tick() hands the sample to the half-band path, which
 * calls tickCore with the base or doubled rate set; tickCore reads gain and feedback, iterates
 * Newton, then commits. Lanes copies the same state out to the group solve and back, so a filter
 * can change between the two routes from sample to sample. prepare() has to come first, since it
 * binds the tables and designs the half-band taps.
 */
#include "filter_roland_ota.h"

#include <cmath>

#include "filter_adaa.h"
#include "filter_lane_group_tick.h"

namespace vn {

namespace {

using adaa_detail::TanhCurve;
using adaa_detail::ValueSlope;

constexpr const TanhCurve& kStage = RolandOta::kStageCurve;
constexpr const TanhCurve& kFeedback = RolandOta::kFeedbackCurve;

constexpr double kHalfbandFc = 0.2375;
constexpr double kHalfbandBeta = 9.0;

}  // namespace

// Both rate sets are bound here, so a drive change that moves the filter onto the 2x path finds
// its table ready and tick() builds nothing.
void RolandOta::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    buildRate(base_, ctx.rate);
    buildRate(doubled_, 2.0 * ctx.rate);
    interp_.design(kHalfbandFc, kHalfbandBeta);
    decim_.design(kHalfbandFc, kHalfbandBeta);
    reset();
}

void RolandOta::reset() {
    interp_.reset();
    decim_.reset();
    oversamplingPrimed_ = false;
    // Arguments and their carried tanh values are zeroed together: tanh(0) is 0, so each pair
    // still matches.
    for (int j = 0; j < 4; ++j) s_[j] = p_[j] = t_[j] = 0.0;
    pF_ = tF_ = 0.0;
    tanhRefresh_ = {};
    lastOutput_ = 0.0f;
}

void RolandOta::setCutoff(double hz) { cutoff_ = clampSetting(hz, 20.0, 20000.0); }

void RolandOta::setResonance(float r) { resonance_ = clampSetting(r, 0.0f, kMaxResonance); }

void RolandOta::setDrive(float d) { drive_ = clampSetting(d, 0.1f, 100.0f); }

// Inlined into the one-filter step, as they were part of it.
[[gnu::always_inline]] inline RolandOta::CoreInput RolandOta::coreInput(float x, double octaves,
                                                                      const RateSet& rs) const {
    const double f = ota_detail::effectiveCutoff(cutoff_, octaves, rs.rate_, rs.minCutoff_, rs.maxCutoff_);
    const ota_detail::TableLookup at(f, rs.logMin_, rs.logSpan_);
    // The drive gain grows with resonance: at resonance 4 and drive 2, an input of 0.1 becomes (1
    // + 0.6 * 4) * 0.1 * 2 = 0.68.
    return {at(rs.tables_->g), at(rs.tables_->feedbackScale) * double(resonance_),
            (1.0 + kInputResonanceGain * double(resonance_)) * double(x) * double(drive_)};
}

// Rebuilds the outputs as s + G a from the old states, so s_ may only be overwritten once all four
// are known. The stage arguments are then taken from these rebuilt outputs, not from Newton's last
// unknowns, and become the ADAA starting points of the next sample.
[[gnu::always_inline]] inline float RolandOta::commit(double G, double vF, double aF, const double* a) {
    pF_ = guardState(vF);
    double yn[4];
    for (int j = 0; j < 4; ++j) yn[j] = s_[j] + G * a[j];
    p_[0] = guardState(aF - yn[0]);
    for (int j = 1; j < 4; ++j) p_[j] = guardState(yn[j - 1] - yn[j]);
    for (int j = 0; j < 4; ++j) s_[j] = guardState(yn[j]);
    return float(s_[3]);
}

float RolandOta::tickCore(float x, double octaves, const RateSet& rs) {
    const auto [G, k, u] = coreInput(x, octaves, rs);

    // Unknowns y_0..y_3, the stage outputs. With v_0 = f_F(u - k y_3) - y_0 and
    // v_j = y_(j-1) - y_j, each stage is y_j = s_j + G a_j, a_j the ADAA of f_S over [p_j, v_j]:
    // the trapezoidal integrator y[n] = y[n-1] + G (v[n] + v[n-1]) / 2 for small signals.
    adaa_detail::TanhAdaaAbout feedback(kFeedback, pF_, tF_);
    adaa_detail::TanhAdaaAbout stage[4] = {
        {kStage, p_[0], t_[0]}, {kStage, p_[1], t_[1]}, {kStage, p_[2], t_[2]}, {kStage, p_[3], t_[3]}};

    // The previous outputs are the first guess, close to the solution when the signal moves little
    // between samples.
    double y[4] = {s_[0], s_[1], s_[2], s_[3]};
    double vF = 0.0;
    ValueSlope aF{0.0, 0.0};
    ValueSlope a[4] = {};
    for (int it = 0; it < ota_detail::kMaxNewton; ++it) {
        vF = u - k * y[3];
        aF = feedback.at(vF);
        double r[4], b[4], l[4];
        for (int j = 0; j < 4; ++j) {
            const double v = j == 0 ? aF.value - y[0] : y[j - 1] - y[j];
            a[j] = stage[j].at(v);
            r[j] = y[j] - s_[j] - G * a[j].value;
            b[j] = 1.0 + G * a[j].slope;  // dr_j / dy_j
            l[j] = -G * a[j].slope;       // dr_j / dy_(j-1)
        }
        // Positive because two minus signs cancel: y_3 enters the feedback argument as -k y_3, and
        // a_0 enters the residual as -G a_0.
        const double corner = G * k * a[0].slope * aF.slope;  // dr_0 / dy_3
        double D[4];
        ota_detail::solveLoopStep(b, l, corner, r, D);
        // At least two evaluations run. A converged step is dropped rather than applied, so vF, aF
        // and a still belong to the current y. If the tries run out instead, y has moved once past
        // them, and commit works from the evaluation.
        if (it > 0 && ota_detail::stepConverged(D, 4)) break;
        for (int j = 0; j < 4; ++j) y[j] -= D[j];
    }

    // Commit from the last evaluation.
    const double av[4] = {a[0].value, a[1].value, a[2].value, a[3].value};
    const float out = commit(G, vF, aF.value, av);
    const bool refresh = tanhRefresh_.due();
    // Must follow commit: the carried tanh has to belong to the arguments just stored, guarding
    // included, because the next sample starts from both. One refresh decision serves all five
    // nonlinearities.
    tF_ = feedback.tanhAt(pF_, refresh);
    for (int j = 0; j < 4; ++j) t_[j] = stage[j].tanhAt(p_[j], refresh);
    return out;
}

// A base-rate step with its Newton solve in the lanes, which keep the solved sample as tickCore
// does; the copy-out takes it.
struct RolandOta::Lanes {
    using Filter = RolandOta;

    // tick() takes the 2x path's entry and exit.
    static bool joins(const RolandOta& F) { return !ota_detail::oversampling(F.drive_, F.oversamplingPrimed_); }

    [[gnu::always_inline]] static void copyIn(RolandOta& F, const float* in, LaneInputs& li, int q) {
        F.oversamplingPrimed_ = false;  // as tickHalfbandPath leaves a base-rate sample
        const RateSet& rs = F.base_;
        const double f = ota_detail::effectiveCutoff(F.cutoff_, double(in[1]), rs.rate_, rs.minCutoff_, rs.maxCutoff_);
        li.lf[q] = std::log(f);  // TableLookup's
        li.logMin[q] = rs.logMin_;
        li.logSpan[q] = rs.logSpan_;
        // Only the row pointers are copied; the lanes do the interpolation themselves.
        li.g[q] = rs.tables_->g;
        li.feedbackScale[q] = rs.tables_->feedbackScale;
        li.resonance[q] = double(F.resonance_);
        li.x[q] = double(in[0]);
        li.drive[q] = double(F.drive_);
        li.pF[q] = F.pF_;
        li.tF[q] = F.tF_;
        for (int j = 0; j < 4; ++j) {
            li.s[j][q] = F.s_[j];
            li.p[j][q] = F.p_[j];
            li.t[j][q] = F.t_[j];
        }
        // As a 64-bit integer, -1 has all bits set, which makes it a full lane mask.
        li.refresh[q] = F.tanhRefresh_.due() ? -1 : 0;
    }

    [[gnu::always_inline]] static float copyOut(RolandOta& F, const float*, const LaneInputs&,
                                                const LaneResults& r, int q) {
        F.pF_ = r.pF[q];
        F.tF_ = r.tF[q];
        for (int j = 0; j < 4; ++j) {
            F.s_[j] = r.s[j][q];
            F.p_[j] = r.p[j][q];
            F.t_[j] = r.t[j][q];
        }
        return F.lastOutput_ = float(F.s_[3]);
    }
};

// Instantiated after Lanes is defined, as the header only declares that type.
template struct lane_group::Member<RolandOta>;

void RolandOta::tick(const float* in, float* out) {
    const double octaves = double(in[1]);
    // The lambda holds one octave offset for every core step of this sample, and lastOutput_ still
    // carries the previous output when it is passed in.
    const float y = ota_detail::tickHalfbandPath(
        interp_, decim_, oversamplingPrimed_, drive_, in[0], lastOutput_,
        [&](float x, bool doubled) { return tickCore(x, octaves, doubled ? doubled_ : base_); });
    lastOutput_ = y;
    out[0] = y;
}

}  // namespace vn
