// The catalogue of patch files: what the reader refuses and corrects, duplicate ids, the scan that
// reads only changed files, the chunked, budgeted list push, the temporary files of unfinished
// saves, and writing a checked body: the file it names, the size limit and an unwritable folder.

#include <sys/stat.h>

#include "PatchFilesDisk.h"
#include "PatchFilesRules.h"
#include "patch_files_fixture.h"

namespace {

using patch_test::json;
using patch_test::LibraryTest;

class PatchScan : public LibraryTest {
protected:
    PatchFiles::Entry read(const juce::String& name) {
        const auto f = fileIn(name);
        return library().parseFile(f, f.getSize(), 0);
    }
    std::vector<std::pair<juce::String, juce::String>> refusedOf(const juce::var& chunk) {
        std::vector<std::pair<juce::String, juce::String>> out;
        for (const auto& r : *chunk["refused"].getArray()) out.emplace_back(r["file"].toString(), r["reason"].toString());
        return out;
    }
};

TEST_F(PatchScan, ReaderRefusals) {
    writeText("empty.json", "");
    writeText("blank.json", "   ");
    writeText("broken.json", "{\"id\": ");
    writeText("array.json", "[1, 2]");
    writeText("deep.json", juce::String::repeatedString("[", 200000));  // would exhaust the stack
    ASSERT_TRUE(fileIn("huge.json").replaceWithText(juce::String::repeatedString(" ", 4194305)));
    ASSERT_EQ(::mkfifo(fileIn("fifo.json").getFullPathName().toRawUTF8(), 0644), 0);
    EXPECT_EQ(read("empty.json").error, "empty file");
    EXPECT_EQ(read("blank.json").error, "read back empty (3 bytes on disk)");
    EXPECT_TRUE(read("broken.json").error.startsWith("not JSON: ")) << read("broken.json").error;
    EXPECT_EQ(read("array.json").error, "not a JSON object");
    EXPECT_EQ(read("deep.json").error, "not JSON: nested deeper than 128 levels");
    EXPECT_EQ(read("huge.json").error, "larger than 4 MB");
    EXPECT_EQ(read("fifo.json").error, "not a regular file");  // refused without blocking
    // The writer's name limits: what the list names becomes the loaded patch's identity.
    writeText("long.json", R"({"id": "long", "name": ")" + juce::String::repeatedString("n", 121) + "\"}");
    writeText("escape.json", R"({"id": "esc", "name": "a\u001b[2Jb"})");
    writeText("longest.json", R"({"id": "longest", "name": ")" + juce::String::repeatedString("n", 120) + "\"}");
    EXPECT_EQ(read("long.json").error, "name must be 1 to 120 characters");
    EXPECT_EQ(read("escape.json").error, "name contains a control character");
    EXPECT_TRUE(read("longest.json").ok);
    // A size taken before the file grew does not let more than 4 MB in.
    EXPECT_EQ(library().parseFile(fileIn("huge.json"), 10, 0).error, "larger than 4 MB");
    EXPECT_EQ(library().parseFile(fileIn("missing.json"), 0, 0).error,
              "could not be opened for reading: No such file or directory");
    for (const auto* name : {"empty.json", "huge.json", "array.json"}) {
        EXPECT_FALSE(read(name).ok);
        EXPECT_EQ(read(name).jsonBytes, 0);
    }
}

// A scan removes the temporary files that saves killed halfway left, here and in "Factory", once
// they are old enough not to be another save under way; nothing else goes.
TEST_F(PatchScan, StaleTemporaryFilesOfSavesGo) {
    writePatchFile("a.a.json", "a");
    ASSERT_TRUE(library().factoryFolder.createDirectory().wasOk());
    const auto old = juce::Time::currentTimeMillis() - patch_files_detail::kStaleTemporaryMs - 60000;
    const struct {
        juce::File file;
        bool old;
        bool stays;
    } cases[] = {
        {fileIn(".a.a.json.tmp-Ab3xYz"), true, false},
        {fileIn(".library.json.tmp-000000"), true, false},
        {library().factoryFolder.getChildFile(".glass-pad.json.tmp-q1W2e3"), true, false},
        {library().factoryFolder.getChildFile("..bank-version.tmp-ZZZZZZ"), true, false},
        {fileIn(".a.a.json.tmp-Ab3xY0"), false, true},  // young: perhaps a save under way
        {fileIn(".a.a.json.tmp-Ab3xY"), true, true},    // five characters: not a name saves use
        {fileIn(".a.a.json.tmp-Ab3x!z"), true, true},
        {fileIn("a.a.json.tmp-Ab3xYz"), true, true},  // not hidden
        {fileIn(".notes.tmp"), true, true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.file.replaceWithText("{"));
        if (c.old) patch_test::setModTimeMs(c.file, old);
    }
    const auto linked = fileIn(".b.json.tmp-LINKED");  // a link of that name is not a save's file
    ASSERT_TRUE(fileIn("a.a.json").createSymbolicLink(linked, true));
    const auto directory = fileIn(".c.json.tmp-FOLDER");
    ASSERT_TRUE(directory.createDirectory().wasOk());

    library().probe();
    library().rescan();
    for (const auto& c : cases) EXPECT_EQ(c.file.exists(), c.stays) << c.file.getFullPathName();
    EXPECT_TRUE(linked.isSymbolicLink());
    EXPECT_TRUE(directory.isDirectory());
    EXPECT_TRUE(fileIn("a.a.json").existsAsFile());
}

