#pragma once
// The bank's rules: what one preset's takes must show, and what the bank as a whole must (its
// loudness medians, the distance between its presets). Each broken rule adds a line to the row's
// problems; the thresholds are the constants below, and the README says why each is where it is.

#include <cmath>
#include <string>
#include <vector>

#include "audition_player.h"
#include "audition_render.h"

namespace bank_audition {

namespace rules {

// The preset's own take and its long probe.
inline constexpr double kSilentDb = -60.0;
inline constexpr double kPitchToleranceCents = 5.0;
inline constexpr double kLoudnessWindowDb = 12.0;  // the take, centred on the bank's median
inline constexpr double kSustainFloorDb = -12.0;   // sustaining: level at 2.5-3 s against the attack
inline constexpr double kDecayCeilingDb = -20.0;   // decaying
inline constexpr double kTailFallDb = -6.0;        // 1 s to 6 s after the release, unless gone
inline constexpr double kTailGoneDb = -60.0;       // by then this far under the held note

// What a player meets (audition_player.h).
inline constexpr double kPresenceFloorDb = -20.0;   // a chord note's share against the note alone
inline constexpr double kTruePeakCeilingDb = -1.0;  // every 6-note and 8-note voicing at velocity 127
inline constexpr double kLoudnessSpreadLu = 4.0;    // chord and line, from the bank's medians
inline constexpr double kStepCeilingDb = 6.0;       // neighbouring whole tones
inline constexpr double kOctaveCeilingDb = 8.0;     // the whole tones within any octave
inline constexpr double kSlopeCeilingDb = 3.0;      // the trend over the playing range, per octave
// A description that says why a preset is uneven ("uneven") buys it half as much again on each of
// the three, and no more.
inline constexpr double kUnevenAllowance = 1.5;
// A named control at full changes the take clearly: its loudness by 3 LU, a tenth of its band
// levels by 6 dB, or a promised motion (below): it brings one in, or moves its rate by a quarter
// or more. A change of phase alone does none of these. Velocity, the stroke itself, changes the
// loudness by 3 LU from 40 to 120.
inline constexpr double kControlLoudnessLu = 3.0;
inline constexpr double kControlBandDb = 6.0;
inline constexpr double kControlRateRatio = 1.25;
// A promised motion, wherever a take shows it (level from 0.5 dB peak to peak, pitch from 8 cents
// either side, where a slow wobble of detuned voices beating stays under),
// keeps a rate a player of the instrument would use, with or without any control at full: a
// tremolo 1 to 10 Hz; a rotary speaker from its slow chorale (about 0.8 Hz) to its fast tremolo
// (about 6.7 Hz); a vibrato 3 to 9 Hz and no wider than a semitone either side.
struct RateRange {
    double low, high;
};
inline constexpr RateRange kTremoloHz{1.0, 10.0};
inline constexpr RateRange kRotorHz{0.5, 8.0};
inline constexpr RateRange kVibratoHz{3.0, 9.0};
inline constexpr double kVibratoDepthCents = 100.0;
inline constexpr double kLevelMotionFloorDb = 0.5;
inline constexpr double kPitchMotionFloorCents = 8.0;
// A preset that plays dynamically or is plucked (audition_controls.h): the 4-note chord at
// velocity 127 at least 7 LU louder than at 30, unless its description says the stroke sets its
// tone instead; and a compressor the description does not name guards the peaks at the edge, so
// at velocity 100 it takes at most 1.5 dB off the attack (the first 0.1 s) against the body.
inline constexpr double kVelocityRangeLu = 7.0;
inline constexpr double kGuardCostDb = 1.5;
// An LFO that the description says moves the vowel or the filter swings the spectrum's shape by
// 3 dB peak to peak at its rate (a chorus or voices beating leave under 2 dB at any rate).
inline constexpr double kSweepSwingDb = 3.0;
// A preset tagged bright centres its held 4-note chord an octave or more above the bank's median
// centroid; one tagged dark an octave or more below it.
inline constexpr double kBrightnessOctaves = 1.0;
// A held chord's steady offset: headroom lost, and a step at every note-on and note-off.
inline constexpr double kOffsetCeilingDb = -54.0;
inline constexpr double kSilenceCeilingDb = -80.0;  // no note, fresh or right after a load
// The ensemble's hiss and clock bleed sound at a fixed level at its output whether a note plays
// or not (peaks of about -53 dBFS in the bank): the stated floor of a preset that runs it.
inline constexpr double kEnsembleFloorDb = -50.0;
inline constexpr double kSubAudioCeilingDb = -24.0;  // under 10 Hz: a thump or a moving offset
inline constexpr double kTwinFloorDb = 5.5;          // the level-free distance to the nearest preset

}  // namespace rules

// One preset's measurements and what it breaks.
struct Row {
    Preset preset;
    double peak = -200, loudness = -200, pitchHz = 0, expectedHz = 0, cents = NAN, holdDb = 0, tailDb = 0, speed = 0;
    std::size_t nonFinite = 0, clipped = 0;
    double subAudio = -200;  // under 10 Hz, the take and the 4-note chord
    PlayerFigures player;
    double twinDb = NAN;  // the distance to the nearest other preset, and its name
    std::string twin;
    std::vector<std::string> problems;
};

// Categories whose presets have no pitch to measure.
bool unpitched(const std::string& category);

// The rules of one preset's own take and probe, then of what a player meets.
void judgeTake(Row& row);
void judgePlayer(Row& row);

// The bank-wide rules: the take's loudness window, the chord's and the line's loudness around their
// medians, a brightness the tags promise against the median centroid, and the nearest other preset
// of each. Fills the medians.
struct BankFigures {
    double takeMedian = 0, chordMedian = 0, lineMedian = 0, centroidMedianHz = 0;
};
void judgeBank(std::vector<Row>& rows, BankFigures& bank);

}  // namespace bank_audition
