#pragma once
// "COMB": a saturating feedback comb whose loop is tuned so that its fundamental sits on the cutoff.
// The loop is an integer delay line, a first-order allpass for the fractional part of the period, a
// two-tap averaging low-pass and a driven tanh with first-order ADAA. The allpass coefficient comes
// from a per-rate table so that its phase delay at the fundamental equals the wanted fraction.
// Resonance sets the loop feedback; drive the gain into the saturator.

#include <cstdint>
#include <vector>

#include "filter_model.h"
#include "filter_tables.h"

namespace vn {

class Comb final : public FilterModel {
public:
    static constexpr int kEtaRows = 9;     // fractional delay 0.2 + 0.225 i samples (0.2 .. 2.0)
    static constexpr int kEtaColumns = 64;  // 20 Hz .. 0.45 x rate, log spaced
    // Allpass coefficient eta whose phase delay at column j's frequency equals row i's delay.
    struct EtaTable {
        double eta[kEtaRows][kEtaColumns];
    };

    static constexpr double kMinCutoffHz = 20.0;
    static constexpr double kFeedback = 0.98;  // loop gain at full resonance, at the tanh's steepest

    // Sizes the delay line. May allocate: prepare() or message thread only.
    void prepare(const Context& ctx) override;
    void reset() override;
    void tick(const float* in, float* out) override;  // [audio thread]

    void setCutoff(double hz) override;   // 20..20000; retunes on the next sample
    void setResonance(float r) override;  // 0..1
    void setDrive(float d) override;      // 0.1..100
    float lastOutput() const override { return lastOutput_; }

    float tickCore(float input, double octaves);  // [audio thread]

    // The table builder the cache calls on a miss.
    static void buildEtaTable(EtaTable& t, double rate);
    static const EtaTable& emptyTables() { return emptyFilterTable<EtaTable>(); }

    double sampleRate_ = 96000.0;
    double cutoff_ = 800.0;
    float resonance_ = 0.0f;
    float drive_ = 1.0f;
    std::vector<float> delay_;  // the loop's memory; empty until prepare
    // No sample was written since the line was last zeroed: a reset then has nothing to clear. The
    // voice resets every filter several times while it prepares, on lines just allocated zeroed.
    bool delayZero_ = true;
    std::uint64_t delayLength_ = 0;
    std::uint64_t writeIndex_ = 0;
    double apPrevIn_ = 0.0;
    double apPrevOut_ = 0.0;
    double prevAllpassOut_ = 0.0;  // for the averaging low-pass
    double cachedOffset_ = 0.0;    // the octave input the tuning below belongs to
    double fraction_ = 0.0;        // the part of the period left to the allpass
    double eta_ = 0.0;
    std::int32_t integerDelay_ = 1;
    bool tuningDirty_ = true;
    double prevArg_ = 0.0;       // previous saturator argument
    double prevLogCosh_ = 0.0;   // log cosh of prevArg_, valid while logCoshValid_
    bool logCoshValid_ = false;
    double maxTableCutoff_ = 43200.0;
    double logMin_ = 0.0;
    double logSpan_ = 1.0;
    const EtaTable* etaTable_ = &emptyFilterTable<EtaTable>();
    TwoRateTables<EtaTable> etaTables_;  // the tables of both voice rates
    float lastOutput_ = 0.0f;

private:
    void retune(double octaves);
};

}  // namespace vn
