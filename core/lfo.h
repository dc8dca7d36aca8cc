#pragma once
// The low-frequency oscillator of the voices and the modulation effects: nine shapes (five geometric
// ones with an optional analog output stage, two random walks, two chaotic attractors), everything
// random derived from a 32-bit seed, so an instance renders identically after every reset.

#include <array>
#include <cmath>
#include <cstdint>

#include "chaos_seeds.h"
#include "chaos_systems.h"
#include "fast_math.h"
#include "module.h"

namespace vn {

namespace lfo_detail {

// Step corrections only apply for 0 < dt < 0.5. t is the phase after a discontinuity at 0.
double polyBlep(double t, double dt);

// One DRUNK move: the target plus a step, reflected at -1 and +1 (0.9 + 0.4 gives 0.7).
double drunkStep(double target, double step);

// The draws, all hashing (seed << 32) | k.
double bipolarDraw(std::uint32_t seed, std::uint32_t k);   // [-1, 1), 24-bit resolution
double skewDraw(std::uint32_t seed);                        // k = 0xFFFFFFFF, [-1, 1)
double attractorDraw(std::uint32_t seed, std::uint32_t k);  // [0, 1)

inline constexpr std::uint32_t kSkewKey = 0xFFFFFFFFu;
inline constexpr std::uint32_t kLorenzKey = 0xFFFFFFFEu;
inline constexpr std::uint32_t kRosslerKey = 0xFFFFFFFDu;

}  // namespace lfo_detail

class Lfo : public Module {
public:
    // Values of the shape list; stored in patches, append only.
    enum Shape : std::int32_t {
        kSine = 0,
        kTri = 1,
        kSawUp = 2,
        kSawDown = 3,
        kSquare = 4,
        kRandom = 5,
        kDrunk = 6,
        kLorenz = 7,
        kRossler = 8,
    };

    using LorenzD = chaos_detail::Lorenz;
    using RosslerD = chaos_detail::Rossler;
    static constexpr const double (&kLorenzSeeds)[chaos_detail::kSeedRows][3] = chaos_detail::kLorenzSeeds;
    static constexpr const double (&kRosslerSeeds)[chaos_detail::kSeedRows][3] = chaos_detail::kRosslerSeeds;

    // Model time per LFO cycle (about one orbit), the value the output is centred on, and its gain.
    static constexpr double kLorenzTimeScale = 0.7517;
    static constexpr double kLorenzCentre = 0.0;
    static constexpr double kLorenzGain = 0.05;
    static constexpr double kRosslerTimeScale = 5.8561;
    static constexpr double kRosslerCentre = 1.1638;
    static constexpr double kRosslerGain = 1.0 / 10.45;
    // At most 8 Runge-Kutta steps of 0.05 per sample, whatever the rate.
    static constexpr double kChaosStep = 0.05;
    static constexpr double kChaosMaxAdvance = 0.4;
    static constexpr double kChaosLimit = 2400.0;  // beyond this a state has diverged
    static constexpr std::int32_t kControlSegment = 8;

    void prepare(const Context& ctx) override;  // a rate that is not positive runs at 48 kHz
    // Restarts phase, draws and attractors; keeps the settings and the analog coefficients.
    void reset() override;
    int numIns() const override { return 0; }
    int numOuts() const override { return 1; }
    // Full-rate sample; `in` is not read. [audio thread] Inline for the graph's direct call.
    void tick(const float* in, float* out) override {
        (void)in;
        ctlCount_ = kControlSegment;

        // The waveform is read at the phase before this sample's advance (neither is ever -0, so
        // a 0 offset leaves it as it is).
        double q = phase_ + phaseOffset_;
        if (q >= 1.0) q -= 1.0;
        if (!plainSine_) {
            tickShape(q, out);
            return;
        }
        // The common voice LFO: the plain sine needs none of the checks of the other shapes.
        last_ = static_cast<float>(fast_math::sin2PiPhase(q));
        out[0] = last_;
        phase_ += dt_;
        if (phase_ >= 1.0 || phase_ < 0.0) wrapPhase();  // negative rates run backward and wrap too
    }
    // Cheap path for slow plain sines: one sine per 8 samples, linear in between; any other
    // setting runs tick(). [audio thread]
    void tickControl(float* out);
    // A sample of which nothing reads the value: the phase moves as tick() moves it, and the
    // waveform's phase is kept, so that takeUp() gives last() as tick() would have left it. Only
    // while phaseAlone(). [audio thread]
    void advancePhase() {
        ctlCount_ = kControlSegment;
        double q = phase_ + phaseOffset_;
        if (q >= 1.0) q -= 1.0;
        heldPhase_ = q;
        held_ = true;
        phase_ += dt_;
        if (phase_ >= 1.0 || phase_ < 0.0) wrapPhase();
    }
    // SINE and TRI without the analog stage: a value that follows from the waveform's phase alone.
    bool phaseAlone() const { return (shape_ == kSine || shape_ == kTri) && !(analog_ > 0.0f); }
    // last() from the phase the last advancePhase() kept; nothing after a tick or a reset.
    void takeUp() {
        if (held_) takeUpHeld();
    }

