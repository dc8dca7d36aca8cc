#include "audition_rules.h"

#include <algorithm>
#include <cctype>

#include "audition_controls.h"

namespace bank_audition {

using namespace rules;

namespace {

bool among(const std::string& category, std::initializer_list<const char*> list) {
    return std::any_of(list.begin(), list.end(), [&](const char* c) { return category == c; });
}

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Categories whose presets must hold or fade.
bool sustaining(const std::string& category) { return among(category, {"Pad", "Strings", "Drone", "Organ"}); }
bool decaying(const std::string& category) { return among(category, {"Pluck", "Percussion", "Bells"}); }

// The preset's description says why it is uneven across the keyboard (the word "uneven").
bool explainsUnevenness(const Preset& preset) {
    std::string text = preset.teaches;
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text.find("uneven") != std::string::npos;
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

void judgeTake(Row& row) {
    const std::string& category = row.preset.category;
    if (row.peak < kSilentDb) row.problems.push_back("silent");
    if (row.nonFinite) row.problems.push_back("non-finite samples");
    if (row.clipped) row.problems.push_back("clipped samples");
    if (!unpitched(category) && !(std::abs(row.cents) <= kPitchToleranceCents)) row.problems.push_back("out of tune");
    if (sustaining(category) && row.holdDb < kSustainFloorDb) row.problems.push_back("does not sustain");
    if (decaying(category) && row.holdDb > kDecayCeilingDb) row.problems.push_back("does not decay");
    if (row.tailDb > kTailFallDb) row.problems.push_back("rings on after release");
}

void judgePlayer(Row& row) {
    const PlayerFigures& f = row.player;
    const Preset& preset = row.preset;
    for (std::size_t k = 0; k < f.presenceDb.size() && k < f.sounding.size(); ++k)
        if (f.presenceDb[k] < kPresenceFloorDb)
            row.problems.push_back("drops note " + std::to_string(f.sounding[k]) + " of a 6-note chord");
    if (!describesVoiceMode(preset))
        row.problems.push_back(voiceMode(preset) == 3 ? "its description does not say it is duophonic"
                                                      : "its description does not say it is monophonic");
    if (f.chordTruePeakDb > kTruePeakCeilingDb) row.problems.push_back("6-note chord over -1 dBTP");
    if (!explainsUnevenness(preset)) {
        if (std::abs(f.sweepStepDb) > kStepCeilingDb)
            row.problems.push_back("whole tones from " + std::to_string(f.sweepStepFrom) + " differ by more than 6 dB");
        if (f.sweepOctaveDb > kOctaveCeilingDb) row.problems.push_back("whole tones within an octave spread over more than 8 dB");
        if (std::abs(f.sweepSlopeDb) > kSlopeCeilingDb) row.problems.push_back("loudness changes more than 3 dB per octave");
    }
    for (const ControlChange& c : f.controls) {
        const bool louder = std::abs(c.loudnessDb) >= kControlLoudnessLu;
        const bool heard = c.changeDb >= kControlBandDb || c.differenceDb >= kControlDifferenceDb;
        if (!louder && (c.control == Control::Velocity || !heard))
            row.problems.push_back(std::string(controlName(c.control)) + " does nothing audible");
    }
    const double floor = f.ensemble ? kEnsembleFloorDb : kSilenceCeilingDb;
    if (f.silenceDb > floor) row.problems.push_back("sounds before the first note");
    if (f.loadDb > floor) row.problems.push_back("sounds when loaded");
    if (row.subAudio > kSubAudioCeilingDb) row.problems.push_back("thumps under 10 Hz");
}

void judgeBank(std::vector<Row>& rows, BankFigures& bank) {
    std::vector<double> take, chord, line;
    for (const Row& r : rows) {
        take.push_back(r.loudness);
        chord.push_back(r.player.chordLoudness);
        line.push_back(r.player.lineLoudness);
    }
    bank.takeMedian = medianOf(take);
    bank.chordMedian = medianOf(chord);
    bank.lineMedian = medianOf(line);
    if (rows.size() < 2) return;
    for (Row& r : rows) {
        if (std::abs(r.loudness - bank.takeMedian) > kLoudnessWindowDb / 2.0) r.problems.push_back("loudness outside the bank's window");
        if (std::abs(r.player.chordLoudness - bank.chordMedian) > kLoudnessSpreadLu)
            r.problems.push_back("chord loudness more than 4 LU from the median");
        if (std::abs(r.player.lineLoudness - bank.lineMedian) > kLoudnessSpreadLu)
            r.problems.push_back("line loudness more than 4 LU from the median");
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
            const double d = presetDistanceDb(rows[i].player, rows[j].player);
            for (const auto& [x, y] : {std::pair{i, j}, std::pair{j, i}})
                if (!(rows[x].twinDb <= d)) {
                    rows[x].twinDb = d;
                    rows[x].twin = rows[y].preset.name;
                }
        }
    for (Row& r : rows)
        if (r.twinDb < kTwinFloorDb) r.problems.push_back("near-twin of " + r.twin);
}

}  // namespace bank_audition
