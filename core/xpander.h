#pragma once
// "15-MODE": four-pole ladder of trapezoidal one-pole stages with resonance feedback, whose output
// is a weighted sum of the saturated input and the four stage outputs. Fifteen weightings give
// low-pass, high-pass, band-pass, notch, phase and mixed responses; five drive characters each
// bring their own anti-aliased input nonlinearity, and one instance of the per-sample routine per
// character solves the feedback loop by Newton's method. No table, no oversampling.

#include <array>
#include <cstdint>
#include <limits>

#include "filter_model.h"
#include "ladder_warp.h"

namespace vn {

class Xpander final : public FilterModel {
public:
    // Append only: the order of the drive character choice list.
    enum class DriveChar : std::int32_t { Tube = 0, Tape = 1, Diode = 2, Fold = 3, Clean = 4 };

    struct Mode {
        float mix[5];       // weights of t, y1, y2, y3, y4
        float compensate;   // non-zero: the input gains 1 + resonance (keeps the pass band level)
        float gain;         // output gain of the row
        float reserved;     // 0 in every row, not read
        const char* name;
    };
    static constexpr int kModeCount = 15;
    // With H one stage: the binomial (1 - H)^n high-passes, the H^m (1 - H)^m band-passes, the notch
    // 1 - 2H + 2H^2 (its zero sits on the cutoff), the phase row, and their "+L" forms, which add one
    // low-pass stage. The gains of the band and "+L" rows are level trims.
    static constexpr std::array<Mode, kModeCount> kModes = {{
        {{0, 1, 0, 0, 0}, 1, 1, 0, "LP 6"},
        {{0, 0, 1, 0, 0}, 1, 1, 0, "LP 12"},
        {{0, 0, 0, 1, 0}, 1, 1, 0, "LP 18"},
        {{0, 0, 0, 0, 1}, 1, 1, 0, "LP 24"},
        {{1, -1, 0, 0, 0}, 0, 1, 0, "HP 6"},
        {{1, -2, 1, 0, 0}, 0, 1, 0, "HP 12"},
        {{1, -3, 3, -1, 0}, 0, 1, 0, "HP 18"},
        {{0, 1, -1, 0, 0}, 0, 1.638278f, 0, "BP 12"},
        {{0, 0, 1, -2, 1}, 0, 3.315698f, 0, "BP 24"},
        {{1, -2, 2, 0, 0}, 1, 1, 0, "NOTCH"},
        {{1, -3, 6, -4, 0}, 0, 1, 0, "PHASE"},
        {{0, 1, -2, 1, 0}, 0, 2.39167f, 0, "HP12+L"},
        {{0, 1, -3, 3, -1}, 0, 3.014196f, 0, "HP18+L"},
        {{0, 1, -2, 2, 0}, 1, 1, 0, "NCH+L"},
        {{0, 1, -3, 6, -4}, 0, 0.994008f, 0, "PHS+L"},
    }};

    static constexpr int kMaxNewtonSteps = 8;
    static constexpr double kNewtonTolerance = 0.000244;  // on |step|
    static constexpr double kMinDerivative = 1e-6;       // floor of |D| for the non-tanh characters
    static constexpr double kMaxStep = 16.0;             // step clamp for the non-tanh characters

    void prepare(const Context& ctx) override;
    void reset() override;
    void tick(const float* in, float* out) override;  // [audio thread]

    void setCutoff(double hz) override;   // 20..20000
    void setResonance(float r) override;  // 0..4.2, the control unchanged
    void setDrive(float d) override;      // 0.1..100; also sets the CLEAN make-up
    float lastOutput() const override { return lastOutput_; }

    // Dispatches on the drive character; any value outside 0..4 runs as TAPE. [audio thread]
    float tickCore(float input, double octaves);
    template <DriveChar C>
    float run(float input, double octaves);

    // TAPE's solve by the tanh series about the previous argument (not in the exact-math build).
    float runTapeAbout(double x, double k, double G, double G4, double P, const Mode& row);
    // The stages and the mode's output from the saturator's output t.
    float finishSample(double t, double G, const Mode& row, double charMakeup);

    // One-pole gain G / (1 + G) of each stage for effective cutoff fc (already limited) at `rate`.
    static double stageGain(double fc, double rate);

    // The character's saturator f and its antiderivative F.
    static double shape(DriveChar c, double u);
    static double shapeIntegral(DriveChar c, double u);

    double sampleRate_ = 96000.0;
    double cutoff_ = 800.0;
    float resonance_ = 0.0f;           // feedback k
    float drive_ = 1.0f;
    double driveMakeup_ = 1.0;         // CLEAN's output gain, 1 .. 1.275
    std::int32_t mode_ = 3;            // row of kModes, 0..14 (LP 24); written clamped by the owner
    std::int32_t driveCharacter_ = 1;  // DriveChar (TAPE); written clamped by the owner and the bank
    std::array<double, 4> s_{};        // trapezoidal states of the four stages
    double prevY4_ = 0.0;              // last stage-4 output: the next Newton start
    double prevArg_ = 0.0;             // the saturator's last argument (anti-aliasing memory)
    double cachedArg_ = std::numeric_limits<double>::quiet_NaN();  // whose F is cached; NaN none
    double cachedF_ = 0.0;
    std::int32_t cachedChar_ = 1;      // character the cached antiderivative belongs to
    float lastOutput_ = 0.0f;
    ladder_detail::WarpLookup warp_;   // the stage gain from the table LADDER shares
};

}  // namespace vn
