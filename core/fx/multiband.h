#pragma once
// The compressor's three-band mode: one band splitter per channel. Fourth-order Linkwitz-Riley
// crossovers (two Butterworth sections each) split low, mid and high; the low band also passes
// the high crossover's all-pass, so with neutral gains the three bands sum back to an all-pass.
// Each band has its own dB-domain detector and a fixed curve around the band threshold T:
//   above T - 18 dB: 6:1 downward (-5/6 of the excess), soft knee K wide;
//   below T - 42 dB: 4:1 upward (3/4 of the shortfall), at most +18 dB;
// scaled by the depth, then the band's trim. The compressor writes the model (knee width, OPTO's
// two-stage release), the time constants, the threshold, the depth and the trims.
//
// Threads: audio thread only.

#include <array>
#include <cstdint>

#include "context.h"

namespace vn {

class Multiband {
public:
    static constexpr int kBands = 3;  // low, mid, high
    static constexpr float kOptoSlowShare = 0.18f;  // OPTO's slow tracker runs at this share of the rate

    // Transposed direct form II in double precision; a state that becomes tiny or not finite is
    // stored as 0. Constructed as an identity.
    struct Biquad {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;
        double process(double x);
        bool atRest() const { return s1 == 0.0 && s2 == 0.0; }
    };

    // Reads only the context's rate (48000 when not positive); corners 200 and 2500 Hz, states
    // cleared, envelopes and slow trackers at -60 dB, band gains 0.
    void prepare(const Context& ctx);
    // Low corner clamped to 40..800 Hz, high to 800..12000 Hz; designs all nine sections.
    void setCorners(double lowHz, double highHz);
    // One sample. [audio thread]
    float process(float x);
    // One detector step of band i on level L (dB), updating its gain. [audio thread]
    void advanceBandEnv(int i, float levelDb);
    // One silent sample while the chain sleeps: the filters only while they still ring. [audio thread]
    void advanceSilent();
    // Every crossover state is exactly 0.
    bool crossoverAtRest() const;
    // A further silent sample would change nothing: filters at rest, and one detector step on
    // silence would leave every envelope and slow tracker exactly as it is.
    bool restedWhileSilent() const;

    double lowCornerHz() const { return lowCornerHz_; }
    double highCornerHz() const { return highCornerHz_; }

    // Knee width in dB by compressor model: VCA, OPTO, FET.
    static float kneeDb(std::uint16_t model);

    double sampleRate_ = 48000.0;
    std::array<float, kBands> bandEnvDb_{-60.0f, -60.0f, -60.0f};   // detector levels, dB
    std::array<float, kBands> bandSlowDb_{-60.0f, -60.0f, -60.0f};  // OPTO's slow trackers, dB
    std::array<float, kBands> bandGainDb_{};                        // gain change with depth, dB
    std::array<float, kBands> bandTrimDb_{};                        // -24..24
    float depth_ = 0.0f;                                            // 0..1
    float thresholdDb_ = 0.0f;                                      // -24..0
    std::uint16_t model_ = 0;                                       // 0 VCA, 1 OPTO, 2 FET
    float attackCoef_ = 0.01f;
    float releaseCoef_ = 0.001f;
    float silenceDb_ = -140.0f;  // the level a silent band reads

private:
    // The detector step without its gain: an envelope and slow tracker after level L.
    void stepEnvelope(float levelDb, float& env, float& slow) const;
    // The crossover network: low (in phase with the others), mid, high.
    void split(double x, double (&band)[kBands]);
    void clearFilters();

    double lowCornerHz_ = 200.0;
    double highCornerHz_ = 2500.0;
    Biquad lowLp1_, lowLp2_, lowHp1_, lowHp2_;
    Biquad highLp1_, highLp2_, highHp1_, highHp2_;
    Biquad lowAlign_;  // the high crossover's all-pass, keeping the low band in phase
};

}  // namespace vn
