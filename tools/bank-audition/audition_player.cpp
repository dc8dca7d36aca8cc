#include "audition_player.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "PluginProcessor.h"

namespace bank_audition {

namespace {

// The stimuli in the middle register (C3 = 48): the 6-note chord spreads the six pitch classes of
// the whole-tone scale; the 8-note chord stacks thirds from C3 to C5; a 4-note seventh chord; a
// line climbing two octaves.
const std::vector<int> kChord6 = {48, 56, 62, 66, 70, 76};
const std::vector<int> kChord8 = {48, 52, 55, 59, 62, 65, 69, 72};
const std::vector<int> kChord4 = {48, 52, 55, 59};
const std::vector<int> kLine = {48, 52, 55, 59, 62, 65, 69, 72};

constexpr double kSilence = 0.3;
constexpr double kRunningBeforeLoad = 0.1;
constexpr double kVoicingHold = 2.0, kVoicingTail = 0.3;
// The 8-note voicings are held 0.75 s past the preset's attack, 1 to 2 s: long enough for a
// strike, a swell, the first repeats of a delay and the slowest attack to peak.
constexpr double kEightPastAttack = 0.75, kEightHoldMin = 1.0;
constexpr double kChordHold = 1.5, kChordTail = 0.8;  // the hold counts from the preset's attack
// A chord whose attack takes a quarter second or more is measured from the end of its attack, as
// the opened chord sounds; a quicker one from its start, since its strike is part of its loudness.
constexpr double kSlowAttack = 0.25;
constexpr double kOffsetFrom = 0.2;  // past the attack's own transient
constexpr double kOffsetWindow = 0.5;  // the offset read where it is widest over half a second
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
                 kSoftVelocity = 40.0 / 127.0, kSoftestVelocity = 30.0 / 127.0;
// The attack of a chord at velocity 100 (kLineVelocity): its first 0.1 s.
constexpr double kAttack = 0.1;
// A promised sweep is read over two and a half cycles of its LFO from kMotionFrom, held 3 to 20 s.
constexpr double kSweepCycles = 2.5, kSweepHoldMax = 20.0;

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

// Open major voicings in semitones from the bottom of the range up, and from its top down.
constexpr int kOpenUp[8] = {0, 7, 12, 16, 19, 24, 28, 31};
constexpr int kOpenDown[8] = {0, -5, -8, -12, -17, -24, -29, -36};

// The voicings of as many notes as `first` (6 or 8) over the playing range [low, high], `first`
// first: an open major voicing from the bottom and one up to the top, notes spread evenly from the
// bottom to the top, and semitones in the middle.
std::vector<Voicing> voicings(int low, int high, const char* firstName, const std::vector<int>& first) {
    const int count = int(first.size()), middle = (low + high) / 2;
    std::vector<Voicing> out = {{firstName, first}, {"low", {}}, {"high", {}}, {"spread", {}}, {"cluster", {}}};
    for (int k = 0; k < count; ++k) {
        out[1].notes.push_back(low + kOpenUp[k]);
        out[2].notes.insert(out[2].notes.begin(), high + kOpenDown[k]);
        out[3].notes.push_back(low + int(std::lround(double(high - low) * k / double(count - 1))));
        out[4].notes.push_back(middle - (count / 2 - 1) + k);
    }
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

// A parameter set to a normalised value after the preset is applied: a macro at full, the
// compressor switched off.
struct Setting {
    const char* id;
    float normalised;
};

// The takes of one preset, each on a fresh processor holding it, so that no take hears another's
// tail; the CPU time they took adds up.
class Session {
public:
    Session(VelorinAudioProcessor& processor, const Preset& preset, double rate, int block, std::string& error)
        : processor_(processor), preset_(preset), rate_(rate), block_(block), error_(error) {}

    Take take(const std::vector<Event>& score, double seconds, std::initializer_list<Setting> settings = {}) {
        if (!applyPreset(processor_, preset_, rate_, block_, error_)) return {};
        for (const Setting& s : settings)
            if (auto* p = processor_.parameterTree().getParameter(s.id)) p->setValueNotifyingHost(s.normalised);
        Take t = play(processor_, score, seconds, rate_, block_);
        cpu += t.cpuSeconds;
        return t;
    }
    Stereo audio(const std::vector<Event>& score, double seconds) { return std::move(take(score, seconds).audio); }

    // Silence before any note, and right after the preset is loaded into a running processor.
    bool hearSilence(PlayerFigures& out) {
        out.silenceDb = peakDb(audio({}, kSilence));
        if (!applyPreset(processor_, Preset{}, rate_, block_, error_)) return false;
        cpu += play(processor_, std::vector<Event>{}, kRunningBeforeLoad, rate_, block_).cpuSeconds;
        if (!loadPreset(processor_, preset_, error_)) return false;
        const Take t = play(processor_, std::vector<Event>{}, kSilence, rate_, block_);
        cpu += t.cpuSeconds;
        out.loadDb = peakDb(t.audio);
        return true;
    }

    // The voicings at full velocity: their loudest true peak and its name; the first voicing's take.
    Stereo hearVoicings(int low, int high, const char* firstName, const std::vector<int>& first, double hold, double& peakDb,
                        std::string& loudest) {
        Stereo firstTake;
        for (auto& [name, notes] : voicings(low, high, firstName, first)) {
            Stereo s = audio(chordScore(notes, kLoud, hold), 0.01 + hold + kVoicingTail);
            if (const double peak = truePeakDb(s); peak > peakDb) {
                peakDb = peak;
                loudest = name;
            }
            if (firstTake.left.empty()) firstTake = std::move(s);
        }
        return firstTake;
    }

    // A dynamic or plucked preset: the chord's loudness range, and what a compressor its
    // description does not name takes off the attack against the body at velocity 100.
    void hearDynamics(const std::vector<int>& chord, double hold, double loudnessFrom, PlayerFigures& out) {
        if (!dynamicOrPlucked(preset_)) return;
        const double seconds = 0.01 + hold + kChordTail;
        const auto loudnessAt = [&](double velocity) {
            return integratedLoudness(audio(chordScore(chord, velocity, hold), seconds), loudnessFrom);
        };
        out.velocityRangeLu = loudnessAt(kLoud) - loudnessAt(kSoftestVelocity);
        if (!runsCompressor(preset_) || namesCompressor(preset_)) return;
        const auto attackToBody = [&](std::initializer_list<Setting> settings) {
            const Stereo s = take(chordScore(chord, kLineVelocity, hold), seconds, settings).audio;
            return loudnessOver(s, 0.01, 0.01 + kAttack) - loudnessOver(s, 0.01 + kAttack, 0.01 + hold);
        };
        out.attackToBodyDb = attackToBody({});
        out.guardCostDb = attackToBody({{"comp_on", 0.0f}}) - out.attackToBodyDb;
    }

    // Each promised sweep: the first audition note held over two and a half cycles of the slowest
    // LFO named (at least the 3 s of a motion's take), its rate and the swing at that rate.
    void hearSweeps(PlayerFigures& out) {
        const std::vector<int> lfos = promisedSweeps(preset_);
        if (lfos.empty()) return;
        const int note = preset_.notes.front();
        double hold = kMotionHold;
        Take t = take(chordScore({note}, kChordVelocity, hold), 0.01 + hold + kControlTail);
        double slowest = INFINITY;
        for (int lfo : lfos) slowest = std::min(slowest, t.lfoHz[std::size_t(lfo - 1)]);
        if (const double needed = kMotionFrom + kSweepCycles / slowest; needed > hold) {
            hold = std::min(needed, kSweepHoldMax);
            t = take(chordScore({note}, kChordVelocity, hold), 0.01 + hold + kControlTail);
        }
        for (int lfo : lfos) {
            const double hz = t.lfoHz[std::size_t(lfo - 1)];
            out.sweeps.push_back({lfo, hz, shapeSwingDb(t.audio, kMotionFrom, 0.01 + hold, hz)});
        }
    }

    double cpu = 0.0;

private:
    VelorinAudioProcessor& processor_;
    const Preset& preset_;
    double rate_;
    int block_;
    std::string& error_;
};

}  // namespace

bool hearAsPlayer(VelorinAudioProcessor& processor, const Preset& preset, double attack, double rate, int block, PlayerFigures& out,
                  std::string& error) {
    out = PlayerFigures{};
    const int shift = registerShift(preset.category);
    const auto [low, high] = playingRange(preset.category);
    Session session(processor, preset, rate, block, error);
    const auto take = [&](const std::vector<Event>& score, double seconds) { return session.audio(score, seconds); };

    out.ensemble = runsEnsemble(preset);
    if (!session.hearSilence(out)) return false;

    // The voicings at full velocity, six notes and eight; the whole-tone chord's take is kept for
    // its notes' shares.
    out.chord = shifted(kChord6, shift);
    out.sounding = soundingNotes(preset, out.chord);
    const Stereo chord6 = session.hearVoicings(low, high, "whole-tone", out.chord, kVoicingHold, out.chordTruePeakDb, out.loudestVoicing);
    session.hearVoicings(low, high, "stacked", shifted(kChord8, shift), std::clamp(attack + kEightPastAttack, kEightHoldMin, kVoicingHold),
                         out.chord8TruePeakDb, out.loudestVoicing8);

    // The 4-note chord, held 1.5 s past the preset's attack, and the line.
    const auto chord4 = shifted(kChord4, shift);
    const double loudnessFrom = attack >= kSlowAttack ? attack : 0.0;
    out.chordHold = attack + kChordHold;
    const double chordSeconds = 0.01 + out.chordHold + kChordTail;
    out.chordTake = take(chordScore(chord4, kChordVelocity, out.chordHold), chordSeconds);
    out.chordLoudness = integratedLoudness(out.chordTake, loudnessFrom);
    out.chordBands = bandFrames(out.chordTake, 0.0, chordSeconds);
    out.offsetDb = offsetDb(out.chordTake, kOffsetFrom, 0.01 + out.chordHold, kOffsetWindow);
    out.chordCentroidHz = spectralCentroidHz(averagedSpectrum(out.chordTake, loudnessFrom, 0.01 + out.chordHold), rate);
    session.hearDynamics(chord4, out.chordHold, loudnessFrom, out);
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
        const Take base = session.take(chordScore({note}, kChordVelocity, hold), seconds);
        const BandFrames baseBands = bandFrames(base.audio, 0.0, seconds);
        const double baseLoudness = integratedLoudness(base.audio);
        out.restMotions = motionsOf(base, out.motions, 0.01 + hold);
        for (Control c : controls) {
            const char* macro = macroId(c);
            const Take moved = macro ? session.take(withControl(c, note, hold), seconds, {{macro, 1.0f}})
                                     : session.take(withControl(c, note, hold), seconds);
            out.controls.push_back({c, bandChangeDb(baseBands, bandFrames(moved.audio, 0.0, seconds)),
                                    integratedLoudness(moved.audio) - baseLoudness, differenceDb(base.audio, moved.audio),
                                    motionsOf(moved, out.motions, 0.01 + hold)});
        }
    }
    session.hearSweeps(out);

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
    out.cpuSeconds = session.cpu;
    return error.empty();
}

}  // namespace bank_audition
