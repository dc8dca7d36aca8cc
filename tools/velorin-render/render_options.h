#pragma once
// Command-line options of velorin-render.

#include <string>
#include <utility>
#include <vector>

namespace velorin_render {

struct RenderOptions {
    std::string midiPath;                   // empty: the built-in phrase
    std::string outputPath = "velorin.wav";
    double sampleRate = 48000.0;
    int blockSize = 512;
    double tailSeconds = 2.0;
    std::vector<std::pair<std::string, std::string>> settings;  // --set id=value, in order
    bool help = false;
};

// Parses argv; on failure returns false with a one-line reason in `error`.
bool parseOptions(int argc, const char* const* argv, RenderOptions& options, std::string& error);

const char* usage();

}  // namespace velorin_render
