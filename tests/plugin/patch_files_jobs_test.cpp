// Every request as the worker serves it, with its replies: the list, reads, writes, deletes,
// favourites, the factory export and the move from the browser store; paths the page tries to
// smuggle in, bodies of the wrong type, and folders that are read-only or vanish.

#include "JsonLimits.h"
#include "PatchFilesRules.h"
#include "patch_files_fixture.h"

namespace {

using patch_test::json;
using patch_test::LibraryTest;
using patch_test::oneLine;

// Sends the page's requests through runJob() on the test's own thread, then checks both the
// replies and what is left on disk. Replies are posted to the message loop and reach the test once
// takeReplies() has pumped it. Each test starts with a new temporary folder and the small test
// bank, but the requests within a test share one folder, its sidecar file and the library's map
// from ids to files. The order of the requests therefore matters: many steps check what an earlier
// list, write or outside deletion has left behind.
class PatchJobs : public LibraryTest {
protected:
    // Goes through answer(), so it also expects exactly one reply. A null error, which is what
    // success carries, comes back as an empty string.
    juce::String error(const juce::String& messageJson) { return answer(messageJson)["error"].toString(); }
    // Returns the last patchesListed chunk, which carries favorites, banks and factoryExported.
    // Some tests call it just for its side effect: listing scans the folder and so fills the id
    // map.
    juce::var lastList() {
        juce::var chunk;
        listedEntries(request(R"({"type": "listPatches"})"), &chunk);
        return chunk;
    }
};

// Ids that must never reach the file system as paths.
const char* const kTraversalIds[] = {"../x", "../../etc/passwd", "/etc/passwd", "a/b", "a\\\\b", ".", "..", "", "C:x"};

TEST_F(PatchJobs, FirstListCreatesFolderAndExportsFactory) {
    // Constructing the library must not touch the disk; the first list is what makes the folder.
    ASSERT_FALSE(folder().exists());
    const auto replies = request(R"({"type": "listPatches"})");
    // The status comes before the list, and later tests rely on that order when they take reply 0
    // as the folder's status.
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].name, "folderStatus");
    EXPECT_EQ(oneLine(replies[0].body), R"({"path": ")" + folder().getFullPathName() +
                                            R"(", "exists": true, "writable": true, "source": "files", "error": null})");
    EXPECT_EQ(replies[1].name, "patchesListed");
    EXPECT_EQ(replies[1].body["factoryExported"], juce::var(1));
    EXPECT_TRUE(folder().getChildFile("Factory/iron-bass.json").existsAsFile());
    // The number in the reply is also kept in the sidecar file, so it outlives this library
    // object.
    EXPECT_EQ(json(library().sidecarFile.loadFileAsString())["factoryExported"], juce::var(1));
    EXPECT_FALSE(folder().getChildFile(".velorin-write-probe").exists());
}

TEST_F(PatchJobs, StaleProbeFileIsReplaced) {
    writeText(".velorin-write-probe", "left by a crash");
    EXPECT_EQ(request(R"({"type": "listPatches"})")[0].body["writable"], juce::var(true));
    EXPECT_FALSE(folder().getChildFile(".velorin-write-probe").exists());
    // A folder of that name is never removed, and the library counts as not writable.
    ASSERT_TRUE(folder().getChildFile(".velorin-write-probe").createDirectory().wasOk());
    // With a folder in the probe file's place the probe cannot write, so the page is told to use
    // the browser store although the library folder itself exists.
    const auto status = request(R"({"type": "listPatches"})")[0].body;
    EXPECT_EQ(status["writable"], juce::var(false));
    EXPECT_EQ(status["source"], juce::var("browser"));
    EXPECT_TRUE(folder().getChildFile(".velorin-write-probe").isDirectory());
}

