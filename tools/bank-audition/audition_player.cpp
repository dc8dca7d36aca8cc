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
constexpr double kVoicingHold = 2.0, kVoicingTail = 0.3;
constexpr double kChordHold = 1.5, kChordTail = 0.8;  // the hold counts from the preset's attack
// A chord whose attack takes a quarter second or more is measured from the end of its attack, as
// the opened chord sounds; a quicker one from its start, since its strike is part of its loudness.
constexpr double kSlowAttack = 0.25;
constexpr double kOffsetFrom = 0.2;  // past the attack's own transient
constexpr double kControlHoldMin = 0.8, kControlHoldMax = 2.0, kControlTail = 1.5;
// A promised motion is read from 0.5 s in (past a scoop, a drop or a siren's rise) to the release
// of a 3 s note: two cycles of a slow rotor. A tremolo is sought from 1 Hz up (a slower swell is
// none), a vibrato from 2 Hz (slower is detuned voices beating), a rotor from its chorale's 0.4 Hz.
constexpr double kMotionHold = 3.0, kMotionFrom = 0.5;
constexpr double kTremoloFromHz = 1.0, kVibratoFromHz = 2.0, kRotorFromHz = 0.4;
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

struct Voicing {
    const char* name;
    std::vector<int> notes;
};

// The 6-note voicings over the playing range [low, high], the whole-tone chord first: an open
// major voicing from the bottom and one up to the top, six notes spread evenly from the bottom to
// the top, and six semitones in the middle.
std::vector<Voicing> voicings(int low, int high, const std::vector<int>& wholeTone) {
    const int middle = (low + high) / 2;
    std::vector<Voicing> out = {{"whole-tone", wholeTone},
                                {"low", {low, low + 7, low + 12, low + 16, low + 19, low + 24}},
                                {"high", {high - 24, high - 17, high - 12, high - 8, high - 5, high}},
                                {"spread", {}},
                                {"cluster", {middle - 2, middle - 1, middle, middle + 1, middle + 2, middle + 3}}};
    for (int k = 0; k < 6; ++k) out[3].notes.push_back(low + int(std::lround(double(high - low) * k / 5.0)));
    return out;
}

// The motions the preset promises, as a take held to `to` seconds shows them.
Motions motionsOf(const Take& t, const std::vector<Motion>& promised, double to) {
    Motions m;
    for (Motion kind : promised) {
        if (kind == Motion::Vibrato)
            m.pitch = pitchModulation(t.audio, kMotionFrom, to, t.expectedHz.empty() ? 0.0 : t.expectedHz.front(), kVibratoFromHz);
        else
            m.level = levelModulation(t.audio, kMotionFrom, to, kind == Motion::Rotor ? kRotorFromHz : kTremoloFromHz);
    }
    return m;
}

// The lowest and highest note of the whole-tone sweep: two octaves either side of C4 moved by the
// register, within E1 (28, a bass guitar's lowest string) and C7 (96).
std::pair<int, int> playingRange(const std::string& category) {
    const int shift = registerShift(category);
    return {std::max(28, 36 + shift), std::min(96, 84 + shift)};
}

}  // namespace

bool hearAsPlayer(VelorinAudioProcessor& processor, const Preset& preset, double attack, double rate, int block, PlayerFigures& out,
                  std::string& error) {
    out = PlayerFigures{};
    const int shift = registerShift(preset.category);
    const auto [low, high] = playingRange(preset.category);
    double cpu = 0.0;
    // Each take on a fresh processor holding the preset, so that no take hears another's tail;
    // `macro` (a parameter id) is set to full first.
    const auto takeOf = [&](const std::vector<Event>& score, double seconds, const char* macro = nullptr) -> Take {
        if (!applyPreset(processor, preset, rate, block, error)) return {};
        if (auto* p = macro ? processor.parameterTree().getParameter(macro) : nullptr) p->setValueNotifyingHost(1.0f);
        Take t = play(processor, score, seconds, rate, block);
        cpu += t.cpuSeconds;
        return t;
    };
    const auto take = [&](const std::vector<Event>& score, double seconds) { return std::move(takeOf(score, seconds).audio); };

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

    // The 6-note voicings at full velocity; the whole-tone chord's take is kept for its notes' shares.
    out.chord = shifted(kChord6, shift);
    out.sounding = soundingNotes(preset, out.chord);
    Stereo chord6;
    for (auto& [name, notes] : voicings(low, high, out.chord)) {
        Stereo s = take(chordScore(notes, kLoud, kVoicingHold), 0.01 + kVoicingHold + kVoicingTail);
        if (const double peak = truePeakDb(s); peak > out.chordTruePeakDb) {
            out.chordTruePeakDb = peak;
            out.loudestVoicing = name;
        }
        if (chord6.left.empty()) chord6 = std::move(s);
    }

    // The 4-note chord, held 1.5 s past the preset's attack, and the line.
    out.chordHold = attack + kChordHold;
    const double chordSeconds = 0.01 + out.chordHold + kChordTail;
    out.chordTake = take(chordScore(shifted(kChord4, shift), kChordVelocity, out.chordHold), chordSeconds);
    out.chordLoudness = integratedLoudness(out.chordTake, attack >= kSlowAttack ? attack : 0.0);
    out.chordBands = bandFrames(out.chordTake, 0.0, chordSeconds);
    out.offsetDb = offsetDb(out.chordTake, kOffsetFrom, 0.01 + out.chordHold);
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

    // Each named control at full against the first audition note without it, and the motions the
    // preset promises in each of these takes.
    out.motions = promisedMotions(preset);
    const auto controls = namedControls(preset);
    if (!controls.empty() || !out.motions.empty()) {
        const int note = preset.notes.front();
        const double hold = out.motions.empty() ? std::clamp(preset.hold, kControlHoldMin, kControlHoldMax) : kMotionHold;
        const double seconds = 0.01 + hold + kControlTail;
        const Take base = takeOf(chordScore({note}, kChordVelocity, hold), seconds);
        const BandFrames baseBands = bandFrames(base.audio, 0.0, seconds);
        const double baseLoudness = integratedLoudness(base.audio);
        out.restMotions = motionsOf(base, out.motions, 0.01 + hold);
        for (Control c : controls) {
            const Take moved = takeOf(withControl(c, note, hold), seconds, macroId(c));
            out.controls.push_back({c, bandChangeDb(baseBands, bandFrames(moved.audio, 0.0, seconds)),
                                    integratedLoudness(moved.audio) - baseLoudness, differenceDb(base.audio, moved.audio),
                                    motionsOf(moved, out.motions, 0.01 + hold)});
        }
    }

    // Whole tones over the playing range, each alone at full velocity; the notes of the chord give
    // its notes' shares.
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
