#pragma once
// "PRO 2": four-pole low-pass modelled on a four-integrator filter chip. Each cell integrates the
// negative tanh of its input plus its own buffered output; every cell output is tapped through an
// asymmetric buffer (+0.3 / -0.2); the last tap, amplified 20 times through a soft clip at +-3, is
// the output and, through a further soft clip at +-0.6, the feedback that the resonance scales and
// subtracts from the driven input, which reaches the first cell at one twentieth. The four cell
// outputs are solved per sample by Newton's method with first-order ADAA on every nonlinearity, and
// the integrator states are hard-limited at +-0.4 through an anti-aliased clip. Never oversamples.

#include <tuple>

#include "filter_adaa.h"
#include "filter_lane_group.h"
#include "filter_model.h"
#include "filter_ota_loop.h"

namespace vn {

namespace ssm2040_detail {

inline constexpr adaa_detail::TanhCurve kCell{1.0, 1.0, 1.0};  // tanh, antiderivative log cosh
inline constexpr double kTapHigh = 0.30000000000000004;
inline constexpr double kTapLow = -0.2;
inline constexpr double kOutputLimit = 3.0;
inline constexpr double kOutputGain = 20.0;
inline constexpr double kInputShare = 0.05;     // the driven input and feedback reach cell 0 at 1/20
// The cells' input dividers: u_0 = (0.05 e + T_0) / kFirstDivider, u_j = (T_(j-1) + T_j) / kCellDivider.
// The cell gain is kCellDivider x G, so for small signals the divider cancels and cells 1..3
// integrate with gain G; what it sets is where a cell's tanh bends, at a tap sum of about 0.54. The
// first cell's smaller divider gives it 0.5408 / 0.53092 = 1.0186 times their gain
// (Ssm2040::kFirstCellRatio). Both are given values of the model's circuit, not derived here: the
// cutoff and feedback tables are built for exactly this loop, so they change with them.
inline constexpr double kCellDivider = 0.5408;
inline constexpr double kFirstDivider = 0.53092;
inline constexpr double kInvCellDivider = 1.0 / kCellDivider;
inline constexpr double kInvFirstDivider = 1.0 / kFirstDivider;
inline constexpr double kStateLimit = 0.4;  // the integrators' rails

}  // namespace ssm2040_detail

class Ssm2040 final : public FilterModel, public lane_group::Member<Ssm2040> {
public:
    struct CutoffTables {
        double g[ota_detail::kTablePoints];
        double feedbackScale[ota_detail::kTablePoints];
    };

    static constexpr float kMaxResonance = 4.76f;
    // The first cell's input divider is 0.53092 against the others' 0.5408: its gain is this much
    // higher, and the table is built for exactly that loop.
    static constexpr double kFirstCellRatio = 1.018609206660137;

    // Tap buffer: linear from -0.18 to 0.1, knees to 0.3 (reached at 0.5) and -0.2 (at -0.22): it
    // saturates early and unevenly, as the chip's buffers do.
    static constexpr adaa_detail::KneeClip kBufferClip{
        {0.1, 0.5000000000000001, 0.8000000000000002, 2.4000000000000004, 0.30000000000000004, 0.09833333333333338},
        {0.18, 0.22000000000000003, 0.08000000000000002, 0.24000000000000005, 0.2, 0.02393333333333334}};
    // Output stage after the x20 gain: linear to 2.25, knee to 3.75, flat at 3.
    static constexpr adaa_detail::KneeClip kOutputClip{{2.25, 3.75, 3.0, 9.0, 3.0, 6.65625},
                                                       {2.25, 3.75, 3.0, 9.0, 3.0, 6.65625}};
    // Feedback: linear to 0.45, knee to 0.75, flat at 0.6.
    static constexpr adaa_detail::KneeClip kFeedbackClip{{0.44999999999999996, 0.75, 0.6, 1.8, 0.6, 0.26625},
                                                         {0.44999999999999996, 0.75, 0.6, 1.8, 0.6, 0.26625}};
    // Integrator rails: a hard clip at +-0.4 (a knee of zero width; q and r are never read).
    static constexpr adaa_detail::KneeClip kStateClip{{0.4, 0.4, 1.0, 1.0, 0.4, 0.08}, {0.4, 0.4, 1.0, 1.0, 0.4, 0.08}};

    // A cell's integrator step `raw` through the rails' anti-aliased clip (mem the last step), for a
    // sample where it or the last one touched them.
    static double railClip(double raw, double mem) {
        const double devFm = kStateClip.devF(mem);
        const double s = guardState(adaa_detail::clipDevAdaa(kStateClip, raw, mem, devFm).value);
        return s < -ssm2040_detail::kStateLimit ? -ssm2040_detail::kStateLimit
                                                : (s > ssm2040_detail::kStateLimit ? ssm2040_detail::kStateLimit : s);
    }