TEST_F(PatchJobs, ReadOnlyFolder) {
    patch_test::PermissionsBind bind;
    // The refusals below depend on permission bits being enforced, which they are not for root,
    // for example.
    if (!bind.active()) GTEST_SKIP() << "permission bits cannot be made to bind here";
    writePatchFile("kept.json", "kept");
    // Mode 0555 still lets the folder be listed and its files read, but nothing in it can be
    // created or removed. The patch has to be written before this, and TempFolder restores the
    // write bits when the test ends.
    patch_test::setPermissions(folder(), 0555);
    const auto replies = request(R"({"type": "listPatches"})");
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].body["exists"], juce::var(true));
    EXPECT_EQ(replies[0].body["writable"], juce::var(false));
    EXPECT_EQ(replies[0].body["source"], juce::var("browser"));
    // Just the start of the message is compared; what follows it is left open.
    EXPECT_TRUE(replies[0].body["error"].toString().startsWith("could not write inside " + folder().getFullPathName()));
    const auto entries = listedEntries(replies);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["readOnly"], juce::var(true));
    EXPECT_FALSE(folder().getChildFile("Factory").exists());
    EXPECT_EQ(error(R"({"type": "writePatch", "patch": {"id": "new", "name": "New"}})"),
              "folder not writable: " + folder().getFullPathName());
    EXPECT_EQ(error(R"({"type": "writeFavorites", "favorites": {"kept": "red"}})"),
              "could not write " + library().sidecarFile.getFullPathName());
    EXPECT_EQ(error(R"({"type": "exportFactory"})"), "folder not writable");
    // The file itself is still writable. Removing it fails because deletion changes the folder,
    // and the folder's write bit is off.
    EXPECT_EQ(error(R"({"type": "deletePatch", "id": "kept"})"), "could not delete " + fileIn("kept.json").getFullPathName());
}

TEST_F(PatchJobs, Read) {
    writePatchFile("lead.lead-1.json", "lead-1", "Lead");
    // An id that is not a string is answered as "", so the reply keeps its shape whatever type was
    // sent.
    EXPECT_EQ(oneLine(answer(R"({"type": "readPatch", "id": 5})")),
              R"({"id": "", "patch": null, "ok": false, "error": "invalid id"})");
    // "a\\\\b" in the table is two backslashes in the JSON text and one in the parsed id.
    for (const auto* id : kTraversalIds)
        EXPECT_EQ(error(R"({"type": "readPatch", "id": ")" + juce::String(id) + "\"}"), "invalid id") << id;
    // A well-formed id that no file holds gets a different message from a malformed one, so the
    // page can tell the two apart.
    EXPECT_EQ(error(R"({"type": "readPatch", "id": "unknown"})"), "no patch with that id");
    // A patch added since the last scan is found by a second look.
    const auto read = answer(R"({"type": "readPatch", "id": "lead-1"})");
    EXPECT_EQ(read["ok"], juce::var(true));
    EXPECT_EQ(read["error"], juce::var());
    EXPECT_EQ(read["patch"]["name"], juce::var("Lead"));
    // The file now holds another id: its body is answered, under the id asked for.
    writePatchFile("lead.lead-1.json", "other", "Other");
    // No list has run since the file was rewritten, so the id map still leads from lead-1 to it
    // and the read succeeds without matching the id inside.
    const auto changed = answer(R"({"type": "readPatch", "id": "lead-1"})");
    EXPECT_EQ(changed["id"], juce::var("lead-1"));
    EXPECT_EQ(changed["patch"]["id"], juce::var("other"));
    // Deleted behind the library's back: the id map still names the file, which is gone.
    ASSERT_TRUE(fileIn("lead.lead-1.json").deleteFile());
    EXPECT_EQ(error(R"({"type": "readPatch", "id": "lead-1"})"), "no patch with that id");
    // A message that is not an object at all reads as one without fields.
    library().runJob({PatchFiles::JobKind::readPatch, json("[1, 2]")});
    // runJob() is called directly because request() chooses the job from the message's type, and
    // an array has none. takeReplies() must then pump the loop before there is a reply to look at.
    EXPECT_EQ(takeReplies().front().body["error"], juce::var("invalid id"));
}

