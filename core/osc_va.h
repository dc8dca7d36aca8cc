#pragma once
// The virtual-analogue oscillator: SIN, TRI, SAW and PLS from a phase accumulator, with linear FM,
// hard and soft sync, a pull towards a reference phase and modelled analogue imperfections
// (comparator reset time with a pitch trim, supply sag, timing jitter, reset grit, ramp curvature).
// Two cores: RAMP and TRIANGLE (a triangle whose peak wanders around the middle of the cycle).
// A non-zero pulse-width depth turns SIN, TRI and SAW into their pulse-width variants.
//
// Every jump in value or slope is band-limited by adding a step or ramp residual into a ring of
// 32 samples; the output is read 16 samples after the naive sample was written, so the
// oscillator has a fixed latency of 16 samples.
//
// The owner (the oscillator slot and the voice) writes the settings straight into the fields, as
// every module of the voice does; the setters below apply the rules that go with a change.

#include <array>
#include <bit>
#include <cstdint>
#include <limits>

#include "blep_tables.h"
#include "fast_math.h"
#include "module.h"

namespace vn {

class OscVA : public Module {
public:
    // Wave, core, sync and pulse-width-mode values, in the order of their choice lists.
    static constexpr std::int32_t kSin = 0, kTri = 1, kSaw = 2, kPls = 3;
    static constexpr std::int32_t kRampCore = 0, kTriangleCore = 1;
    static constexpr std::int32_t kSyncOff = 0, kSyncHard = 1, kSyncSoft = 2;
    static constexpr std::int32_t kPwDiff = 0, kPwSum = 1;

    static constexpr int kRingSize = blep::kRows;      // 32 accumulators
    static constexpr int kLatency = blep::kHalfSpan;  // output is 16 samples late
    static constexpr double kMaxRamp = 2.5;            // bound of every ramp-correction amplitude

    OscVA() = default;

    // May allocate: builds the shared residual tables on the first call in the process.
    // Ends with the virtual reset().
    void prepare(const Context& ctx) override;
    // Clears the running state; keeps the phase in FREE phase mode. Never allocates.
    void reset() override;
    int numIns() const override { return 2; }   // 0 FM audio, 1 master sync pulse
    int numOuts() const override { return 2; }  // 0 audio, 1 own sync pulse
    // [audio thread] out[0] = generate(in[0], in[1]), out[1] = this sample's sync pulse.
    void tick(const float* in, float* out) override;

    // One output sample. The caller clears syncOut_ before the call and reads it afterwards.
    // [audio thread]
    float generate(float fmIn, float syncIn) {
        float y = 0.0f;
        if (tryPlainSaw(fmIn, syncIn, y) || tryPlainSine(fmIn, syncIn, y)) return y;
        return generateFull(fmIn, syncIn);
    }
    // Every wave, core and setting.
    float generateFull(float fmIn, float syncIn);
    // The default voice's case, a plain saw: the steps of generateFull() that it takes, in the
    // same order and arithmetic, so both give the same bits. Returns false, before any state
    // changes, for anything else (other settings, a backward or over-long step, a phase outside
    // the cycle); then generateFull() makes the sample.
    bool tryPlainSaw(float fmIn, float syncIn, float& y) { return plainSawSettings(syncIn) && plainSawStep(fmIn, y); }
    // The plain saw's sample once its settings are known to allow it; false, before any state
    // changes, for a step or phase it does not take.
    bool plainSawStep(float fmIn, float& y) {
        const double inc = plainInc(fmIn);
        const double phi0 = phase_;
        if (!(inc >= 0.0 && inc < 1.0 && phi0 >= 0.0 && phi0 < 1.0)) return false;
        cycleEnd_ = 1.0;
        phase_ = phi0 + inc;
        if (phase_ >= 1.0) {
            phase_ -= 1.0;
            const double frac = (1.0 - phi0) / inc;
            syncOut_ = frac;
            injectBlep(-2.0, frac);
        }
        y = emit(2.0 * phi0 - 1.0);
        return true;
    }
    // The plain waves' phase step, as generateFull() takes it; without FM the division is kept
    // while the pitch (and the rate) holds.
    double plainInc(float fmIn) {
        const double fm = 1.0 + static_cast<double>(fmIn) * fmDepth_;
        if (fm != 1.0) return fm * hz_ / sampleRate_;
        if (hz_ != incHz_) {
            incHz_ = hz_;
            incPlain_ = hz_ / sampleRate_;
        }
        return incPlain_;
    }
    // The plain sine likewise: generateFull()'s steps for it, its step's division kept while the
    // pitch holds. False, before any state changes, for anything else.
    bool tryPlainSine(float fmIn, float syncIn, float& y) {
        return plainBitsFor(kSin) == 0 && runsForward() && !syncActs(syncIn) && plainSineStep(fmIn, y);
    }
    bool plainSineStep(float fmIn, float& y) {
        const double inc = plainInc(fmIn);
        const double phi0 = phase_;
        if (!(inc >= 0.0 && inc < 1.0 && phi0 >= 0.0 && phi0 < 1.0)) return false;
        phase_ = phi0 + inc;
        if (phase_ >= 1.0) {
            phase_ -= 1.0;
            syncOut_ = (1.0 - phi0) / inc;
        }
        cycleEnd_ = 1.0;
        y = emit(fast_math::sin2Pi(phi0));
        return true;
    }

