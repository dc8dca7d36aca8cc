#pragma once
// How each live display push opens. The editor writes its frames with these; the page's socket
// knows a display frame by them, so that a newer frame of a stream replaces one still waiting.

#include <string_view>

namespace velorin::display_calls {

inline constexpr std::string_view kAnalysis = "window.velorinFromHost && window.velorinFromHost.analysis(";
inline constexpr std::string_view kMod = "window.velorinFromHost && window.velorinFromHost.mod(";
inline constexpr std::string_view kArp = "window.velorinFromHost && window.velorinFromHost.arp && window.velorinFromHost.arp(";
inline constexpr std::string_view kFxMeters = "window.velorinFromHost && window.velorinFromHost.fxMeters(";

// The stream a script pushes a frame of ("analysis", "mod", "arp", "fxMeters"), or "" for any other.
inline std::string_view streamOf(std::string_view script) {
    constexpr struct {
        std::string_view call, name;
    } streams[] = {{kAnalysis, "analysis"}, {kMod, "mod"}, {kArp, "arp"}, {kFxMeters, "fxMeters"}};
    for (const auto& s : streams)
        if (script.substr(0, s.call.size()) == s.call) return s.name;
    return {};
}

}  // namespace velorin::display_calls