TEST_F(PatchJobs, Write) {
    const auto ok = answer(R"({"type": "writePatch", "patch": {"id": "p1", "name": "Pad One", "values": {}}})");
    // The file name is a slug of the patch's name followed by the id: "Pad One" with id p1 gives
    // pad-one.p1.json.
    EXPECT_EQ(oneLine(ok), R"({"id": "p1", "path": ")" + fileIn("pad-one.p1.json").getFullPathName() +
                               R"(", "ok": true, "error": null})");
    EXPECT_EQ(answer(R"({"type": "readPatch", "id": "p1"})")["ok"], juce::var(true));  // the write rescanned
    EXPECT_EQ(oneLine(answer(R"({"type": "writePatch", "patch": "text"})")),
              R"({"id": "", "path": null, "ok": false, "error": "patch is not an object"})");
    // Unlike the reply before it, this refusal can carry the id, because validatePatch() hands
    // back any string id even when it refuses the patch.
    EXPECT_EQ(oneLine(answer(R"({"type": "writePatch", "patch": {"id": "factory:x", "name": "X"}})")),
              R"({"id": "factory:x", "path": null, "ok": false, "error": "factory patches are read-only"})");
    for (const auto* id : kTraversalIds)
        EXPECT_EQ(error(R"({"type": "writePatch", "patch": {"id": ")" + juce::String(id) + R"(", "name": "../../x"}})"),
                  "id must match [A-Za-z0-9_.-]{1,64}")
            << id;
    // The one entry is pad-one.p1.json: the refused writes left nothing, and writing a patch
    // neither exports the factory bank nor creates the sidecar.
    EXPECT_EQ(folder().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
    // The library folder is alone in its parent, so no "../" in an id or a name led a write
    // outside it.
    EXPECT_EQ(temp_.root().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
}

TEST_F(PatchJobs, Delete) {
    writePatchFile("a.json", "a");
    const auto outside = temp_.root().getChildFile("outside.json");
    ASSERT_TRUE(outside.replaceWithText(R"({"id": "linked", "name": "L"})"));
    // The link sits in the library folder and its target beside that folder, so a delete that
    // followed the link would remove a file outside the library.
    ASSERT_TRUE(outside.createSymbolicLink(fileIn("link.json"), true));
    // The star has to be stored before the patch is deleted, so that the check further down can
    // show it survives.
    ASSERT_EQ(answer(R"({"type": "writeFavorites", "favorites": {"a": "red"}})")["ok"], juce::var(true));
    EXPECT_EQ(oneLine(answer(R"({"type": "deletePatch", "id": "factory:init"})")),
              R"({"id": "factory:init", "ok": false, "error": "factory patches are read-only"})");
    // The factory prefix is tested before the shape of the id, so even a malformed factory id is
    // answered as read-only.
    EXPECT_EQ(error(R"({"type": "deletePatch", "id": "factory:../x"})"), "factory patches are read-only");
    for (const auto* id : kTraversalIds)
        EXPECT_EQ(error(R"({"type": "deletePatch", "id": ")" + juce::String(id) + "\"}"), "invalid id") << id;
    EXPECT_EQ(oneLine(answer(R"({"type": "deletePatch", "id": ["a"]})")), R"({"id": "", "ok": false, "error": "invalid id"})");
    EXPECT_EQ(oneLine(answer(R"({"type": "deletePatch", "id": "a"})")), R"({"id": "a", "ok": true, "error": null})");
    EXPECT_FALSE(fileIn("a.json").exists());
    EXPECT_EQ(error(R"({"type": "deletePatch", "id": "a"})"), "no patch with that id");
    // The star stays in the sidecar. A link is removed itself; its target stays.
    EXPECT_EQ(json(library().sidecarFile.loadFileAsString())["favorites"]["a"], juce::var("red"));
    EXPECT_EQ(answer(R"({"type": "deletePatch", "id": "linked"})")["ok"], juce::var(true));
    EXPECT_FALSE(fileIn("link.json").isSymbolicLink());
    EXPECT_TRUE(outside.existsAsFile());
}

TEST_F(PatchJobs, FolderEntriesNamedLikeHomeFoldersStayInTheFolder) {
    // A name that begins "~" reads, to juce::File::getChildFile, as a home folder or a path
    // relative to the working folder; here the working folder holds decoys of the same names.
    const auto at = [](const juce::File& dir, const char* name) { return juce::File(dir.getFullPathName() + "/" + name); };
    // The working folder belongs to the whole process, so it is saved here and put back on the
    // last line; tests that run later may resolve relative paths.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE(temp_.root().setAsCurrentWorkingDirectory());
    ASSERT_TRUE(folder().createDirectory().wasOk());
    // Characters 1 and 2 of each name make the id of the inner file: "~.json" gives "in.j" and
    // "~root.json" gives "inro". The decoys share the id "decoy", so an answer shows which file
    // was read.
    for (const auto* name : {"~.json", "~root.json"}) {
        ASSERT_TRUE(at(temp_.root(), name).replaceWithText(R"({"id": "decoy", "name": "Outside"})"));
        ASSERT_TRUE(at(folder(), name).replaceWithText(R"({"id": "in)" + juce::String(name).substring(1, 3) +
                                                       R"(", "name": "Inside"})"));
    }
    EXPECT_EQ(answer(R"({"type": "readPatch", "id": "in.j"})")["patch"]["name"], juce::var("Inside"));
    EXPECT_EQ(answer(R"({"type": "deletePatch", "id": "in.j"})")["ok"], juce::var(true));
    EXPECT_EQ(answer(R"({"type": "deletePatch", "id": "inro"})")["ok"], juce::var(true));
    // Both inner files are gone while the decoys checked next remain, so each delete hit the file
    // in the library folder and not its namesake in the working folder.
    EXPECT_EQ(folder().getNumberOfChildFiles(juce::File::findFiles, "~*"), 0);
    EXPECT_TRUE(at(temp_.root(), "~.json").existsAsFile());
    EXPECT_TRUE(at(temp_.root(), "~root.json").existsAsFile());
    EXPECT_TRUE(cwd.setAsCurrentWorkingDirectory());
}

