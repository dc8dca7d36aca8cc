#pragma once
// The reverb engine's parameter block: 45 doubles and the mode index, in the order the parameter
// catch-up writes them. The catch-up writes an unclamped copy; the engine clamps its own copy with
// clampParams. A field described as a switch is on at 0.5 and above.

#include <cstdint>

namespace aurelis {

struct Params {
    double predelay = 24.0;       // ms, when not synced
    double tempo = 120.0;         // beats per minute, for the synced times
    double predelaySync = 0.0;    // switch
    double predelayNote = 0.25;   // beats
    double decay = 6.0;           // s to fall 60 dB
    double size = 1.35;           // factor on every delay length
    double damping = 0.4;
    double tone = 0.0;            // -1 dark .. +1 bright tilt of the decay
    double diffusion = 0.5;
    double earlyLate = 0.75;      // 0 early only, 1 tail only
    double earlyBypass = 0.0;     // switch
    double bassDecay = 1.0;       // factor below the crossover
    double trebleDecay = 1.0;     // factor above the crossover
    double crossover = 800.0;     // Hz
    double lowCut = 20.0;         // Hz, high-pass on the wet signal (20 = off)
    double highCut = 20000.0;     // Hz, low-pass on the wet signal (20000 = off)
    double modDepth = 0.35;
    double modRate = 0.5;         // Hz
    double randomness = 0.5;      // 0 sine .. 1 random modulation
    double shimmer = 0.0;
    double shimPitch = 12.0;      // semitones
    double shimPitch2 = 0.0;      // semitones, 0 = off
    double shimTone = 7000.0;     // Hz
    double shimDelay = 0.0;       // ms, when not synced
    double shimSync = 0.0;        // switch
    double shimNote = 0.5;        // beats
    double shimJitter = 0.5;
    double shimScale = 0.0;       // index into shimmerScales()
    double freeze = 0.0;          // switch
    double width = 1.0;
    double drive = 0.0;           // dB, 0 = off
    double mix = 0.35;            // equal-power dry/wet
    double wetGain = 0.0;         // dB
    double clarity = 0.0;
    double clarityMode = 0.0;     // NATURAL, VOCAL, DIALOGUE
    double duck = 0.0;            // dB of largest reduction
    double duckThresh = -24.0;    // dB
    double duckAttack = 8.0;      // ms
    double duckRelease = 400.0;   // ms
    double duckSpectral = 0.0;    // 0 full band .. 1 only above duckFreq
    double duckFreq = 5000.0;     // Hz
    double duckTail = 0.0;        // switch: ducking acts on the tail only
    double externalKey = 0.0;     // switch: detectors listen to the key inputs
    double output = 0.0;          // dB
    double shape = 0.0;           // room-shape morph of the early field
    std::int32_t mode = 0;        // index into modes()
};

constexpr int kParamDoubles = 45;
constexpr int kModeCount = 10;

struct ParamRange {
    double Params::*field;
    double lo;
    double hi;
};

// The clamp range of each double, in field order.
const ParamRange (&paramRanges())[kParamDoubles];

// Clamps every field in place; a NaN goes to the top of its range, the mode to 0 .. 9.
void clampParams(Params& p);

// The fields a new engine takes its smoothed starting states from. Doubles compare bitwise, so a
// NaN counts as a change.
bool structuralFieldsDiffer(const Params& a, const Params& b);

// Every field, bitwise.
bool sameParams(const Params& a, const Params& b);

}  // namespace aurelis
