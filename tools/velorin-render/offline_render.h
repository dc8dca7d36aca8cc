#pragma once
// Renders a performance through the plug-in's processor into a WAV file, as a host would: MIDI at
// exact sample positions in blocks of --block samples, the tempo through a play head.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "performance.h"
#include "render_options.h"

class VelorinAudioProcessor;

namespace velorin_render {

// Writes every --set value into the processor's host parameter of that id. A value is a number
// (clamped into the parameter's range, with a note) or, for a choice parameter, one of its labels,
// letter case aside. Returns false with a one-line reason for an unknown id (naming the closest
// ids) or an unreadable value.
bool applySettings(VelorinAudioProcessor& processor, const RenderOptions& options, std::string& error,
                   std::vector<std::string>& notes);

struct RenderResult {
    double seconds = 0.0;
    float peak = 0.0f;          // largest absolute sample written
    std::int64_t clipped = 0;   // samples (of either channel) beyond full scale, clipped in the file
    std::vector<std::string> removedLeftovers;  // unfinished files of killed renders (unfinished_file.h)
};

using Progress = std::function<void(double fraction)>;

// Prepares the processor, plays the events at their sample positions, renders the tail and writes
// a 24-bit stereo WAV.
// A given tail is rendered whole; by default the tail lasts until the output has stayed below
// -90 dBFS for 100 ms, or within 3 dB of the patch's own floor with no note (its effects' hiss)
// for 1 s, at most 30 s. The render lasts at least until the file's End-of-Track. A render cut
// while it may still sound (a given tail, the 30 s bound, the End-of-Track) fades out over its
// last 10 ms. A render that would pass `maxLengthSeconds` is refused
// before anything is written, as is an output that is not a regular file (see output_target.h).
// The file appears only when complete: nothing is left behind on failure or interruption, and what
// a killed render left in that folder is removed first.
bool renderToFile(VelorinAudioProcessor& processor, const Performance& performance, const RenderOptions& options,
                  const Progress& progress, RenderResult& result, std::string& error);

}  // namespace velorin_render
