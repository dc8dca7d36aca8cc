#pragma once
// The three-voice bucket-brigade ensemble. Each voice models one 512-stage delay chip clocked
// around 17 kHz: 2:1 compression before the line and 1:2 expansion after it, four-pole anti-alias
// and reconstruction filters, the delay read at the clocked time, smoothing that tracks the clock,
// a gentle asymmetric saturation, hiss and clock bleed. The voices are swept a third of a cycle
// apart and panned across the image by the spread. The wet level is divided out by depth (it falls
// as the voices spread apart), so hiss and bleed keep a fixed level at the output.
//
// It sounds through the modulation slot in ENSEMBLE mode (the chain calls it in the modulation's
// place); the chain's own ensemble slot (7) only passes. It has no silent step: the chain sleeps
// only while it is bypassed.
//
// What the chain uses: prepare; process (mono bus); processStereo (pair); bypassed_; the meter
// fields. The voice loop reads lfoValue_ once per block.
//
// Threads: audio thread only (prepare inside the engine's prepare, the setters inside the
// catch-up and the block-rate modulation).

#include <array>
#include <cstdint>
#include <vector>

#include "context.h"
#include "fx/telemetry.h"
#include "lfo.h"

namespace vn {

class Ensemble {
public:
    static constexpr int kVoices = 3;
    // The level of the wet signal at these depths, which the ensemble divides out.
    static constexpr std::array<double, 9> kWetGDepth = {0.0, 0.05, 0.1, 0.2, 0.3, 0.4, 0.6, 0.8, 1.0};
    static constexpr std::array<double, 9> kWetG = {0.8811, 0.8542, 0.8011, 0.6858, 0.5743,
                                                    0.4751, 0.3737, 0.4996, 0.5912};
    static constexpr std::uint32_t kVoiceSeeds[kVoices] = {1374314001u, 1999655586u, 2624997171u};
    static constexpr std::uint32_t kLfoSeeds[kVoices] = {2654435769u, 3783067052u, 1621328275u};

    // One-pole low-pass in zero-delay form, g = w / (1 + w) with w the warped corner.
    struct OnePole {
        double g = 0.0, s = 0.0;
        double process(double in);
    };

    // One delay chip with its compander, filters and clock.
    struct BbdVoice {
        static constexpr double kStages = 512.0;
        static constexpr double kLongestDelay = 0.02307692307692307;  // 3/130 s, at the lowest clock
        static constexpr double kFilterHz = 2218.6666666666674;      // 0.13 of the clock centre

        std::vector<float> line;  // sized in prepare
        std::int32_t writeIndex = 0;
        std::uint32_t length = 0;
        double lfoPhase = 0.0;  // cycles
        double clockPhase = 0.0;
        double envIn = 1.0;  // compressor and expander envelopes, never below 0.2
        double envOut = 1.0;
        double out = 0.0;  // the last output, also the feedback source
        double delaySamples = 0.0;
        std::uint32_t rng = 0;
        std::array<OnePole, 4> inputLp{};
        std::array<OnePole, 4> outputLp{};
        OnePole recon{};  // the smoothing that tracks the clock
        double clockCentreHz = 17066.666666666668;
        double clockSwingHz = 5973.333333333333;  // 0.35 of the centre
        double followCoef = 0.0;  // the compander's 4.7 ms follower step at the prepared rate
        double lfoNow = 0.0;      // the sweep value of the last sample

        // Sizes and zeroes the line, designs the filters, sets the sweep's phase and the noise seed.
        // May allocate: prepare only.
        void prepare(double rate, double lfoOffset, std::uint32_t seed);
        // Zero line and signal state; the sweep's phase and the noise generator run on.
        void clear();
        // One sample. lfo points at an external sweep value, or is null for the voice's own sine;
        // amount scales hiss and clock bleed. [audio thread]
        double process(double x, double rate, double lfoRate, double depth, double fb, double amount,
                       const double* lfo);
    };

    // Reads only the context's rate; sizes the voices' lines. May allocate: prepare only.
    void prepare(const Context& ctx);
    // Clears the lines and the voices' states and restarts the LFOs.
    void reset();

    // The controls, fed from the modulation slot's. Each clamps (a NaN falls to the low end) and
    // does its follow-up only on a change.
    void setLfoShape(float v);  // rounded half up, 0..8 (Lfo::Shape)
    void setRate(float hz);     // 0.02..10
    void setDepth(float v);     // 0..1, with the wet gain
    void setMix(float v);       // 0..1
    void setFeedback(float v);  // its magnitude, at most 1
    void setSpread(float v);    // 0..1, with the pan gains

    // One sample of a mono bus; the input unchanged while bypassed. [audio thread]
    float process(float x);
    // One pair. [audio thread]
    void processStereo(float& left, float& right);

    // The wet gain at a depth, interpolated in the table.
    static double wetGainAt(double depth);

    // The first voice's LFO phase (cycles) and delay (samples), for the meters.
    double lfoPhase() const { return voices_[0].lfoPhase; }
    double delaySamples() const { return voices_[0].delaySamples; }

    std::array<BbdVoice, kVoices> voices_;
    std::int32_t lfoShape_ = Lfo::kSine;
    std::array<Lfo, kVoices> lfos_;
    MeterWindow outputMeter_{};  // the wet signal
    std::uint8_t bypassed_ = 1;
    float rateHz_ = 0.6f;
    float depth_ = 0.6f;
    float mix_ = 0.5f;
    float feedback_ = 0.0f;
    double sampleRate_ = 48000.0;
    float spread_ = 1.0f;
    double invWetGain_ = 1.1349449551696742;
    double wetGain_ = 0.8811;
    std::array<double, kVoices> panL_{1.0, 1.0, 1.0};
    std::array<double, kVoices> panR_{1.0, 1.0, 1.0};
    double lfoValue_ = 0.0;  // the first voice's sweep value of the last sample, for the voices

private:
    // Runs the three voices on x; out receives each voice's output.
    void runVoices(double x, std::array<double, kVoices>& out);
    void updatePans();
    void updateWetGain();
};

}  // namespace vn
