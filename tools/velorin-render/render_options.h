#pragma once
// Command-line options of velorin-render.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velorin_render {

struct RenderOptions {
    std::string midiPath;                   // empty: the built-in phrase
    std::string outputPath = "velorin.wav";
    int sampleRate = 48000;
    int blockSize = 512;
    std::optional<double> tailSeconds;      // empty: until the sound has died away (offline_render.h)
    double maxLengthSeconds = 3600.0;       // longest file a render may write
    std::vector<std::pair<std::string, std::string>> settings;  // --set id=value, in order
    std::string statePath;                  // --state: a saved state restored before --set
    std::string patchName;                  // --patch: a factory patch loaded after --state, before --set
    std::string patchFile;                  // --patch-file: a patch file loaded in the same place
    std::string saveStatePath;              // --save-state: where the state is written after the render
    bool help = false;
    bool listPatches = false;               // --list-patches: print the factory patches' names
    bool listParams = false;                // --list-params: print the parameters
};

// Parses argv; on failure returns false with a one-line reason in `error`.
bool parseOptions(int argc, const char* const* argv, RenderOptions& options, std::string& error);

const char* usage();

// A whole finite decimal number, nothing before or after it.
bool parseNumber(const char* text, double& out);

}  // namespace velorin_render