    // New seed: restarts the draws and both attractors and recomputes the analog skew; the phase
    // and the analog output stage keep running.
    void setRandomSeed(std::uint32_t seed);

    // Setters clamp, ignore non-finite values (setShape reads them as SINE) and return early when
    // nothing changes. A change of rate, rate multiplier, phase, phase offset or shape restarts the
    // control-rate segment.
    void setShape(float v);  // rounded; anything outside 1..8 is SINE
    void setSmooth(float v);  // 0..1
    void setAnalog(float v);  // 0..1
    void setHz(double hz) {  // inline: a voice whose pitch moves sets its LFOs' rates every sample
        if (!std::isfinite(hz) || hz == hz_) return;
        hz_ = hz;
        updateStep();
        ctlCount_ = kControlSegment;
    }
    void setRateMul(double mul) {
        if (mul == rateMul_ || !std::isfinite(mul)) return;  // the voice writes it every sample
        rateMul_ = mul;
        updateStep();
        ctlCount_ = kControlSegment;
    }
    void setPhase(double phase);        // wrapped into [0, 1)
    void setPhaseOffset(double offset);  // wrapped into [0, 1)
    // Recomputes the control-rate segment before the next sample (a phase jump by the owner).
    void restartControlSegment() { ctlCount_ = kControlSegment; }

    std::int32_t shape() const { return shape_; }
    double hz() const { return hz_; }
    double rateMul() const { return rateMul_; }
    double phase() const { return phase_; }
    double phaseOffset() const { return phaseOffset_; }
    float smooth() const { return smooth_; }
    float analog() const { return analog_; }
    double skew() const { return skew_; }
    std::uint32_t seed() const { return seed_; }
    float last() const { return last_; }
    std::int32_t ctlCount() const { return ctlCount_; }
    std::array<double, 3> lorenz() const { return {lorenz_[0], lorenz_[1], lorenz_[2]}; }
    std::array<double, 3> rossler() const { return {rossler_[0], rossler_[1], rossler_[2]}; }

    // Places a state at trajectory time 300 u (u in [0, 1)) from the nearest earlier table row.
    template <class System>
    static void seedOne(double& x, double& y, double& z, const double (&table)[chaos_detail::kSeedRows][3],
                        double u);
    // Advances an attractor by |dt| x timeScale model time and returns clamp(gain (x - centre), -1, 1).
    // A diverged state (not finite or beyond kChaosLimit) reseeds both attractors.
    template <class System>
    double runChaos(double& x, double& y, double& z, double dt, double timeScale, double centre, double gain);

private:
    friend struct LfoTestAccess;

    void updateAnalog();
    void reseedAttractors();
    void updateStep() { dt_ = hz_ * rateMul_ / sampleRate_; }
    void takeUpHeld();
    // The rest of tick() for every shape but the plain sine, from the waveform's phase q on.
    void tickShape(double q, float* out);
    void wrapPhase();  // phase_ back into [0, 1)

    double sampleRate_ = 48000.0;
    double hz_ = 1.0;
    double phase_ = 0.0;
    double rateMul_ = 1.0;
    std::int32_t shape_ = kSine;
    float last_ = 0.0f;
    std::int32_t ctlCount_ = kControlSegment;  // kControlSegment: recompute before the next sample
    float ctlA_ = 0.0f;
    float ctlB_ = 0.0f;         // the segment's end value, once taken (ctlEndDue_ false)
    bool ctlEndDue_ = false;    // ctlB_ still to be taken from ctlEndPhase_
    double ctlEndPhase_ = 0.0;  // the waveform's phase at the segment's end
    float smooth_ = 0.0f;
    double smoothSlew_ = 0.0;  // 2 / smooth_: a full jump takes smooth_ of a period
    std::uint32_t seed_ = 0;
    std::uint32_t rndCount_ = 1;
    double rndTarget_ = 0.0;
    double rndOut_ = 0.0;
    float analog_ = 0.0f;
    double skew_ = 0.5;
    double skewRest_ = 0.5;
    double analogStep_ = 0.0;
    double analogCoef_ = 0.0;
    double slewState_ = 0.0;
    double lpState_ = 0.0;
    double lorenz_[3] = {0.0, 0.0, 0.0};
    double rossler_[3] = {0.0, 0.0, 0.0};
    // The seed whose starting points the attractors hold, untouched since; kAttractorsMoved once
    // they have run (or before they were first seeded).
    static constexpr std::int64_t kAttractorsMoved = -1;
    std::int64_t attractorsSeeded_ = kAttractorsMoved;
    double phaseOffset_ = 0.0;
    double dt_ = 1.0 / 48000.0;  // hz_ x rateMul_ / sampleRate_, the phase step per sample
    bool plainSine_ = true;      // SINE without skew or analog output stage
    bool held_ = false;          // advancePhase() ran since the last tick, reset or takeUp()
    double heldPhase_ = 0.0;     // the waveform's phase advancePhase() kept
};

}  // namespace vn
