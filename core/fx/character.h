#pragma once
// The head of one effects bus, run on every sample of the bus before its first slot. Three
// colourings, all off at 0:
//   air:    two first-order high shelves (2.5 and 10 kHz, up to +5 dB each) plus an exciter: the
//           3.4 kHz high band through a DIODE shaper fed with e and -e, whose mean keeps only the
//           curve's even harmonics, high-passed again and tilted up above 9 kHz;
//   warmth: the bus amplifier, a 4x oversampled soft-knee stage whose headroom falls from 2.0 to
//           0.09 as the control rises;
//   width:  the mid's band above 1100 Hz through six first-order all-passes, added to the left and
//           subtracted from the right, so the low band stays centred and L + R keeps the mid.
// Each channel also carries the output buffer, a second saturation stage the head never runs: the
// engine's output stage runs the bus-A head's while its warmth stages run, so one control sets both.
// Air and warmth act in head and processPair; width in processWidth at the end of a bus pair.
//
// Threads: audio thread only (prepare inside the engine's prepare; the settings inside the
// catch-up and the block-rate modulation; the windows are read by the chain's telemetry).

#include <array>
#include <cstdint>

#include "context.h"
#include "fx/telemetry.h"
#include "sat_stage.h"
#include "shaper.h"

namespace vn {

class Character {
public:
    // y = b0 x + b1 x1 - a1 y1, in double precision; constructed as an identity.
    struct FirstOrder {
        double b0 = 1.0, b1 = 0.0, a1 = 0.0;
        double x1 = 0.0, y1 = 0.0;
        double process(double x);
    };
    // Transposed direct form II, in double precision; constructed as an identity.
    struct Biquad {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;
        double process(double x);
    };
    // y = a x + x1 - a y1.
    struct Allpass {
        double a = 0.0;
        double x1 = 0.0, y1 = 0.0;
        double process(double x);
    };
    struct Chan {
        FirstOrder airShelfLo;  // 2.5 kHz air shelf
        FirstOrder airShelfHi;  // 10 kHz air shelf
        FirstOrder exciteTilt;  // +10 dB shelf at 9 kHz
        Biquad exciteHp1, exciteHp2;  // 3.4 kHz high-passes
        Shaper exciteShaperPos, exciteShaperNeg;
        SatStage busAmp;        // the warmth stage
        SatStage outputBuffer;  // run by the engine's output stage, never by the head
    };

    static constexpr int kWidthStages = 6;
    static constexpr double kWidthCornersHz[kWidthStages] = {60.0, 250.0, 700.0, 2000.0, 6000.0, 14000.0};

    // Allocates the shapers' and the saturation stages' blocks. May allocate: construction only.
    Character() = default;

    // Reads only the context's rate; designs every fixed filter, prepares the stages, recomputes air
    // and warmth and resets. May allocate on the process's first use of the shapers' table.
    void prepare(const Context& ctx);
    // Clamps to 0..1 (not finite: 0); recomputes the shelves only on a change.
    void setAir(float a);
    // Recomputes both saturation stages of both channels from warmth_; the caller stores it first.
    // Nothing while the stages do not run: they keep their settings. [audio thread]
    void updateWarmth();
    // The warmth stages run while the warmth is not 0, or while a route moves it: a modulated
    // warmth crossing 0 would otherwise switch the stages, and their latency, in and out.
    bool warmthRuns() const { return warmth_ != 0.0f || warmthRouted_ != 0; }
    // What updateWarmth() gives, taken from another head that ran it with the same warmth at the
    // same rate: its stages' settings. [audio thread]
    void takeWarmth(const Character& from);
    // Clears every signal state; settings, coefficients and the windows stay.
    void reset();

    // One sample of a channel through air and warmth; pre receives the signal entering the warmth
    // stage. [audio thread]
    float head(Chan& c, float x, float& pre);
    // A mono bus: the left channel through head, with the windows. [audio thread]
    float processMono(float x);
    // A stereo bus through head, with the windows on the means of the channels. [audio thread]
    void processPair(float& l, float& r);
    // Width on a bus pair. [audio thread]
    void processWidth(float& l, float& r);

    MeterWindow& headInWindow() { return headIn_; }
    MeterWindow& headOutWindow() { return headOut_; }

    // The warmth control; written directly, then updateWarmth().
    float warmth_ = 0.0f;
    // A route moves the warmth; written directly, then updateWarmth().
    std::uint8_t warmthRouted_ = 0;
    // The width control, 0..1; written directly, read per sample.
    float width_ = 0.0f;
    std::array<Chan, 2> chan_;  // left, right

    float air() const { return air_; }
    float airMix() const { return airMix_; }

private:
    double w(double hz) const;  // tan(pi min(hz, 0.45 rate) / rate)
    void designShelf(FirstOrder& s, double hz, double gain) const;
    void designHighpass(Biquad& b, double hz) const;
    void designAirShelves();

    MeterWindow headIn_{};   // peak and count of what enters the warmth stage
    MeterWindow headOut_{};  // peak and count of the head's output
    double sampleRate_ = 48000.0;
    float air_ = 0.0f;
    float airMix_ = 0.0f;  // 0.15 x air, the exciter's share
    Biquad widthHp_;
    std::array<Allpass, kWidthStages> widthAllpass_{};
};

}  // namespace vn