TEST_F(PatchJobs, Favorites) {
    EXPECT_EQ(oneLine(answer(R"({"type": "writeFavorites", "favorites": {"factory:init": "gold"}, "banks": {"Live": {}}})")),
              R"({"ok": true, "error": null})");
    EXPECT_EQ(oneLine(answer(R"({"type": "writeFavorites", "favorites": {"../x": "gold"}})")),
              R"({"ok": false, "error": "favorites: bad id ../x"})");
    // The refused request changed nothing: the star from the first one is still there. The bank
    // sent as an empty object comes back with "ships" filled in as false.
    const auto listed = lastList();
    EXPECT_EQ(oneLine(listed["favorites"]), R"({"factory:init": "gold"})");
    EXPECT_EQ(oneLine(listed["banks"]), R"({"Live": {"ships": false}})");
}

TEST_F(PatchJobs, ExportFactory) {
    // Patches that are not an array count as no page entries, so the export still succeeds with
    // the test bank's three. The version recorded is the one the page sent, 7, and not the bank's
    // own.
    EXPECT_EQ(oneLine(answer(R"({"type": "exportFactory", "bankVersion": 7, "patches": {"not": "an array"}})")),
              R"({"ok": true, "written": 3, "error": null})");
    EXPECT_EQ(lastList()["factoryExported"], juce::var(7));
    answer(R"({"type": "exportFactory", "bankVersion": "seven"})");
    EXPECT_EQ(lastList()["factoryExported"], juce::var(1));  // the compiled bank's version
    // A number written as 2.0 is accepted and recorded as 2, whereas the string before it fell
    // back to the bank's version.
    answer(R"({"type": "exportFactory", "bankVersion": 2.0})");
    EXPECT_EQ(lastList()["factoryExported"], juce::var(2));
    // A failed export leaves the recorded version alone.
    makeLibrary("no bank");
    // makeLibrary() builds a new library on the same folder, so the sidecar still holds the 2
    // recorded by the previous one.
    EXPECT_EQ(oneLine(answer(R"({"type": "exportFactory", "bankVersion": 9})")),
              R"({"ok": false, "written": 0, "error": "the compiled factory bank did not parse"})");
    EXPECT_EQ(json(library().sidecarFile.loadFileAsString())["factoryExported"], juce::var(2));
}

TEST_F(PatchJobs, MigrateFromBrowserStore) {
    // Takes the id "existing" before the move starts, so that both patches with that id below meet
    // a file already in the library.
    writePatchFile("existing.json", "existing");
    // The eight patches add up as 2 written (First, Second), 2 skipped (the second m1, and
    // "Skipped", whose id already has a file) and 4 failed. The unnamed "existing" counts as
    // failed, not skipped, so a patch is validated before its id is looked up.
    const auto replies = request(R"({"type": "migrateFromBrowserStore", "patches": [
        {"id": "m1", "name": "First", "favorite": true, "favoriteColor": "blue"},
        {"id": "m1", "name": "Same id"},
        {"id": "m2", "name": "Second", "favorite": true, "favoriteColor": "pink"},
        {"id": "existing", "name": ""},
        {"id": "existing", "name": "Skipped"},
        {"id": "../x", "name": "Traversal"},
        {"name": 5},
        "not a patch"],
      "favorites": {"factory:init": "red", "m1": "green", "bad key": "red", "m3": "Gold"}})");
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].name, "patchesMigrated");
    // Each failure repeats the id and name as they were sent, so 5 stays a number, and gives null
    // where there was none. That lets the page match a failure to its own entry.
    EXPECT_EQ(oneLine(replies[0].body),
              R"({"written": 2, "skipped": 2, "failed": [)"
              R"({"id": "existing", "name": "", "error": "name must be 1 to 120 characters"}, )"
              R"({"id": "../x", "name": "Traversal", "error": "id must match [A-Za-z0-9_.-]{1,64}"}, )"
              R"({"id": null, "name": 5, "error": "id must be a string"}, )"
              R"({"id": null, "name": null, "error": "patch is not an object"}]})");
    EXPECT_EQ(replies[1].name, "folderStatus");
    EXPECT_EQ(replies[2].name, "patchesListed");
    // For m1 the patch's own colour, blue, wins over the green in the favorites map. The patch's
    // "pink" is not kept as a colour, but the star is, with an empty one. From the map, "bad key"
    // and m3 are left out.
    EXPECT_EQ(oneLine(replies[2].body["favorites"]), R"({"m1": "blue", "m2": "", "factory:init": "red"})");
    // The two patches just written and existing.json.
    EXPECT_EQ(listedEntries(replies).size(), 3u);
    EXPECT_TRUE(fileIn("first.m1.json").existsAsFile());
    // Where "../" would have led from the library folder.
    EXPECT_FALSE(temp_.root().getChildFile("traversal.json").exists());
    // Patches that are not a list move nothing.
    const auto none = request(R"({"type": "migrateFromBrowserStore", "patches": {"id": "m9"}, "favorites": []})");
    // The move is still answered when there is nothing to move, so the page is not left waiting
    // for a reply.
    EXPECT_EQ(oneLine(none.front().body), R"({"written": 0, "skipped": 0, "failed": []})");
}