    // May allocate (table-cache miss): prepare() or message thread only.
    void prepare(const Context& ctx) override;
    void reset() override;
    void tick(const float* in, float* out) override;  // [audio thread]

    void setCutoff(double hz) override;   // 20..20000
    void setResonance(float r) override;  // 0..4.76
    void setDrive(float d) override;      // 0.1..100
    float lastOutput() const override { return lastOutput_; }

    float tickCore(float x, double octaves);  // [audio thread]

    // The group tick's halves of a step around the lanes' solve (filter_lane_group.h).
    struct Lanes;

    // A sample's Newton solve for kLanes filters at once, each lane's operations the scalar ones, and
    // the sample it keeps as commit() keeps it: the cells' states (through the rails' clip where a
    // lane touches them) and the clips' memories, the output v, and tanh at each cell argument,
    // carried or, where refresh is all ones (or the carry is too far), the library's. Lanes from
    // `live` on repeat lane 0 and are left unsolved.
    struct LaneInputs {
        double Gc[kLanes], K[kLanes], xd[kLanes], outMem[kLanes], outDevF[kLanes], fbMem[kLanes], fbF[kLanes];
        double state[4][kLanes], tapMem[4][kLanes], tapDevF[4][kLanes], cellIn[4][kLanes], cellTanh[4][kLanes];
        double stateClipMem[4][kLanes];
        long long refresh[kLanes];
        auto rows() {
            return std::tie(Gc, K, xd, outMem, outDevF, fbMem, fbF, state, tapMem, tapDevF, cellIn, cellTanh,
                            stateClipMem, refresh);
        }
    };
    struct LaneResults {
        double v[kLanes], outMem[kLanes], fbMem[kLanes];
        double state[4][kLanes], stateClipMem[4][kLanes], cellIn[4][kLanes], cellTanh[4][kLanes], tapMem[4][kLanes];
    };
#if VN_AVX_LANES
    // Only where cpu::kHasAvx2 is set. [audio thread]
    VN_AVX2 static void solveLanes(const LaneInputs& in, int live, LaneResults& out);
#endif

    // Small-signal loop at g: three equal trapezoidal one-poles, one at 1.0186 g, and the ADAA's
    // half-sample average.
    static void loopAt(double g, double hz, double rate, double& magnitude, double& phase);
    // The table builder the cache calls on a miss.
    static void buildCutoffTable(CutoffTables& t, double rate);
    static const CutoffTables& emptyTables() { return emptyFilterTable<CutoffTables>(); }

    const CutoffTables* tables_ = &emptyFilterTable<CutoffTables>();
    TwoRateTables<CutoffTables> tablesByRate_;
    double minCutoff_ = 20.0;
    double maxCutoff_ = 20000.0;
    double logMin_ = 0.0;
    double logSpan_ = 1.0;
    double sampleRate_ = 96000.0;
    double cutoff_ = 800.0;
    float resonance_ = 0.0f;
    float drive_ = 1.0f;
    double cellState_[4] = {0.0, 0.0, 0.0, 0.0};      // each within [-0.4, 0.4]
    double cellIn_[4] = {0.0, 0.0, 0.0, 0.0};         // ADAA memories of the four tanh cells
    double cellTanh_[4] = {0.0, 0.0, 0.0, 0.0};       // tanh(cellIn_[j]), carried for the series
    adaa_detail::TanhRefresh tanhRefresh_;
    double tapMem_[4] = {0.0, 0.0, 0.0, 0.0};         // ADAA memories of the four buffers
    double stateClipMem_[4] = {0.0, 0.0, 0.0, 0.0};   // ADAA memories of the state clips
    double outClipMem_ = 0.0;                         // ADAA memory of the +-3 clip
    double feedbackClipMem_ = 0.0;                    // ADAA memory of the +-0.6 clip

private:
    float lastOutput_ = 0.0f;  // written by tick() and the group tick's copy-out

    // What a sample's solve takes from the settings: the cells' gain, the loop feedback, the driven
    // input.
    struct CoreInput {
        double Gc, K, xd;
    };
    CoreInput coreInput(float x, double octaves) const;
    // Keeps the solved sample's states and arguments (the cells' tanh is the caller's); returns the
    // output.
    float commit(double Gc, const double* t, const double* u, const double* y, double w, double v);
};

}  // namespace vn
