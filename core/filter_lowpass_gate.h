#pragma once
// "LPG": vactrol low-pass gate. A driven, anti-aliased tanh stage feeds a two-node RC network
// whose two series resistors are the vactrol's photoresistor; a load resistor discharges the output
// node and, in LOWPASS mode, a feedback capacitor from a saturating copy of the output back into the
// first node adds resonance. The cutoff sets, through a per-rate table, the resistance that puts the
// network's -3 dB point at the cutoff; the vactrol's present resistance relative to its full-current
// resistance scales it, so the gate closes with the cell's own slow, nonlinear decay. The network is
// trapezoidal and solved in closed form every sample; no oversampling.

#include <cstdint>

#include "filter_model.h"
#include "filter_tables.h"

namespace vn {

class LowpassGate final : public FilterModel {
public:
    static constexpr int kTableSize = 160;

    // ln of the photoresistance that puts the normalised magnitude at 1/sqrt 2 at cutoff
    // f_i = 20 x (0.45 R / 20)^(i / 159), with Rb = 5 Mohm: without (open) and with (feedback) Cx.
    struct RfTables {
        double open[kTableSize];
        double feedback[kTableSize];
    };

    // Append only: the order of the LPG mode choice list.
    enum Mode : std::int32_t { kBoth = 0, kVca = 1, kLowpass = 2 };

    // Circuit constants (farad, ohm).
    static constexpr double kC1 = 2.2e-10;
    static constexpr double kC2 = 1e-9;
    static constexpr double kFeedbackCx = 4.7e-9;
    static constexpr double kLoadOpen = 5e6;
    static constexpr double kLoadVca = 5e3;
    static constexpr double kDarkResistance = 1e7;                    // the cell in parallel with 10 Mohm
    static constexpr double kLogDarkResistance = 16.118095650958317;  // ln 1e7
    static constexpr double kFullCurrent = 0.001;                     // amperes at LED level 1
    static constexpr double kMakeupCap = 3.9810717055349727;          // +12 dB

    void prepare(const Context& ctx) override;  // may build the table of a new rate
    void reset() override;
    void tick(const float* in, float* out) override;  // [audio thread]

    void setCutoff(double hz) override;   // 20..20000
    void setResonance(float r) override;  // 0..4
    void setDrive(float d) override;      // 0.1..100
    float lastOutput() const override { return lastOutput_; }

    // Mode selection: clamps to 0..2, picks the load, the feedback capacitor and the table half, and
    // drops the cutoff cache. The network state is kept.
    void setMode(int m);

    // The LED current for a level: 1 mA at level 1, a factor 1000 per unit of level, 0 when dark.
    static double ledCurrentFor(float level);

    // May allocate: called by the table cache from prepare() only.
    static void buildTables(RfTables& t, double rate);
    static const RfTables& emptyTables();
    // |H| of the linear network (feedback voltage held at 0) at hz for photoresistance r.
    static double magnitudeAt(double r, double rb, double cx, double hz, double rate);

    // One exact exponential step of the two-state vactrol with the present LED current.
    void stepVactrol(double dt);
    // First-order anti-aliased 1.2 tanh(v / 1.2).
    double adaaDriveSat(double v);
    float tickCore(float x, double octaves);

    double sampleRate_ = 96000.0;
    double cutoff_ = 800.0;
    double logCutoff_ = 6.6846117276679;
    float resonance_ = 0.0f;
    float drive_ = 1.0f;
    float ledLevel_ = 1.0f;      // 1 lit or 0 dark; written by the voice every sample while selected
    std::int32_t mode_ = kBoth;  // write through setMode
    double vactrolA_ = 0.0;      // fast state
    double vactrolB_ = 0.0;      // slow state, B >= A
    double ledCurrent_ = 0.001;  // amperes; written by the voice with the level
    double resistance_ = kDarkResistance;
    double logResistance_ = kLogDarkResistance;
    double openness_ = 0.0;  // 0 dark .. 1 at the full-current resistance; read by the response probe
    double effectiveResistance_ = kDarkResistance;
    double logFullResistance_ = 8.0;  // ln of the steady resistance at 1 mA, set by prepare
    double node1_ = 0.0;              // trapezoidal state of the C1 node
    double node2_ = 0.0;              // trapezoidal state of the C2 node
    double capState_ = 0.0;           // trapezoidal differentiator state of the Cx coupling
    double prevOutputVoltage_ = 0.0;  // V2 of the last sample: where the feedback is linearised
    double prevDriveIn_ = 0.0;
    double cachedAnti_ = 0.0;
    std::int32_t antiValid_ = 0;
    float lastOutput_ = 0.0f;
    double cx_ = 0.0;
    double rb_ = kLoadOpen;
    double makeup_ = 1.0;
    double logMinCutoff_ = 2.99573227355399;  // ln 20
    double logMaxCutoff_ = 10.6858;           // ln(0.45 x rate) after prepare
    const RfTables* tables_ = &emptyTables();
    TwoRateTables<RfTables> tablesByRate_;
    const double* active_ = emptyTables().open;
    double cachedLogCutoff_ = 0.0;
    double cachedLogResistance_ = 0.0;  // T of the cached cutoff
    double cachedMakeup_ = 1.0;
    bool cacheValid_ = false;
    // The settled states of the last current reset() started from: a voice resets its cells many
    // times at the same level, and the search for them is long.
    double steadyCurrent_ = -1.0;
    double steadyA_ = 0.0, steadyB_ = 0.0;

private:
    void updateResistance();  // R, ln R and openness from the vactrol states
    void setSteadyState(double current);
};

}  // namespace vn
