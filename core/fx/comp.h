#pragma once
// The compressor slot (slot 3 of the effects chain): one object for both channels. Full-band it
// runs one feed-forward dB-domain detector (a pair is linked on the louder channel) with a soft
// knee that starts at the threshold and is fully in K dB above it:
//   over = L - T;  t = 0 (over <= 0),  -s over^2 / (2K) (over < K),  -s (over - K/2);  s = 1 - 1/ratio
// and three models: VCA (K 4 dB), OPTO (K 12 dB, a slow tracker that holds the release back) and
// FET (K 1 dB, attack ten times faster). Three-band it hands each channel to its own Multiband
// instead. Around either gain cell: an optional TUBE saturator (its dry path delayed to match), an
// automatic makeup from slow mean squares of dry and compressed signal, the manual makeup and a
// dry/wet mix.
//
// What the chain uses: prepare; process (mono bus); processLinked (pair); advanceSilent and
// advanceSilentPair on sleeping samples while atRest is false; bypassed_; the meter fields.
// The parameter application drives it through the setters, which clamp and recompute only on a
// change.
//
// Threads: audio thread only (prepare inside the engine's prepare).

#include <array>
#include <cmath>
#include <cstdint>

#include "context.h"
#include "fx/multiband.h"
#include "shaper.h"

namespace vn {

class Comp {
public:
    static constexpr std::uint16_t kVca = 0, kOpto = 1, kFet = 2;
    // The saturator's latency at the quality it runs at; the dry path is delayed by as much.
    static constexpr int kSatDelay = 26;
    static constexpr float kAutoFloorSq = 1e-8f;   // mean square below which the wet level reads as this
    static constexpr float kPeakFloorLin = 1e-6f;  // the peak guard's smallest divisor

    // Reads only the context's rate (48000 when not positive); prepares the band splitters and the
    // saturators and clears every state. May allocate on the process's first use of the saturators'
    // curve table.
    void prepare(const Context& ctx);
    // Recomputes every time constant from the model, the attack, the release and the rate, and
    // hands the model and the band time constants to both band splitters.
    void updateCoeffs();

    // Settings: clamp (NaN to the lower bound), and recompute only on a change.
    void setModel(int model);          // 0 VCA, 1 OPTO, 2 FET; anything else VCA
    void setThreshold(float db);       // -60..0; the bands take 0.4 x it, -24..0
    void setRatio(float ratio);        // 1..20
    void setAttack(float ms);          // 0.05..100
    void setRelease(float ms);         // 5..2000
    void setMakeup(float db);          // -12..24
    void setMix(float mix);            // 0..1
    void setMultiband(bool on);
    void setDepth(float depth);        // 0..1, also both band splitters
    void setBandTrim(int band, float db);  // -24..24 on both band splitters; band 0 low .. 2 high
    void setSat(float sat);            // 0..1
    void setAutoMakeup(bool on);

    // One sample of a mono bus; the input unchanged while bypassed. [audio thread]
    float process(float x);
    // One sample of a pair, full-band detector linked. [audio thread]
    void processLinked(float& left, float& right);
    // One silent sample while the chain sleeps, mono and pair. [audio thread]
    void advanceSilent();
    void advanceSilentPair();

    // The full-band detector step on a level (linear): the gain change in dB, depth applied.
    float advanceGain(float level);
    // The automatic makeup step on the dry and processed squares and magnitudes: the makeup gain
    // (1 while the automatic makeup is off, though its means keep moving).
    float autoGain(float drySq, float wetSq, float dryAbs, float wetAbs);

    // Whether a further silent sample would change nothing, so the sleeping chain may skip the
    // silent step: a bypassed compressor always; full-band when the gain reduction is within
    // 0.001 dB of 0; three-band when the band splitter is rested (on a pair, both splitters).
    bool atRest(bool pair) const {
        if (bypassed_ != 0) return true;
        if (multiband_ != 0)
            return bands_[0].restedWhileSilent() && (!pair || bands_[1].restedWhileSilent());
        return std::fabs(grDb_) <= 0.001f;
    }

    // The gain reduction the meters show: full-band scaled by the depth between 0 and 1;
    // three-band the deepest band gain of the left splitter, never above 0.
    float appliedGainReductionDb() const;

    double sampleRate_ = 48000.0;
    std::uint8_t bypassed_ = 1;
    std::uint16_t model_ = kVca;
    float thresholdDb_ = 0.0f;
    float ratio_ = 1.0f;
    float attackMs_ = 10.0f;
    float releaseMs_ = 100.0f;
    float makeupDb_ = 0.0f;
    float makeupGain_ = 1.0f;
    float mix_ = 1.0f;
    float sat_ = 0.0f;
    float satDrive_ = 0.0f;     // 3 x sat
    float satInvDrive_ = 1.0f;  // 1 / (3 x sat), 1 at sat 0
    std::array<std::array<float, kSatDelay>, 2> dryRing_{};  // left, right: the input kSatDelay samples ago
    std::int32_t dryIndex_ = 0;
    std::array<Shaper, 2> satShaper_;  // left, right
    std::uint8_t autoMakeup_ = 1;
    float msCoef_ = 0.0f;     // mean squares, six releases (0.4..2 s)
    float gainCoef_ = 0.0f;   // makeup glide, 20 ms
    float peakDecay_ = 0.0f;  // peak hold, 0.5 s
    float msDry_ = 0.0f, msWet_ = 0.0f;
    float peakDry_ = 0.0f, peakWet_ = 0.0f;
    float autoGainNow_ = 1.0f, autoGainTarget_ = 1.0f;
    std::int32_t autoCounter_ = 0;  // 0..31: the target is recomputed once every 32 updates
    float attackCoef_ = 0.01f;
    float releaseCoef_ = 0.001f;
    float grDb_ = 0.0f;               // full-band gain reduction, dB, 0 or below
    float detectorPeakDb_ = -140.0f;  // detector level of the meter window; the telemetry resets it
    float optoSlowDb_ = 0.0f;         // OPTO's slow gain tracker
    float depth_ = 1.0f;              // comp_mb_depth
    std::uint8_t multiband_ = 0;
    std::array<Multiband, 2> bands_{};  // left, right

private:
    // The target of the detector for a level L in dB (0 or negative).
    float curveDb(float levelDb) const;
    // grDb_ scaled by the depth: exactly grDb_ at depth 1 or more, 0 at 0 or less.
    float grTimesDepth() const;
    // Steps 3 and 4 of the detector: grDb_ (and OPTO's tracker) toward a target.
    void followTarget(float targetDb);
    // The saturator on channel ch, when sat is on and y is not 0.
    float saturate(int ch, float y);
    // The dry sample of channel ch kSatDelay samples ago; x goes in its place. The caller advances
    // the index once per sample.
    float swapDry(int ch, float x);
    void advanceDryIndex();
    // Recomputes the band threshold on both splitters from thresholdDb_.
    void updateBandThreshold();
};

}  // namespace vn
