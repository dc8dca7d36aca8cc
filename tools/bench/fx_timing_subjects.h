// What the effect timer runs, a pass of blocks at a time: an LV2 plug-in fed a test signal on
// every audio input, or the engine through its C interface holding one note with chosen settings.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lv2_host.h"

namespace fxtiming {

class Subject {
public:
    virtual ~Subject() = default;
    // Processes `blocks` blocks of the host's length, continuing where the last pass ended.
    virtual void pass(int blocks) = 0;
    // Level of the last block over every output channel, dBFS RMS: shows that it is working.
    virtual double lastBlockDb() const = 0;
    const std::string& label() const { return label_; }
    const std::string& channels() const { return channels_; }

protected:
    std::string label_, channels_;
};

// A 110 Hz saw at -12 dBFS peak (0.251), as long as a pass; every pass starts it again.
std::vector<float> testSignal(double rate, int frames);

// Null (with a message on stderr) when the plug-in cannot be found or instantiated.
std::unique_ptr<Subject> makePeer(lv2host::Host& host, const char* uri, std::vector<float> signal);

using Settings = std::vector<std::pair<const char*, float>>;
// The engine in stereo with `settings` (parameter ids and values) and MIDI note `note` held.
// Null (with a message) when a parameter id is unknown.
std::unique_ptr<Subject> makeEngine(double rate, int block, int note, const Settings& settings, std::string label);

}  // namespace fxtiming
