// Corrects the description JUCE's generator writes into the LV2 bundle (run after it, at build time),
// so that lv2_validate finds no error in it:
//   dsp.ttl       choice points at plain values (the generator writes them normalised against
//                 plain ranges, so a host showed "TRI" at 0.333 of a 0-to-3 control), and no port
//                 property on a parameter (lv2:enumeration is for ports; a parameter's choices are
//                 its points); the input ports marked as the side-chain they are, and no main input
//                 named (the instrument has none); the plug-in also a doap:Project, which its
//                 maintainer and release are said of; no empty homepage or mail address for the
//                 maintainer (an empty IRI is the bundle's own file).
//   ui.ttl        ui:noUserResize, a feature, not listed as extension data (the editor resizes,
//                 and says so with ui:resize), and opts:interface, extension data, not listed as a
//                 feature.
//   manifest.ttl  no preset without a label: the generator writes one per program, and the
//                 plug-in's single program changes nothing when loaded.
// The port layout (indices, symbols, groups) stays as it is: hosts' saved sessions rely on it.
//
// Usage: velorin-lv2-bundle-fix BUNDLE_DIR, once after each generation (the build runs it right
// after the generator).

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

bool readLines(const std::string& path, Lines& lines) {
    std::ifstream in(path);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return true;
}

bool writeLines(const std::string& path, const Lines& lines) {
    const auto temporary = path + ".fixing";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const auto& line : lines) out << line << '\n';
        if (!out) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

// The number after `key` on a line such as "\tlv2:minimum -12 ;".
bool numberAfter(const std::string& line, const std::string& key, double& value) {
    const auto t = trimmed(line);
    if (!startsWith(t, key)) return false;
    char* end = nullptr;
    const auto text = t.substr(key.size());
    value = std::strtod(text.c_str(), &end);
    return end != text.c_str();
}

std::string plainText(double value) {
    if (value == std::floor(value) && std::fabs(value) < 1e9) return std::to_string(static_cast<long long>(value));
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    return buffer;
}

// One parameter's block, from its "plug:<id>" line to the line ending in " .": its scale points
// become min + index * (max - min) / (points - 1), index being the normalised point's step.
void fixScalePoints(Lines& block) {
    double min = 0.0, max = 0.0, v = 0.0;
    bool haveMin = false, haveMax = false;
    std::vector<std::size_t> points;
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (numberAfter(block[i], "lv2:minimum ", v)) min = v, haveMin = true;
        else if (numberAfter(block[i], "lv2:maximum ", v)) max = v, haveMax = true;
        else if (startsWith(trimmed(block[i]), "rdf:value ")) points.push_back(i);
    }
    if (!haveMin || !haveMax || points.size() < 2) return;
    const auto steps = double(points.size() - 1);
    for (auto i : points) {
        numberAfter(block[i], "rdf:value ", v);
        const double index = std::round(v * steps);
        const auto indent = block[i].substr(0, block[i].find_first_not_of(" \t"));
        block[i] = indent + "rdf:value " + plainText(min + index * (max - min) / steps) + " ;";
    }
}

bool fixDescription(const std::string& path) {
    Lines lines, out;
    if (!readLines(path, lines)) return false;
    Lines block;
    bool inParameter = false;
    for (const auto& line : lines) {
        if (inParameter) {
            block.push_back(line);
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, " .") == 0) {
                fixScalePoints(block);
                std::erase_if(block, [](const std::string& l) { return trimmed(l) == "lv2:portProperty lv2:enumeration ;"; });
                out.insert(out.end(), block.begin(), block.end());
                block.clear();
                inParameter = false;
            }
            continue;
        }
        const auto t = trimmed(line);
        // A parameter's block starts at column 0 with its name (groups and ports do not).
        if (startsWith(line, "plug:") && line.find(' ') == std::string::npos && !startsWith(line, "plug:input_group_") &&
            !startsWith(line, "plug:output_group_") && !startsWith(line, "plug:paramgroup_")) {
            inParameter = true;
            block.push_back(line);
            continue;
        }
        if (t == "foaf:homepage <> ;" || t == "foaf:mbox <> ;") continue;
        if (t == "a lv2:InstrumentPlugin ;") {
            out.push_back(line.substr(0, line.find('a')) + "a lv2:InstrumentPlugin , doap:Project ;");
            continue;
        }
        if (startsWith(t, "pg:mainInput plug:input_group_")) continue;
        out.push_back(line);
        if (startsWith(t, "pg:group plug:input_group_")) {
            // Every input bus of the instrument is the side-chain.
            const auto indent = line.substr(0, line.find_first_not_of(" \t"));
            out.push_back(indent + "lv2:portProperty lv2:isSideChain ;");
        }
    }
    out.insert(out.end(), block.begin(), block.end());
    return writeLines(path, out);
}

bool fixUi(const std::string& path) {
    Lines lines, out;
    if (!readLines(path, lines)) return false;
    std::string list;  // the property whose objects the line lists (it stands alone on its line)
    for (const auto& line : lines) {
        const auto t = trimmed(line);
        if (!t.empty() && t[0] != '<' && t.find_first_of(" \t") == std::string::npos) list = t;
        const bool wrong = (list == "lv2:extensionData" && startsWith(t, "ui:noUserResize ")) ||
                           (list == "lv2:optionalFeature" && startsWith(t, "opts:interface "));
        if (!wrong) {
            out.push_back(line);
            continue;
        }
        // The last of a list hands its end (" ;" or " .") to the one before.
        if (t.back() != ',' && !out.empty() && !out.back().empty() && out.back().back() == ',') out.back().back() = t.back();
    }
    return writeLines(path, out);
}

bool fixManifest(const std::string& path) {
    Lines lines, out, block;
    if (!readLines(path, lines)) return false;
    auto flush = [&] {
        bool emptyPreset = false, preset = false;
        for (const auto& line : block) {
            preset = preset || trimmed(line) == "a pset:Preset ;";
            emptyPreset = emptyPreset || trimmed(line) == "rdfs:label \"\" ;";
        }
        if (!(preset && emptyPreset)) out.insert(out.end(), block.begin(), block.end());
        block.clear();
    };
    // Blocks are separated by empty lines.
    for (const auto& line : lines) {
        block.push_back(line);
        if (trimmed(line).empty()) flush();
    }
    flush();
    return writeLines(path, out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: velorin-lv2-bundle-fix BUNDLE_DIR\n";
        return 2;
    }
    const std::string bundle = argv[1];
    if (!fixDescription(bundle + "/dsp.ttl") || !fixUi(bundle + "/ui.ttl") || !fixManifest(bundle + "/manifest.ttl")) {
        std::cerr << "velorin-lv2-bundle-fix: cannot rewrite the description in " << bundle << "\n";
        return 1;
    }
    return 0;
}
