#include "midi_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "input_file.h"

namespace velorin_render {

namespace {

// MIDI files are small (hours of dense playing take a few megabytes); this bounds what a mistaken
// path reads into memory, and the events read from it.
constexpr juce::int64 kLargestFile = 8 * 1024 * 1024;

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
bool isChunk(const std::uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

bool keep(const juce::MidiMessage& m) {
    return m.isNoteOnOrOff() || m.isController() || m.isPitchWheel() || m.isChannelPressure() ||
           m.isAftertouch() || m.isTempoMetaEvent();
}

// One track chunk, its events stamped in ticks and in the file's order. The library's own reader
// moves note-offs before note-ons on a tick, which turns a note of no length into one that never
// ends; this one keeps the order.
juce::MidiMessageSequence readTrack(const std::uint8_t* data, int size) {
    juce::MidiMessageSequence track;
    double tick = 0.0;
    juce::uint8 runningStatus = 0;
    while (size > 0) {
        const auto delta = juce::MidiMessage::readVariableLengthValue(data, size);
        if (!delta.isValid()) break;
        data += delta.bytesUsed;
        size -= delta.bytesUsed;
        tick += delta.value;
        if (size <= 0) break;
        int used = 0;
        const juce::MidiMessage m(data, size, used, runningStatus, tick);
        if (used <= 0) break;
        data += used;
        size -= used;
        if ((m.getRawData()[0] & 0xF0) != 0xF0) runningStatus = m.getRawData()[0];
        track.addEvent(m);  // appended after every event at or before its tick
    }
    return track;
}

// Reads the header and the track chunks; returns false for anything that is not a standard
// MIDI file. Chunks of other types are skipped; a RIFF-wrapped file is unwrapped.
bool readChunks(const juce::MemoryBlock& bytes, juce::MidiFile& midi, int& division) {
    const auto* d = static_cast<const std::uint8_t*>(bytes.getData());
    std::size_t size = bytes.getSize();
    if (size >= 20 && isChunk(d, "RIFF") && isChunk(d + 8, "RMID") && isChunk(d + 12, "data")) {
        d += 20;
        size -= 20;
    }
    if (size < 14 || !isChunk(d, "MThd")) return false;
    const std::uint32_t headerSize = be32(d + 4);
    if (headerSize < 6 || headerSize > size - 8) return false;
    const int format = be16(d + 8);
    const int tracks = be16(d + 10);
    division = static_cast<std::int16_t>(be16(d + 12));
    if (format > 2 || (format == 0 && tracks != 1)) return false;
    d += 8 + headerSize;
    size -= 8 + headerSize;
    for (int found = 0; found < tracks;) {
        if (size < 8) return false;
        const std::uint32_t length = be32(d + 4);
        if (length > size - 8) return false;
        if (isChunk(d, "MTrk")) {
            midi.addTrack(readTrack(d + 8, static_cast<int>(length)));
            ++found;
        }
        d += 8 + length;
        size -= 8 + length;
    }
    return true;
}

}  // namespace

bool loadMidiFile(const std::string& path, Performance& performance, std::string& error) {
    performance = Performance{};
    const std::optional<juce::File> found = existingInputFile(path, "MIDI file", error);
    if (!found) return false;
    const juce::File& file = *found;
    const std::string cannot = "cannot read MIDI file '" + path + "': ";
    const std::string tooLarge = cannot + "it is larger than a MIDI file may be (8 MB)";
    if (file.getSize() > kLargestFile) {
        error = tooLarge;
        return false;
    }
    juce::FileInputStream in(file);
    if (!in.openedOk()) {
        error = cannot + in.getStatus().getErrorMessage().toStdString();
        return false;
    }
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock(bytes, static_cast<ssize_t>(kLargestFile + 1));
    if (bytes.getSize() > static_cast<std::size_t>(kLargestFile)) {  // it grew since
        error = tooLarge;
        return false;
    }
    juce::MidiFile midi;
    int division = 0;
    if (!readChunks(bytes, midi, division)) {
        error = "'" + path + "' is not a readable standard MIDI file";
        return false;
    }
    // 0 ticks per quarter leaves the times in ticks, and a frame-based division (negative)
    // without subframes divides by zero.
    if (division == 0 || (division < 0 && (division & 0xff) == 0)) {
        error = "'" + path + "' has no valid time division in its header";
        return false;
    }
    if (division > 0)
        midi.setTicksPerQuarterNote(division);
    else
        midi.setSmpteTimeFormat(-(division >> 8), division & 0xff);
    midi.convertTimestampTicksToSeconds();

    bool notes = false;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* holder : *midi.getTrack(t)) {
            const juce::MidiMessage& m = holder->message;
            if (m.isEndOfTrackMetaEvent()) performance.endOfTrackSeconds = std::max(performance.endOfTrackSeconds, m.getTimeStamp());
            if (!keep(m)) continue;
            performance.events.push_back({m.getTimeStamp(), m});
            notes = notes || m.isNoteOn();
        }
    if (!notes) {
        error = "'" + path + "' has no notes to play";
        return false;
    }
    putInTimeOrder(performance);
    return true;
}

}  // namespace velorin_render
