/*
 * Turns the measurements in a Row into readable problems, one string for each rule broken.
 * judgeTake and judgePlayer look at one row alone, in either order. judgeBank needs the whole
 * measured set, because it takes medians first and then holds the rows against them and against
 * each other. All three only append, so judging a row twice repeats its lines. Some measurements
 * can be NaN, so the way a comparison is written decides whether a missing figure passes or fails.
 */
#include "audition_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "audition_controls.h"

namespace bank_audition {

using namespace rules;

namespace {

bool among(const std::string& category, std::initializer_list<const char*> list) {
    return std::any_of(list.begin(), list.end(), [&](const char* c) { return category == c; });
}

// Sorts its own copy, so the caller's order survives. An even count gives the upper of the two
// middle values, not their mean: -22, -20, -18 and -16 give index 2, which is -18. An empty list
// gives 0.
double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Categories whose presets must hold or fade.
bool sustaining(const std::string& category) { return among(category, {"Pad", "Strings", "Drone", "Organ"}); }
bool decaying(const std::string& category) { return among(category, {"Pluck", "Percussion", "Bells"}); }

// The preset's description says why it is uneven across the keyboard (the word "uneven").
bool explainsUnevenness(const Preset& preset) {
    // Lowers a copy so that a capital letter does not matter. The lambda takes unsigned char
    // because std::tolower is undefined for most negative values, which non-ASCII bytes can be.
    // The search finds substrings, so "unevenly" counts too.
    std::string text = preset.teaches;
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text.find("uneven") != std::string::npos;
}

std::string dB(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g dB", std::round(v * 10.0) / 10.0);
    return text;
}

std::string lu(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g LU", std::round(v * 10.0) / 10.0);
    return text;
}

std::string hz(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f Hz", v);
    return text;
}

// Tremolo and rotor both read the one level figure, so a preset that promises both has them judged
// on the same rate and depth.
const Modulation& seenIn(const Motions& m, Motion kind) { return kind == Motion::Vibrato ? m.pitch : m.level; }

bool shows(const Motions& m, Motion kind) {
    return seenIn(m, kind).depth >= (kind == Motion::Vibrato ? kPitchMotionFloorCents : kLevelMotionFloorDb);
}

// The control brings in a promised motion that the note at rest does not play, or moves its rate
// by a quarter or more (a wheel that speeds a tremolo up).
bool movesAMotion(const PlayerFigures& f, const ControlChange& c) {
    return std::any_of(f.motions.begin(), f.motions.end(), [&](Motion kind) {
        if (!shows(c.motions, kind)) return false;
        if (!shows(f.restMotions, kind)) return true;
        // Comparing logarithms treats speeding up and slowing down alike: from 5 Hz at rest the
        // limits are 6.25 Hz and 4 Hz. Both motions have passed shows by now, so neither rate
        // belongs to a motion under its floor.
        const double ratio = seenIn(c.motions, kind).rateHz / seenIn(f.restMotions, kind).rateHz;
        return std::abs(std::log(ratio)) >= std::log(kControlRateRatio);
    });
}

// Each promised motion: some take plays it; a control at full does not lose what the note plays
// at rest; and wherever it is heard, its rate (and a vibrato's depth) stays in its range.
void judgeMotions(Row& row) {
    const PlayerFigures& f = row.player;
    for (Motion kind : f.motions) {
        const std::string name = motionName(kind);
        // A motion under its floor has no rate worth judging and is passed over here; its absence
        // is dealt with by the loss check and by played.
        const auto judge = [&](const Motions& m, const std::string& when) {
            if (!shows(m, kind)) return;
            const Modulation& seen = seenIn(m, kind);
            const RateRange range = kind == Motion::Tremolo ? kTremoloHz : kind == Motion::Rotor ? kRotorHz : kVibratoHz;
            if (seen.rateHz < range.low || seen.rateHz > range.high) row.problems.push_back(name + " at " + hz(seen.rateHz) + " " + when);
            if (kind == Motion::Vibrato && seen.depth > kVibratoDepthCents)
                row.problems.push_back("vibrato " + std::to_string(int(std::lround(seen.depth))) + " cents wide " + when);
        };
        // Stays false only if neither the resting note nor a control at full shows the motion, so
        // a vibrato that needs a control still keeps its promise.
        bool played = shows(f.restMotions, kind);
        judge(f.restMotions, "at rest");
        for (const ControlChange& c : f.controls) {
            const std::string control = controlName(c.control);
            if (shows(c.motions, kind)) played = true;
            else if (shows(f.restMotions, kind)) row.problems.push_back(control + " at full loses the " + name);
            judge(c.motions, control + " at full");
        }
        if (!played) row.problems.push_back("promises a " + name + " it does not play");
    }
}

// A dynamic or plucked preset keeps its range from velocity 30 to 127 (unless its description says
// the stroke sets its tone), and a compressor it does not name keeps off its attack at velocity 100.
void judgeDynamics(Row& row) {
    const PlayerFigures& f = row.player;
    // A NaN compares false in both rules, so a figure that was not measured adds no problem. The
    // exemption for velocity covers the range, not the compressor.
    if (f.velocityRangeLu < kVelocityRangeLu && !velocitySetsTone(row.preset))
        row.problems.push_back("velocity 30 to 127 spans only " + lu(f.velocityRangeLu));
    if (f.guardCostDb > kGuardCostDb)
        row.problems.push_back("its compressor takes " + dB(f.guardCostDb) + " off the attack at velocity 100");
}

// A brightness the tags promise: the chord's centroid an octave or more above the bank's median
// (bright) or below it (dark).
void judgeBrightness(Row& row, double medianHz) {
    // Raising both to at least 1 Hz keeps the logarithm finite, since silence has a centroid of 0.
    // With a median of 600 Hz, bright needs 1200 Hz or more and dark 300 Hz or less.
    const double octaves = std::log2(std::max(row.player.chordCentroidHz, 1.0) / std::max(medianHz, 1.0));
    const Brightness promised = promisedBrightness(row.preset);
    const std::string centred = "its chord centred at " + std::to_string(int(std::lround(row.player.chordCentroidHz))) + " Hz";
    if (promised == Brightness::Bright && octaves < kBrightnessOctaves) row.problems.push_back("tagged bright, " + centred);
    if (promised == Brightness::Dark && octaves > -kBrightnessOctaves) row.problems.push_back("tagged dark, " + centred);
}

// The distance between two presets: the mean of the level-free band distances of their 4-note
// chords, their lines and their whole-tone sweeps.
double presetDistanceDb(const PlayerFigures& a, const PlayerFigures& b) {
    return (bandDistanceDb(a.chordBands, b.chordBands, true) + bandDistanceDb(a.lineBands, b.lineBands, true) +
            bandDistanceDb(a.sweepBands, b.sweepBands, true)) /
           3.0;
}

}  // namespace

bool unpitched(const std::string& category) { return among(category, {"Percussion", "SFX"}); }

// The same holdDb serves two opposite rules: at -15 dB a Pad does not sustain (under -12) and a
// Pluck does not decay (over -20). A category in neither list is not judged on it.
void judgeTake(Row& row) {
    const std::string& category = row.preset.category;
    if (row.peak < kSilentDb) row.problems.push_back("silent");
    if (row.nonFinite) row.problems.push_back("non-finite samples");
    if (row.clipped) row.problems.push_back("clipped samples");
    // The negated <= makes NaN, the default of cents, count as out of tune.
    if (!unpitched(category) && !(std::abs(row.cents) <= kPitchToleranceCents)) row.problems.push_back("out of tune");
    if (sustaining(category) && row.holdDb < kSustainFloorDb) row.problems.push_back("does not sustain");
    if (decaying(category) && row.holdDb > kDecayCeilingDb) row.problems.push_back("does not decay");
    if (row.tailDb > kTailFallDb) row.problems.push_back("rings on after release");
}

void judgePlayer(Row& row) {
    const PlayerFigures& f = row.player;
    const Preset& preset = row.preset;
    // The two lists are paired by index, and the shorter one ends the loop. A NaN presence, such
    // as notePresenceDb gives for a note without bins of its own, compares false and is not
    // reported as dropped.
    for (std::size_t k = 0; k < f.presenceDb.size() && k < f.sounding.size(); ++k)
        if (f.presenceDb[k] < kPresenceFloorDb)
            row.problems.push_back("drops note " + std::to_string(f.sounding[k]) + " of a 6-note chord");
    if (!describesVoiceMode(preset))
        row.problems.push_back(voiceMode(preset) == 3 ? "its description does not say it is duophonic"
                                                      : "its description does not say it is monophonic");
    if (f.chordTruePeakDb > kTruePeakCeilingDb) row.problems.push_back("6-note chord (" + f.loudestVoicing + ") over -1 dBTP");
    if (f.chord8TruePeakDb > kTruePeakCeilingDb) row.problems.push_back("8-note chord (" + f.loudestVoicing8 + ") over -1 dBTP");
    judgeDynamics(row);
    // One factor widens three ceilings together: 6, 8 and 3 dB become 9, 12 and 4.5 dB. The
    // messages print the widened value, so they state the limit that was applied.
    const double allowance = explainsUnevenness(preset) ? kUnevenAllowance : 1.0;
    if (std::abs(f.sweepStepDb) > kStepCeilingDb * allowance)
        row.problems.push_back("whole tones from " + std::to_string(f.sweepStepFrom) + " differ by more than " + dB(kStepCeilingDb * allowance));
    if (f.sweepOctaveDb > kOctaveCeilingDb * allowance)
        row.problems.push_back("whole tones within an octave spread over more than " + dB(kOctaveCeilingDb * allowance));
    if (std::abs(f.sweepSlopeDb) > kSlopeCeilingDb * allowance)
        row.problems.push_back("loudness changes more than " + dB(kSlopeCeilingDb * allowance) + " per octave");
    for (const ControlChange& c : f.controls) {
        // A change in either direction counts, so 3 LU quieter passes. Velocity has to pass on
        // loudness alone, while another control needs just one of loudness, band change or motion.
        const bool louder = std::abs(c.loudnessDb) >= kControlLoudnessLu;
        const bool heard = c.changeDb >= kControlBandDb || movesAMotion(f, c);
        if (!louder && (c.control == Control::Velocity || !heard))
            row.problems.push_back(std::string(controlName(c.control)) + " does nothing audible");
    }
    judgeMotions(row);
    for (const PlayerFigures::Sweep& sweep : f.sweeps)
        if (!(sweep.swingDb >= kSweepSwingDb))
            row.problems.push_back("LFO " + std::to_string(sweep.lfo) + " moves the vowel or filter only " + dB(sweep.swingDb) + " at its " +
                                   hz(sweep.rateHz));
    if (f.offsetDb > kOffsetCeilingDb) row.problems.push_back("holds an offset of " + dB(f.offsetDb) + "FS while sounding");
    const double floor = f.ensemble ? kEnsembleFloorDb : kSilenceCeilingDb;
    if (f.silenceDb > floor) row.problems.push_back("sounds before the first note");
    if (f.loadDb > floor) row.problems.push_back("sounds when loaded");
    if (row.subAudio > kSubAudioCeilingDb) row.problems.push_back("thumps under 10 Hz");
}

void judgeBank(std::vector<Row>& rows, BankFigures& bank) {
    std::vector<double> take, chord, line, centroid;
    for (const Row& r : rows) {
        take.push_back(r.loudness);
        chord.push_back(r.player.chordLoudness);
        line.push_back(r.player.lineLoudness);
        centroid.push_back(r.player.chordCentroidHz);
    }
    // The medians are stored before the early return, so even a bank of one has them. The
    // comparisons need company: a single preset is its own median and has no neighbour.
    bank.takeMedian = medianOf(take);
    bank.chordMedian = medianOf(chord);
    bank.lineMedian = medianOf(line);
    bank.centroidMedianHz = medianOf(centroid);
    if (rows.size() < 2) return;
    for (Row& r : rows) {
        // The window is a full width, so half lies on each side: a median of -20 admits -26 to
        // -14.
        if (std::abs(r.loudness - bank.takeMedian) > kLoudnessWindowDb / 2.0) r.problems.push_back("loudness outside the bank's window");
        if (std::abs(r.player.chordLoudness - bank.chordMedian) > kLoudnessSpreadLu)
            r.problems.push_back("chord loudness more than 4 LU from the median");
        if (std::abs(r.player.lineLoudness - bank.lineMedian) > kLoudnessSpreadLu)
            r.problems.push_back("line loudness more than 4 LU from the median");
        judgeBrightness(r, bank.centroidMedianHz);
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
            const double d = presetDistanceDb(rows[i].player, rows[j].player);
            // One distance is offered to both presets of the pair. twinDb starts as NaN, which the
            // negated <= lets the first distance replace; after that only a smaller one does, so
            // on a tie the earlier neighbour stays.
            for (const auto& [x, y] : {std::pair{i, j}, std::pair{j, i}})
                if (!(rows[x].twinDb <= d)) {
                    rows[x].twinDb = d;
                    rows[x].twin = rows[y].preset.name;
                }
        }
    // Waits for the pair loops to end, because twinDb is final only then. Both presets of a pair
    // under 5.5 dB get a line, though each names its own nearest.
    for (Row& r : rows)
        if (r.twinDb < kTwinFloorDb) r.problems.push_back("near-twin of " + r.twin);
}

}  // namespace bank_audition
