#pragma once
// The state the editor hands the page: the ready message (registry with current values, routes,
// host, patch identity), the route table, the patch identity and the held notes, and the schedule
// on which "ready" is offered until the page takes it. Message thread only.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

#include "HeldNoteMasks.h"
#include "PluginProcessor.h"

namespace velorin::handshake {

// "ready" is offered on the first 12 ticks after a page load, then on every 15th.
inline bool readyOfferDue(std::int32_t readyTicks) noexcept { return readyTicks < 12 || readyTicks % 15 == 0; }

// "AU", "VST3", ... as JUCE orders its wrapper types; empty outside that list.
juce::String wrapperTypeName(juce::AudioProcessor::WrapperType type);

// One {"slot", "source", "destination"} per enabled slot, in slot order.
juce::var routesPayload(const VelorinAudioProcessor& processor);
juce::var patchPayload(const VelorinAudioProcessor::PatchIdentity& identity);

// The ready object. Each parameter's value sent is stored in lastSent (registry order), so that
// "paramsChanged" does not repeat it.
juce::var readyPayload(VelorinAudioProcessor& processor, const VelorinAudioProcessor::PatchIdentity& identity,
                       std::vector<float>& lastSent);

// "[n,n,...]": the held notes in ascending order.
std::string heldNotesArgument(const HeldNoteMasks::Bits& held);

}  // namespace velorin::handshake
