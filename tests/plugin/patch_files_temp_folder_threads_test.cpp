// The tests' temporary folders: fixtures made at the same moment (CTest runs test processes in
// parallel) each get a folder of their own.

#include <algorithm>
#include <barrier>
#include <thread>

#include "patch_files_fixture.h"

namespace {

TEST(PatchTestFolders, FixturesMadeAtOnceNeverShareAFolder) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 100;
    std::barrier sync(kThreads);
    std::vector<juce::String> roots(kThreads);
    std::vector<int> children(kThreads * kRounds, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                sync.arrive_and_wait();
                const patch_test::TempFolder temp;
                temp.root().getChildFile("mine-" + juce::String(t)).replaceWithText("x");
                roots[static_cast<std::size_t>(t)] = temp.root().getFullPathName();
                sync.arrive_and_wait();
                children[static_cast<std::size_t>(round * kThreads + t)] =
                    temp.root().getNumberOfChildFiles(juce::File::findFilesAndDirectories);
                sync.arrive_and_wait();
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::count(children.begin(), children.end(), 1), kThreads * kRounds) << "folders shared";
    for (const auto& root : roots) EXPECT_FALSE(juce::File(root).exists()) << root << " is removed at the end";
}

}  // namespace
