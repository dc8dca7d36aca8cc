#pragma once
// "FORMANT": five parallel band-passes on the formants of a sung vowel. The vowel position 0..1
// runs a, e, i, o, u; between neighbours, frequencies and bandwidths interpolate logarithmically and
// gains linearly in dB. The cutoff transposes the set around 1200 Hz by the square root of its
// ratio; the resonance narrows every band. The input saturates (tanh, first-order anti-aliased) at
// twice the rate between 23-tap half-band stages; the bands run at the base rate as trapezoidal
// state-variable filters.

#include <cstdint>

#include "filter_model.h"
#include "filter_tanh_stream.h"
#include "halfband.h"

namespace vn {

class Formant final : public FilterModel {
public:
    static constexpr int kBands = 5;
    static constexpr int kVowels = 5;

    // Per vowel (a e i o u): F1..F5 in Hz, their gains in dB, their bandwidths in Hz.
    static constexpr double kTable[kVowels][3 * kBands] = {
        {600, 1040, 2250, 2450, 2750, 0, -7, -9, -9, -20, 60, 70, 110, 120, 130},
        {400, 1620, 2400, 2800, 3100, 0, -12, -9, -12, -18, 40, 80, 100, 120, 120},
        {250, 1750, 2600, 3050, 3340, 0, -30, -16, -22, -28, 60, 90, 100, 120, 120},
        {400, 750, 2400, 2600, 2900, 0, -11, -21, -20, -40, 40, 80, 100, 120, 120},
        {350, 600, 2400, 2675, 2950, 0, -20, -32, -28, -36, 40, 80, 100, 120, 120},
    };

    void prepare(const Context& ctx) override;
    void reset() override;
    void tick(const float* in, float* out) override;  // [audio thread]

    void setCutoff(double hz) override;   // 20..20000
    void setResonance(float r) override;  // 0..4
    void setDrive(float d) override;      // 0.1..100
    float lastOutput() const override { return lastOutput_; }

    // Vowel selection: clamps to 0..1 (NaN to 0) and sets both recompute flags, as every vowel
    // writer must.
    void setVowel(float v) {
        vowel_ = clampSetting(v, 0.0f, 1.0f);
        coefficientsDirty_ = true;
        vowelDirty_ = true;
    }

    // Formant frequencies (Hz), bandwidths (Hz) and linear gains of a vowel position.
    static void resolveVowelInto(float vowel, double* freqs, double* bandwidths, double* gains);
    void updateCoeffs(double octaves);

    // What the present coefficients were worked out from: they are a function of these alone.
    struct CoefficientInputs {
        float vowel = -1.0f;
        float resonance = -1.0f;
        double cutoff = -1.0;
        double octaves = 0.0;
        double rate = 0.0;
        bool operator==(const CoefficientInputs&) const = default;
    };
    // Resolved vowels shared by the models of one voice pool, in sets of two on the vowel's bits:
    // voices whose vowel follows the same modulation (a free LFO, a wheel) resolve each value once.
    // Each voice takes its turn for a run of samples, so a run's values must outlive the others'
    // turns: the second way keeps those a collision would have thrown out. An entry holds exactly
    // what resolveVowelInto gives for its key. One audio thread uses it.
    struct VowelMemo {
        static constexpr int kEntries = 512;
        struct Entry {
            std::uint32_t key = 0;
            std::uint32_t valid = 0;
            double freqs[kBands] = {}, bandwidths[kBands] = {}, gains[kBands] = {};
        };
        Entry entries[kEntries] = {};
    };
    VowelMemo* memo_ = nullptr;  // set by the pool's owner on the message thread; null resolves alone

    // A model running on the same settings (the spread side channel's copy of the main channel's),
    // whose coefficients are taken over when they were worked out from the same inputs. Set on the
    // message thread before either runs; null when there is none.
    const Formant* lead_ = nullptr;
    // The anti-aliased tanh from the previous saturation input to u, which then takes its place.
    double saturateStep(double u) { return saturation_.step(u); }

    InterpStage<23> interp_{};
    DecimStage<23> decim_{};
    // Both stages' sums over the inputs the next sample keeps, formed at the end of this one: they
    // wait on nothing the next sample works out.
    float interpOlder_[2] = {};
    float decimOlder_ = 0.0f;
    double sampleRate_ = 96000.0;
    double cutoff_ = 1200.0;
    float resonance_ = 0.0f;
    float drive_ = 1.0f;
    float vowel_ = 0.0f;  // 0..1, a e i o u; written by its callers (then both flags set)
    double freqs_[kBands] = {};
    double bandwidths_[kBands] = {};
    double gains_[kBands] = {};
    double a1_[kBands] = {};
    double a2_[kBands] = {};
    double a3_[kBands] = {};
    double bandGain_[kBands] = {};  // linear gain x damping: each band peaks at its table gain
    double s1_[kBands] = {};
    double s2_[kBands] = {};
    adaa_detail::TanhStream saturation_{};  // at the doubled rate
    double cachedOffset_ = 0.0;      // cutoff offset of the present coefficients
    bool coefficientsDirty_ = true;  // recompute before the next sample
    bool vowelDirty_ = true;         // resolve the vowel before the next coefficient update
    float lastOutput_ = 0.0f;
    float resolvedVowel_ = -1.0f;  // the vowel the formant arrays hold; none before the first resolve
    CoefficientInputs computedFor_{};  // of a1_..bandGain_; the rate 0 before the first update
    double scale_ = 1.0;               // the transposition of computedFor_'s cutoff and offset
};

}  // namespace vn