TEST_F(PatchScan, UnreadableFile) {
    patch_test::PermissionsBind bind;
    if (!bind.active()) GTEST_SKIP() << "permission bits cannot be made to bind here";
    writePatchFile("locked.json", "locked");
    patch_test::setPermissions(fileIn("locked.json"), 0);
    EXPECT_EQ(read("locked.json").error, "could not be opened for reading: Permission denied");
}

TEST_F(PatchScan, ReaderCorrections) {
    writeText("fac.json", R"({"id": "factory:init", "name": "Init", "bank": "My patches", "category": ")" +
                              juce::String::repeatedString("c", 41) +
                              R"(", "teaches": "ok", "factoryId": "factory:../x", "values": {}})");
    const auto e = read("fac.json");
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.id, "f" + patch_files_detail::fnv1aHex("fac.json"));
    // The id is replaced in place; broken labels and the broken factory id are dropped.
    EXPECT_EQ(patch_test::oneLine(e.body), R"({"id": ")" + e.id + R"(", "name": "Init", "teaches": "ok", "values": {}})");
    EXPECT_EQ(e.jsonBytes, static_cast<int>(patch_test::oneLine(e.body).getNumBytesAsUTF8()));
    writeText("noid.json", R"({"name": "No id"})");
    EXPECT_EQ(patch_test::oneLine(read("noid.json").body),
              R"({"name": "No id", "id": "f)" + patch_files_detail::fnv1aHex("noid.json") + "\"}");
    // The file itself is never changed by reading.
    EXPECT_TRUE(fileIn("fac.json").loadFileAsString().contains("factory:init"));
}

TEST_F(PatchScan, DuplicateIdsNewestWins) {
    writePatchFile("a-old.json", "dup");
    writePatchFile("b-new.json", "dup");
    writePatchFile("c-tie.json", "tie");
    writePatchFile("d-tie.json", "tie");
    patch_test::setModTimeMs(fileIn("a-old.json"), 1700000000000);
    patch_test::setModTimeMs(fileIn("b-new.json"), 1700000005123);
    patch_test::setModTimeMs(fileIn("c-tie.json"), 1600000000000);
    patch_test::setModTimeMs(fileIn("d-tie.json"), 1600000000000);
    library().probe();
    library().rescan();
    EXPECT_EQ(library().fileForId("dup"), fileIn("b-new.json"));
    EXPECT_EQ(library().fileForId("tie"), fileIn("c-tie.json"));
    library().pushList();
    juce::var chunk;
    const auto entries = listedEntries(takeReplies(), &chunk);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["file"], juce::var("b-new.json"));
    EXPECT_EQ(entries[0]["mtime"], juce::var(juce::int64{1700000005123}));  // milliseconds kept
    EXPECT_EQ(refusedOf(chunk), (std::vector<std::pair<juce::String, juce::String>>{
                                    {"a-old.json", "duplicate id dup (newer file b-new.json wins)"},
                                    {"d-tie.json", "duplicate id tie (newer file c-tie.json wins)"}}));
}

