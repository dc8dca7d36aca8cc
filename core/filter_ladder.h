#pragma once
// "LADDER": four-pole transistor-ladder low-pass. Four trapezoidal (zero-delay-feedback) one-pole
// stages, resonance feedback from stage 4 to the input, and a driven tanh input saturator with
// first-order antiderivative anti-aliasing; the feedback loop is solved implicitly per sample.
// Stage mixes give 1- to 4-pole high-pass and 2- or 4-pole band-pass; a thickness setting adds a
// low-frequency feedback path that gives back the bass the resonance takes away. The render quality
// picks single-pass or Newton solving, exact or tabled nonlinearities, and 1x, 2x or 4x oversampling.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>

#include "fast_nonlinear.h"
#include "filter_adaa.h"
#include "filter_lane_group.h"
#include "filter_model.h"
#include "halfband.h"
#include "ladder_warp.h"

namespace vn {

class Ladder final : public FilterModel, public lane_group::Member<Ladder> {
public:
    // Everything one core step needs; recomputed only when a key input changes.
    struct TickCoefficients {
        double g = 0.0;                  // one-pole gain G / (1 + G)
        double g4 = 0.0;                 // g^4: the input's share of the stage-4 output
        double resonance = 0.0;          // the resonance setting
        double k = 0.0;                  // feedback gain of the solve (resonance unless thick)
        double drive = 1.0;              // input gain
        double thicknessG = 0.0;         // one-pole gain of the thickness feedback low-pass
        double makeup = 1.0;             // output make-up: 1 / drive below drive 1
        double preEmphasisAmount = 0.0;  // gain of the high-passed input added back
        double preEmphasisG = 0.0;       // one-pole gain of the pre-emphasis filter
        bool thicknessActive = false;
    };

    struct NewtonResult {
        double y;   // the stage-4 output
        int steps;  // Newton steps taken, 1..kMaxNewtonSteps
    };

    // The fast build's solve, on the saturator's argument step d = u - uPrev (see solveArgument).
    struct ArgumentSolve {
        double d;      // the solved step
        double move;   // the last Newton step, |move| < kNewtonTolerance unless out of steps
        double t;      // the saturator output at d (tangent only)
        double T;      // tanh(uPrev + d) (tangent only)
        int steps;     // 1..kMaxNewtonSteps
        // t and T are valid: from the last evaluation's tangent, or, for a converged solve whose
        // last try left the series' reach in the exact mode, from the anchored quotient.
        bool tangent;
    };

    static constexpr int kMaxNewtonSteps = 8;
    static constexpr double kNewtonTolerance = 0.000244;  // on |delta|
    static constexpr double kTangentReach = 0x1p-16;       // the fast solve's last step, for its tangent
    static constexpr std::uint32_t kTanhRefresh = 256;    // steps between exact refreshes of the carried tanh
    static constexpr double kReuseOctaves = 0.0001;       // the quality-1 cutoff-modulation tolerance

    // The fast log-cosh/tanh table of this model, built on first use.
    // May allocate on the first call: prepare() or message thread only.
    static const FastNonlinearTable& fastTable() {
        static const FastNonlinearTable table;  // thread-safe one-time build
        return table;
    }

    void prepare(const Context& ctx) override;  // rate, the table, the half-band designs, reset()
    void reset() override;                      // signal state only; settings and coefficients stay
    void tick(const float* in, float* out) override;  // [audio thread]

    void setCutoff(double hz) override;   // 20..20000
    void setResonance(float r) override;  // 0..4.2
    void setDrive(float d) override;      // 0.1..100; a change re-evaluates the history mode
    void setPoles(int poles) override;    // below 2 becomes 1, above 4 becomes 4
    void setHighpass(bool on) override;
    float lastOutput() const override { return lastOutput_; }

    // The owners' way to change thickness and quality: each drops the coefficient cache on a change
    // (the quality also re-evaluates the history mode).
    void setThickness(float t);  // 0..1
    void setQuality(std::int32_t q);

    // Re-evaluates the saturator history mode; setDrive, setQuality and reset settle it, the tick
    // does not.
    void refreshFastHistoryMode();

