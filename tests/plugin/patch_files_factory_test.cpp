// The factory bank written out: read-only files, the stamp, slugs that collide, stale files, the
// page's entries and the failures.

#include <unistd.h>

#include "patch_files_fixture.h"

namespace {

using patch_test::json;
using patch_test::LibraryTest;

class FactoryExport : public LibraryTest {
protected:
    FactoryExport() { library().probe(); }

    bool exportBank(bool force, const juce::var& pageEntries = {}) {
        written_ = 0;
        error_ = {};
        return library().exportFactoryIfStale(force, pageEntries, written_, error_);
    }
    juce::File factoryFile(const juce::String& name) const { return folder().getChildFile("Factory").getChildFile(name); }
    juce::StringArray factoryNames() const {
        juce::StringArray names;
        for (const auto& f : folder().getChildFile("Factory").findChildFiles(juce::File::findFiles, false, "*"))
            names.add(f.getFileName());
        names.sort(false);
        return names;
    }
    static juce::String pageEntry(const juce::String& id, const juce::String& name, const juce::String& body = "{}") {
        return R"({"id": ")" + id + R"(", "name": ")" + name + R"(", "body": )" + body + "}";
    }

    int written_ = 0;
    juce::String error_;
};

TEST_F(FactoryExport, WritesReadOnlyFilesAndStamp) {
    ASSERT_TRUE(exportBank(false));
    EXPECT_EQ(written_, 3);
    EXPECT_EQ(factoryNames(), juce::StringArray({".bank-version", "glass-pad-2.json", "glass-pad.json", "iron-bass.json"}));
    EXPECT_EQ(factoryFile(".bank-version").loadFileAsString(),
              "{\"bankVersion\": 1, \"schemaVersion\": 1, \"plugin\": \"0.5.0\", \"entries\": 3}\n");
    for (const auto* name : {"glass-pad.json", "glass-pad-2.json", "iron-bass.json"})
        EXPECT_EQ(patch_test::permissionsOf(factoryFile(name)), 0444) << name;
    // Written with every key it has in the bank, in the bank's order, then schema; ids as in the bank.
    EXPECT_EQ(patch_test::oneLine(json(factoryFile("glass-pad-2.json").loadFileAsString())),
              R"({"id": "factory:glass-pad-2", "format": 9, "name": "Glass  Pad!", "author": "Velorin", "values": {}, )"
              R"("routes": [], "schema": "velorin.patch"})");

    // Unchanged stamp: nothing written. A changed or missing stamp, or a forced export: all again.
    ASSERT_TRUE(exportBank(false));
    EXPECT_EQ(written_, 0);
    ASSERT_TRUE(factoryFile(".bank-version").replaceWithText("{\"bankVersion\": 0}"));
    ASSERT_TRUE(exportBank(false));
    EXPECT_EQ(written_, 3);
    ASSERT_TRUE(exportBank(true));
    EXPECT_EQ(written_, 3);
    EXPECT_EQ(patch_test::permissionsOf(factoryFile("glass-pad.json")), 0444);
}

TEST_F(FactoryExport, RemovesStaleFactoryFilesOnly) {
    ASSERT_TRUE(folder().getChildFile("Factory").createDirectory().wasOk());
    const auto write = [this](const juce::String& name, const juce::String& text) {
        ASSERT_TRUE(factoryFile(name).replaceWithText(text));
    };
    write("dropped.json", R"({"id": "factory:dropped", "name": "Dropped"})");
    patch_test::setPermissions(factoryFile("dropped.json"), 0444);
    write("mine.json", R"({"id": "mine", "name": "Mine"})");
    write("junk.json", "not json");
    write("sub.txt", R"({"id": "factory:other"})");
    ASSERT_TRUE(exportBank(true));
    EXPECT_FALSE(factoryFile("dropped.json").exists());  // read-only, yet removed
    EXPECT_TRUE(factoryFile("mine.json").exists());
    EXPECT_TRUE(factoryFile("junk.json").exists());
    EXPECT_TRUE(factoryFile("sub.txt").exists());
}

TEST_F(FactoryExport, PageEntries) {
    juce::StringArray entries = {
        pageEntry("factory:init", "Init", R"({"format": 12, "values": {}})"),
        pageEntry("factory:iron-bass", "Iron Bass Copy"),  // one of the bank's own ids
        pageEntry("factory:../evil", "Evil"),              // the id rule guards the remainder
        pageEntry("factory:", "Empty id"),
        pageEntry("user", "Not factory"),
        pageEntry("factory:noname", ""),
        pageEntry("factory:long", juce::String::repeatedString("l", 121)),
        R"({"id": "factory:nobody", "name": "No body"})",
        pageEntry("factory:numbody", "Number body", "5"),
        pageEntry("factory:strbody", "String body", "\"x\""),
        pageEntry("factory:arrbody", "Array body", "[1]"),
        pageEntry("factory:travel", "../../../../tmp/escape"),  // the slug keeps it in Factory
        pageEntry("factory:dup", "Glass Pad"),                  // a third "glass-pad"
    };
    // Only the first 256 are looked at: up to the 255th, bank ids (skipped); the 256th is written,
    // those after it are not.
    while (entries.size() < 255) entries.add(pageEntry("factory:iron-bass", "Skipped"));
    entries.add(pageEntry("factory:last", "Last"));
    for (int i = 0; i < 44; ++i) entries.add(pageEntry("factory:beyond" + juce::String(i), "Beyond " + juce::String(i)));
    ASSERT_TRUE(exportBank(true, json("[" + entries.joinIntoString(", ") + "]")));
    EXPECT_EQ(written_, 3 + 4);  // the bank's three; Init, the travelling name, the third Glass Pad, Last
    EXPECT_TRUE(factoryFile("init.json").exists());
    EXPECT_TRUE(factoryFile("tmp-escape.json").exists());
    EXPECT_TRUE(factoryFile("glass-pad-3.json").exists());
    EXPECT_TRUE(factoryFile("last.json").exists());
    EXPECT_FALSE(factoryFile("beyond-0.json").exists());
    EXPECT_EQ(patch_test::oneLine(json(factoryFile("init.json").loadFileAsString())),
              R"({"format": 12, "values": {}, "schema": "velorin.patch", "id": "factory:init"})");
    EXPECT_EQ(json(factoryFile("iron-bass.json").loadFileAsString())["name"], juce::var("Iron Bass"));
    for (const auto* name : {"evil.json", "empty-id.json", "not-factory.json", "no-body.json", "number-body.json",
                             "string-body.json", "array-body.json", "patch.json"})
        EXPECT_FALSE(factoryFile(name).exists()) << name;
}

TEST_F(FactoryExport, OneFailedFileKeepsTheOldStamp) {
    ASSERT_TRUE(exportBank(false));
    ASSERT_TRUE(factoryFile(".bank-version").replaceWithText("old stamp"));
    // A folder where a file should go cannot be replaced by it.
    ASSERT_TRUE(factoryFile("iron-bass.json").deleteFile());
    ASSERT_TRUE(factoryFile("iron-bass.json").createDirectory().wasOk());
    EXPECT_FALSE(exportBank(true));
    EXPECT_EQ(error_, "could not write " + factoryFile("iron-bass.json").getFullPathName());
    EXPECT_EQ(written_, 2);
    EXPECT_EQ(factoryFile(".bank-version").loadFileAsString(), "old stamp");
}

TEST_F(FactoryExport, LinksAreReplacedNotFollowed) {
    // A link where a factory file goes must not hand the write, or the read-only bits, to its target.
    const auto outside = temp_.root().getChildFile("outside.json");
    ASSERT_TRUE(outside.replaceWithText("precious"));
    patch_test::setPermissions(outside, 0644);
    ASSERT_TRUE(folder().getChildFile("Factory").createDirectory().wasOk());
    ASSERT_TRUE(outside.createSymbolicLink(factoryFile("glass-pad.json"), true));
    ASSERT_TRUE(exportBank(false));
    EXPECT_EQ(outside.loadFileAsString(), "precious");
    EXPECT_EQ(patch_test::permissionsOf(outside), 0644);
    EXPECT_FALSE(factoryFile("glass-pad.json").isSymbolicLink());

    // "Factory" itself a link: refused, so no stale factory file is deleted where it points.
    const auto elsewhere = temp_.root().getChildFile("elsewhere");
    ASSERT_TRUE(elsewhere.createDirectory().wasOk());
    ASSERT_TRUE(elsewhere.getChildFile("old.json").replaceWithText(R"({"id": "factory:old", "name": "Old"})"));
    ASSERT_TRUE(folder().getChildFile("Factory").deleteRecursively());
    ASSERT_TRUE(elsewhere.createSymbolicLink(folder().getChildFile("Factory"), true));
    EXPECT_FALSE(exportBank(true));
    EXPECT_EQ(error_, "could not create " + folder().getChildFile("Factory").getFullPathName());
    EXPECT_TRUE(elsewhere.getChildFile("old.json").existsAsFile());
    EXPECT_EQ(elsewhere.getNumberOfChildFiles(juce::File::findFiles, "*"), 1);
}

TEST_F(FactoryExport, Refusals) {
    makeLibrary("no bank here");
    library().probe();
    EXPECT_FALSE(exportBank(true));
    EXPECT_EQ(error_, "the compiled factory bank did not parse");
    makeLibrary(patch_test::moduleText(R"({"schema": "velorin.factory-bank", "presets": {}})"));
    library().probe();
    EXPECT_FALSE(exportBank(true));
    EXPECT_EQ(error_, "the compiled factory bank has no presets");
    EXPECT_FALSE(folder().getChildFile("Factory").exists());
}

TEST_F(FactoryExport, ReadOnlyFolder) {
    patch_test::PermissionsBind bind;
    if (!bind.active()) GTEST_SKIP() << "permission bits cannot be made to bind here";
    patch_test::setPermissions(folder(), 0555);
    library().probe();
    EXPECT_FALSE(exportBank(true));
    EXPECT_EQ(error_, "folder not writable");
    EXPECT_FALSE(folder().getChildFile("Factory").exists());
}

// The ids of the shipped bank document in bank order, read straight from its text (not through the
// library's own cut of the JSON).
juce::StringArray documentIds() {
    const auto text = juce::File(FACTORY_BANK_DOCUMENT).loadFileAsString();
    const juce::String marker = "\"id\": \"factory:";
    juce::StringArray ids;
    for (int at = text.indexOf(marker); at >= 0; at = text.indexOf(at + 1, marker)) {
        const int start = at + 7;
        ids.add(text.substring(start, text.indexOfChar(start, '"')));
    }
    return ids;
}

// The ids of the patch files in a Factory folder, sorted.
juce::StringArray idsIn(const juce::File& factory) {
    juce::StringArray ids;
    for (const auto& f : factory.findChildFiles(juce::File::findFiles, false, "*.json"))
        ids.add(json(f.loadFileAsString())["id"].toString());
    ids.sort(false);
    return ids;
}

TEST(FactoryBankDocument, EmbeddedBankExportsEveryPresetAndThePageAddsInit) {
    patch_test::TempFolder temp;
    juce::ScopedJuceInitialiser_GUI juce;
    ::setenv("VELORIN_PATCH_DIR", temp.root().getChildFile("lib").getFullPathName().toRawUTF8(), 1);
    PatchFiles library;
    ::unsetenv("VELORIN_PATCH_DIR");
    library.probe();
    auto expected = documentIds();
    ASSERT_EQ(expected.size(), 52);
    expected.sort(false);

    // The automatic export: the bank's 52 presets, each under its own id.
    int written = 0;
    juce::String error;
    ASSERT_TRUE(library.exportFactoryIfStale(false, {}, written, error)) << error;
    EXPECT_EQ(written, 52);
    EXPECT_EQ(idsIn(library.factoryFolder), expected);
    const auto stamp = json(library.factoryFolder.getChildFile(".bank-version").loadFileAsString());
    EXPECT_EQ(stamp["entries"], juce::var(52));
    EXPECT_EQ(stamp["plugin"], juce::var("0.5.0"));
    EXPECT_EQ(stamp["schemaVersion"], juce::var(1));
    // The bank's own version, bumped with every edit of the bank: a folder the previous bank wrote
    // (version 1) is written out again.
    EXPECT_EQ(stamp["bankVersion"], juce::var(2));

    // The page's "exportFactory" sends Init and its own copies of the bank's entries: the copies
    // are the bank's ids and are not written again, Init is.
    juce::StringArray page = {R"({"id": "factory:init", "name": "Init", "body": {"format": 12, "values": {}, "routes": []}})"};
    for (const auto& id : documentIds())
        page.add(R"({"id": ")" + id + R"(", "name": "Copy", "body": {"format": 12, "values": {}}})");
    ASSERT_TRUE(library.exportFactoryIfStale(true, json("[" + page.joinIntoString(", ") + "]"), written, error)) << error;
    EXPECT_EQ(written, 53);
    expected.add("factory:init");
    expected.sort(false);
    EXPECT_EQ(idsIn(library.factoryFolder), expected);
}

}  // namespace