TEST_F(PatchScan, RescanReadsOnlyChangedFiles) {
    writePatchFile("one.json", "one");
    writePatchFile("two.json", "two");
    writeText("library.json", "{}");
    writeText(".hidden.json", "{}");
    writeText(".two.json.tmp-abc123", "{");
    ASSERT_TRUE(folder().getChildFile("Factory").createDirectory().wasOk());
    ASSERT_TRUE(folder().getChildFile("Factory/f.json").replaceWithText(R"({"id": "f"})"));
    ASSERT_TRUE(folder().getChildFile("dir.json").createDirectory().wasOk());
    library().probe();
    EXPECT_TRUE(library().rescan());
    EXPECT_FALSE(library().rescan());  // nothing read, nothing changed
    // Same name, size and time: not read again, so the cached body stays. A new time: read again.
    const auto oneTime = patch_files_detail::statusOf(fileIn("one.json")).mtimeMs;
    writePatchFile("one.json", "one", "Q");
    patch_test::setModTimeMs(fileIn("one.json"), oneTime);
    writeText("two.json", R"({"id": "two", "name": "Changed"})");
    patch_test::setModTimeMs(fileIn("two.json"), oneTime - 5000);
    EXPECT_TRUE(library().rescan());
    EXPECT_FALSE(library().rescan());
    library().pushList();
    juce::var chunk;
    const auto entries = listedEntries(takeReplies(), &chunk);
    ASSERT_EQ(entries.size(), 2u);  // library.json, dot files, folders and Factory never show
    EXPECT_EQ(entries[0]["name"], juce::var("P"));
    EXPECT_EQ(entries[1]["name"], juce::var("Changed"));
    EXPECT_EQ(chunk["refused"].size(), 0);
    // A refused file is read again by every scan, so it always reports a change.
    writeText("bad.json", "nope");
    EXPECT_TRUE(library().rescan());
    EXPECT_TRUE(library().rescan());
}

TEST_F(PatchScan, ListChunksOfSixteen) {
    library().probe();
    library().pushList();
    auto replies = takeReplies();
    ASSERT_EQ(replies.size(), 1u);  // an empty folder still sends one chunk
    EXPECT_EQ(patch_test::oneLine(replies[0].body),
              R"({"generation": 1, "chunk": 0, "chunks": 1, "entries": [], "favorites": {}, "acknowledged": {}, )"
              R"("factoryExported": 0, "banks": {}, "refused": [], "refusedTotal": 0})");
    for (int i = 0; i < 17; ++i) writePatchFile("p" + juce::String(i) + ".json", "id" + juce::String(i));
    writeText("bad.json", "[]");
    library().rescan();
    library().pushList();
    replies = takeReplies();
    ASSERT_EQ(replies.size(), 2u);
    for (int c = 0; c < 2; ++c) {
        const auto& body = replies[static_cast<std::size_t>(c)].body;
        EXPECT_EQ(body["generation"], juce::var(2));
        EXPECT_EQ(body["chunk"], juce::var(c));
        EXPECT_EQ(body["chunks"], juce::var(2));
        EXPECT_EQ(body["entries"].size(), c == 0 ? 16 : 1);
    }
    // What belongs to the whole list goes once, with the chunk that completes it.
    for (const char* whole : {"favorites", "acknowledged", "factoryExported", "banks", "refused", "refusedTotal"}) {
        EXPECT_FALSE(replies[0].body.hasProperty(whole)) << whole;
        EXPECT_TRUE(replies[1].body.hasProperty(whole)) << whole;
    }
    EXPECT_EQ(refusedOf(replies[1].body), (std::vector<std::pair<juce::String, juce::String>>{{"bad.json", "not a JSON object"}}));
    EXPECT_EQ(replies[1].body["refusedTotal"], juce::var(1));
    const auto& entry = replies[0].body["entries"][0];
    EXPECT_TRUE(entry.hasProperty("size") && entry.hasProperty("mtime"));
    EXPECT_EQ(entry["readOnly"], juce::var(false));
}

// Many refused files cost one bounded list, not one per chunk: the list names the first of them and
// counts them all.
TEST_F(PatchScan, RefusedFilesAreNamedOncePerListUpToTheBound) {
    for (int i = 0; i < 40; ++i) writePatchFile("p" + juce::String(i) + ".json", "id" + juce::String(i));
    for (int i = 0; i < patch_files_detail::kMaxListedRefused + 44; ++i) writeText("bad" + juce::String(i) + ".json", "[]");
    library().probe();
    library().rescan();
    library().pushList();
    const auto replies = takeReplies();
    ASSERT_EQ(replies.size(), 3u);
    int named = 0;
    for (const auto& r : replies) named += r.body["refused"].size();
    EXPECT_EQ(named, patch_files_detail::kMaxListedRefused);
    EXPECT_EQ(replies.back().body["refusedTotal"], juce::var(patch_files_detail::kMaxListedRefused + 44));
}

