#pragma once
// How fast and how deep a held sound moves: the strongest periodic change of its level (a
// tremolo, a rotor, an auto-pan) and of its pitch (a vibrato), as a player hears them. Plain
// functions over float samples, testable on signals whose rate and depth are known.

#include "audition_analysis.h"

namespace bank_audition {

struct Modulation {
    double rateHz = 0.0;  // 0 when nothing moves
    double depth = 0.0;   // level: dB peak to peak; pitch: cents either side of the centre
};

// The strongest periodic change, between `slowestHz` and 60 Hz, of the level of either channel over
// [from, to) seconds: the power of each channel low-passed at 60 Hz, in dB, its parabolic trend
// (an attack, a decay, a swell across the window) taken out. A pan that swings the sound from side
// to side moves both channels.
Modulation levelModulation(const Stereo& s, double fromSeconds, double toSeconds, double slowestHz);

// The strongest periodic change, between `slowestHz` and 60 Hz, of the pitch of the partial
// nearest `fundamentalHz` (within half an octave either side) in the mono sum over [from, to)
// seconds: its instantaneous frequency, in cents from the middle of the window, each stretch
// weighed by its power.
Modulation pitchModulation(const Stereo& s, double fromSeconds, double toSeconds, double fundamentalHz, double slowestHz);

}  // namespace bank_audition
