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
    std::vector<TimedEvent> events;  // in time order; note-offs before note-ons at equal times
    double lengthSeconds = 0.0;      // time of the last event
};

// Reads a standard MIDI file (all tracks merged, tempo map applied). Keeps notes, controllers,
// pitch bend, pressure and tempo changes; drops program changes and system messages.
bool loadMidiFile(const std::string& path, Performance& performance, std::string& error);

// A few seconds of chords and a melody, so that a first render needs no file.
Performance builtinPhrase();

}  // namespace velorin_render
