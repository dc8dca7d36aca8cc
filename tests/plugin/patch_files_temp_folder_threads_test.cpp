// The tests' temporary folders: fixtures made at the same moment (CTest runs test processes in
// parallel) each get a folder of their own, and those a killed test left go with the next made.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <filesystem>
#include <fstream>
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

// A test killed before it removed its folders leaves them: the next folder of that kind made
// removes those of this user whose process has gone, and no other.
TEST(PatchTestFolders, AKilledTestsFoldersGoWithTheNextMade) {
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    const std::string dead = std::to_string(gone), alive = std::to_string(::getpid());
    const struct {
        std::string name;
        bool foreign;  // another user's (made only when the test runs as root)
        bool removed;
    } cases[] = {
        {"velorin-patch-test-" + dead + "-k1lLed", false, true},
        {"velorin-patch-test-" + alive + "-aLive1", false, false},
        {"velorin-patch-test-" + dead + "-0thers", true, false},
        {"velorin-patch-test-" + dead + "-longer1", false, false},  // names it does not make
        {"velorin-patch-test-k1lLed", false, false},
        {"velorin-patch-tests-" + dead + "-k1lLed", false, false},
    };
    for (const auto& c : cases) {
        if (c.foreign && ::geteuid() != 0) continue;
        ASSERT_TRUE(std::filesystem::create_directory(base / c.name)) << c.name;
        std::ofstream(base / c.name / "left") << "x";
        if (c.foreign) ASSERT_EQ(::lchown((base / c.name).c_str(), 65534, 65534), 0);
    }
    { const patch_test::TempFolder made; }
    for (const auto& c : cases) {
        if (c.foreign && ::geteuid() != 0) continue;
        EXPECT_NE(std::filesystem::exists(base / c.name), c.removed) << c.name;
        std::filesystem::remove_all(base / c.name);
    }
}

}  // namespace
