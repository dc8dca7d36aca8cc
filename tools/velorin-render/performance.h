#pragma once
// What velorin-render plays: timed MIDI events from a file or the built-in phrase.

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

namespace velorin_render {

struct TimedEvent {
    double seconds = 0.0;
    juce::MidiMessage message;
};

struct Performance {
    std::vector<TimedEvent> events;  // in time order; at equal times as given
    double lengthSeconds = 0.0;      // time of the last event
    double endOfTrackSeconds = 0.0;  // a MIDI file's latest End-of-Track (0 when it gives none)
};

// Sorts the events by time, keeping their order at equal times, and sets the length.
void putInTimeOrder(Performance& performance);

// A few seconds of chords and a melody, so that a first render needs no file.
Performance builtinPhrase();

}  // namespace velorin_render
