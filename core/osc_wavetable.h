#pragma once
// The wavetable oscillator: one of the twelve wave shapes played from the band-limited tables of
// the shared bank, crossfading between the two quarter-octave zones that fit the increment; the
// pulse is two saw readings a width apart. Linear FM, hard and soft sync, and a sync pulse out.
//
// Sync events happen at their offset inside the sample: the phase runs up to the event and on from
// it. The output has no latency, so a sync correction can only reach the samples from the event
// on: each one adds the part of its residual that lies after the event (see addCorrection()).
//
// The owner (the oscillator slot and the voice) writes the settings straight into the fields, as
// every module of the voice does; the setters apply the rules that go with a change.

#include <array>
#include <cstdint>

#include "blep_tables.h"
#include "module.h"
#include "wt_bank.h"

namespace vn::wt {

// log2(1 + (m + 1) / 64) for m = 0..63: log2 of a mantissa rounded up to its 64th.
const std::array<double, 64>& log2MantissaUpper();

class OscWt : public Module {
public:
    static constexpr std::int32_t kSyncOff = 0, kSyncHard = 1, kSyncSoft = 2;
    static constexpr int kRingSize = blep::kRows;
    static constexpr float kMinPw = 0.05f, kMaxPw = 0.95f;

    OscWt() = default;

    // Takes the rate, the shared bank for it and the residual tables; ends with the virtual reset().
    // The banks of the last two rates stay held: the voice pool prepares at both of its voice
    // rates first, so a quality change that re-prepares the voices only re-points, and the audio
    // thread never drops the last reference to a bank.
    // May allocate: builds a bank on a cache miss (hundreds of FFTs under the cache's mutex), or
    // frees an uncached one that a third rate replaces. prepare() only.
    void prepare(const Context& ctx) override;
    // Clears the running state; keeps the phase in FREE phase mode. Never allocates.
    void reset() override;
    int numIns() const override { return 2; }   // 0 FM, 1 master sync pulse
    int numOuts() const override { return 2; }  // 0 audio, 1 own sync pulse
    // [audio thread]
    void tick(const float* in, float* out) override;

    // One sample. The caller clears syncOut_ before and reads it after. [audio thread]
    // Silent until prepared with a positive, finite rate.
    float generate(float fmIn, float syncIn);
    // Chooses the zone pair for an increment; nothing changes while the increment stays the same.
    void selectMip(double inc);
    // The band-limited wave at a phase in 0..1, blended between the current zones.
    float readWave(double phase) const;

    void setShape(int shape);      // 0..11
    void setPulseWidth(float pw);  // 0.05..0.95; NaN is ignored
    void setSyncMode(int mode);    // any mode but SOFT: direction back to +1
    void setFreeRun(bool on);

    // --- settings and state, in this order ---
    const Bank* bank_ = nullptr;  // the bank for the prepared rate; immutable once published
    const blep::Table* blep_ = nullptr;
    const blep::Table* blamp_ = nullptr;
    double sampleRate_ = 48000.0;
    double hz_ = 440.0;         // written by the voice's pitch code
    double phase_ = 0.0;        // 0 <= phase < 1
    double dir_ = 1.0;          // +1, or -1 after a soft-sync reversal
    double fmDepth_ = 0.0;      // linear FM depth
    double syncOut_ = 0.0;      // 0, or the offset 0..1 of this sample's wrap
    double mipKey_ = 0.0;       // the increment the zone pair was chosen for
    float pw_ = 0.5f;           // PLS width, 0.05..0.95
    std::int32_t shape_ = 0;    // vn::wt::Shape
    std::int32_t syncMode_ = kSyncOff;
    std::int32_t freeRun_ = 0;  // 1: reset keeps the phase
    std::int32_t mipLo_ = 0;    // lower zone being read, 0..47
    std::int32_t mipHi_ = 0;    // upper zone, mipLo_ + 1 (47 at the top)
    float mipFrac_ = 0.0f;      // crossfade position between them
    std::array<float, kRingSize> ring_{};
    std::int32_t ringIdx_ = 0;

private:
    void advance(double d, double from, double to);
    float blendedRead(int stored, double phase) const;
    // Adds amplitude x residual for an event `offset` (0..1) into the current sample.
    void addCorrection(const blep::Table& table, double amplitude, double offset);

    struct HeldBank {
        double rate = 0.0;
        BankRef bank;  // owns the bank when the cache had no slot left for it
    };
    HeldBank held_[2];  // the most recent first
};

}  // namespace vn::wt
