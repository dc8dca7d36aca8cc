#pragma once
// The delay slot (slot 8 of the effects chain), one object with a left and a right channel on one
// tape. Four modes share the tape, the time base, the diffuser, the ducker, ping-pong and the mix:
// - TAPE: a modelled machine: asymmetric record saturator (first-order anti-aliased), wow (1 Hz)
//   and flutter (8 Hz), a playback lowpass in the loop and a head bump on the repeats heard, both
//   following the tape speed;
// - DIGITAL: a clean delay with a sine sway of its time, damping in the loop and one tone filter;
// - REVERSE: the recent audio played backwards in overlapping raised-cosine grains, one per delay
//   time, transposed by the speed and detuned apart left and right;
// - MULTI: two to eight taps inside the delay time, fed back from the last.
// In the other modes speed, drive, wow, flutter and ping-pong take the meanings of ModeDerived.
// The time runs free in milliseconds or as a note value against the tempo, where a change glides
// like a tape speed change. No latency; no silent step: the chain sleeps only while it is bypassed.
//
// What the chain uses: prepare; process (mono bus); processStereo (pair); bypass_; startFromSilence;
// the meter fields (currentDelayMs, loopPeak_, auxMotion).
//
// Threads: audio thread only (prepare inside the engine's prepare, the setters at block boundaries).

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "context.h"
#include "fx/tape_delay_detail.h"

namespace vn {

class FastNonlinearTable;

class TapeDelay {
public:
    // Append only: stored in patches as tape_mode.
    enum Mode : int { kTape = 0, kDigital = 1, kReverse = 2, kMulti = 3 };

    // Note values in quarter-note beats, in the order of the tape_note choices.
    static constexpr std::array<double, 14> kNoteBeats = {0.0625, 0.125, 1.0 / 6.0, 0.25, 1.0 / 3.0,
                                                          0.375,  0.5,   2.0 / 3.0, 0.75, 1.0,
                                                          4.0 / 3.0, 1.5, 2.0,      3.0};
    // The four allpass sections of the diffuser (the right channel's are 1.07 times longer).
    static constexpr std::array<double, 4> kDiffuserMs = {4.3, 7.9, 13.1, 21.7};
    static constexpr double kRightDiffuserScale = 1.07;
    static constexpr int kFadeSteps = 4096;  // raised-cosine table: kFadeSteps + 1 entries
    static constexpr int kMaxTaps = 8;
    static constexpr double kMinTimeMs = 20.0, kMaxTimeMs = 1500.0;
    static constexpr double kMinDelaySamples = 4.0;  // and the ring length less 4 at most
    static constexpr double kGlidePerSample = 0.0002;  // synced time's glide: 5000 samples' time constant
    static constexpr double kCouplingHz = 10.0;  // TAPE's feedback is AC-coupled below the head bump

    // The quantities the other modes derive from speed, drive, wow, flutter and ping-pong.
    struct ModeDerived {
        double modDepth = 0.0;      // DIGITAL's sway of the time, seconds
        double modIncrement = 0.0;  // its rate, cycles per sample
        bool toneLowpassOn = false, toneHighpassOn = false;
        double toneLowpassCoef = 1.0, toneHighpassCoef = 0.0;
        bool dampingOn = true;
        double dampingCoef = 1.0;
        std::array<double, 2> ratio = {1.0, 1.0};  // REVERSE's pitch ratio, left and right
        double smear = 0.35;
        std::array<bool, 2> antiAliasOn = {false, false};
        std::array<double, 2> antiAliasCoef = {1.0, 1.0};
        int tapCount = 4;
        std::array<double, kMaxTaps> tapPosition{};  // fractions of the span, the last at 1
        std::array<double, kMaxTaps> tapLevel{};
        std::array<std::array<double, kMaxTaps>, 2> tapGain{};  // left, right
    };

    struct Grain {
        bool active = false;
        double age = 0.0;
        double length = 0.0;
        double fade = 0.0;
        double ratio = 1.0;
    };

