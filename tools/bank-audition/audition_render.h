#pragma once
// One preset of the bank, as the page would apply it, played through the plug-in's processor.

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
    std::string id, name, category;
    std::vector<int> notes;
    double velocity = 0.8, hold = 1.0, tail = 2.0;
    std::vector<std::pair<std::string, double>> values;  // host parameter id -> raw value
    std::vector<Route> routes;
};

struct Take {
    Stereo audio;
    double cpuSeconds = 0.0;
    std::vector<double> expectedHz;  // the tuning's frequency of each note played
};

// Sets every parameter to its default, clears the routes, applies the preset and prepares the
// processor afresh (a new engine: no tails of the previous preset). False with a reason when an
// id is not a host parameter.
bool applyPreset(VelorinAudioProcessor& processor, const Preset& preset, double rate, int block, std::string& error);

// Plays the notes together at `velocity` from 10 ms in, releases them after `hold` seconds and
// renders `tail` seconds more, in blocks as a host does.
Take play(VelorinAudioProcessor& processor, const std::vector<int>& notes, double velocity, double hold, double tail,
          double rate, int block);

}  // namespace bank_audition