    // Coefficients for the current settings at core rate `rate`, reusing the cache while no setting
    // changed and the rate and the octave offset are the same (at quality 1, an offset within
    // kReuseOctaves of the last computed one).
    const TickCoefficients& makeTickCoefficients(double octaves, double rate) {
        if (coefficientsValid_ && rate == keyRate_) {
            if (octaves == keyOctaves_) return coeffs_;
            // Only the offset moved (an envelope on the cutoff): without thickness, g alone follows
            // it, from the logarithms the last computation left.
            if (tableCoefficients_ && quality_ != 1) {
                const double g = warp_.gainAt(octaves);
                coeffs_.g = g;
                coeffs_.g4 = g * g * g * g;
                keyOctaves_ = octaves;
                return coeffs_;
            }
        }
        return computeTickCoefficients(octaves, rate);
    }

    // One ladder step at the core rate. [audio thread]
    float tickCore(float x, const TickCoefficients& c);

    // The group tick's halves of a Newton quality's step around the lanes' solve (filter_lane_group.h):
    // a step beyond the series' reach completes alone; the other qualities tick alone.
    struct Lanes;
    bool joinsGroups() const { return quality_ == 1 || quality_ == 2; }

    // solveArgument's series path for kLanes solves at once, each lane's result the scalar one; then
    // the saturator output t, its argument step d and tanh of the new argument T, which the scalar
    // step takes from its tangent or from the whole series at the solved argument. ok[i] is false
    // where a lane's solve left the series' reach. Every lane is solved: lanes from `live` on repeat
    // lane 0.
    struct LaneInputs {
        double a[kLanes], kg4[kLanes], uPrev[kLanes], tPrev[kLanes];
        auto rows() { return std::tie(a, kg4, uPrev, tPrev); }
    };
    struct LaneResults {
        double d[kLanes], t[kLanes], T[kLanes];
        bool ok[kLanes];
    };
#if VN_AVX_LANES
    // Only where cpu::kHasAvx2 is set. [audio thread]
    VN_AVX2 static void solveLanes(const LaneInputs& in, int live, LaneResults& out);
#endif

    // Anti-aliased tanh over [uPrev, u] (fPrev = F(uPrev), F = log cosh): y is the value, dy its
    // derivative with respect to u. `fast` reads the table instead of the exact functions.
    static void adaa1(double u, double uPrev, double fPrev, bool fast, double& y, double& dy);

    // Solves y = g4 adaa1(base - k y) + S by Newton's method from y0.
    static NewtonResult solveStage4(double y0, double base, double k, double g4, double S, double uPrev,
                                    double fPrev, bool fast);

    // Newton on f(d) = d + kg4 v(d) - a, v the anti-aliased tanh over [uPrev, uPrev + d] (tPrev =
    // tanh uPrev), from d = 0: the solve of solveStage4 written on the argument (u = base - k y and
    // y = g4 v + S give a = base - uPrev - k S), stopped after the first step that moves d by less
    // than kNewtonTolerance. A solve that ends within the series' reach takes t and T from its last
    // evaluation (tangent), when that step was below kTangentReach or the first one; one beyond it
    // in the exact mode, by log cosh differences about its first try there (LogCoshAnchor). The
    // error bounds are in tests/core/filter_ladder_solve_test.cpp. [audio thread]
    static ArgumentSolve solveArgument(double a, double kg4, double uPrev, double tPrev, bool fast);

    // F(x) in the history mode, memoised for one argument: a step beyond the series' reach takes F
    // of its previous argument, which the step before has mostly just taken of its own. [audio thread]
    struct LogCoshMemo {
        double& arg;
        double& f;
        double at(double x, bool fast);
    };

    // Settings.
    double sampleRate_ = 96000.0;
    double cutoff_ = 800.0;   // 20..20000
    std::int32_t poles_ = 4;  // 1..4
    bool highpass_ = false;
    bool bandpass_ = false;     // written by the owner
    float resonance_ = 0.0f;    // 0..4.2
    float drive_ = 1.0f;        // 0.1..100
    float thickness_ = 0.0f;    // 0..1, set by the owner (setThickness), pushed by the bank
    std::int32_t quality_ = 2;  // RenderQuality 0..4, set by the owner (setQuality)

