#include "audition_player.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "PluginProcessor.h"

namespace bank_audition {

namespace {

// The stimuli in the middle register (C3 = 48): the 6-note chord spreads the six pitch classes of
// the whole-tone scale; a 4-note seventh chord; a line climbing two octaves.
const std::vector<int> kChord6 = {48, 56, 62, 66, 70, 76};
const std::vector<int> kChord4 = {48, 52, 55, 59};
const std::vector<int> kLine = {48, 52, 55, 59, 62, 65, 69, 72};

constexpr double kSilence = 0.3;
constexpr double kRunningBeforeLoad = 0.1;
constexpr double kChord6HoldMin = 0.5, kChord6HoldMax = 2.0, kChord6Tail = 0.3;
constexpr double kChordHold = 1.5, kChordTail = 0.8;
constexpr double kControlHoldMin = 0.8, kControlHoldMax = 2.0, kControlTail = 1.5;
constexpr double kLineStep = 0.4, kLineHold = 0.36, kLineTail = 0.8;
// Each whole tone: held 0.3 s, measured from 0.1 s in (past the first attack) to its release.
constexpr double kSweepHold = 0.3;
constexpr double kNoteFrom = 0.1, kNoteTo = 0.01 + kSweepHold;
constexpr std::size_t kNoteSpectrum = 4096;
constexpr double kLoud = 127.0 / 127.0, kChordVelocity = 120.0 / 127.0, kLineVelocity = 100.0 / 127.0,
                 kSoftVelocity = 40.0 / 127.0;

std::vector<int> shifted(const std::vector<int>& notes, int by) {
    std::vector<int> out;
    for (int n : notes) out.push_back(n + by);
    return out;
}

void append(Stereo& to, const Stereo& s) {
    to.left.insert(to.left.end(), s.left.begin(), s.left.end());
    to.right.insert(to.right.end(), s.right.begin(), s.right.end());
}

// The control's events added to the note's score (velocity plays the note at 40 instead).
std::vector<Event> withControl(Control c, int note, double hold) {
    auto score = chordScore({note}, kChordVelocity, hold);
    switch (c) {
        case Control::Wheel: score.insert(score.begin(), {Event::Controller, 0.0, 1, 127}); break;
        case Control::Aftertouch: score.push_back({Event::Pressure, 0.03, 0, 127}); break;
        case Control::Velocity: score = chordScore({note}, kSoftVelocity, hold); break;
        case Control::Timbre: score.insert(score.begin(), {Event::Controller, 0.0, 74, 127}); break;
        default: break;  // the macros are parameters
    }
    return score;
}

const char* macroId(Control c) {
    switch (c) {
        case Control::Macro1: return "macro1";
        case Control::Macro2: return "macro2";
        case Control::Macro3: return "macro3";
        case Control::Macro4: return "macro4";
        default: return nullptr;
    }
}

// The register of a category in semitones from the middle one (C3 to C6): Bass and Drone from E1
// (20 down), Bells an octave up.
int registerShift(const std::string& category) {
    if (category == "Bass" || category == "Drone") return -20;
    if (category == "Bells") return 12;
    return 0;
}

// The lowest and highest note of the whole-tone sweep: two octaves either side of C4 moved by the
// register, within E1 (28, a bass guitar's lowest string) and C7 (96).
std::pair<int, int> playingRange(const std::string& category) {
    const int shift = registerShift(category);
    return {std::max(28, 36 + shift), std::min(96, 84 + shift)};
}

}  // namespace

bool hearAsPlayer(VelorinAudioProcessor& processor, const Preset& preset, double rate, int block, PlayerFigures& out,
                  std::string& error) {
    out = PlayerFigures{};
    const int shift = registerShift(preset.category);
    double cpu = 0.0;
    // Each take on a fresh processor holding the preset, so that no take hears another's tail;
    // `macro` (a parameter id) is set to full first.
    const auto take = [&](const std::vector<Event>& score, double seconds, const char* macro = nullptr) -> Stereo {
        if (!applyPreset(processor, preset, rate, block, error)) return {};
        if (auto* p = macro ? processor.parameterTree().getParameter(macro) : nullptr) p->setValueNotifyingHost(1.0f);
        Take t = play(processor, score, seconds, rate, block);
        cpu += t.cpuSeconds;
        return std::move(t.audio);
    };

    // Silence before any note, and right after the preset is loaded into a running processor.
    out.ensemble = runsEnsemble(preset);
    out.silenceDb = peakDb(take({}, kSilence));
    {
        if (!applyPreset(processor, Preset{}, rate, block, error)) return false;
        cpu += play(processor, std::vector<Event>{}, kRunningBeforeLoad, rate, block).cpuSeconds;
        if (!loadPreset(processor, preset, error)) return false;
        const Take t = play(processor, std::vector<Event>{}, kSilence, rate, block);
        cpu += t.cpuSeconds;
        out.loadDb = peakDb(t.audio);
    }

    // The 6-note chord at full velocity.
    out.chord = shifted(kChord6, shift);
    out.sounding = soundingNotes(preset, out.chord);
    const double hold6 = std::clamp(preset.hold, kChord6HoldMin, kChord6HoldMax);
    const Stereo chord6 = take(chordScore(out.chord, kLoud, hold6), 0.01 + hold6 + kChord6Tail);
    out.chordTruePeakDb = truePeakDb(chord6);

    // The 4-note chord and the line.
    const double chordSeconds = 0.01 + kChordHold + kChordTail;
    out.chordTake = take(chordScore(shifted(kChord4, shift), kChordVelocity, kChordHold), chordSeconds);
    out.chordLoudness = integratedLoudness(out.chordTake);
    out.chordBands = bandFrames(out.chordTake, 0.0, chordSeconds);
    std::vector<Event> line;
    const auto lineNotes = shifted(kLine, shift);
    for (std::size_t i = 0; i < lineNotes.size(); ++i) {
        const double at = 0.01 + kLineStep * double(i);
        line.push_back({Event::NoteOn, at, lineNotes[i], int(std::lround(kLineVelocity * 127.0))});
        line.push_back({Event::NoteOff, at + kLineHold, lineNotes[i], 0});
    }
    const double lineSeconds = 0.01 + kLineStep * double(lineNotes.size()) + kLineTail;
    out.lineTake = take(line, lineSeconds);
    out.lineLoudness = integratedLoudness(out.lineTake);
    out.lineBands = bandFrames(out.lineTake, 0.0, lineSeconds);

    // Each named control at full against the first audition note without it.
    if (const auto controls = namedControls(preset); !controls.empty()) {
        const int note = preset.notes.front();
        const double hold = std::clamp(preset.hold, kControlHoldMin, kControlHoldMax);
        const double seconds = 0.01 + hold + kControlTail;
        const Stereo base = take(chordScore({note}, kChordVelocity, hold), seconds);
        const BandFrames baseBands = bandFrames(base, 0.0, seconds);
        const double baseLoudness = integratedLoudness(base);
        for (Control c : controls) {
            const Stereo moved = take(withControl(c, note, hold), seconds, macroId(c));
            out.controls.push_back({c, bandChangeDb(baseBands, bandFrames(moved, 0.0, seconds)),
                                    integratedLoudness(moved) - baseLoudness, differenceDb(base, moved)});
        }
    }

    // Whole tones over the playing range, each alone at full velocity; the notes of the chord give
    // its notes' shares.
    const auto [low, high] = playingRange(preset.category);
    Stereo sweep;
    sweep.rate = rate;
    std::vector<std::vector<double>> alone(out.sounding.size());
    for (int note = low; note <= high; note += 2) {
        const Stereo s = take(chordScore({note}, kLoud, kSweepHold), kNoteTo);
        append(sweep, s);
        out.sweepNotes.push_back(note);
        out.sweepLoudness.push_back(loudnessOver(s, kNoteFrom, kNoteTo));
        for (std::size_t k = 0; k < out.sounding.size(); ++k)
            if (out.sounding[k] == note) alone[k] = averagedSpectrum(s, kNoteFrom, kNoteTo, kNoteSpectrum);
    }
    out.sweepBands = bandFrames(sweep, 0.0, double(sweep.left.size()) / rate);
    stepAndSlope(out.sweepNotes, out.sweepLoudness, out.sweepStepDb, out.sweepStepFrom, out.sweepSlopeDb, out.sweepOctaveDb);
    // Only when more than one note should sound and no arpeggiator plays them one after another.
    if (out.sounding.size() > 1 && !playsItself(preset)) {
        const auto inChord = averagedSpectrum(chord6, kNoteFrom, kNoteTo, kNoteSpectrum);
        for (std::size_t k = 0; k < alone.size(); ++k) out.presenceDb.push_back(notePresenceDb(inChord, alone, k));
    }
    out.cpuSeconds = cpu;
    return error.empty();
}

}  // namespace bank_audition
