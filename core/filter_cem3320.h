#pragma once
// "PRO 3": a four-cell transconductance filter chip in two wirings. "4 POLE" is a cascade of four
// inverting integrator cells with global feedback; "2 POLE" wires two cells as a state-variable
// low-pass. Each cell's transconductance is an asymmetric piecewise-polynomial soft clip, tapped
// cell outputs pass a clipping buffer, and the 4-pole feedback is a scaled tanh. The cells are solved
// together by Newton's method with first-order ADAA on every nonlinearity. Stage gain and feedback
// scale come from the same loop-table design as CASCADE's, with the cell coupling folded in. Above
// drive 2 the model runs at twice the rate between 23-tap half-band stages.

#include <cstdint>

#include "filter_adaa.h"
#include "filter_model.h"
#include "filter_ota_loop.h"
#include "halfband.h"

namespace vn {

class Cem3320 final : public FilterModel {
public:
    struct CutoffTables {
        double g[ota_detail::kTablePoints];
        double feedbackScale[ota_detail::kTablePoints];
    };
    using RateSet = ota_detail::RateSet<CutoffTables>;

    static constexpr float kMaxResonance = 4.3f;
    // Each cell takes its neighbour's output at this share.
    static constexpr double kCoupling = 0.999000989010989;
    // The coupling folded into the table's loop magnitude: kCoupling^4.
    static constexpr double kLoopCoupling = 0.9960099401945455;
    // Cell transconductance: linear, then a quadratic knee 0.3 wide, then flat; it swings further
    // positive (1.0476) than negative (-1.0), as the chip's cells do.
    static constexpr adaa_detail::KneeClip kCellClip{
        {0.8976190580952382, 1.1976190580952382, 0.6, 1.8, 1.0476190580952383, 0.7021457041564627},
        {0.85, 1.15, 0.6, 1.8, 1.0, 0.6462499999999999}};
    // Output buffer of a tapped cell: symmetric knee from 1.08 to 1.32, flat at 1.2; the tap is then
    // hard-limited at +-1.2.
    static constexpr adaa_detail::KneeClip kBufferClip{{1.08, 1.32, 0.48, 1.44, 1.2, 0.8615999999999998},
                                                       {1.08, 1.32, 0.48, 1.44, 1.2, 0.8615999999999998}};
    static constexpr double kTapLimit = 1.2;
    // Scales the table gain in "2 POLE" so that at resonance 0 its -3 dB point sits where the
    // 4-pole's does.
    static constexpr double kTwoPoleGainScale = 0.43319878445523685;

    // May allocate (table-cache miss): prepare() or message thread only.
    void prepare(const Context& ctx) override;
    void reset() override;
    void tick(const float* in, float* out) override;  // [audio thread]

    void setCutoff(double hz) override;   // 20..20000
    void setResonance(float r) override;  // 0..4.3
    void setDrive(float d) override;      // 0.1..100
    float lastOutput() const override { return lastOutput_; }

    // One sample of each wiring at the rate of `rs`. [audio thread]
    float tickFour(float x, double octaves, const RateSet& rs);
    float tickTwo(float x, double octaves, const RateSet& rs);

    static double solveGForCutoff(double hz, double rate) { return ota_detail::solveGain(hz, rate, 1.0); }
    // May allocate and block.
    static void buildRate(RateSet& rs, double rate) { rs.bind(rate, 1.0, kLoopCoupling); }
    static const CutoffTables& emptyTables() { return emptyFilterTable<CutoffTables>(); }

    RateSet base_;
    RateSet doubled_;
    double twoPoleGainScale_ = 1.0;  // kTwoPoleGainScale after prepare
    InterpStage<23> interp_{};       // zero taps until prepare: the 2x path is silent before it
    DecimStage<23> decim_{};
    bool oversamplingPrimed_ = false;
    double sampleRate_ = 96000.0;
    double cutoff_ = 800.0;
    float resonance_ = 0.0f;
    float drive_ = 1.0f;
    std::uint32_t slope_ = 0;  // 0 4 POLE, 1 2 POLE (any non-zero value); written by its callers
    double fourState_[4] = {0.0, 0.0, 0.0, 0.0};
    double fourCellIn_[4] = {0.0, 0.0, 0.0, 0.0};  // ADAA memories of the four cell clips
    double feedbackIn_ = 0.0;                      // ADAA memory of the feedback tanh
    double feedbackTanh_ = 0.0;                    // tanh(feedbackIn_ / 0.68796), carried for the series
    adaa_detail::TanhRefresh tanhRefresh_;
    double bufferMem1_ = 0.0;                      // ADAA memory of the buffer on cell 0
    double bufferMem0_ = 0.0;                      // ADAA memory of the buffer on cell 3
    double twoState_[2] = {0.0, 0.0};
    double twoCellIn_[2] = {0.0, 0.0};
    double twoBufferMem_[2] = {0.0, 0.0};
    float lastOutput_ = 0.0f;
};

}  // namespace vn
