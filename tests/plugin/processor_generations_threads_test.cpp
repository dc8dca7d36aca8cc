// Some hosts restore a state off the message thread while the editor writes routes: every change
// still counts once in the routing generation the editor follows.

#include <gtest/gtest.h>

#include <thread>

#include "processor_host.h"

namespace {

TEST(ProcessorGenerationsThreads, RestoresAndEditorRouteWritesEachCountOnce) {
    VelorinAudioProcessor source;
    const juce::MemoryBlock blob = velorin::test::stateOf(source);

    VelorinAudioProcessor p;
    const std::int32_t routing = p.routingGeneration();
    const std::int32_t identity = p.patchIdentityGeneration();
    constexpr int kRestores = 40, kRouteWrites = 200000;
    std::thread host([&] {
        for (int k = 0; k < kRestores; ++k) EXPECT_TRUE(p.restoreState(blob.getData(), int(blob.getSize())));
    });
    for (int k = 0; k < kRouteWrites; ++k) p.setModRouteFromUi(k % 64, {true, k % 50, k % 216});
    host.join();
    EXPECT_EQ(p.routingGeneration(), routing + kRestores + kRouteWrites);
    EXPECT_EQ(p.patchIdentityGeneration(), identity + kRestores);
}

}  // namespace
