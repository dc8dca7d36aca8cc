/*
 * Turns the command line into RenderOptions and holds the help text. parseOptions goes through the
 * arguments once, left to right, checks each value as it reads it and stops at the first bad one
 * with a one-line reason. Numbers pass through parseNumber before their range is tested. No file
 * is opened here, and the help and list options only set flags, so a mistake later on the line is
 * still reported.
 */
#include "render_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace velorin_render {

namespace {

// The bound keeps sample counts far inside 64 bits at any rate.
constexpr double kLongestMaxLength = 1.0e6;

}  // namespace

bool parseNumber(const char* text, double& out) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    // strtod sets errno on an overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    const double v = std::strtod(text, &end);
    // The whole text must be a number: "4.8e4" passes, while "48k" stops at the k and fails. "inf"
    // and "nan" are read by strtod but turned away by isfinite. On failure out keeps its old
    // value.
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// The limits and defaults are written out in this text, so a change to a check in parseOptions or
// to a default in RenderOptions has to be repeated here.
const char* usage() {
    return "usage: velorin-render [options] [file.mid]\n"
           "Renders a standard MIDI file (or, without one, a short built-in phrase) through the\n"
           "Velorin plug-in's processor into a stereo WAV file.\n"
           "\n"
           "  -o, --output FILE     output WAV file (default velorin.wav)\n"
           "  -r, --rate HZ         sample rate, a whole number from 8000 to 384000 (default 48000)\n"
           "  -b, --block N         block size in samples, a whole number from 1 to 4096 (default 512)\n"
           "  -t, --tail SECONDS    time rendered after the last event, 0 to 600 (default: until the\n"
           "                        sound stays below -90 dBFS for 100 ms, at most 30 s)\n"
           "  --max-length SECONDS  refuse a render longer than this (default 3600)\n"
           "  -s, --set ID=VALUE    set a parameter by its id; VALUE is a number, clamped to the\n"
           "                        parameter's range (a note says so), or a choice label (letter\n"
           "                        case aside)\n"
           "  --list-params         list the parameters: id, name, range with unit and default, or\n"
           "                        choice labels\n"
           "  --state FILE          restore a saved plug-in state first (--set values apply after it)\n"
           "  -p, --patch NAME      load a factory patch by its name (letter case aside), as the editor\n"
           "                        loads it (after --state, before --set)\n"
           "  --patch-file FILE     load a patch file saved by the editor, in the same way\n"
           "  --list-patches        list the factory patches' categories and names\n"
           "  --save-state FILE     write the plug-in state to FILE after the render\n"
           "  -h, --help            this text\n"
           "\n"
           "A render ends at the later of the MIDI file's End-of-Track and the tail after its last\n"
           "event. For example:\n"
           "  velorin-render song.mid -o song.wav --patch 'Velvet Curtain Strings' --set cutoff=800\n";
}