    // Next value of the oscillator's random sequence, -1 <= r < 1. [audio thread]
    float instabilityNoise();
    // Band-limits the slope reversal of a soft sync or of a reflection at phase 0. [audio thread]
    void softReversalBlamp(double phase, double offset, double oldDir, double newDir);
    // Add amplitude x residual for an event `offset` (0..1) samples after the current sample.
    // Step: value after minus value before. Ramp: slope after minus before, per sample.
    void injectBlep(double amplitude, double offset);
    void injectBlamp(double amplitude, double offset);

    // Triangle core: wave and slope (per unit of phase) at phase t with the current beta_.
    double triCoreAt(double t) const;
    double triCoreSlopeAt(double t) const;
    // Symmetry point of the next triangle-core cycle; consumes random draws.
    double drawBeta();
    float triCoreGenerate(double phi0, double inc, int wrapped, double frac);

    // Pulse-width variants of SAW and TRI (the phase-distorted sine is pwSine(), from generate()).
    float pwMixSaw(double phi0, double inc, int wrapped, double frac);
    float pwMixTri(double phi0, double inc, int wrapped, double frac);

    // Symmetry point that the seed gives this oscillator, 0.45..0.475 or 0.525..0.55.
    double baseBeta() const;

    // Setters that carry the rules of a change; each clamps and returns early when unchanged.
    void setWave(int wave);        // into or out of TRI: direction back to +1
    void setCore(int core);        // direction +1, beta_ back to the base symmetry
    void setSyncMode(int mode);    // any mode but SOFT: direction +1
    void setRolloff(float amount); // recomputes the rolloff coefficients
    void updateRolloffCoefficients();

    // --- settings and state, in this order (the slot builds on them) ---
    std::int32_t wave_ = kSaw;
    double hz_ = 440.0;           // written by the voice's pitch code
    double resetUs_ = 0.0;        // comparator reset time, 0..100 us
    double hfTrim_ = 1.0;         // share of the reset-time pitch error compensated, 0..1
    float jitter_ = 0.0f;         // 0..1
    float grit_ = 0.0f;           // 0..1
    float sag_ = 0.0f;            // 0..1
    float curve_ = 0.0f;          // ramp curvature, -1..1
    std::int32_t core_ = kRampCore;
    double beta_ = 0.5;           // triangle-core symmetry point, 0.2..0.8
    float rolloff_ = 0.0f;        // output rolloff, applied by the slot, 0..1
    double rolloffKnee_ = 0.0;
    double rolloffCoef_ = 0.0;
    double rolloffState_ = 0.0;
    double fmDepth_ = 0.0;        // linear FM depth
    double pull_ = 0.0;           // strength of the pull towards pullPhase_
    double pullPhase_ = 0.0;      // written by the voice, 0..1
    float pw_ = 0.5f;             // pulse width, 0.05..0.95 (clamped by the writer)
    float pwDepth_ = 0.0f;        // pulse-width axis depth, 0..1
    std::int32_t pwMode_ = kPwDiff;
    float pwDc_ = 0.0f;           // DC compensation of the DIFF mix, 0..1
    double prevPw_ = 0.5;         // width of the previous PLS sample
    std::uint8_t prevPwValid_ = 0;
    std::uint8_t edgeCrossed_ = 0;  // a PLS edge was crossed in the previous sample
    std::uint32_t seed_ = 0;      // written by the voice
    std::uint32_t noiseCount_ = 0;
    double sagCoef_ = 0.0;        // 3 Hz one-pole smoothing of the sag wobble
    double sagState_ = 0.0;
    double jitterOffset_ = 0.0;   // phase offset of the current saw cycle
    double sampleRate_ = 96000.0;
    double phase_ = 0.0;          // 0 <= phase < 1
    double dir_ = 1.0;            // +1, or -1 after a soft-sync reversal
    std::int32_t syncMode_ = kSyncOff;
    std::int32_t freeRun_ = 0;    // 1: reset keeps the phase
    double syncOut_ = 0.0;        // 0, or the offset of this sample's forward wrap
    const blep::Table* blep_ = nullptr;
    const blep::Table* blamp_ = nullptr;
    std::array<float, kRingSize> ring_{};
    std::int32_t ringIdx_ = 0;

protected:
    // Share of the current sample the running cycle lasts before a hard sync cuts it (1 without
    // one): events of the cut cycle past that instant never happen.
    double cycleEnd_ = 1.0;
    // hz_ / sampleRate_ for the pitch in incHz_: the increment while nothing modulates it, kept
    // until the pitch or the rate changes. NaN: not yet computed.
    double incHz_ = std::numeric_limits<double>::quiet_NaN();
    double incPlain_ = 0.0;

