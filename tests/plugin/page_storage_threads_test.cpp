// The page's storage as the plug-in keeps it: a private file in the user's configuration folder,
// used only when it and its folder are this user's and nobody else may write them, never through
// a link, within its bounds, and merged key by key with what another process wrote. Its writes run
// on a thread of its own.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "webview/PageStorage.h"

namespace {

using velorin::PageStorage;
namespace storage_file = velorin::page_storage_file;

struct PageStorageTest : ::testing::Test {
    PageStorageTest() {
        char name[] = "/tmp/velorin-page-storage-XXXXXX";
        root = juce::File(juce::String(::mkdtemp(name)));
        folder = root.getChildFile("Velorin");
    }
    ~PageStorageTest() override { root.deleteRecursively(); }

    juce::File file() const { return folder.getChildFile(storage_file::kFileName); }
    static juce::var parsed(const juce::String& json) { return juce::JSON::parse(json); }
    static int modeOf(const juce::File& f) {
        struct stat st {};
        return ::lstat(f.getFullPathName().toRawUTF8(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    }
    // A file as this storage writes it, holding one entry.
    static juce::String document(const juce::String& key, const juce::String& value) {
        return R"({"schema": "velorin.page-storage", "entries": {")" + key + R"(": ")" + value + R"("}})";
    }

    juce::File root, folder;
};

TEST_F(PageStorageTest, KeepsWhatThePageStoresInAPrivateFileForTheNextRun) {
    {
        PageStorage storage(folder);
        EXPECT_EQ(storage.snapshot(), "{}");
        EXPECT_EQ(storage.set("velorin-theme", "light"), "");
        EXPECT_EQ(storage.set("velorin.author", "Kim \"K\" <b>"), "");
        EXPECT_EQ(storage.set("velorin-gone", "1"), "");
        EXPECT_EQ(storage.remove("velorin-gone"), "");
        EXPECT_TRUE(storage.flush());
        EXPECT_EQ(modeOf(folder), 0700);
        EXPECT_EQ(modeOf(file()), 0600);
        EXPECT_EQ(storage.set("velorin-page", "fx"), "");  // written when the storage goes
    }
    PageStorage next(folder);
    const auto stored = parsed(next.snapshot());
    EXPECT_EQ(stored["velorin-theme"].toString(), "light");
    EXPECT_EQ(stored["velorin.author"].toString(), "Kim \"K\" <b>");
    EXPECT_EQ(stored["velorin-page"].toString(), "fx");
    EXPECT_FALSE(stored.hasProperty("velorin-gone"));
}

TEST_F(PageStorageTest, KeysAndTheQuotaAreKept) {
    PageStorage storage(folder);
    for (const auto& key : {juce::String("other"), juce::String("velorinx"), juce::String("velorin-a") + juce::String::charToString(0x1b),
                            "velorin-" + juce::String::repeatedString("k", 249)})
        EXPECT_NE(storage.set(key, "v"), "") << key.substring(0, 20);
    EXPECT_EQ(storage.set("velorin-" + juce::String::repeatedString("k", 248), "v"), "");
    // 5 Mi UTF-16 code units in all, keys included; a character beyond 16 bits counts two.
    const auto quota = int(PageStorage::kQuotaUnits);
    EXPECT_EQ(storage.set("velorin-big", juce::String::repeatedString("x", quota - 11 - 257 - 2) + juce::String::charToString(0x1F3B9)), "");
    EXPECT_NE(storage.set("velorin-one", "x"), "");
    EXPECT_EQ(storage.set("velorin-big", "small"), "") << "replacing a value counts the new one only";
    EXPECT_EQ(storage.set("velorin-one", "x"), "");
}

// The file is used only when it and its folder are this user's and private; a link is never
// followed, and what it points at is left alone.
TEST_F(PageStorageTest, TheFileIsUsedOnlyWhenPrivateAndNeverThroughALink) {
    const auto elsewhere = root.getChildFile("elsewhere");
    ASSERT_TRUE(elsewhere.createDirectory());
    ASSERT_EQ(::chmod(elsewhere.getFullPathName().toRawUTF8(), 0700), 0);
    const auto planted = document("velorin-presets", "planted");
    ASSERT_TRUE(elsewhere.getChildFile(storage_file::kFileName).replaceWithText(planted));

    // The folder is a link.
    ASSERT_TRUE(elsewhere.createSymbolicLink(folder, true));
    {
        PageStorage storage(folder);
        EXPECT_EQ(storage.snapshot(), "{}");
        storage.set("velorin-theme", "dark");
        EXPECT_FALSE(storage.flush());
    }
    EXPECT_EQ(elsewhere.getChildFile(storage_file::kFileName).loadFileAsString(), planted);
    ASSERT_TRUE(folder.deleteFile());

    // The folder may be written by others.
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_TRUE(file().replaceWithText(planted));
    ASSERT_EQ(::chmod(file().getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0777), 0);
    {
        PageStorage storage(folder);
        EXPECT_EQ(storage.snapshot(), "{}");
        storage.set("velorin-theme", "dark");
        EXPECT_FALSE(storage.flush());
    }
    EXPECT_EQ(file().loadFileAsString(), planted);
    ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0700), 0);

