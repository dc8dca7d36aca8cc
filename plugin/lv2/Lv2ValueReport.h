#pragma once
// Every parameter's value as the LV2 host reads it: one patch:Set per parameter, in plain units,
// appended to the event output that JUCE's wrapper has written in a run. It reads only the
// parameters' atomic values and writes into the host's buffer: no lock, no allocation, fit for
// the audio thread. What does not fit in one run's output goes out in the next runs. A parameter
// the wrapper reports itself while the report runs (one a restore changed) is not reported again.

#include <juce_audio_processors/juce_audio_processors.h>
#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace velorin {

class Lv2ValueReport {
public:
    // Where the instance is made: the parameters, and their properties as the wrapper names them
    // in the bundle (the plug-in's URI, ":" and the parameter's id, a plain name it leaves as it is).
    Lv2ValueReport(juce::AudioProcessor& processor, const char* pluginUri, LV2_URID_Map& map);

    // Audio thread from here on. The report starts again from the first parameter.
    void start() noexcept;
    // Appends what fits of the report to the sequence in `out`, whose buffer holds `capacity`
    // bytes after its header (the size the host gave the port before the run).
    void append(LV2_Atom_Sequence& out, std::uint32_t capacity) noexcept;
    bool pending() const noexcept { return next_ < entries_.size(); }

private:
    struct Entry {
        const juce::RangedAudioParameter* parameter;
        LV2_URID property;
    };
    // Marks the parameters still to come whose patch:Set the wrapper has written into `out`.
    void markReportedByWrapper(const LV2_Atom_Sequence& out) noexcept;

    std::vector<Entry> entries_;
    std::vector<std::pair<LV2_URID, std::size_t>> byProperty_;  // (property, entry), sorted
    std::vector<std::uint8_t> reported_;  // per entry: the wrapper reported it during this report
    LV2_Atom_Forge forge_{};  // its URIDs; the buffer is set per run
    LV2_URID set_ = 0, property_ = 0, value_ = 0;
    std::size_t next_ = 0;  // the next parameter to report; all reported at entries_.size()
};

}  // namespace velorin
