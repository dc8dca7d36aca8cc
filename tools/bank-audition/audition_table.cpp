/*
 * Writes the results as Markdown: one table of the presets' own takes and one of what a player
 * meets, each followed by the bank's medians. Nothing is judged here, so the judging functions
 * must have run first for problems, twins and medians to be filled. Helpers build the text of the
 * composite cells, and figures with decimals go through number, which gives missing values one
 * look.
 */
#include "audition_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audition_controls.h"

namespace bank_audition {

namespace {

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

// The quietest share of the notes that should sound, or why none was measured.
std::string presence(const PlayerFigures& f) {
    // Two causes of an empty list are told apart by how many notes should sound: more than one
    // means an arpeggio, otherwise the voice mode is named, as in "1 of 6 (voice mode)".
    if (f.presenceDb.empty())
        return f.sounding.size() > 1 ? "arpeggiated" : std::to_string(f.sounding.size()) + " of 6 (voice mode)";
    // Notes without a finite presence are skipped. If none is left, lowest is still infinite and
    // number prints a dash.
    double lowest = INFINITY;
    for (double d : f.presenceDb)
        if (std::isfinite(d)) lowest = std::min(lowest, d);
    return number(lowest, 1);
}

// The promised motions a take shows: rate (Hz), and depth (dB peak to peak, or cents).
std::string motions(const PlayerFigures& f, const Motions& m) {
    std::vector<std::string> parts;
    // A promised motion is listed even when its depth is under the floor used in judging, so a
    // tremolo of 0.2 dB still appears with its figures. Vibrato depth is given in whole cents, the
    // others to a tenth of a dB.
    for (Motion kind : f.motions) {
        const bool pitch = kind == Motion::Vibrato;
        const Modulation& seen = pitch ? m.pitch : m.level;
        parts.push_back(std::string(motionName(kind)) + " " + number(seen.rateHz, 1) + " Hz " + number(seen.depth, pitch ? 0 : 1) +
                        (pitch ? " c" : " dB"));
    }
    return parts.empty() ? "" : " (" + joined(parts) + ")";
}

// Per control: the band change (dB), the loudness change (LU), the difference (dB) and the
// motions; the motions at rest first.
std::string controls(const PlayerFigures& f) {
    std::vector<std::string> parts;
    if (!f.motions.empty()) parts.push_back("at rest" + motions(f, f.restMotions));
    for (const ControlChange& c : f.controls)
        parts.push_back(std::string(controlName(c.control)) + " " + number(c.changeDb, 1) + " / " + number(c.loudnessDb, 1) + " / " +
                        number(c.differenceDb, 0) + motions(f, c.motions));
    return joined(parts);
}

// The velocity range and, when measured, the attack against the body with the compressor's cost.
std::string dynamics(const PlayerFigures& f) {
    // Without a velocity range the cell stays blank instead of showing a dash, and the attack
    // figures are left out with it.
    if (!std::isfinite(f.velocityRangeLu)) return "";
    std::string out = number(f.velocityRangeLu, 1);
    if (std::isfinite(f.guardCostDb)) out += "; " + number(f.attackToBodyDb, 1) + " (" + number(f.guardCostDb, 1) + ")";
    return out;
}

// Each promised sweep: its LFO, rate and swing.
std::string sweeps(const PlayerFigures& f) {
    std::vector<std::string> parts;
    for (const PlayerFigures::Sweep& s : f.sweeps)
        parts.push_back("LFO " + std::to_string(s.lfo) + " " + number(s.rateHz, 2) + " Hz " + number(s.swingDb, 1) + " dB");
    return joined(parts);
}

// The 4-note chord's loudness, and its hold when the preset's attack made it longer.
std::string chordLoudness(const PlayerFigures& f) {
    return number(f.chordLoudness, 1) + (f.chordHold >= 1.75 ? " (held " + number(f.chordHold, 1) + " s)" : "");
}

}  // namespace

std::string number(double v, int decimals) {
    // Comes before the formatting because snprintf would print such values as words like nan or
    // inf.
    if (!std::isfinite(v)) return "\u2014";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    // No minus sign on a zero.
    if (std::string(text).find_first_not_of("-0.") == std::string::npos) return std::string(text + (text[0] == '-' ? 1 : 0));
    return text;
}

std::string auditionTable(const std::vector<Row>& rows, const BankFigures& bank) {
    using namespace rules;
    std::string t;
    // Heading, separator and row must agree on 11 columns, so adding one means changing all three.
    // The colon in a separator cell aligns its column to the right.
    t += "| preset | category | peak dBFS | loudness LUFS | pitch error (cents) | held 3 s (dB) | tail 1 to 6 s after release (dB) "
         "| non-finite | clipped | speed (x real time) | problems |\n";
    t += "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---|\n";
    for (const Row& r : rows)
        t += "| " + r.preset.name + " | " + r.preset.category + " | " + number(r.peak, 1) + " | " + number(r.loudness, 1) + " | " +
             number(r.cents, 1) + " | " + number(r.holdDb, 1) + " | " + number(r.tailDb, 1) + " | " + std::to_string(r.nonFinite) + " | " +
             std::to_string(r.clipped) + " | " + std::to_string(int(std::lround(r.speed))) + " | " + joined(r.problems) + " |\n";
    // Halves the same constant as judgeBank, so the printed limits are the ones the loudness rule
    // uses.
    t += "\nLoudness median " + number(bank.takeMedian, 1) + " LUFS; window " + number(bank.takeMedian - kLoudnessWindowDb / 2, 1) +
         " to " + number(bank.takeMedian + kLoudnessWindowDb / 2, 1) + " LUFS.\n";

    t += "\n## As a player meets it\n\n";
    t += "| preset | silence, fresh / after a load (dBFS) | under 10 Hz (dBFS) | offset while held (dBFS) "
         "| 6-note chords, velocity 127 (dBTP, loudest voicing) | 8-note chords, velocity 127 (dBTP, loudest voicing) "
         "| quietest note of the chord (dB) | 4-note chord (LUFS) | line (LUFS) | chord centroid (Hz) "
         "| velocity 30 to 127 (LU); attack against body at 100 (dB, the compressor's cost) "
         "| playing range | largest whole-tone step (dB, from) | widest octave (dB) | slope (dB per octave) "
         "| named controls (dB / LU / dB, promised motions) | promised sweeps (rate, swing) | nearest preset (dB) |\n";
    t += "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|---:|---|---|---|\n";
    double cpu = 0.0;
    for (const Row& r : rows) {
        const PlayerFigures& f = r.player;
        cpu += f.cpuSeconds;
        // Calling front or back on an empty vector is undefined, so a preset without sweep notes
        // gets a blank range. First and last are the lowest and highest only if the notes are in
        // rising order.
        const std::string range =
            f.sweepNotes.empty() ? "" : std::to_string(f.sweepNotes.front()) + " to " + std::to_string(f.sweepNotes.back());
        // Fills 18 cells in the order of the heading above. In a bank of one preset the twin's
        // name is empty and its distance NaN, so the last cell shows just a dash.
        t += "| " + r.preset.name + " | " + number(f.silenceDb, 1) + " / " + number(f.loadDb, 1) + (f.ensemble ? " (ensemble)" : "") +
             " | " + number(r.subAudio, 1) + " | " + number(f.offsetDb, 1) + " | " + number(f.chordTruePeakDb, 1) + " (" +
             f.loudestVoicing + ") | " + number(f.chord8TruePeakDb, 1) + " (" + f.loudestVoicing8 + ") | " + presence(f) + " | " +
             chordLoudness(f) + " | " + number(f.lineLoudness, 1) + " | " + number(f.chordCentroidHz, 0) + " | " + dynamics(f) + " | " +
             range + " | " + number(f.sweepStepDb, 1) + ", " + std::to_string(f.sweepStepFrom) + " | " + number(f.sweepOctaveDb, 1) +
             " | " + number(f.sweepSlopeDb, 1) + " | " + controls(f) + " | " + sweeps(f) + " | " + r.twin + " " + number(r.twinDb, 1) +
             " |\n";
    }
    t += "\n4-note chord loudness median " + number(bank.chordMedian, 1) + " LUFS, line " + number(bank.lineMedian, 1) +
         " LUFS; chord centroid median " + number(bank.centroidMedianHz, 0) + " Hz. These takes took " + number(cpu, 0) + " CPU seconds.\n";
    return t;
}

}  // namespace bank_audition
