#include "performance.h"

#include <algorithm>
#include <cmath>

namespace velorin_render {

namespace {

bool keep(const juce::MidiMessage& m) {
    return m.isNoteOnOrOff() || m.isController() || m.isPitchWheel() || m.isChannelPressure() ||
           m.isAftertouch() || m.isTempoMetaEvent();
}

void sortEvents(Performance& p) {
    std::stable_sort(p.events.begin(), p.events.end(), [](const TimedEvent& a, const TimedEvent& b) {
        if (a.seconds != b.seconds) return a.seconds < b.seconds;
        return a.message.isNoteOff() && !b.message.isNoteOff();
    });
    p.lengthSeconds = p.events.empty() ? 0.0 : p.events.back().seconds;
}

}  // namespace

bool loadMidiFile(const std::string& path, Performance& performance, std::string& error) {
    performance = Performance{};
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
    if (!file.existsAsFile()) {
        error = "cannot read MIDI file '" + path + "': no such file";
        return false;
    }
    juce::FileInputStream in(file);
    if (!in.openedOk()) {
        error = "cannot read MIDI file '" + path + "': " + in.getStatus().getErrorMessage().toStdString();
        return false;
    }
    juce::MidiFile midi;
    int fileType = 0;
    if (!midi.readFrom(in, true, &fileType)) {
        error = "'" + path + "' is not a readable standard MIDI file";
        return false;
    }
    // The reader does not check the header's time division: 0 leaves the times in ticks, and a
    // frame-based division (negative) without subframes divides by zero.
    const int division = midi.getTimeFormat();
    if (division == 0 || (division < 0 && (division & 0xff) == 0)) {
        error = "'" + path + "' has no valid time division in its header";
        return false;
    }
    midi.convertTimestampTicksToSeconds();
    for (int t = 0; t < midi.getNumTracks(); ++t) {
        const juce::MidiMessageSequence* track = midi.getTrack(t);
        for (const auto* holder : *track) {
            const juce::MidiMessage& m = holder->message;
            if (!keep(m)) continue;
            if (!std::isfinite(m.getTimeStamp())) {
                error = "'" + path + "' has an event at a time that is not a number";
                return false;
            }
            if (m.getTimeStamp() < 0.0) continue;
            performance.events.push_back({m.getTimeStamp(), m});
        }
    }
    sortEvents(performance);
    return true;
}

Performance builtinPhrase() {
    constexpr double kBpm = 96.0;
    constexpr double kBeat = 60.0 / kBpm;
    Performance p;
    auto note = [&p](double beatOn, double beats, int key, float velocity) {
        p.events.push_back({beatOn * kBeat, juce::MidiMessage::noteOn(1, key, velocity)});
        p.events.push_back({(beatOn + beats) * kBeat, juce::MidiMessage::noteOff(1, key)});
    };
    p.events.push_back({0.0, juce::MidiMessage::tempoMetaEvent(static_cast<int>(60000000.0 / kBpm))});

    // Four bars of chords: Cmaj9, Am9, Fmaj7#11, G6sus.
    const int chords[4][4] = {{48, 55, 64, 71}, {45, 52, 60, 67}, {41, 48, 57, 64}, {43, 50, 57, 62}};
    for (int bar = 0; bar < 4; ++bar)
        for (int k = 0; k < 4; ++k) note(bar * 4.0, 3.75, chords[bar][k], 0.55f + 0.05f * float(k % 2));

    // A melody over them, in beats: {start, length, key}.
    const double melody[][3] = {{0.0, 1.0, 76},   {1.0, 0.5, 79},  {1.5, 0.5, 81},  {2.0, 2.0, 83},
                                {4.0, 1.0, 84},   {5.0, 1.0, 83},  {6.0, 2.0, 79},  {8.0, 0.5, 81},
                                {8.5, 0.5, 79},   {9.0, 1.0, 77},  {10.0, 2.0, 76}, {12.0, 1.0, 74},
                                {13.0, 1.0, 76},  {14.0, 1.5, 79}, {15.5, 0.5, 74}};
    for (const auto& m : melody) note(m[0], m[1], static_cast<int>(m[2]), 0.8f);

    // A final chord that rings into the tail.
    for (int key : {48, 55, 64, 67, 72}) note(16.0, 2.0, key, 0.6f);
    sortEvents(p);
    return p;
}

}  // namespace velorin_render
