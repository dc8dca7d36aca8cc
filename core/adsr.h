#pragma once
// The voice's envelope generator, with two personalities: ANALOG, an RC contour (the attack charges
// toward 1.3 and stops at the peak, the decay approaches sustain for ever, the release is cut below
// 0.0001), and SNAP, sample-counted stages that land exactly on their targets. Both take punch
// (attack and decay curvature), loop (attack-hold-decay repeats while the key is down) and sing
// (a retrigger while the envelope is high raises the peak).

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "fast_math.h"
#include "module.h"

namespace vn {

namespace adsr_detail {

// lround(seconds x scale x rate) limited to [0, INT32_MAX]; non-finite products give 0.
std::int32_t stageSamples(double seconds, double scale, double rate);

}  // namespace adsr_detail

class Adsr final : public Module {
public:
    // Values of the personality list; stored in patches, append only.
    enum Personality : std::int32_t { kAnalog = 0, kSnap = 1 };
    // Stage numbers, also shown to the editor.
    enum Stage : std::int32_t { kIdle = 0, kAttack = 1, kHold = 2, kDecay = 3, kSustain = 4, kRelease = 5 };

    static constexpr double kAnalogAim = 1.3;       // the RC attack charges toward this, above the peak
    static constexpr double kPeakCap = 1.28;        // highest peak a singing retrigger reaches
    static constexpr double kSilence = 0.0001;      // releases end below this
    static constexpr double kDampSeconds = 0.03;    // the damp release, unscaled
    static constexpr double kFadeSeconds = 0.006;   // the retrigger fade
    static constexpr double kLoopTolerance = 0.001; // an ANALOG decay this close to sustain loops
    static constexpr double kAttackNormFromZero = 0.6819714384107116;  // 1 / ln(1.3 / 0.3)
    static constexpr float kMinAttack = 0.0005f;
    static constexpr float kMinDecay = 0.001f;
    static constexpr float kMinRelease = 0.001f;

    void prepare(const Context& ctx) override;  // rate (48 kHz when not positive), updateRates(), reset()
    void reset() override;
    int numIns() const override { return 0; }
    int numOuts() const override { return 1; }
    // `in` is not read. [audio thread]
    void tick(const float* in, float* out) override {
        (void)in;
        if (path_ == kStages) return tickStagesTo(out);
        tickHeld();
        out[0] = static_cast<float>(out_ * level_);
    }
    // tick() without the output sample, for an owner that reads output(). [audio thread]
    void advance() {
        if (path_ == kStages)
            tickStages();
        else
            tickHeld();
    }

    // Coefficients, steps and the fade length from the stage times, timeScale_ and the rate.
    void updateRates();

    // Note-on: fade false restarts the attack (from the current output with sing on); fade true
    // first fades a sounding envelope to 0 over 6 ms, then attacks from 0.
    void gate(bool fade);
    void beginAttack(bool fromCurrent, bool raisePeak);
    void beginRelease();  // from the current output; nothing when idle
    void beginDamp();     // a 30 ms release whatever the personality and release time
    // Takes over the running state of another envelope; settings, coefficients and steps stay ours.
    void followRunningState(const Adsr& leader);

    float stageProgressForDisplay() const;  // 0..1 within the current stage

    // Stage settings: each recomputes only its own coefficient and step, and returns early when the
    // limited value did not change. Non-finite values are ignored.
    void setAttack(float seconds);   // at least 0.0005 s
    void setDecay(float seconds);    // at least 0.001 s
    void setSustain(float level);    // 0..1
    void setRelease(float seconds);  // at least 0.001 s; a running release keeps its length
    void setTimeScale(double scale);  // positive; runs updateRates()
    void setLevel(double level);
    void setPersonality(std::int32_t personality);  // any non-zero value is SNAP
    void setPunch(float punch);                     // -1..1
    void setLoop(bool loop);
    void setHold(float seconds);  // at least 0
    void setSing(bool sing);  // off drops a raised peak; an ANALOG attack then restarts toward 1

