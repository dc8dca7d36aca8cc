#pragma once
// "CASCADE": four-pole low-pass of four identical OTA integrator stages in series, each with a
// soft-saturating tanh transfer, and a saturating global feedback from the fourth stage to the
// input. The five nonlinearities of a sample are solved together by Newton's method, each through
// first-order ADAA. Stage gain and feedback scale come from a per-rate table that puts the loop's
// -180 degree point on the cutoff and makes resonance 4 the self-oscillation threshold. Above drive 2
// the model runs at twice the rate between 23-tap half-band stages.

#include <tuple>

#include "filter_adaa.h"
#include "filter_lane_group.h"
#include "filter_model.h"
#include "filter_ota_loop.h"
#include "halfband.h"

namespace vn {

class RolandOta final : public FilterModel, public lane_group::Member<RolandOta> {
public:
    // Stage gain G and feedback per unit of resonance K for the 192 cutoffs of one rate.
    struct CutoffTables {
        double g[ota_detail::kTablePoints];
        double feedbackScale[ota_detail::kTablePoints];
    };
    using RateSet = ota_detail::RateSet<CutoffTables>;

    static constexpr float kMaxResonance = 4.5f;
    static constexpr double kInputResonanceGain = 0.6;  // input scale 1 + 0.6 r keeps the pass band up
    // Stage: f_S(v) = 1.25 tanh(v / 1.25), F_S = 1.5625 L(v / 1.25).
    static constexpr adaa_detail::TanhCurve kStageCurve{1.25, 0.8, 1.5625};
    // Feedback: f_F(v) = 3 tanh(v / 3), F_F = 9 L(v / 3).
    static constexpr adaa_detail::TanhCurve kFeedbackCurve{3.0, 1.0 / 3.0, 9.0};

    // May allocate (table-cache miss): prepare() or message thread only.
    void prepare(const Context& ctx) override;
    void reset() override;
    void tick(const float* in, float* out) override;  // [audio thread]

    void setCutoff(double hz) override;   // 20..20000
    void setResonance(float r) override;  // 0..4.5
    void setDrive(float d) override;      // 0.1..100
    float lastOutput() const override { return lastOutput_; }

    // One sample at the rate of `rs`. [audio thread]
    float tickCore(float x, double octaves, const RateSet& rs);

    // The group tick's halves of a base-rate step around the lanes' solve (filter_lane_group.h): a
    // filter on the 2x path ticks alone.
    struct Lanes;

    // A sample's Newton solve for kLanes filters at once, each lane's operations the scalar ones, from
    // the log of the effective cutoff with its table's span and rows, resonance, input and drive (the
    // lanes look up stage gain and feedback as coreInput does), and the sample it keeps: the stages'
    // states, the nonlinearities' arguments and tanh at each (scaled), carried or, where refresh is
    // all ones (or the carry is too far), the library's. Lanes from `live` on repeat lane 0 and are
    // left unsolved.
    struct LaneInputs {
        double lf[kLanes], logMin[kLanes], logSpan[kLanes], resonance[kLanes], x[kLanes], drive[kLanes];
        const double* g[kLanes];
        const double* feedbackScale[kLanes];
        double pF[kLanes], tF[kLanes];
        double s[4][kLanes], p[4][kLanes], t[4][kLanes];  // [stage][lane]
        long long refresh[kLanes];
        auto rows() {
            return std::tie(lf, logMin, logSpan, resonance, x, drive, g, feedbackScale, pF, tF, s, p, t, refresh);
        }
    };
    struct LaneResults {
        double pF[kLanes], tF[kLanes];
        double s[4][kLanes], p[4][kLanes], t[4][kLanes];
    };
#if VN_AVX_LANES
    // Only where cpu::kHasAvx2 is set. [audio thread]
    VN_AVX2 static void solveLanes(const LaneInputs& in, int live, LaneResults& out);
#endif

    // The table design: the stage gain whose loop phase is -pi at hz.
    static double solveGForCutoff(double hz, double rate) { return ota_detail::solveGain(hz, rate, 1.0); }
    // Binds `rs` to the shared table of `rate`, building it on a miss. May allocate and block.
    static void buildRate(RateSet& rs, double rate) { rs.bind(rate, 1.0, 1.0); }
    static const CutoffTables& emptyTables() { return emptyFilterTable<CutoffTables>(); }

    RateSet base_;      // the host-side rate
    RateSet doubled_;   // twice it, for the 2x path
    InterpStage<23> interp_{};  // zero taps until prepare: the 2x path is silent before it
    DecimStage<23> decim_{};
    bool oversamplingPrimed_ = false;  // the previous sample took the 2x path
    double sampleRate_ = 96000.0;
    double cutoff_ = 800.0;
    float resonance_ = 0.0f;
    float drive_ = 1.0f;
    double s_[4] = {0.0, 0.0, 0.0, 0.0};  // stage outputs of the previous sample
    double p_[4] = {0.0, 0.0, 0.0, 0.0};  // stage nonlinearity inputs of the previous sample (ADAA)
    double pF_ = 0.0;                     // feedback nonlinearity input of the previous sample
    double t_[4] = {0.0, 0.0, 0.0, 0.0};  // tanh(p_[j] / 1.25), carried for the series
    double tF_ = 0.0;                     // tanh(pF_ / 3)
    adaa_detail::TanhRefresh tanhRefresh_;

private:
    float lastOutput_ = 0.0f;  // written by tick() and the group tick's copy-out

    // What a sample's solve takes from the settings: stage gain, loop feedback, driven input.
    struct CoreInput {
        double G, k, u;
    };
    CoreInput coreInput(float x, double octaves, const RateSet& rs) const;
    // Keeps the solved sample's states and the nonlinearities' arguments; returns the output.
    float commit(double G, double vF, double aF, const double* a);
};

}  // namespace vn
