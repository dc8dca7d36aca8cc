#pragma once
// "CASCADE": four-pole low-pass of four identical OTA integrator stages in series, each with a
// soft-saturating tanh transfer, and a saturating global feedback from the fourth stage to the
// input. The five nonlinearities of a sample are solved together by Newton's method, each through
// first-order ADAA. Stage gain and feedback scale come from a per-rate table that puts the loop's
// -180 degree point on the cutoff and makes resonance 4 the self-oscillation threshold. Above drive 2
// the model runs at twice the rate between 23-tap half-band stages.

#include "filter_adaa.h"
#include "filter_model.h"
#include "filter_ota_loop.h"
#include "halfband.h"

namespace vn {

class RolandOta final : public FilterModel {
public:
    // Stage gain G and feedback per unit of resonance K for the 192 cutoffs of one rate.
    struct CutoffTables {
        double g[ota_detail::kTablePoints];
        double feedbackScale[ota_detail::kTablePoints];
    };
    using RateSet = ota_detail::RateSet<CutoffTables>;

    static constexpr float kMaxResonance = 4.5f;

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
    float lastOutput_ = 0.0f;
};

}  // namespace vn