TEST_F(PatchScan, BodyBudgetSendsStubs) {
    // Three bodies of about 3 MB: two fit the 8 MB budget, the third goes as a stub; a small one
    // listed after it still fits.
    const auto big = juce::String::repeatedString("v", 3000000);
    for (int i = 0; i < 3; ++i) {
        writeText("big" + juce::String(i) + ".json", R"({"id": "big)" + juce::String(i) + R"(", "values": {"pad": ")" + big + "\"}}");
        patch_test::setModTimeMs(fileIn("big" + juce::String(i) + ".json"), 3000 - i);
    }
    writePatchFile("small.json", "small");
    patch_test::setModTimeMs(fileIn("small.json"), 1000);
    library().probe();
    library().rescan();
    library().pushList();
    const auto entries = listedEntries(takeReplies());
    ASSERT_EQ(entries.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const bool stub = i == 2;
        EXPECT_EQ(entries[static_cast<std::size_t>(i)].hasProperty("values"), !stub) << i;
        EXPECT_EQ(entries[static_cast<std::size_t>(i)]["stub"], stub ? juce::var(true) : juce::var()) << i;
    }
    // The cached entry keeps its values: a later read gives the whole body.
    const auto again = request(R"({"type": "readPatch", "id": "big2"})");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].body["patch"]["values"]["pad"].toString().length(), 3000000);
}

// The write of a body that passed the checks.
using PatchWrite = LibraryTest;

TEST_F(PatchWrite, WriteNamesFileAndReplacesEarlierOne) {
    library().probe();
    const auto write = [this](const juce::String& patchJson) {
        juce::var body;
        juce::String id, name, error;
        juce::File written;
        EXPECT_TRUE(library().validatePatch(json(patchJson), body, id, name, error)) << error;
        EXPECT_TRUE(library().writeBody(body, id, name, written, error)) << error;
        library().rescan();
        return written;
    };
    const auto first = write(R"({"id": "p1", "name": "My Patch #1", "values": {"cutoff": 1}})");
    EXPECT_EQ(first.getFullPathName(), fileIn("my-patch-1.p1.json").getFullPathName());
    EXPECT_EQ(patch_test::permissionsOf(first), 0644);
    EXPECT_EQ(first.loadFileAsString(), "{\n  \"id\": \"p1\",\n  \"name\": \"My Patch #1\",\n  \"values\": {\n"
                                        "    \"cutoff\": 1\n  },\n  \"schema\": \"velorin.patch\"\n}");
    // Same name: overwritten in place. New name: the new file first, then the old one goes.
    EXPECT_EQ(write(R"({"id": "p1", "name": "My Patch #1", "values": {"cutoff": 2}})"), first);
    EXPECT_EQ(patch_test::json(first.loadFileAsString())["values"]["cutoff"], juce::var(2));
    const auto renamed = write(R"({"id": "p1", "name": "Renamed"})");
    EXPECT_EQ(renamed, fileIn("renamed.p1.json"));
    EXPECT_FALSE(first.exists());
    // A reserved device name as the whole id still lands inside the folder, behind its slug.
    EXPECT_EQ(write(R"({"id": "CON", "name": "CON"})"), fileIn("patch-con.CON.json"));
    // Nothing but the patches themselves is left in the folder (no temporary file).
    EXPECT_EQ(folder().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 2);
}

TEST_F(PatchWrite, SizeLimitMeasuresTheFormattedText) {
    library().probe();
    const auto bodyOfSize = [](juce::int64 bytes) {
        auto body = json(R"({"schema": "velorin.patch", "id": "big", "name": "Big", "pad": ""})");
        const auto base = static_cast<juce::int64>(patch_files_detail::multiLineJson(body).getNumBytesAsUTF8());
        body.getDynamicObject()->setProperty("pad", juce::String::repeatedString("x", static_cast<int>(bytes - base)));
        EXPECT_EQ(static_cast<juce::int64>(patch_files_detail::multiLineJson(body).getNumBytesAsUTF8()), bytes);
        return body;
    };
    juce::File written;
    juce::String error;
    EXPECT_TRUE(library().writeBody(bodyOfSize(4194304), "big", "Big", written, error)) << error;
    EXPECT_FALSE(library().writeBody(bodyOfSize(4194305), "big", "Big", written, error));
    EXPECT_EQ(error, "patch exceeds 4 MB");
    // The file on disk ("\n" line ends) is smaller than the measured text, so the reader takes it.
    EXPECT_LE(written.getSize(), 4194304);
    EXPECT_TRUE(library().parseFile(written, written.getSize(), 0).ok);
}

TEST_F(PatchWrite, UnwritableFolderNamesItsPath) {
    patch_test::PermissionsBind bind;
    if (!bind.active()) GTEST_SKIP() << "permission bits cannot be made to bind here";
    ASSERT_TRUE(folder().createDirectory().wasOk());
    patch_test::setPermissions(folder(), 0555);
    library().probe();
    juce::var body = json(R"({"schema": "velorin.patch", "id": "a", "name": "A"})");
    juce::File written;
    juce::String error;
    EXPECT_FALSE(library().writeBody(body, "a", "A", written, error));
    EXPECT_EQ(error, "folder not writable: " + folder().getFullPathName());
}

}  // namespace
