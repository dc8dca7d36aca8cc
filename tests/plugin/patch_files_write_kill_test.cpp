// A writer killed at any moment of a save leaves the old file or the new one, never a part of one.
// A helper program saves one patch file over and over (two bodies of about 256 kB in turn); the test kills
// it after varying delays and reads what is on disk.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PatchFilesRules.h"
#include "patch_files_fixture.h"

extern char** environ;

namespace {

constexpr int kPadBytes = 1 << 18;
constexpr int kKills = 16;

// Starts the writer and returns its pid once its first save is on disk.
pid_t startWriter(const juce::File& folder) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string folderArg = folder.getFullPathName().toStdString(), padArg = std::to_string(kPadBytes);
    char* argv[] = {const_cast<char*>(PATCH_WRITE_CHILD), const_cast<char*>(folderArg.c_str()),
                    const_cast<char*>(padArg.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, PATCH_WRITE_CHILD, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char ready[6] = {};
    const bool started = rc == 0 && ::read(out[0], ready, 5) == 5;
    ::close(out[0]);
    return started ? pid : -1;
}

TEST(PatchWriteKill, KilledWriterLeavesOldOrNewFile) {
    patch_test::TempFolder temp;
    const auto folder = temp.root().getChildFile("Presets");
    const auto target = folder.getChildFile("victim.victim.json");
    juce::Random random(43);
    for (int k = 0; k < kKills; ++k) {
        const pid_t pid = startWriter(folder);
        ASSERT_GT(pid, 0);
        ::usleep(static_cast<useconds_t>(random.nextInt(20000)));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";

        const auto body = patch_test::json(target.loadFileAsString());
        const auto pad = body["values"]["pad"].toString();
        ASSERT_EQ(pad.length(), kPadBytes) << "kill " << k;
        EXPECT_TRUE(pad == juce::String::repeatedString("A", kPadBytes) || pad == juce::String::repeatedString("B", kPadBytes));
    }
    // Kills landed in the middle of writes: they left temporary files, which no scan lists.
    EXPECT_GE(folder.getNumberOfChildFiles(juce::File::findFiles, ".victim.victim.json.tmp-*"), 1);
    juce::ScopedJuceInitialiser_GUI juce;
    PatchFiles library(folder, {});
    library.probe();
    library.rescan();
    EXPECT_EQ(library.fileForId("victim"), target);
    const auto listed = folder.findChildFiles(juce::File::findFiles, false, "*.json");
    EXPECT_EQ(listed.size(), 1);

    // Once they are older than any save takes, the next scan removes them.
    for (const auto& debris : folder.findChildFiles(juce::File::findFiles, false, ".victim.victim.json.tmp-*"))
        patch_test::setModTimeMs(debris, juce::Time::currentTimeMillis() - patch_files_detail::kStaleTemporaryMs - 1000);
    library.rescan();
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles, ".victim.victim.json.tmp-*"), 0);
    EXPECT_EQ(library.fileForId("victim"), target);
}

}  // namespace
