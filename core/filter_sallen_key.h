#pragma once
// "SALLEN-K": a Sallen-Key filter of trapezoidal one-pole stages with a resonance feedback path,
// in two revisions and two responses. VINTAGE saturates the output (72 tanh(u / 3)) around a linear
// feedback path; LATE soft-clips the output above 2 and saturates the feedback (2 tanh(2u)). Each
// revision and response is its own per-sample routine, each solving one implicit quantity by Newton's
// method with first-order ADAA on every nonlinearity. A per-rate table maps the cutoff to the stage
// gain that puts the -3 dB point on it, one column for LP 12 and one for HP 6.

#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>

#include "filter_adaa.h"
#include "filter_lane_group.h"
#include "filter_model.h"
#include "filter_tables.h"

namespace vn {

class SallenKey final : public FilterModel, public lane_group::Member<SallenKey> {
public:
    static constexpr int kTablePoints = 160;  // 20 Hz .. 0.45 x rate, log spaced
    struct CutoffTables {
        double lowpass[kTablePoints];
        double highpass[kTablePoints];
    };

    static constexpr float kMaxResonance = 4.0f;
    // Each routine's Newton solve: at most kMaxNewton tries, ending at a step below the tolerance; a
    // derivative below kMinDerivative in magnitude is held there with its sign.
    static constexpr int kMaxNewton = 8;
    static constexpr double kNewtonTolerance = 0.000244;
    static constexpr double kMinDerivative = 0.001;

    // LATE output: linear up to 2, then sign(u) (2 + tanh(|u| - 2)), approaching 3.
    struct SoftClip {
        double f(double u) const {
            const double a = std::fabs(u);
            return a <= 2.0 ? u : std::copysign(2.0 + std::tanh(a - 2.0), u);
        }
        double df(double u) const {
            const double a = std::fabs(u);
            if (a <= 2.0) return 1.0;
            const double t = std::tanh(a - 2.0);
            return 1.0 - t * t;
        }
        double F(double u) const {
            const double a = std::fabs(u);
            return a <= 2.0 ? 0.5 * u * u : adaa_detail::logCosh(a - 2.0) + 2.0 * (a - 2.0) + 2.0;
        }
    };
    static constexpr SoftClip kLateOutput{};
    // VINTAGE output 72 tanh(u / 3) (antiderivative 216 L(u / 3)), read at 1/24: at most 3.
    static constexpr adaa_detail::TanhCurve kVintageOutput{72.0, 1.0 / 3.0, 216.0};
    // LATE feedback 2 tanh(2u), antiderivative L(2u).
    static constexpr adaa_detail::TanhCurve kLateFeedback{2.0, 2.0, 1.0};

    // May allocate (table-cache miss): prepare() or message thread only.
    void prepare(const Context& ctx) override;
    void reset() override;
    void tick(const float* in, float* out) override;  // [audio thread]

    void setCutoff(double hz) override;   // 20..20000
    void setResonance(float r) override;  // 0..4
    void setDrive(float d) override;      // 0.1..100
    float lastOutput() const override { return lastOutput_; }

    // The four routines, each (audio sample, cutoff offset in octaves). [audio thread]
    float tickCore(float in, double octaves);           // VINTAGE LP 12
    float tickEarlyHighpass(float in, double octaves);  // VINTAGE HP 6
    float tickLateLowpass(float in, double octaves);    // LATE LP 12
    float tickLateHighpass(float in, double octaves);   // LATE HP 6

    // The group tick's halves of a VINTAGE LP 12 step around the lanes' solve (filter_lane_group.h):
    // the other routines tick alone.
    struct Lanes;
    bool joinsGroups() const { return revision_ == 0 && response_ == 0; }

    // tickCore for the first `live` lanes at once (the others repeat lane 0), each lane's operations
    // the scalar ones: the table's gain at the position lf (the log of the cutoff, held to the table),
    // the stages' coefficients, the output solve by the series about the last argument (a try beyond
    // its reach by that lane's quotient), tanh at the kept argument and the stages' new states.
    struct LaneInputs {
        double lf[kLanes], logLowest[kLanes], logSpan[kLanes];
        const double* table[kLanes];
        double x[kLanes], drive[kLanes], resonance[kLanes], s1[kLanes], s2[kLanes];
        double p[kLanes], T[kLanes], start[kLanes];  // the last argument, tanh there, the Newton start
        long long refresh[kLanes];                   // all ones where tanh is taken afresh
        auto rows() {
            return std::tie(lf, logLowest, logSpan, table, x, drive, resonance, s1, s2, p, T, start, refresh);
        }
    };
    struct LaneResults {
        double y[kLanes], arg[kLanes], T[kLanes], s1[kLanes], s2[kLanes];
    };
#if VN_AVX_LANES
    // Only where cpu::kHasAvx2 is set. [audio thread]
    VN_AVX2 static void solveLanes(const LaneInputs& in, int live, LaneResults& out);
#endif

    // |H1^2 (1 + z) / 2| at hz for stage gain g: two equal stages and the ADAA's half-sample average,
    // at zero resonance.
    static double magnitudeAt(double g, double hz, double rate);
    // The gain whose single-stage high-pass 1 - H1 is 3 dB down at hz.
    static double solveGForCutoffHp(double hz, double rate);
    static void buildCutoffTable(CutoffTables& t, double rate);
    static const CutoffTables& emptyTables() { return emptyFilterTable<CutoffTables>(); }

    const CutoffTables* tables_ = &emptyFilterTable<CutoffTables>();
    TwoRateTables<CutoffTables> tablesByRate_;
    double logLowest_ = 0.0;
    double logHighest_ = 1.0;
    double logSpan_ = 1.0;
    double loggedCutoff_ = -1.0;  // the cutoff logCutoff_ is the log of
    double logCutoff_ = 0.0;
    double sampleRate_ = 96000.0;
    double cutoff_ = 800.0;
    float resonance_ = 0.0f;
    float drive_ = 1.0f;
    double s1_ = 0.0;           // input stage
    double s2_ = 0.0;           // second stage
    double prevOutArg_ = 0.0;   // output nonlinearity's last argument
    // VINTAGE: tanh(outTanhArg_ / 3), carried for the series about the last argument; used while
    // outTanhArg_ is prevOutArg_ (LATE and a reset leave them apart), taken afresh now and then.
    double outTanh_ = 0.0;
    double outTanhArg_ = std::numeric_limits<double>::quiet_NaN();
    adaa_detail::TanhRefresh tanhRefresh_;
    double newtonMem_ = 0.0;    // last solved quantity, the next Newton start

private:  // where it always stood among the state, which keeps the class's layout
    float lastOutput_ = 0.0f;  // written by tick() and the group tick's copy-out

public:
    double s3_ = 0.0;           // feedback band-pass (HP 6)
    double prevFbArg_ = 0.0;    // LATE feedback nonlinearity's last argument
    std::uint32_t revision_ = 0;  // 0 VINTAGE, 1 LATE (any non-zero value); written by its callers
    std::uint32_t response_ = 0;  // 0 LP 12, 1 HP 6 (any non-zero value); written by its callers

private:
    struct Front {
        double G, H, c, xd;
    };
    Front front(float in, double octaves, const double* table);
    // The log of the cutoff moved by `octaves`, held to the table's span (the fast build's).
    double logCutoffAt(double octaves);
};

}  // namespace vn