    struct Channel {
        // The tape: every recorded sample, in one ring long enough for REVERSE's reads. The other
        // modes read it as a ring of the main length written at mainWrite (see readTape).
        std::vector<float> longRing;
        std::uint64_t longWrite = 0;
        std::uint64_t mainWrite = 0;  // next slot of the main-length ring
        double bumpX1 = 0.0, bumpX2 = 0.0, bumpY1 = 0.0, bumpY2 = 0.0;  // head bump, direct form I
        double playback = 0.0;                                          // playback lowpass
        double satPrev = 0.0, satPrevF = 0.0;  // saturator's previous input and its antiderivative
        double damping = 0.0, toneLowpass = 0.0, toneHighpass = 0.0, antiAlias = 0.0;
        double couplingLowpass = 0.0;  // TAPE's feedback coupling: its highpass is in - lowpass
        std::array<Grain, 2> grains{};
        double countdown = 0.0;       // samples to the next grain start
        std::vector<float> diffuser;  // the four allpass sections back to back
        std::array<int, 4> sectionStart{}, sectionLength{}, sectionPos{};
        double diffuserTotal = 0.0;   // bulk delay of the four sections, samples
    };

    // Takes the context's rate (48000 Hz when not a positive number), sizes and clears every
    // memory. May allocate: prepare only.
    void prepare(const Context& ctx);
    // Clears every memory and state.
    void reset();
    // One sample of a mono bus (the left channel); the input unchanged while bypassed. [audio thread]
    float process(float x);
    // One pair in place; unchanged while bypassed. [audio thread]
    void processStereo(float& left, float& right);

    // Setters take the registry's values, clamp them and return early when nothing changed.
    void setOn(float v);  // below 0.5 or unreadable: bypassed
    // The chain's call when the slot starts to sound from silence: after a switch-off, the synced
    // time jumps to the note time and the ducker and the diffuser start afresh. [audio thread]
    void startFromSilence();
    void setMode(float v);
    void setSync(float v);
    void setNote(float v);
    void setTempo(float bpm);
    void setTime(float ms);
    void setFeedback(float v);
    void setMix(float v);
    void setSpeed(float ips);
    void setDrive(float v);
    void setWow(float v);
    void setFlutter(float v);
    void setPingPong(float v);
    void setSpread(float v);
    void setDiffusion(float v);
    void setDuck(float v);
    void setDuckThreshold(float db);
    void setDuckAttack(float ms);
    void setDuckRelease(float ms);

    // The left side's delay of the last sample in milliseconds (48000 Hz when the rate is not
    // positive).
    double currentDelayMs() const;
    // The mode's motion value for the meters: TAPE the share of the window's recorded samples the
    // saturator drove hot, DIGITAL the sway's phase, REVERSE the grain clock's phase, MULTI 0.
    // Restarts the window's counts. [audio thread]
    float auxMotion();

    // The stored controls, as the setters left them (clamped).
    double timeMs() const { return time_; }
    float feedback() const { return feedback_; }
    float mix() const { return mix_; }
    double speedIps() const { return speed_; }
    float drive() const { return drive_; }
    float wow() const { return wow_; }
    float flutter() const { return flutter_; }
    float pingPong() const { return pingPong_; }
    float spread() const { return spread_; }
    float duck() const { return duckAmount_; }
    float diffusion() const { return diffusion_; }

    // The raised-cosine ramp at x (0 below 0, 1 above 1), linear between table entries.
    double fadeAt(double x) const {
        if (!(x > 0.0)) return 0.0;
        if (x >= 1.0) return 1.0;
        const double s = x * kFadeSteps;
        const auto i = static_cast<std::size_t>(s);
        const double a = fade_[i];
        return a + (s - double(i)) * (double(fade_[i + 1]) - a);
    }
    // sin(2 pi phase) from the ramp, phase in 0..1: error below 2e-7. The ramp is
    // 0.5 - 0.5 cos(pi u); at u = |2 phase - 0.5| folded into 0..1 it is 0.5 - 0.5 sin(2 pi phase).
    double sineAt(double phase) const {
        double u = std::fabs(2.0 * phase - 0.5);
        if (u > 1.0) u = 2.0 - u;
        return 1.0 - 2.0 * fadeAt(u);
    }