bool parseOptions(int argc, const char* const* argv, RenderOptions& options, std::string& error) {
    // Starting from the defaults keeps anything from an earlier parse out. After a false return
    // the options may hold the arguments read before the bad one.
    options = RenderOptions{};
    // Takes the argument after the option and moves i past it, so the loop does not read the value
    // as an option. The value may itself begin with a dash: "-o -t" names an output file "-t".
    auto needValue = [&](int& i, const char* name) -> const char* {
        if (i + 1 >= argc) {
            error = std::string("option ") + name + " needs a value";
            return nullptr;
        }
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
            options.help = true;
        } else if (std::strcmp(a, "--list-patches") == 0) {
            options.listPatches = true;
        } else if (std::strcmp(a, "--list-params") == 0) {
            options.listParams = true;
        } else if (std::strcmp(a, "-p") == 0 || std::strcmp(a, "--patch") == 0 || std::strcmp(a, "--patch-file") == 0) {
            const char* v = needValue(i, a);
            if (v == nullptr) return false;
            // An empty patchName or patchFile stands for "not given", so an empty name must be
            // refused here for the test below to notice a second patch.
            if (*v == '\0') {
                error = std::string("the ") + (std::strcmp(a, "--patch-file") == 0 ? "file" : "patch") + " name after " + a + " is empty";
                return false;
            }
            // Tests both fields, so "-p A -p B" is refused just as one --patch with one
            // --patch-file is.
            if (!options.patchName.empty() || !options.patchFile.empty()) {
                error = "only one patch can be loaded (--patch or --patch-file, once)";
                return false;
            }
            (std::strcmp(a, "--patch-file") == 0 ? options.patchFile : options.patchName) = v;
        } else if (std::strcmp(a, "-o") == 0 || std::strcmp(a, "--output") == 0) {
            const char* v = needValue(i, a);
            if (v == nullptr) return false;
            if (*v == '\0') {
                error = "the output file name is empty";
                return false;
            }
            // A repeated option simply overwrites, so the last output name counts; rate, block,
            // tail, maximum length and the state files behave alike.
            options.outputPath = v;
        } else if (std::strcmp(a, "-r") == 0 || std::strcmp(a, "--rate") == 0) {
            const char* v = needValue(i, a);
            double rate = 0.0;
            if (v == nullptr) return false;
            // The range is tested before the cast, so the value is known to fit an int. Comparing
            // with floor refuses 44100.5 but lets "44.1e3" through as 44100.
            if (!parseNumber(v, rate) || rate < 8000.0 || rate > 384000.0 || rate != std::floor(rate)) {
                error = std::string("sample rate must be a whole number from 8000 to 384000, not '") + v + "'";
                return false;
            }
            options.sampleRate = static_cast<int>(rate);
        } else if (std::strcmp(a, "-b") == 0 || std::strcmp(a, "--block") == 0) {
            const char* v = needValue(i, a);
            double block = 0.0;
            if (v == nullptr) return false;
            // The same whole-number test as for the rate: "512.0" is accepted, 0.5 fails the lower
            // bound and 1.5 the comparison with floor.
            if (!parseNumber(v, block) || block < 1.0 || block > 4096.0 || block != std::floor(block)) {
                error = std::string("block size must be a whole number from 1 to 4096, not '") + v + "'";
                return false;
            }
            options.blockSize = static_cast<int>(block);
        } else if (std::strcmp(a, "-t") == 0 || std::strcmp(a, "--tail") == 0) {
            const char* v = needValue(i, a);
            double tail = 0.0;
            if (v == nullptr) return false;
            // Unlike the rate and the block size, a tail may be a fraction of a second, and 0 is
            // allowed.
            if (!parseNumber(v, tail) || tail < 0.0 || tail > 600.0) {
                error = std::string("tail must be a number of seconds from 0 to 600, not '") + v + "'";
                return false;
            }
            options.tailSeconds = tail;
        } else if (std::strcmp(a, "--max-length") == 0) {
            const char* v = needValue(i, a);
            double seconds = 0.0;
            if (v == nullptr) return false;
            // At the highest rate the bound gives 1000000 * 384000 = 3.84e11 samples, against
            // about 9.2e18 for a signed 64-bit count. The message spells the bound out, so it must
            // change together with kLongestMaxLength.
            if (!parseNumber(v, seconds) || seconds <= 0.0 || seconds > kLongestMaxLength) {
                error = std::string("--max-length takes a number of seconds above 0, at most 1000000, not '") + v + "'";
                return false;
            }
            options.maxLengthSeconds = seconds;
        } else if (std::strcmp(a, "-s") == 0 || std::strcmp(a, "--set") == 0) {
            const char* v = needValue(i, a);
            if (v == nullptr) return false;
            const char* eq = std::strchr(v, '=');
            // The split is at the first '=', so a value may contain another one. "cutoff=800"
            // gives "cutoff" and "800", while "=800" and "cutoff=" are refused because one side is
            // empty.
            if (eq == nullptr || eq == v || eq[1] == '\0') {
                error = std::string("--set takes ID=VALUE, not '") + v + "'";
                return false;
            }
            // Pairs are kept in the order given, repeated ids included. Whether the id exists and
            // the value can be read is left to applySettings, which has the processor to ask.
            options.settings.emplace_back(std::string(v, eq), std::string(eq + 1));
        } else if (std::strcmp(a, "--state") == 0 || std::strcmp(a, "--save-state") == 0) {
            const char* v = needValue(i, a);
            if (v == nullptr) return false;
            if (*v == '\0') {
                error = std::string("the file name after ") + a + " is empty";
                return false;
            }
            (std::strcmp(a, "--state") == 0 ? options.statePath : options.saveStatePath) = v;
        } else if (a[0] == '-' && a[1] != '\0') {
            // A lone "-" does not get here and is taken as the MIDI file name below. A file whose
            // name begins with a dash has to be given with a folder, as in "./-a.mid".
            error = std::string("unknown option '") + a + "'";
            return false;
        } else if (!options.midiPath.empty()) {
            error = "only one MIDI file can be rendered at a time";
            return false;
        } else {
            // Whatever is neither an option nor an option's value is the MIDI file, so it may
            // stand before, between or after the options.
            options.midiPath = a;
        }
    }
    return true;
}

}  // namespace velorin_render
