#pragma once
// One preset of the bank, as the page would apply it, played through the plug-in's processor.

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "audition_analysis.h"

class VelorinAudioProcessor;

namespace bank_audition {

struct Route {
    int slot = 0, source = 0, destination = 0;
    double depth = 0.0;
};

struct Preset {
    std::string id, name, category, teaches;
    std::vector<std::string> tags;
    std::vector<int> notes;
    double velocity = 0.8, hold = 1.0, tail = 2.0;
    std::vector<std::pair<std::string, double>> values;  // host parameter id -> raw value
    std::vector<Route> routes;
};

struct Take {
    Stereo audio;
    double cpuSeconds = 0.0;
    std::vector<double> expectedHz;  // the tuning's frequency of each note played
    // Each LFO's rate (1 to 3) as the engine ran it in the sounding voice it displays: its phase's
    // advance over the blocks that voice sounded (0 when none did).
    std::array<double, 3> lfoHz{};
};

// Sets every parameter to its default, clears the routes, applies the preset and prepares the
// processor afresh (a new engine: no tails of the previous preset). False with a reason when an
// id is not a host parameter.
bool applyPreset(VelorinAudioProcessor& processor, const Preset& preset, double rate, int block, std::string& error);

// A MIDI event of a score: note on (velocity 1..127), note off, controller, channel pressure.
struct Event {
    enum Kind { NoteOn, NoteOff, Controller, Pressure } kind = NoteOn;
    double at = 0.0;  // seconds from the start of the take
    int number = 0;   // note or controller number
    int value = 0;    // velocity, controller value or pressure
};

// Plays the events on channel 1 and renders `seconds` in blocks as a host does.
Take play(VelorinAudioProcessor& processor, const std::vector<Event>& score, double seconds, double rate, int block);

// The notes together at `velocity` (0..1) from 10 ms in, released after `hold` seconds, and
// `tail` seconds more.
std::vector<Event> chordScore(const std::vector<int>& notes, double velocity, double hold);
Take play(VelorinAudioProcessor& processor, const std::vector<int>& notes, double velocity, double hold, double tail,
          double rate, int block);

// Loads the preset into a processor that is already running (as the page does: every parameter to
// its default, the routes cleared, then the preset's values and routes), without preparing it
// again. False with a reason when an id is not a host parameter.
bool loadPreset(VelorinAudioProcessor& processor, const Preset& preset, std::string& error);

}  // namespace bank_audition
