#pragma once
// The wah slot (slot 5 of the effects chain): a resonant filter swept by a treadle that the user sets
// (MANUAL) or an envelope follower on the slot's own input drives (ENV), in seventeen models:
//   WAH VOX:    the pedal's inductor-capacitor circuit solved by nodal analysis with trapezoidal
//               companions: from the input, 68 kOhm in series with 10 nF into one node; to ground
//               from that node the voice resistance in parallel with 223.5 kOhm, a 0.5 H inductor
//               with 15 Ohm in series, and the treadle capacitance (248 nF at the heel, 11.4 nF at
//               the toe, so the resonance runs from 451.7 to 2110.8 Hz);
//   WAH MU-TRON: a state-variable filter (low-, band- or high-pass) from 200 to 3200 Hz, its output
//               scaled by its damping so the band-pass peaks at unity;
//   WAH MORLEY: the same filter as a peaking boost from 300 to 3000 Hz, normalised so the peak sits
//               at unity and the rest falls by the boost;
//   SYN ...:    the fourteen filter models of the filter bank, swept from 150 to 4800 Hz.
// The sweep ends can be shifted by octaves. One object serves both channels of a pair: follower,
// position and sweep are shared; each channel has its own states and filter bank.
//
// What the chain uses: prepare; process (only while not bypassed); processPair; advanceSilent on
// sleeping samples; bypass_; envelope_, cornerHz and resonanceQ for the meters. The voice loop
// reads envelope_ once per block as the "Wah Follower" source. No latency.
//
// Threads: audio thread only (prepare inside the engine's prepare; the settings inside the catch-up
// and the block-rate modulation).

#include <array>
#include <cstdint>

#include "context.h"
#include "filter_bank.h"

namespace vn {

class Wah {
public:
    // The order of the model choice list; stored in patches, append only.
    enum Model : std::int32_t {
        kVox = 0,
        kMuTron = 1,
        kMorley = 2,
        kSynLadder = 3,  // kSynLadder + i is filter model i
        kSynSvf = 6,
        kSyn15Mode = 9,
        kSynLpg = 11,
        kSynSteiner = 12,
        kSynWasp = 13,
        kSynPro2 = 16,
    };
    enum Mode : std::int32_t { kManual = 0, kEnv = 1 };
    enum Response : std::int32_t { kLowpass = 0, kBandpass = 1, kHighpass = 2 };

    static constexpr int kTablePoints = 257;  // t = i / 256; the last entry holds the exact end
    static constexpr float kQuietLevel = 3.1622778e-05f;  // -90 dB: the follower stops there

    // May allocate (both filter banks' model storage): construction only.
    Wah() = default;

    // Reads only the context's rate (not positive: 48 kHz); builds the rate-dependent fields and the
    // sweep tables, prepares both banks, ends with reset. May allocate: prepare only.
    void prepare(const Context& ctx);
    // Clears every signal state and snaps every glide to its target.
    void reset();

    // Clamp, store and recompute; each returns early when nothing changed.
    void setModel(Model m);         // 0..16; jumps the position to its target, keeps the states
    void setResonance(float x);     // 0..4.2, with the voice resistance
    void setSweepLowOct(float x);   // -1..2, the heel's shift
    void setSweepHighOct(float x);  // -2..2, the toe's shift
    // The directly written settings, with their follow-ups, for callers that want one call each.
    void setMode(int m);            // MANUAL or ENV; retargets
    void setPedal(float p);         // 0..1; retargets
    void setSensitivity(float s);   // -1..1; retargets
    void setAttack(float ms);       // 1..4000, with both follower coefficients
    void setRelease(float ms);      // 10..4000, with both follower coefficients
    void setInput(float db);        // -24..24, the gain glides there over 12 ms
    void setLevel(float db);        // -24..24
    void setMix(float m);           // 0..1
    void setResponse(int r);        // LOWPASS, BANDPASS, HIGHPASS; then applyBankControls

    // Model, resonance, drive and response into both banks; the state-variable coefficients.
    void applyBankControls();
    // From the current position to the sweep frequency and the active model's coefficients.
    void updateSweep();
    // From pedal, mode, sensitivity, envelope and shifts to the target position and the target
    // treadle conductance.
    void retarget();
    // The follower coefficients from attack and release at the prepared rate.
    void updateFollower();
    // One sample of follower and glides; d is the detector level (not negative). [audio thread]
    void advanceControl(float d);
    // One sample of the active model on channel 0 or 1. [audio thread]
    float render(int channel, double x);

