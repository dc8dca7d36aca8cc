#pragma once
// Reads a standard MIDI file into a performance.

#include <string>

#include "performance.h"

namespace velorin_render {

// Reads a standard MIDI file (all tracks merged, tempo map applied). Keeps notes, controllers,
// pitch bend, pressure and tempo changes; drops program changes and system messages. Events on
// one tick keep the order the file gives them, track after track, so a note-on and its note-off
// on the same tick make a note of no length, and a note-off before a note-on retriggers. The
// latest End-of-Track is kept as the performance's least length. Refuses at once what is not a
// regular file or is larger than 8 MB, and a file without a note to play.
bool loadMidiFile(const std::string& path, Performance& performance, std::string& error);

}  // namespace velorin_render