    // Whether a sample with this sync input can take the plain-saw path: SAW on the RAMP core with
    // every shaping, character, pull, sag and sync setting off and the phase running forwards.
    // Tests bit patterns, not values: a setting at -0.0 takes the full path, which gives the same.
    bool plainSawSettings(float syncIn) const { return plainShapeBits() == 0 && runsForward() && !syncActs(syncIn); }
    // The OR of every shaping, character and pull setting's bits, with the wave and core away from
    // SAW on RAMP: 0 when each is at its plain value.
    std::uint64_t plainShapeBits() const { return plainBitsFor(kSaw); }
    // The same with the wave away from `wave`.
    std::uint64_t plainBitsFor(std::int32_t wave) const {
        return std::bit_cast<std::uint32_t>(pwDepth_) | std::bit_cast<std::uint32_t>(jitter_) |
               std::bit_cast<std::uint32_t>(grit_) | std::bit_cast<std::uint32_t>(curve_) |
               std::bit_cast<std::uint32_t>(sag_) | std::bit_cast<std::uint64_t>(resetUs_) |
               std::bit_cast<std::uint64_t>(pull_) | static_cast<std::uint32_t>(wave_ ^ wave) |
               static_cast<std::uint32_t>(core_ ^ kRampCore);
    }
    // Whether the phase runs forwards: the direction +1.0 has a single bit pattern.
    bool runsForward() const { return std::bit_cast<std::uint64_t>(dir_) == std::bit_cast<std::uint64_t>(1.0); }
    // Whether a master pulse in `syncIn` acts on this oscillator.
    bool syncActs(float syncIn) const {
        return syncIn > 0.0f && (syncMode_ == kSyncHard || syncMode_ == kSyncSoft);
    }

    // Whether this sample's phase path (from phi0, moving d) reaches `at` within the running
    // cycle: +1 forwards, -1 backwards, 0 not; `offset` receives the instant within the sample.
    int reaches(double phi0, double d, double at, double& offset) const;
    // Effective frequency after the reset-time law and its trim (step 1 of generateFull()).
    double effectiveHz() const;
    // Ramp-core SAW with its analogue character; returns the naive sample.
    double rampSaw(double phi0, double inc, int wrapped, double frac, double fEff);
    // Ramp-core PLS with its width-change correction; returns the naive sample.
    double rampPulse(double phi0, double inc, int wrapped, double frac);
    // Ramp-core TRI; returns the naive sample.
    double rampTri(double phi0, double inc, int wrapped, double frac);
    // Phase-distorted sine of the pulse-width axis; returns the naive sample.
    double pwSine(double phi0, double inc, int wrapped, double frac);
    void hardSync(double s, double phs, double inc);
    void softSync(double s, double phs, double inc);
    // Writes the naive sample into the current slot and reads the one 16 samples older.
    float emit(double naive) {
        ring_[ringIdx_ & (kRingSize - 1)] += static_cast<float>(naive);
        const int out = (ringIdx_ + kLatency) & (kRingSize - 1);
        const float y = ring_[out];
        ring_[out] = 0.0f;
        ringIdx_ = (ringIdx_ + 1) & (kRingSize - 1);
        return y;
    }
    void inject(const blep::Table& table, double amplitude, double offset);
};

namespace osc_va_detail {

inline constexpr double kTwoPi = 6.283185307179586;

// Plain RAMP-core waves and their slopes per unit of phase; 0 for a wave outside 0..3.
double plainWave(int wave, double t, double pw);
double plainSlope(int wave, double t);

// Curved saw rise: -1 at x = 0 to +1 at x = 1 with end slopes 2c; c = 1 is the line 2x - 1.
// curved(x) = 2 (S(x) + c (x - S(x))) - 1, S(x) = 3x^2 - 2x^3.
double curvedRise(double x, double c);
// Triangle-core half-cycle shape 0..1 and its slope; linear when curve is exactly 0.
double coreShape(double x, float curve);
double coreShapeSlope(double x, float curve);

inline double clampRamp(double a) { return a < -OscVA::kMaxRamp ? -OscVA::kMaxRamp : (a > OscVA::kMaxRamp ? OscVA::kMaxRamp : a); }

}  // namespace osc_va_detail
}  // namespace vn
