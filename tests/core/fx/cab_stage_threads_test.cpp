// Staging user impulse responses on one thread while the audio thread renders the cabinet and
// requests built-ins: no engine is written while a switch is pending, and the cabinet ends on the
// response its built-in index names.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "fx/cab.h"
#include "test_context.h"

namespace vn {
namespace {

using Cab = CabT<128>;

// A response whose kernel tells stagings apart: a single impulse at `position`.
std::vector<float> impulseAt(int position) {
    std::vector<float> ir(static_cast<std::size_t>(position + 1), 0.0f);
    ir.back() = 1.0f;
    return ir;
}

// The kernel the active engine holds is the one the cabinet claims to play.
void expectActiveMatches(Cab& cab, const Cab::Kernel& lastStaged, int lastStagedPartitions) {
    const Cab::ConvEngine& e = cab.engines_[static_cast<std::size_t>(cab.activeEngine_)];
    const int index = cab.builtinIndex();
    if (index >= 0) {
        ASSERT_EQ(e.partitions, cab.builtins().partitions);
        ASSERT_EQ(e.kernelData(), cab.builtins().kernels[static_cast<std::size_t>(index)].data());
    } else {
        ASSERT_EQ(e.partitions, lastStagedPartitions);
        ASSERT_EQ(e.kernelData(), e.kernel.data());
        const std::size_t bytes = static_cast<std::size_t>(e.partitions) * Cab::kPartitionLanes * sizeof(Cab::Lane);
        ASSERT_EQ(std::memcmp(e.kernel.data(), lastStaged.data(), bytes), 0);
    }
}

TEST(CabStageThreads, StagingWhileTheAudioThreadSwitchesBuiltins) {
    auto cab = std::make_unique<Cab>();
    cab->prepare(test::contextAt(48000.0));
    cab->bypass_ = 0;
    cab->setStageTimeoutMs(1000);

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        float sink = 0.0f;
        for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
            // A request every 10,000 samples: switches overlap some stagings and leave gaps for others.
            if (i % 10000 == 0) cab->requestBuiltin((i / 10000) % 10);
            sink += cab->process(i % 64 == 0 ? 0.5f : 0.0f);
        }
        EXPECT_TRUE(std::isfinite(sink));
    });

    Cab::Kernel lastStaged;
    int lastPartitions = 0;
    int staged = 0;
    for (int k = 0; k < 8; ++k) {
        const std::vector<float> ir = impulseAt(50 + 90 * k);
        if (cab->stageIr(ir.data(), static_cast<int>(ir.size()))) {
            ++staged;
            lastPartitions = Cab::buildKernel(lastStaged, ir.data(), static_cast<int>(ir.size()));
        }
    }
    stop.store(true, std::memory_order_relaxed);
    audio.join();
    EXPECT_GT(staged, 0);

    // Let any switch finish, then compare.
    for (int i = 0; i < 3 * Cab::kCrossfadeSamples; ++i) cab->process(0.0f);
    ASSERT_FALSE(cab->switchWaiting());
    ASSERT_EQ(cab->crossfading_, 0);
    expectActiveMatches(*cab, lastStaged, lastPartitions);
}

// A built-in published while the stager waits for the lock: the stager must leave the pending
// engine alone, wait for its crossfade, and build into the engine that is idle afterwards.
TEST(CabStageThreads, StagerWaitingForTheLockLeavesAPublishedSwitchAlone) {
    auto cab = std::make_unique<Cab>();
    cab->prepare(test::contextAt(48000.0));
    cab->bypass_ = 0;
    cab->stageLock_.store(1, std::memory_order_release);  // held, as by the audio thread

    const std::vector<float> ir = impulseAt(10);
    std::atomic<int> result{-1};
    std::thread stager([&] { result.store(cab->stageIr(ir.data(), static_cast<int>(ir.size())) ? 1 : 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the stager is now waiting for the lock

    // What the audio thread's attach does under the lock: built-in 4 into the idle engine.
    ASSERT_TRUE(cab->attachBuiltinKernel(cab->engines_[1], 4));
    cab->builtinIndex_.store(4);
    cab->switchEngine_ = 1;
    ++cab->attachCount_;
    cab->switchPending_.store(Cab::kSwitchPublished, std::memory_order_release);
    cab->stageLock_.store(0, std::memory_order_release);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the stager has the lock now

    // Run the crossfade (and the one to the staged response) while the stager waits.
    for (int i = 0; i < 4 * Cab::kCrossfadeSamples && result.load() < 0; ++i) cab->process(0.0f);
    stager.join();
    ASSERT_EQ(result.load(), 1);
    for (int i = 0; i < 2 * Cab::kCrossfadeSamples; ++i) cab->process(0.0f);

    // Built-in 4 reached engine 1 intact and was heard; the staged response went to engine 0.
    EXPECT_EQ(cab->builtinIndex(), -1);
    EXPECT_EQ(cab->activeEngine_, 0);
    EXPECT_EQ(cab->engines_[1].kernelData(), cab->builtins().kernels[4].data());
    EXPECT_EQ(cab->engines_[0].partitions, 1);
}

}  // namespace
}  // namespace vn
