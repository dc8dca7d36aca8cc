// The library folder: where it is, and the probe that finds out whether it exists and can be
// written.

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include "PatchFilesFolder.h"
#include "patch_files_fixture.h"

namespace {

class FolderRule : public ::testing::Test {
protected:
    ~FolderRule() override {
        if (saved_ != nullptr)
            ::setenv("VELORIN_PATCH_DIR", saved_->c_str(), 1);
        else
            ::unsetenv("VELORIN_PATCH_DIR");
    }
    juce::File withSetting(const char* value) {
        ::setenv("VELORIN_PATCH_DIR", value, 1);
        return PatchFiles::folderFromEnvironment();
    }
    std::unique_ptr<std::string> saved_ =
        ::getenv("VELORIN_PATCH_DIR") != nullptr ? std::make_unique<std::string>(::getenv("VELORIN_PATCH_DIR")) : nullptr;
};

TEST_F(FolderRule, SettingAndHomeFallback) {
    EXPECT_EQ(withSetting("  /tmp/velorin lib  ").getFullPathName(), "/tmp/velorin lib");
    EXPECT_EQ(withSetting("presets"), juce::File::getCurrentWorkingDirectory().getChildFile("presets"));
    const juce::File home(juce::String::fromUTF8(::getpwuid(::getuid())->pw_dir));
    EXPECT_EQ(withSetting("~/p"), juce::File("~/p"));
    EXPECT_EQ(withSetting(" \t "), home.getChildFile("Library/Audio/Presets/Tessaline/Velorin"));
    PatchFiles library;  // the folder rule and the embedded bank; touches nothing
    EXPECT_EQ(library.folder, home.getChildFile("Library/Audio/Presets/Tessaline/Velorin"));
    EXPECT_EQ(library.factoryFolder, library.folder.getChildFile("Factory"));
    EXPECT_EQ(library.sidecarFile, library.folder.getChildFile("library.json"));
    EXPECT_FALSE(library.isThreadRunning());
}

// The probe on its own: it creates a missing folder, says why one cannot be, and a folder found not
// writable is probed again when a write needs it.
TEST(PatchFolderProbe, CreatesTheFolderOrSaysWhyNot) {
    const patch_test::TempFolder temp;
    PatchFolder made(temp.root().getChildFile("a/b"));
    EXPECT_FALSE(made.probed());
    made.probe();
    EXPECT_TRUE(made.probed());
    EXPECT_TRUE(made.root.isDirectory());
    EXPECT_TRUE(made.writable());
    EXPECT_EQ(patch_test::oneLine(made.status()), R"({"path": ")" + made.root.getFullPathName() +
                                                      R"(", "exists": true, "writable": true, "source": "files", "error": null})");
    EXPECT_FALSE(made.root.getChildFile(".velorin-write-probe").exists());

    const auto blocker = temp.root().getChildFile("file");
    ASSERT_TRUE(blocker.replaceWithText("not a folder"));
    PatchFolder blocked(blocker.getChildFile("lib"));
    EXPECT_FALSE(blocked.ensureWritable());
    EXPECT_TRUE(blocked.probed());
    const auto status = blocked.status();
    EXPECT_EQ(status["exists"], juce::var(false));
    EXPECT_EQ(status["writable"], juce::var(false));
    EXPECT_EQ(status["source"], juce::var("browser"));
    EXPECT_TRUE(status["error"].isString() && status["error"].toString().isNotEmpty());
    // Once the way is clear, the next write's probe finds the folder.
    ASSERT_TRUE(blocker.deleteFile());
    ASSERT_TRUE(blocker.createDirectory().wasOk());
    EXPECT_TRUE(blocked.ensureWritable());
    EXPECT_TRUE(blocked.root.isDirectory());
    EXPECT_EQ(blocked.status()["error"], juce::var());
}

}  // namespace