    // Coefficient cache: valid until a setter changes a setting it depends on; the rate and the
    // octave offset it was computed for.
    bool coefficientsValid_ = false;
    double keyOctaves_ = 0.0;
    double keyRate_ = 0.0;
    TickCoefficients coeffs_{};

    // Signal state.
    std::array<double, 4> s_{};  // trapezoidal integrator states of stages 1..4
    double prevY4_ = 0.0;        // last stage-4 output: the next solve's start
    double prevU_ = 0.0;         // last saturator input (anti-aliasing memory)
    double prevF_ = 0.0;         // F(prevU_) (quotient path) or F(prevFArg_) (series path), in the current history mode
    double prevFArg_ = 0.0;      // the series path's: the last argument a step beyond its reach took F of
    bool fastHistory_ = false;   // whether prevF_ came from the table
    double thickState_ = 0.0;    // thickness feedback low-pass
    double preState_ = 0.0;      // thickness input pre-emphasis

private:  // where it always stood among the state, which keeps the class's layout
    float lastOutput_ = 0.0f;  // written by tick() and the group tick's copy-out

public:
    // Oversampling: stage 0 between 1x and 2x, stage 1 between 2x and 4x.
    std::array<InterpStage<23>, 2> interp_{};
    std::array<DecimStage<23>, 2> decim_{};

    // History of the series solve: tanh(prevU_), carried from step to step.
    double prevT_ = 0.0;
    std::uint32_t tanhRefresh_ = 0;  // steps since prevT_ was last computed from the library

private:
    bool wantsFastHistory() const { return drive_ > 1.0f || quality_ == 3 || quality_ == 4; }
    void settleHistoryMode() {
        const bool fast = wantsFastHistory();
        if (fast != fastHistory_) switchHistoryMode(fast);
    }
    void switchHistoryMode(bool fast);
    // One core step in three parts: the solve's inputs, the solve, then the stages and the output.
    struct StepInput {
        double S;     // the stage-4 output the input does not reach this sample
        double base;  // the saturator's argument is base - k y4
    };
    StepInput stepInput(float x, const TickCoefficients& c);   // moves the pre-emphasis state
    float finishStep(double t, const TickCoefficients& c);      // from the saturator output t
    float stepCore(float x, const TickCoefficients& c);  // tickCore's body, inline in tick
    float tickOversampled(float x, double octaves, int e);
    const TickCoefficients& computeTickCoefficients(double octaves, double rate);
    void exactCoefficients(double octaves, double rate, TickCoefficients& c) const;
    double saturateWithQuotient(double base, double k, double g4, double S, bool fast);
    double saturateWithSeries(double base, double k, double g4, double S, bool fast);
    double saturationAt(double u, const adaa_detail::TanhSeries& series, bool fast);
    LogCoshMemo prevLogCosh() { return {prevFArg_, prevF_}; }
    // Stores the saturator's argument and its tanh for the next series. The carried tanh gathers a
    // rounding per step: it is refreshed exactly now and then.
    // The common case, an argument the guard keeps and no refresh due, takes one branch, which
    // keeps the guard off the argument's dependency chain.
    void keepHistory(double u, double T) {
        const double a = std::fabs(u);
        if (a >= 1e-30 && a <= std::numeric_limits<double>::max() && tanhRefresh_ + 1 < kTanhRefresh) [[likely]] {
            ++tanhRefresh_;
            prevU_ = u;
            prevT_ = T;
        } else {
            keepGuardedHistory(u, T);
        }
    }
    [[gnu::cold, gnu::noinline]] void keepGuardedHistory(double u, double T) {
        const double uKept = guardState(u);
        if (uKept != u || ++tanhRefresh_ >= kTanhRefresh) {
            T = std::tanh(uKept);
            tanhRefresh_ = 0;
        }
        prevU_ = uKept;
        prevT_ = T;
    }

    ladder_detail::WarpLookup warp_;  // g from the shared warp table
    bool tableCoefficients_ = false;  // the cached coefficients took g from it (no thickness)
};

}  // namespace vn
