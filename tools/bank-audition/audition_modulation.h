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

// How far the shape of the spectrum swings at a given rate (an LFO's), in dB peak to peak: the
// sixth-octave band levels of each channel over [from, to) seconds with each frame's level taken
// out (a tremolo or a swell moves no band against the others), the sinusoid at that rate fitted
// over each heard band's parabolic trend (bands within 30 dB of the loudest), and those of three
// neighbouring bands in both channels averaged, where that is widest: a vowel or a filter opening
// and closing moves neighbouring bands of both channels together, by many dB; a chorus or voices
// beating move them every way and average out. 0 when nothing is there to measure.
double shapeSwingDb(const Stereo& s, double fromSeconds, double toSeconds, double rateHz);

}  // namespace bank_audition
