#pragma once
// The modulation slot (slot 10 of the effects chain):
//   CHORUS:  two taps of a short delay line, 17.5 ms apart from the write, swung by up to 12.5 ms;
//   FLANGER: one tap swung from 0.1 to 10 ms, with feedback (loop gain at most 0.92);
//   PHASER:  4, 6, 8 or 12 first-order all-passes swept geometrically between 100 and 2000 Hz
//            around 447 Hz, with feedback (loop gain at most 0.85).
// In ENSEMBLE mode it passes the signal and the chain runs the ensemble in its place. The sweep is
// an internal sine, or four seeded LFOs for the other shapes. A stereo bus runs both channels on
// the mid with the right pair of sweeps offset by the spread, which makes the image. A limiter
// keeps the wet signal at or below 4.9; depth, feedback and mix glide over 10 ms.
//
// What the chain uses: prepare; process (mono bus); processStereo (pair); advanceSilent on sleeping
// samples and restedWhileSilent in the sleep test; bypassed_ and mode_; the meter fields. The voice
// loop reads lfoValue_ once per block.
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

class Modulation {
public:
    // Values of the mode choice list; stored in patches, append only.
    enum Mode : std::int32_t { kChorus = 0, kFlanger = 1, kPhaser = 2, kEnsemble = 3 };

    static constexpr int kStageOptions[4] = {4, 6, 8, 12};
    static constexpr int kMaxStages = 12;
    static constexpr double kMinDelaySamples = 2.0;
    static constexpr float kWetCeiling = 4.9f;
    // ln sqrt 20 and ln 447.2136: the phaser sweeps 20^(depth x lfo / 2) around the geometric mean
    // of 100 and 2000 Hz.
    static constexpr double kSweepSpan = 1.4978661367769954;
    static constexpr double kSweepCentre = 6.103036322765087;
    // The fixed seeds of the four sweep LFOs: A left, B left, A right, B right.
    static constexpr std::uint32_t kLfoSeeds[4] = {1829630721u, 1013904242u, 2773480762u, 1359893119u};

    struct Channel {
        std::vector<float> buf;  // sized in prepare, a power of two
        std::int32_t mask = 0;
        std::int32_t writeIndex = 0;
        std::int32_t size = 0;
        double tap = 0.0;      // the flanger's last delayed sample
        double lastOut = 0.0;  // the phaser's last output
        std::array<double, kMaxStages> stages{};
        double delayNow = 0.0;  // chorus or flanger delay of the last sample, in samples
        std::int32_t silentRun = 0;  // consecutive zero writes, capped at size

        // Zero line and states; the line counts as fully silent.
        void clear();
        // The line's sample written k samples ago, k >= 1.
        float ago(int k) const { return buf[static_cast<std::size_t>((writeIndex - k) & mask)]; }
        // Writes one sample (0 when tiny or not finite) and advances.
        void write(double v);
    };

    // Reads only the context's rate; sizes the delay lines. May allocate: prepare only.
    void prepare(const Context& ctx);

    // The controls. Each clamps (a NaN falls to the range's low end), returns early when nothing
    // changed and does the follow-ups: a mode change clears both lines and every state; a stage
    // count change clears the phaser; rate, spread and shape reach the LFOs.
    void setMode(float v);       // rounded half up, 0..3
    void setStages(float v);     // rounded half up, 0..3 into kStageOptions
    void setRate(float hz);      // 0.02..10
    void setDepth(float v);      // 0..1
    void setFeedback(float v);   // -1..1
    void setMix(float v);        // 0..1
    void setSpread(float v);     // 0..1
    void setLfoShape(float v);   // rounded half up, 0..8 (Lfo::Shape)

    // One sample of a mono bus; the input unchanged while bypassed or in ENSEMBLE. [audio thread]
    float process(float x);
    // One pair. [audio thread]
    void processStereo(float& left, float& right);
    // One sample while the chain sleeps: the glides and the sweep move on; the lines stand still.
    // [audio thread]
    void advanceSilent();
    // A further silent sample would change nothing: the lines hold only zeros, the flanger and
    // phaser states are 0 and the limiter is open (always true while bypassed or in ENSEMBLE).
    bool restedWhileSilent() const;

    // The chorus or flanger delay of the last sample, in samples (left channel).
    double delayNow() const { return channels_[0].delayNow; }

    // The wet signal of one channel for the current mode, with the sweep values lfoA and lfoB.
    double processChannel(Channel& ch, double x, double lfoA, double lfoB);
    double processChorus(Channel& ch, double x, double lfoA, double lfoB);
    double processFlanger(Channel& ch, double x, double lfoA, double lfoB);
    double processPhaser(Channel& ch, double x, double lfoA);
    // The 4-point Lagrange tap d samples back, d clamped to kMinDelaySamples .. size - 8.
    static double readTap(const Channel& ch, double& d);

    std::array<Channel, 2> channels_;  // left, right
    std::int32_t mode_ = kChorus;
    std::int32_t stagesIndex_ = 0;
    std::uint8_t bypassed_ = 1;
    float rateHz_ = 0.5f;
    float depth_ = 0.5f;
    float feedback_ = 0.0f;
    float mix_ = 0.5f;
    float spread_ = 0.0f;
    float depthSmoothed_ = 0.5f;
    float mixSmoothed_ = 0.5f;
    float feedbackSmoothed_ = 0.0f;
    float smoothCoef_ = 0.002f;  // prepare sets the 10 ms step
    double spreadCos_ = 1.0;     // cos and sin of pi/2 x spread
    double spreadSin_ = 0.0;
    double sinePhase_ = 0.0;  // the internal sine's phase in cycles, published as the LFO phase
    std::int32_t lfoShape_ = Lfo::kSine;
    std::array<Lfo, 4> lfos_;  // A left, B left, A right, B right
    MeterWindow outputMeter_{};  // the limited wet signal
    double sampleRate_ = 48000.0;
    float limiterGain_ = 1.0f;
    float limiterRelease_ = 0.0f;  // prepare sets the 80 ms step
    float lfoValue_ = 0.0f;        // the left sweep A of the last processed sample, for the voices

private:
    struct Sweep {
        double leftA, leftB, rightA, rightB;
    };
    // The common head of both sample forms: the glides, the sweep values, the sine's phase.
    Sweep head(bool stereo);
    void stepGlides();
    void advanceSinePhase();
    // The limiter's gain for a wet magnitude; recovers over 80 ms.
    void applyLimiter(double magnitude);
    void setRightOffsets();
};

}  // namespace vn
