#pragma once
// What a player meets in a preset, beyond its own audition notes: the same chords, line and sweep
// for every preset of a register, so that presets can be held against each other and against the
// bank's rules. Every take is played on a fresh processor holding the preset.
//   - silence: 0.3 s with no note on a fresh processor, and 0.3 s right after the preset is loaded
//     into a processor that is already running with every parameter at its default;
//   - 6-note chords at velocity 127, each held 2 s: the whole-tone chord of the register, an open
//     voicing at the bottom and at the top of the playing range, one spread over the whole range
//     and a cluster of semitones in its middle: the true peak of the loudest; and the same five
//     with eight notes, two hands' worth (the stacked thirds from C3 to C5 of the register first);
//   - whole tones over the playing range, each alone at velocity 127 for 0.3 s: each one's
//     loudness from 0.1 s in, and their spectra, which stand for the chord's notes alone (the
//     chord spreads the six pitch classes of the whole-tone scale, so each note keeps partials of
//     its own): each note's share of the chord over the same window;
//   - a 4-note chord at velocity 120 held 1.5 s past the preset's attack (the loudness of a slow
//     one, a quarter second or more, from there on, as the opened chord sounds), and an 8-note line over two octaves at velocity 100: their loudness, and the band
//     levels that the distances between presets compare; the chord's steady offset while held
//     (where it is widest over half a second) and its spectral centroid;
//   - of a dynamic or plucked preset: the 4-note chord at velocity 30 and 127 (its loudness range)
//     and, when it runs a compressor its description does not name, at velocity 100 with the
//     compressor as set and switched off: the first 0.1 s against the rest of the hold in each;
//   - of each LFO the description promises to move the vowel or the filter: the first audition
//     note held for two and a half of that LFO's cycles (3 to 20 s), its rate as the engine runs
//     it and how far the spectrum's shape swings at that rate;
//   - the preset's first audition note at velocity 120 held as its audition holds (0.8 to 2 s; 3 s
//     when it promises a tremolo, a rotor or a vibrato) and followed 1.5 s, with each control its
//     tags or its description name at full against it without (velocity: 40 against 120), and
//     the rate and depth of each motion it promises in every one of these takes.

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "audition_controls.h"
#include "audition_modulation.h"
#include "audition_render.h"
#include "audition_spectra.h"

class VelorinAudioProcessor;

namespace bank_audition {

// The motions a take shows, of those the preset promises (zero for the others).
struct Motions {
    Modulation level;  // a tremolo or a rotor
    Modulation pitch;  // a vibrato
};

struct ControlChange {
    Control control = Control::Wheel;
    double changeDb = 0.0;      // bandChangeDb of the take with the control against without
    double loudnessDb = 0.0;    // the take's loudness with the control less without
    double differenceDb = 0.0;  // differenceDb of the take with the control against without (shown, not judged)
    Motions motions;            // of the take with the control
};

struct PlayerFigures {
    double silenceDb = -200.0;  // peak with no note, fresh processor
    double loadDb = -200.0;     // peak with no note, right after a load into a running processor
    bool ensemble = false;      // the ensemble's hiss is part of the silence

    std::vector<int> chord;           // the whole-tone 6-note chord
    double chordTruePeakDb = -200.0;  // the loudest 6-note voicing at velocity 127
    std::string loudestVoicing;       // and which one it was
    std::vector<int> sounding;        // the notes of the whole-tone chord that should sound
    std::vector<double> presenceDb;   // one per sounding note (empty when not measured)
    double chord8TruePeakDb = -200.0;  // the loudest 8-note voicing at velocity 127
    std::string loudestVoicing8;      // and which one it was

    // Of a dynamic or plucked preset (NaN when not measured): the 4-note chord's loudness at
    // velocity 127 less at 30; and, of one that runs a compressor its description does not name,
    // the attack (the first 0.1 s) against the body (the rest of the hold) at velocity 100 with
    // the compressor as set, and how much less that is than with the compressor off.
    double velocityRangeLu = NAN;
    double attackToBodyDb = NAN;
    double guardCostDb = NAN;

    // Each LFO that the description promises to move the vowel or the filter.
    struct Sweep {
        int lfo = 1;
        double rateHz = 0.0;   // as the engine ran it
        double swingDb = 0.0;  // shapeSwingDb at that rate
    };
    std::vector<Sweep> sweeps;

    double chordHold = 0.0;         // how long the 4-note chord was held, seconds
    double chordLoudness = -200.0;  // 4-note chord, velocity 120
    double lineLoudness = -200.0;   // 8-note line, velocity 100
    double offsetDb = -200.0;       // the 4-note chord's steady offset while held
    double chordCentroidHz = 0.0;   // the 4-note chord's spectral centroid while held
    BandFrames chordBands, lineBands, sweepBands;
    Stereo chordTake, lineTake;  // kept for the caller to write out

    std::vector<Motion> motions;  // promised by the preset
    Motions restMotions;          // of the first audition note without any control
    std::vector<ControlChange> controls;

    std::vector<int> sweepNotes;
    std::vector<double> sweepLoudness;  // per note
    double sweepStepDb = 0.0;           // the largest change between neighbouring whole tones
    int sweepStepFrom = -1;             // the lower note of that step
    double sweepSlopeDb = 0.0;          // the fitted change per octave upwards
    double sweepOctaveDb = 0.0;         // the widest spread of the whole tones within one octave

    double cpuSeconds = 0.0;
};

// Plays everything above; `attack` is how long the preset takes to reach its loudest (seconds).
// False with a reason when the preset cannot be applied.
bool hearAsPlayer(VelorinAudioProcessor& processor, const Preset& preset, double attack, double rate, int block, PlayerFigures& out,
                  std::string& error);

}  // namespace bank_audition
