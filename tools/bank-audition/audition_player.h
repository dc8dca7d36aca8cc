#pragma once
// What a player meets in a preset, beyond its own audition notes: the same chords, line and sweep
// for every preset of a register, so that presets can be held against each other and against the
// bank's rules. Every take is played on a fresh processor holding the preset.
//   - silence: 0.3 s with no note on a fresh processor, and 0.3 s right after the preset is loaded
//     into a processor that is already running with every parameter at its default;
//   - a 6-note chord at velocity 127, held as the preset's own audition holds (0.5 to 2 s): its
//     true peak;
//   - whole tones over the playing range, each alone at velocity 127 for 0.3 s: each one's
//     loudness from 0.1 s in, and their spectra, which stand for the chord's notes alone (the
//     chord spreads the six pitch classes of the whole-tone scale, so each note keeps partials of
//     its own): each note's share of the chord over the same window;
//   - a 4-note chord at velocity 120 held 1.5 s and an 8-note line over two octaves at velocity
//     100: their loudness, and the band levels that the distances between presets compare;
//   - the preset's first audition note at velocity 120 held as its audition holds (0.8 to 2 s) and
//     followed 1.5 s, with each control its tags or its description name at full against it
//     without (velocity: 40 against 120).

#include <string>
#include <utility>
#include <vector>

#include "audition_controls.h"
#include "audition_render.h"
#include "audition_spectra.h"

class VelorinAudioProcessor;

namespace bank_audition {

struct ControlChange {
    Control control = Control::Wheel;
    double changeDb = 0.0;      // bandChangeDb of the take with the control against without
    double loudnessDb = 0.0;    // the take's loudness with the control less without
    double differenceDb = 0.0;  // differenceDb of the take with the control against without
};

struct PlayerFigures {
    double silenceDb = -200.0;  // peak with no note, fresh processor
    double loadDb = -200.0;     // peak with no note, right after a load into a running processor
    bool ensemble = false;      // the ensemble's hiss is part of the silence

    std::vector<int> chord;           // the 6-note chord
    double chordTruePeakDb = -200.0;  // at velocity 127
    std::vector<int> sounding;        // the notes of the chord that should sound
    std::vector<double> presenceDb;   // one per sounding note (empty when not measured)

    double chordLoudness = -200.0;  // 4-note chord, velocity 120
    double lineLoudness = -200.0;   // 8-note line, velocity 100
    BandFrames chordBands, lineBands, sweepBands;
    Stereo chordTake, lineTake;  // kept for the caller to write out

    std::vector<ControlChange> controls;

    std::vector<int> sweepNotes;
    std::vector<double> sweepLoudness;  // per note
    double sweepStepDb = 0.0;           // the largest change between neighbouring whole tones
    int sweepStepFrom = -1;             // the lower note of that step
    double sweepSlopeDb = 0.0;          // the fitted change per octave upwards
    double sweepOctaveDb = 0.0;         // the widest spread of the whole tones within one octave

    double cpuSeconds = 0.0;
};

// Plays everything above; false with a reason when the preset cannot be applied.
bool hearAsPlayer(VelorinAudioProcessor& processor, const Preset& preset, double rate, int block, PlayerFigures& out,
                  std::string& error);

}  // namespace bank_audition
