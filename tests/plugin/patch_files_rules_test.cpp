// The library's shared rules: the id rule, file-name slugs, the fallback id hash, a bank's version
// and the folder rule.

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include "PatchFilesRules.h"
#include "patch_files_fixture.h"

namespace {

using patch_test::json;

TEST(PatchFilesRules, IdRule) {
    const struct {
        juce::String id;
        bool valid;
    } cases[] = {
        {"a", true},
        {"Patch_01.v2-b", true},
        {juce::String::repeatedString("x", 64), true},
        {juce::String::repeatedString("x", 65), false},
        {"", false},
        {".", false},
        {"..", false},
        {"...", false},
        {".a", true},
        {"CON", true},  // no separator, so harmless as part of a file name
        {"../x", false},
        {"a/b", false},
        {"a\\b", false},
        {"/etc/passwd", false},
        {"a b", false},
        {"factory:x", false},
        {juce::String::fromUTF8("caf\xc3\xa9"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(PatchFiles::isValidId(c.id), c.valid) << c.id;
}

TEST(PatchFilesRules, Slug) {
    const struct {
        juce::String name;
        juce::String slug;
    } cases[] = {
        {"My Patch #1", "my-patch-1"},
        {"  Bass!!  ", "bass"},
        {"CON", "patch-con"},
        {"nul", "patch-nul"},
        {"com0", "com0"},
        {"COM1", "patch-com1"},
        {"lpt9", "patch-lpt9"},
        {"!!!", "patch"},
        {"", "patch"},
        {juce::String::fromUTF8("\xc3\x89lan Vital"), "lan-vital"},  // accented letters are not kept
        {"../../etc/passwd", "etc-passwd"},
        {"C:\\Windows\\System32", "c-windows-system32"},
        // 41 characters cut to 40 leave a dash at the end, which goes.
        {juce::String::repeatedString("a", 39) + " b", juce::String::repeatedString("a", 39)},
    };
    for (const auto& c : cases) EXPECT_EQ(PatchFiles::slugFor(c.name), c.slug) << c.name;
}

TEST(PatchFilesRules, FallbackIdHash) {
    EXPECT_EQ(patch_files_detail::fnv1aHex("abc"), "1a47e90b");
    EXPECT_EQ(patch_files_detail::fnv1aHex(""), "811c9dc5");  // the offset basis, 8 digits
}

TEST(PatchFilesRules, BankVersion) {
    EXPECT_EQ(PatchFiles::bankVersionOf({}), 0);
    EXPECT_EQ(PatchFiles::bankVersionOf(json("[1]")), 0);
    EXPECT_EQ(PatchFiles::bankVersionOf(json("{}")), 1);
    EXPECT_EQ(PatchFiles::bankVersionOf(json(R"({"schemaVersion": 3})")), 3);
    EXPECT_EQ(PatchFiles::bankVersionOf(json(R"({"schemaVersion": 3, "bankVersion": 7})")), 7);
    EXPECT_EQ(PatchFiles::bankVersionOf(json(R"({"bankVersion": 1e30})")), 2147483647);  // clamped, not overflowed
}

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

}  // namespace
