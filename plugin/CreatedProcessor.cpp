#include "CreatedProcessor.h"

#include <utility>

namespace velorin {

namespace {
// Per thread: a wrapper creates its processor on the thread that asked it for an instance.
thread_local juce::AudioProcessor* created = nullptr;
}  // namespace

void noteCreatedProcessor(juce::AudioProcessor& processor) { created = &processor; }

juce::AudioProcessor* takeCreatedProcessor() { return std::exchange(created, nullptr); }

}  // namespace velorin
