#pragma once
// What the LV2 host reads on the plug-in's event output. JUCE's wrapper writes its run's messages
// (a patch:Set per changed parameter, state:StateChanged, the MIDI it passes on) into a buffer of
// ours, large enough for all of them; they go on to the host's buffer, whatever its size:
//   - state:StateChanged first, and if even it does not fit, in the next run;
//   - the wrapper's other events, in their order, those that fit;
//   - the values to report (patch:Set, in plain units): a set of parameters, each reported once
//     with its latest value; what does not fit stays in the set for the next runs.
// A value the wrapper reports while the set already holds it is not reported twice. Everything
// after construction reads only the parameters' atomic values and the two buffers: no lock, no
// allocation, fit for the audio thread.

#include <juce_audio_processors/juce_audio_processors.h>
#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace velorin {

class Lv2HostOutput {
public:
    // Where the instance is made: the parameters, and their properties as the wrapper names them
    // in the bundle (the plug-in's URI, ":" and the parameter's id, a plain name it leaves as it is).
    Lv2HostOutput(juce::AudioProcessor& processor, const char* pluginUri, LV2_URID_Map& map);

    // The buffer to connect the wrapper's event output to, for good.
    LV2_Atom_Sequence* wrapperBuffer() noexcept { return reinterpret_cast<LV2_Atom_Sequence*>(wrapperBuffer_.data()); }

    // Audio thread from here on.
    // Every value is to be reported (again).
    void reportAll() noexcept;
    // Before the wrapper's run: its buffer offered whole.
    void prepareWrapperBuffer() noexcept;
    // After it: takes what the wrapper wrote, and writes what fits into `out` (may be null), whose
    // buffer holds `capacity` bytes after its header (the size the host gave the port before the run).
    void write(LV2_Atom_Sequence* out, std::uint32_t capacity) noexcept;

private:
    struct Entry {
        const juce::RangedAudioParameter* parameter;
        LV2_URID property;
    };
    static constexpr std::size_t kNotice = std::numeric_limits<std::size_t>::max(), kOther = kNotice - 1;
    // The entry whose value a wrapper's event reports; kNotice for its state:StateChanged, kOther
    // for anything else.
    std::size_t entryOf(const LV2_Atom_Event& event) const noexcept;
    template <typename Visit>
    void forEachWrapperEvent(Visit&& visit) const noexcept;
    void markPending(std::size_t entry) noexcept { pending_[entry / 64] |= std::uint64_t(1) << (entry % 64); }

    std::vector<Entry> entries_;
    std::vector<std::pair<LV2_URID, std::size_t>> byProperty_;  // (property, entry), sorted
    std::vector<std::uint64_t> pending_;        // a bit per entry: its value is still to be reported
    std::vector<std::uint64_t> wrapperBuffer_;  // 64-bit words keep the atoms aligned
    std::size_t cursor_ = 0;                    // where the next run's reports start, so each gets its turn
    bool noticePending_ = false;                // state:StateChanged still to be written
    LV2_Atom_Forge forge_{};                    // its URIDs; the buffer is set per run
    LV2_URID set_ = 0, property_ = 0, value_ = 0, stateChanged_ = 0;
};

}  // namespace velorin