    // One sample of a mono bus; the chain calls it only while the wah is not bypassed. [audio thread]
    float process(float x);
    // One sample of a pair; returns at once while bypassed. [audio thread]
    void processPair(float& left, float& right);
    // One sample while the chain sleeps: the input-gain glide, and the follower and the sweep glide
    // while they still move. [audio thread]
    void advanceSilent();

    // The current setting's corner frequency (Hz) and quality factor, for the meters: the circuit's
    // resonance for WAH VOX, the sweep frequency and Q or resonance for the others.
    float cornerHz() const;
    float resonanceQ() const;

    std::uint8_t bypass_ = 1;
    std::int32_t mode_ = kManual;
    std::int32_t model_ = kVox;
    std::int32_t response_ = kBandpass;
    float resonance_ = 1.5f;
    float pedal_ = 0.5f;
    float voiceResistance_ = 33000.0f;  // ohms, from the resonance
    float sensitivity_ = 0.6f;
    float attack_ = 8.0f;     // ms
    float release_ = 160.0f;  // ms
    float mix_ = 1.0f;
    float level_ = 0.0f;  // dB
    float levelGain_ = 1.0f;
    float input_ = 0.0f;  // dB
    double inputGain_ = 1.0;
    double inputGainTarget_ = 1.0;
    double inputGlide_ = 0.0;  // pole of the 12 ms glide
    float sweepLowOct_ = 0.0f;
    float sweepHighOct_ = 0.0f;
    double sampleRate_ = 48000.0;

    // The circuit's constants at the prepared rate (T the period).
    double capResistance_ = 0.0;  // T/2 / 10 nF, the input capacitor's companion
    double halfPeriod_ = 0.0;
    double period_ = 0.0;
    double inputConductance_ = 0.0;  // 1 / (Rc + 68 kOhm)
    double inductorGain_ = 0.0;      // T / (1 + 15 T)
    double inductorFeedback_ = 1.0;  // 1 / (1 + 15 T)
    double parallelResistance_ = 33000.0;
    double nodeConductance_ = 0.0;
    double treadleConductance_ = 0.0;  // 2 Cp / T, gliding
    double treadleConductanceTarget_ = 0.0;
    double nodeDivisor_ = 0.0;
    double conductanceGlide_ = 0.0;  // 6 ms; also the SYN models' position glide
    std::array<std::array<double, 2>, 3> circuit_{};  // input cap, treadle cap, inductor; per channel

    float envelope_ = 0.0f;  // the follower's smoothed output
    float peak_ = 0.0f;      // its first stage
    float attackCoef_ = 0.0f;
    float releaseCoef_ = 0.0f;
    std::int32_t controlCounter_ = 0;

    double position_ = 0.0;  // the treadle position the sweep uses
    double positionTarget_ = 0.0;
    double glideUp_ = 0.0;    // 2.5 ms
    double glideDown_ = 0.0;  // 35 ms
    double sweepHz_ = 0.0;
    double g_ = 0.0;  // state-variable integrator gain
    double k_ = 1.0;  // damping 1 / Q
    double h_ = 1.0;  // 1 / (1 + k g + g^2)
    double q_ = 1.0;
    double peakBoost_ = 0.0;  // A - 1 for WAH MORLEY
    double peakNorm_ = 1.0;   // 1 / A for WAH MORLEY
    std::array<std::array<double, 2>, 2> svf_{};  // first and second integrator, per channel
    // Sweep frequency and g by position: 0 WAH MU-TRON, 1 WAH MORLEY, 2 WAH VOX and the SYN models.
    std::array<std::array<double, kTablePoints>, 3> sweepHzTable_{};
    std::array<std::array<double, kTablePoints>, 3> sweepGTable_{};
    std::array<FilterBank, 2> banks_;

private:
    bool isSyn() const { return model_ >= kSynLadder; }
    bool usesSvf() const { return model_ == kMuTron || model_ == kMorley; }
    // One step of the input-gain glide.
    void stepInputGain();
    void updateNode();
    // Stores a clamped octave shift of one sweep end and follows it.
    void setShift(float& shift, float v);
    // The circuit's resonance 1 / (2 pi sqrt(L Cp)) from the current treadle conductance.
    double voxResonanceHz() const;
};

}  // namespace vn