    // The file may be written by others, is a link, is larger than the bound: not read, and replaced
    // by the next write (a link itself, not what it points at).
    const struct {
        const char* what;
        std::function<void()> make;
    } files[] = {
        {"writable by others", [&] {
             ASSERT_TRUE(file().replaceWithText(planted));
             ASSERT_EQ(::chmod(file().getFullPathName().toRawUTF8(), 0622), 0);
         }},
        {"a link", [&] {
             ASSERT_TRUE(file().deleteFile());
             ASSERT_TRUE(elsewhere.getChildFile(storage_file::kFileName).createSymbolicLink(file(), true));
         }},
        {"too large", [&] {
             ASSERT_TRUE(file().deleteFile());
             juce::FileOutputStream out(file());
             out.writeText(planted.dropLastCharacters(2) + juce::String::repeatedString(" ", int(storage_file::kMaxFileBytes)) + "}}", false, false, nullptr);
             out.flush();
             ASSERT_EQ(::chmod(file().getFullPathName().toRawUTF8(), 0600), 0);
         }},
    };
    for (const auto& f : files) {
        f.make();
        PageStorage storage(folder);
        EXPECT_EQ(storage.snapshot(), "{}") << f.what;
        storage.set("velorin-theme", "dark");
        EXPECT_TRUE(storage.flush()) << f.what;
        EXPECT_FALSE(file().isSymbolicLink()) << f.what;
        EXPECT_EQ(modeOf(file()), 0600) << f.what;
        EXPECT_EQ(parsed(PageStorage(folder).snapshot())["velorin-theme"].toString(), "dark") << f.what;
    }
    EXPECT_EQ(elsewhere.getChildFile(storage_file::kFileName).loadFileAsString(), planted);
}

// Two processes, each with its own storage on one file: each change goes in key by key, and a page
// loaded in one sees what the other wrote.
TEST_F(PageStorageTest, AnotherProcesssChangesAreMergedKeyByKey) {
    PageStorage first(folder), second(folder);
    first.set("velorin-theme", "light");
    first.set("velorin-page", "fx");
    ASSERT_TRUE(first.flush());
    second.set("velorin-ui-scale", "1.25");
    second.remove("velorin-page");
    ASSERT_TRUE(second.flush());
    const auto seen = parsed(first.snapshot());
    EXPECT_EQ(seen["velorin-theme"].toString(), "light");
    EXPECT_EQ(seen["velorin-ui-scale"].toString(), "1.25");
    EXPECT_FALSE(seen.hasProperty("velorin-page"));
    EXPECT_EQ(juce::JSON::toString(parsed(second.snapshot()), true), juce::JSON::toString(seen, true));

    // A file broken by hand is replaced by what is known here, not by the one change.
    ASSERT_TRUE(file().replaceWithText("{\"schema\": \"velorin.page-storage\", \"entries\": {"));
    ASSERT_EQ(::chmod(file().getFullPathName().toRawUTF8(), 0600), 0);
    first.set("velorin-page", "seq");
    ASSERT_TRUE(first.flush());
    const auto kept = parsed(PageStorage(folder).snapshot());
    EXPECT_EQ(kept["velorin-theme"].toString(), "light");
    EXPECT_EQ(kept["velorin-ui-scale"].toString(), "1.25");
    EXPECT_EQ(kept["velorin-page"].toString(), "seq");

    // A file removed by hand starts the page afresh; a change waiting here stays.
    first.set("velorin-keyboard-open", "1");
    ASSERT_TRUE(file().deleteFile());
    EXPECT_EQ(juce::JSON::toString(parsed(first.snapshot()), true), R"({"velorin-keyboard-open": "1"})");
}

}  // namespace
