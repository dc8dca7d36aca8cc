// velorin-render: renders a MIDI file, or a built-in phrase, through the plug-in's processor to a
// WAV file.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "PluginProcessor.h"
#include "midi_file.h"
#include "offline_render.h"
#include "performance.h"
#include "output_target.h"
#include "parameter_list.h"
#include "patch_loading.h"
#include "render_options.h"
#include "state_file.h"

using namespace velorin_render;

namespace {

// Returns 1 so that a caller can write `return fail(error)`. A bad command line exits with 2
// instead.
int fail(const std::string& message) {
    std::fprintf(stderr, "velorin-render: %s\n", message.c_str());
    return 1;
}

// A 24-bit file holds nothing beyond full scale: say how much was cut off and how to avoid it,
// with the master volume that would bring the peak to -0.1 dBFS.
void warnClipped(VelorinAudioProcessor& processor, const RenderResult& result, double peakDb) {
    // A peak of +3.0 dBFS needs 3.1 dB less to land at -0.1 dBFS.
    const double lower = peakDb + 0.1;
    std::fprintf(stderr,
                 "velorin-render: warning: %lld samples clipped (peak %+.1f dBFS); lower the level by at least %.1f dB",
                 static_cast<long long>(result.clipped), peakDb, lower);
    if (const juce::RangedAudioParameter* volume = processor.parameterTree().getParameter("volume")) {
        const double now = volume->convertFrom0to1(volume->getValue());
        // The volume is scaled as a linear gain and rounded down to three decimals, so that
        // rounding never raises the level. For example, 0.8 lowered by 3.1 dB is 0.5598..., which
        // is suggested as 0.559.
        const double suggested = std::floor(now * std::pow(10.0, -lower / 20.0) * 1000.0) / 1000.0;
        std::fprintf(stderr, ", for example with --set volume=%.3f", suggested);
    }
    std::fputs("\n", stderr);
}

}  // namespace

int main(int argc, char** argv) {
    RenderOptions options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "velorin-render: %s (velorin-render --help lists the options)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(usage(), stdout);
        return 0;
    }
    if (options.listPatches || options.listParams) {
        std::string listing;
        // When both listings are asked for, the patches win and the parameters are not printed.
        if (!(options.listPatches ? listFactoryPatches(listing, error) : listParameters(listing, error))) return fail(error);
        std::fputs(listing.c_str(), stdout);
        return 0;
    }

    Performance performance;
    // The MIDI file is read before the processor exists, so a bad path fails without starting
    // JUCE.
    if (options.midiPath.empty())
        performance = builtinPhrase();
    else if (!loadMidiFile(options.midiPath, performance, error))
        return fail(error);

    // The processor's parameter tree runs a timer: it needs JUCE's message machinery, no display.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    // Declared after juceRuntime so that it is destroyed first, while the message machinery it
    // needs is still there.
    VelorinAudioProcessor processor;
    if (!options.statePath.empty() && !loadStateFile(options.statePath, processor, error)) return fail(error);
    std::vector<std::string> notes;
    if (!options.patchName.empty() && !loadFactoryPatch(options.patchName, processor, error, notes)) return fail(error);
    if (!options.patchFile.empty() && !loadPatchFile(options.patchFile, processor, error, notes)) return fail(error);
    // The settings come last, after the state, the factory patch and the patch file, so a --set
    // value has the final word on its parameter.
    if (!applySettings(processor, options, error, notes)) return fail(error);
    for (const std::string& note : notes) std::fprintf(stderr, "velorin-render: note: %s\n", note.c_str());

    const bool terminal = isatty(fileno(stderr)) != 0;
    // Starts at -1, a value no percentage takes, so that 0% is printed too. After that the line is
    // rewritten only when the whole percentage changes, however many blocks are rendered in
    // between.
    int shown = -1;
    auto progress = [&](double fraction) {
        const int percent = static_cast<int>(fraction * 100.0);
        if (!terminal || percent == shown) return;
        shown = percent;
        std::fprintf(stderr, "\rrendering %3d%%", percent);
        std::fflush(stderr);
    };

    // A state file that cannot be written is refused before the render, not after it.
    std::filesystem::path stateTarget;
    if (!options.saveStatePath.empty() && !resolveOutputTarget(options.saveStatePath, stateTarget, error, "state")) return fail(error);

    RenderResult result;
    const bool ok = renderToFile(processor, performance, options, progress, result, error);
    // Blanks out the progress text, at most the 14 characters of "rendering 100%", so that the
    // messages below start on an empty line.
    if (terminal && shown >= 0) std::fputs("\r              \r", stderr);
    std::vector<std::string> removed = result.removedLeftovers;
    // A failed render skips the state file and counts as saved here, so `error` still holds the
    // render's own message. The state is written only after a successful render.
    const bool saved = !ok || options.saveStatePath.empty() || saveStateFile(options.saveStatePath, processor, error, removed);
    // These notes come before the failure check because leftovers may have been removed even when
    // the render or the save then failed.
    for (const std::string& name : removed)
        std::fprintf(stderr, "velorin-render: note: removed '%s', left unfinished by a render that was killed\n", name.c_str());
    if (!ok || !saved) return fail(error);

    // A silent render has no finite level and prints as -inf; a peak of 0.5 gives -6.0 dBFS.
    const double peakDb = result.peak > 0.0f ? 20.0 * std::log10(result.peak) : -INFINITY;
    std::printf("velorin-render: wrote %s (%.1f s, %d Hz, stereo, 24-bit), peak %.1f dBFS\n",
                options.outputPath.c_str(), result.seconds, options.sampleRate, peakDb);
    std::fflush(stdout);  // the summary before the warning
    // Clipping is only a warning: the file is already in place and the exit code stays 0.
    if (result.clipped > 0) warnClipped(processor, result, peakDb);
    return 0;
}
