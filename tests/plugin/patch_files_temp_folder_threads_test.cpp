// The tests' temporary folders: fixtures made at the same moment (CTest runs test processes in
// parallel) each get a folder of their own.

#include <barrier>
#include <thread>

#include "patch_files_fixture.h"

namespace {

TEST(PatchTestFolders, FixturesMadeAtOnceNeverShareAFolder) {
    constexpr int kThreads = 8;
    std::barrier start(kThreads);
    std::vector<juce::String> roots(kThreads);
    std::vector<int> children(kThreads, -1);
    std::barrier made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            const patch_test::TempFolder temp;
            temp.root().getChildFile("mine-" + juce::String(t)).replaceWithText("x");
            roots[static_cast<std::size_t>(t)] = temp.root().getFullPathName();
            made.arrive_and_wait();
            children[static_cast<std::size_t>(t)] = temp.root().getNumberOfChildFiles(juce::File::findFilesAndDirectories);
            made.arrive_and_wait();
        });
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(children[static_cast<std::size_t>(t)], 1) << roots[static_cast<std::size_t>(t)];
        EXPECT_FALSE(juce::File(roots[static_cast<std::size_t>(t)]).exists()) << "removed at the end";
    }
}

}  // namespace