TEST_F(PatchJobs, WrongTypesAreAnswered) {
    // An array as the patch gets one check further than null: it passes as an object and then
    // fails for want of a string id.
    const struct {
        const char* message;
        const char* error;
    } cases[] = {
        {R"({"type": "readPatch", "id": {"x": 1}})", "invalid id"},
        {R"({"type": "readPatch"})", "invalid id"},
        {R"({"type": "writePatch", "patch": [1]})", "id must be a string"},
        {R"({"type": "writePatch", "patch": null})", "patch is not an object"},
        {R"({"type": "writePatch", "patch": {"id": "a", "name": "A", "routes": "x"}})", "routes must be an array"},
        {R"({"type": "deletePatch", "id": 3.5})", "invalid id"},
        {R"({"type": "writeFavorites", "favorites": [1]})", "favorites must be an object"},
        {R"({"type": "writeFavorites", "acknowledged": ["ab"]})", "acknowledged must be an object"},
        {R"({"type": "writeFavorites", "banks": true})", "banks must be an object"},
    };
    for (const auto& c : cases) {
        // answer() also expects exactly one reply, so a request that was silently dropped would
        // fail here too.
        const auto reply = answer(c.message);
        EXPECT_EQ(reply["ok"], juce::var(false)) << c.message;
        EXPECT_EQ(reply["error"], juce::var(c.error)) << c.message;
    }
}

// What the page's JSON.stringify writes for NUL arrives as a control character: the request is
// answered with the rule it breaks, and what breaks none is written.
TEST_F(PatchJobs, NulInAStringIsAnsweredNotDropped) {
    // Uses the library's own parser instead of the fixture's json(), since the handling of NUL in
    // that parser is what is being tested.
    const auto parsed = [](const char* text) {
        juce::var v;
        juce::String error;
        EXPECT_TRUE(velorin::json_limits::parse(juce::String(text), v, error)) << error;
        return v;
    };
    EXPECT_EQ(answer(parsed(R"({"type": "writePatch", "patch": {"id": "n", "name": "a\u0000b"}})"))["error"],
              juce::var("name contains a control character"));
    // The author is not among the fields checked for control characters, so the same character
    // that is refused in a name is written here.
    const auto kept = answer(parsed(R"({"type": "writePatch", "patch": {"id": "n", "name": "N", "author": "a\u0000b"}})"));
    EXPECT_EQ(kept["ok"], juce::var(true));
    const auto migrated = request(parsed(R"({"type": "migrateFromBrowserStore", "patches": [{"id": "m", "name": "\u0000"}]})"));
    ASSERT_FALSE(migrated.empty());
    EXPECT_EQ(oneLine(migrated.front().body["failed"]),
              R"([{"id": "m", "name": "\u001a", "error": "name contains a control character"}])");
}