    std::int32_t stage() const { return stage_; }
    double output() const { return out_; }  // before level_
    double peak() const { return peakBase_ == 0.0 ? 1.0 : std::min(1.0 + 0.25 * peakBase_, kPeakCap); }
    std::int32_t personality() const { return personality_; }
    float attack() const { return attack_; }
    float decay() const { return decay_; }
    float sustain() const { return sustain_; }
    float release() const { return release_; }
    float punch() const { return punch_; }
    float hold() const { return hold_; }
    bool loop() const { return loop_ != 0; }
    bool sing() const { return sing_ != 0; }
    bool damped() const { return damp_ != 0; }
    double timeScale() const { return timeScale_; }
    double level() const { return level_; }
    std::int32_t attackLength() const { return attackLength_; }
    std::int32_t holdLength() const { return holdLength_; }
    std::int32_t decayLength() const { return decayLength_; }
    std::int32_t releaseLength() const { return releaseLength_; }
    std::int32_t fadeLength() const { return fadeLength_; }
    std::int32_t fadeCount() const { return fadeCount_; }

private:
    // What the next tick takes: the stage machine, or a short path for a stage that runs the same
    // steps every sample (set by every writer of the stage, the personality, punch and loop).
    // kPlainDecay: value_ and the sustain both at or above kDenormalGuard, so the decay, which
    // never leaves the span between them, needs no guard.
    enum Path : std::uint8_t { kStages = 0, kPlainDecay = 1, kPlainDecayGuarded = 2, kSteady = 3 };
    static constexpr double kDenormalGuard = 1e-30;  // a decaying value below this snaps to 0
    Path pathNow() const;
    void refreshPath() { path_ = pathNow(); }
    void tickStages();
    void tickStagesTo(float* out);  // tickStages(), then the output sample
    // A held note spends nearly all its time in an ANALOG decay or a sustain: the same steps as the
    // stage machine takes there, without its checks, inline for the graph's direct call.
    void tickHeld() {
        if (path_ == kPlainDecay) {
            value_ += (sustainLevel_ - value_) * decayCoef_;  // stays clear of the denormal guard
            passDecaySample();
            out_ = value_;  // + decaySpan_ x 0: value_ is never -0 here
        } else if (path_ == kPlainDecayGuarded) {
            value_ += (sustainLevel_ - value_) * decayCoef_;
            if (std::fabs(value_) < kDenormalGuard) value_ = 0.0;
            passDecaySample();
            out_ = value_;
        } else {
            out_ = value_;  // kSteady
        }
    }

    std::int32_t stageLength(float seconds) const;  // at least 1 sample
    // The ANALOG decay's two clocks (decayProgress_, decayExp_), read only by the punch bend. The
    // fast build counts the samples that pass while punch is 0 (or the decay has no span to bend)
    // and adds them at the next read or before the steps change; the exact build steps the clocks
    // every sample.
    void passDecaySample() {
        if constexpr (fast_math::kExact)
            advanceDecayClocks();
        else
            ++decayLag_;
    }
    void advanceDecayClocks();
    void catchUpDecayClocks();
    double attackNorm(double start) const;
    void enterDecay(double from);
    void restartLoopAttack(double from);

    double sampleRate_ = 48000.0;
    float attack_ = 0.01f;
    float decay_ = 0.1f;
    float sustain_ = 0.7f;
    float release_ = 0.05f;
    double attackCoef_ = 0.0;
    double decayCoef_ = 0.0;
    double releaseCoef_ = 0.0;
    double dampCoef_ = 0.0;
    std::int32_t fadeCount_ = 0;
    double fadeStep_ = 0.0;
    std::int32_t fadeLength_ = 0;
    double timeScale_ = 1.0;  // multiplies every stage time
    double level_ = 1.0;      // multiplies the output
    double value_ = 0.0;      // the running contour
    std::int32_t stage_ = kIdle;
    std::uint8_t damp_ = 0;
    std::uint8_t seenStage_ = 0;
    std::uint8_t seenPersonality_ = 0;
    std::int32_t personality_ = kAnalog;
    float punch_ = 0.0f;
    std::uint8_t loop_ = 0;
    float hold_ = 0.0f;
    std::int32_t stageCount_ = 0;
    std::int32_t attackLength_ = 0;
    std::int32_t holdLength_ = 0;
    std::int32_t decayLength_ = 1;
    std::int32_t releaseLength_ = 1;
    double attackStart_ = 0.0;
    double decayStart_ = 0.0;
    double releaseStart_ = 0.0;
    std::uint8_t sing_ = 1;
    double peakBase_ = 0.0;  // 0 for the normal peak, else the level that raised it
    double out_ = 0.0;       // the shaped output before level_
    double attackStep_ = 0.0;
    double decayStep_ = 0.0;
    double attackProgress_ = 0.0;
    double attackNorm_ = 0.0;
    double decayProgress_ = 0.0;
    double decayExp_ = 1.0;
    double decaySpan_ = 0.0;
    double decayKeep_ = 1.0;  // 1 - decayCoef_, the pure exponential's factor per sample
    std::int64_t decayLag_ = 0;  // decay samples not yet added to the clocks (fast build)
    double sustainLevel_ = 0.7f;  // sustain_ in double
    Path path_ = kSteady;
};

}  // namespace vn