    std::uint8_t bypass_ = 1;
    double sampleRate_ = 48000.0;
    float loopPeak_ = 0.0f;  // largest playback value since the last telemetry read

private:
    double advanceRunningTime();
    double msToSamples(double ms) const { return ms * sampleRate_ / 1000.0; }
    double clampDelay(double d) const;
    void updateSpeed();
    void updateDepths();
    void updateDuck();
    void updateModeDerived();
    void updateNoteTime();
    void clearModeStates();
    // reset() without zeroing the ring and the diffuser.
    void restart();
    void setupDiffuser(Channel& ch, double scale);

    // The loop of one sample on `sides` channels (1: the mono form on the left); wet per side.
    void runLoop(const double* x, int sides, double* wet);
    double readSide(int side, double delay, bool pair, double& loop);
    void recordSide(int side, double v);
    double duckGain(double level);
    double mixOut(double wet, double dry) const;

    double playStage(Channel& ch, double delay);
    double headBump(Channel& ch, double v);
    // Four-point read `delay` samples behind the main-length ring's write slot. [audio thread]
    double readTape(const Channel& ch, double delay) const {
        return tape_detail::lagrangeReadThrough(ch.longRing.data(), longLength_, ch.longWrite, mainLength_,
                                                ch.mainWrite, delay);
    }
    double satAdaa(Channel& ch, double u);
    void recordStage(Channel& ch, double v, bool count);
    double diffuseStage(Channel& ch, double x);
    double reverseRead(Channel& ch, double window, double ratio);
    double multiTaps(Channel& ch, double span, const double* gains, double& last);

    Channel& side(int s) { return s == 0 ? left_ : right_; }

    double currentDelay_ = 0.0;  // samples
    std::uint32_t hotCount_ = 0, recordCount_ = 0;

    Mode mode_ = kTape;
    bool sync_ = false;
    int note_ = 9;
    double tempo_ = 120.0;
    double time_ = 350.0;  // ms
    double noteTime_ = 500.0;
    double runningTime_ = 350.0;
    bool jump_ = true;
    float mix_ = 1.0f, feedback_ = 0.35f;
    double speed_ = 7.5;
    float drive_ = 1.0f, wow_ = 0.35f, flutter_ = 0.35f, pingPong_ = 1.0f, spread_ = 0.0f;
    double reverseProgress_ = 0.0;
    std::vector<float> fade_;
    ModeDerived derived_;

    float duckAmount_ = 0.0f, duckThresholdDb_ = -24.0f, duckAttackMs_ = 10.0f, duckReleaseMs_ = 250.0f;
    double duckEnvelope_ = 0.0, duckGain_ = 1.0;
    bool duckStarted_ = false;
    bool restartPending_ = false;  // switched off since the last start from silence
    double duckRise_ = 0.0, duckFall_ = 0.0, duckAttack_ = 0.0, duckRelease_ = 0.0;  // pole coefficients
    double thresholdInverse_ = 15.848932;

    float diffusion_ = 0.0f;
    double allpassGain_ = 0.0;
    bool diffuserStarted_ = false;

    Channel left_, right_;
    std::uint64_t mainLength_ = 0, longLength_ = 0;

    double wowPhase_ = 0.0, flutterPhase_ = 0.0;  // cycles; the wow phase is DIGITAL's sway phase
    double wowIncrement_ = 0.0, flutterIncrement_ = 0.0;
    double wowDepth_ = 0.0, flutterDepth_ = 0.0;  // seconds
    double bumpB0_ = 1.0, bumpB1_ = 0.0, bumpB2_ = 0.0, bumpA1_ = 0.0, bumpA2_ = 0.0;
    double playbackCoef_ = 1.0;
    double couplingCoef_ = 0.0;

    const FastNonlinearTable* sat_ = nullptr;  // shared log cosh / tanh table, set in prepare
};

}  // namespace vn