// A character beyond 16 bits is one character, whichever way its name comes: from the page, and
// back from the file, where JUCE's writer puts it as an escaped surrogate pair.
TEST_F(PatchJobs, ANameOf120EmojiIsWrittenListedAndDeleted) {
    // 120 is the longest name allowed. Were the two halves of a surrogate pair counted separately,
    // this name would count 240 and be refused.
    const auto name = juce::String::repeatedString(juce::String::charToString(0x1F3B9), 120);
    auto patch = json(R"({"id": "keys", "values": {"cutoff": 500}, "routes": []})");
    patch.getDynamicObject()->setProperty("name", name);
    auto message = json(R"({"type": "writePatch"})");
    message.getDynamicObject()->setProperty("patch", patch);
    ASSERT_EQ(answer(message)["ok"], juce::var(true));
    const auto listed = listedEntries(request(R"({"type": "listPatches"})"));
    const auto keys = std::find_if(listed.begin(), listed.end(), [](const juce::var& e) { return e["id"] == juce::var("keys"); });
    // Has to stop the test here, because the next line dereferences the iterator.
    ASSERT_NE(keys, listed.end()) << "the file written is listed";
    EXPECT_EQ((*keys)["name"].toString(), name);
    EXPECT_EQ(answer(R"({"type": "readPatch", "id": "keys"})")["patch"]["name"].toString(), name);
    EXPECT_EQ(answer(R"({"type": "deletePatch", "id": "keys"})")["ok"], juce::var(true));
}

TEST_F(PatchJobs, DeepValuesAreRefusedNotWrittenBeyondTheReader) {
    // 200 arrays inside the patch and its values make 202 levels, well over the limit of 128. The
    // fixture's parser still accepts them, so the refusal comes from the library's check of the
    // patch.
    const auto nested = juce::String::repeatedString("[", 200) + juce::String::repeatedString("]", 200);
    const auto reply = answer(R"({"type": "writePatch", "patch": {"id": "deep", "name": "Deep", "values": {"v": )" + nested + "}}}");
    EXPECT_EQ(oneLine(reply), R"({"id": "deep", "path": null, "ok": false, "error": "nested deeper than 128 levels"})");
    // The refusal may come before the folder has been created, so a missing folder passes as well
    // as one without the file.
    EXPECT_FALSE(folder().exists() && folder().getNumberOfChildFiles(juce::File::findFiles, "*deep*") > 0);
}

TEST_F(PatchJobs, FolderThatVanishes) {
    writePatchFile("a.a.json", "a");
    // Puts "a" in the id map while the folder is still there, so the requests that follow start
    // from knowledge that is out of date.
    lastList();
    ASSERT_TRUE(folder().deleteRecursively());
    EXPECT_EQ(error(R"({"type": "readPatch", "id": "a"})"), "no patch with that id");
    EXPECT_EQ(error(R"({"type": "deletePatch", "id": "a"})"), "no patch with that id");
    // The last probe found the folder writable, so the write is attempted and fails at the file.
    // It does not bring the folder back; the next list does.
    EXPECT_EQ(error(R"({"type": "writePatch", "patch": {"id": "b", "name": "B"}})"),
              "could not write " + fileIn("b.b.json").getFullPathName());
    EXPECT_EQ(library().revealTarget("a"), juce::File());  // nothing there to show
    // The next list notices and makes the folder again.
    const auto replies = request(R"({"type": "listPatches"})");
    EXPECT_EQ(replies[0].body["exists"], juce::var(true));
    EXPECT_TRUE(listedEntries(replies).empty());
    // Writing the same patch succeeds now that the list has made the folder again.
    EXPECT_EQ(answer(R"({"type": "writePatch", "patch": {"id": "b", "name": "B"}})")["ok"], juce::var(true));
}

TEST_F(PatchJobs, RevealTarget) {
    writePatchFile("x.known.json", "known");
    // The list fills the id map, through which revealTarget() finds the file.
    lastList();
    EXPECT_EQ(library().revealTarget("known"), fileIn("x.known.json"));
    EXPECT_EQ(library().revealTarget({}), folder());
    EXPECT_EQ(library().revealTarget("unknown"), folder());
    // An id that breaks the pattern falls back to the library folder, just as an unknown one does,
    // and is not turned into a path to show.
    for (const auto* id : kTraversalIds) EXPECT_EQ(library().revealTarget(juce::String(id)), folder()) << id;
    ASSERT_TRUE(fileIn("x.known.json").deleteFile());
    // The map still names the deleted file, so its existence has to be checked before it is shown.
    // The folder is the fallback here because it still exists; when it is gone too, the result is
    // an empty File.
    EXPECT_EQ(library().revealTarget("known"), folder());  // deleted outside the library
}

}  // namespace
