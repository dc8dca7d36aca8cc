#pragma once
// The live display pushes into the page, as texts: the analysis frame, the modulation and
// arpeggiator frames, the effect-meter description and frames, and the filter-response answer.
// The editor's tick decides when each goes (the idle rule below); these only write them.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "capi.h"

namespace velorin::pushes {

inline constexpr int kAnalysisWindow = 2048;
inline constexpr int kSpectrumBins = 128;
inline constexpr std::int32_t kIdleRepeats = 25;
// The decimals of the modulation and arpeggiator frames' values and of the scope's samples.
inline constexpr int kFrameDecimals = 4;

// The idle rule of every live stream: a changed frame is sent and restarts the count; an unchanged
// one is sent kIdleRepeats more times, then not again until it changes.
inline bool idleRuleSends(bool unchanged, std::int32_t& idleTicks) noexcept {
    if (!unchanged) {
        idleTicks = 0;
        return true;
    }
    if (idleTicks >= kIdleRepeats) return false;
    ++idleTicks;
    return true;
}

// A frame is unchanged when the page would be sent the same numbers: each value as its text
// writes it (rounded to its decimals; the sign of a zero aside). Differences below what the text
// carries, such as the last bits of a tail fading on, then let the idle rule stop the stream.
bool sameText(std::span<const float> last, std::span<const float> frame, int decimals);

// The effect-meter frame's snapshot counter: it moves with every meter window (sixty a second)
// whatever the meters read, so it is no change of the meters.
inline constexpr int kFxGenerationField = 5;

// The same for the effect-meter frame, each value at the decimals of its range in the frame's
// text, the snapshot counter aside, and so are the characteristic values of a slot through which
// neither frame passes a sound above -90 dBFS (the motion of a delay's wow or a chorus's LFO in
// silence): the idle rule can then stop the stream while the chain's meters stand still.
bool sameMeterText(std::span<const float> last, std::span<const float> frame);

// An output window whose every sample is below -90 dBFS is inaudible: the analysis frame shows it
// as silence, so a tail fading out ends on a flat picture and the stream comes to rest, instead of
// carrying the last bits of a decay that nobody hears.
inline constexpr float kInaudibleDbfs = -90.0f;
inline constexpr float kInaudiblePeak = 3.1622777e-5f;  // -90 dBFS
bool inaudible(std::span<const float> samples);

// One analysis frame as the page's "analysis" call. spectrum (kSpectrumBins levels) and prePeak
// (two peaks) are left out when null; sampleRate (the rate the scope's samples were rendered at, so
// the page can scale its time base and frequency axis) is left out unless it is above 0.
struct AnalysisFrame {
    int channels = 0;
    const float* scope[2] = {nullptr, nullptr};  // kAnalysisWindow samples each, oldest first
    const float* spectrum = nullptr;
    const float* prePeak = nullptr;
    std::int32_t voices = 0, lastNote = -1, audioPatchRejected = 0;
    double sampleRate = 0.0;
};
std::string analysisText(const AnalysisFrame& frame);

std::string modText(const float* values, int n);
std::string arpText(const float* values, int n);

// The effect-meter frame in its compact form, each value written by its range in the frame.
std::string fxFrameText(const float* frame, int n);
// The description that comes before the frames: the frame itself and the chain's vocabulary.
juce::var fxDescription(const float* frame, int n);

// The answer to "filterResponse" for page slot 1 or 2, measured on `engine` (may be null); a void
// var when nothing is to be sent (another slot, or sizes the answer cannot hold).
juce::var filterResponseAnswer(vn_handle engine, int slot);

}  // namespace velorin::pushes
