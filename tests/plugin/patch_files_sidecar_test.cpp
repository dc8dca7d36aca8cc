// The sidecar: reading drops invalid entries one by one, "writeFavorites" is validated all or
// nothing, and the file is written whole.

#include <unistd.h>

#include "patch_files_fixture.h"

namespace {

using patch_test::json;
using patch_test::LibraryTest;

// Tests look at the library from two sides: listedState shows what it holds in memory, as sent to
// the page, and sidecarText shows what is on disk. favoritesError sends the write that should
// change both or neither.
class Sidecar : public LibraryTest {
protected:
    // The sidecar state as the next list push carries it.
    juce::var listedState() {
        library().pushList();
        const auto replies = takeReplies();
        EXPECT_FALSE(replies.empty());
        auto state = patch_test::json("{}");
        // Copying just these fields in a fixed order lets a whole state be compared as one line of
        // text, since a DynamicObject keeps its properties in insertion order.
        for (const auto* k : {"favorites", "acknowledged", "factoryExported", "banks"})
            state.getDynamicObject()->setProperty(k, replies.back().body[k]);
        return state;
    }
    // Takes the message's fields as JSON text, without the outer braces, and returns the reply's
    // error, or an empty string when the write was accepted.
    juce::String favoritesError(const juce::String& fields) {
        const auto reply = answer(R"({"type": "writeFavorites", )" + fields + "}");
        return reply["ok"] ? juce::String() : reply["error"].toString();
    }
    juce::String sidecarText() { return library().sidecarFile.loadFileAsString(); }
    // The value is pasted in as JSON, so a string must bring its own quotes: manyKeys(2, "{}")
    // gives {"k0": {}, "k1": {}}.
    static juce::String manyKeys(int n, const juce::String& value) {
        juce::StringArray parts;
        for (int i = 0; i < n; ++i) parts.add("\"k" + juce::String(i) + "\": " + value);
        return "{" + parts.joinIntoString(", ") + "}";
    }
};

// The wrong schema name and version do not stop the read; entries are judged singly. An id with a
// space, the colour "Gold", a 33-digit hash, an empty hash and a number as hash are dropped, while
// an empty colour and a 32-digit hash in mixed case stay. Among the banks, the reserved name, the
// 41-character name and the non-boolean "ships" go.
TEST_F(Sidecar, ReadingDropsInvalidEntries) {
    juce::StringArray banks;
    // These follow "Live" in the file, which takes the first of the 256 places, so b0 to b254 fill
    // the rest and b255 is the first left out. The "extra" field must not survive the read.
    for (int i = 0; i < 300; ++i) banks.add("\"b" + juce::String(i) + "\": {\"ships\": true, \"extra\": 1}");
    writeText("library.json", R"({"schema": "other", "version": 2,
        "favorites": {"factory:init": "gold", "has space": "red", "mine": "Gold", "ok.1": ""},
        "acknowledged": {"a": "0123456789abcdefABCDEF0123456789", "b": "0123456789abcdef0123456789abcdef0", "c": "", "d": 5},
        "banks": {"factory": {}, ")" + juce::String::repeatedString("n", 41) + R"(": {}, "Live": {}, "Odd": {"ships": "yes"}, )" +
                                 banks.joinIntoString(", ") + R"(},
        "factoryExported": 3})");
    library().probe();
    library().readSidecar();
    const auto state = listedState();
    EXPECT_EQ(patch_test::oneLine(state["favorites"]), R"({"factory:init": "gold", "ok.1": ""})");
    EXPECT_EQ(patch_test::oneLine(state["acknowledged"]), R"({"a": "0123456789abcdefABCDEF0123456789"})");
    EXPECT_EQ(state["factoryExported"], juce::var(3));
    auto* loaded = state["banks"].getDynamicObject();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getProperties().size(), 256);  // the first 256 valid ones, in file order
    // A bank without "ships" is kept and reads as false; only a value of the wrong type drops it.
    EXPECT_EQ(patch_test::oneLine(state["banks"]["Live"]), R"({"ships": false})");
    EXPECT_EQ(patch_test::oneLine(state["banks"]["b0"]), R"({"ships": true})");
    EXPECT_FALSE(loaded->hasProperty("b255"));
    // Not JSON, or larger than any sidecar could be (a valid head, then a hole): the empty state, silently.
    const auto empty = R"({"favorites": {}, "acknowledged": {}, "factoryExported": 0, "banks": {}})";
    // The state loaded above must be replaced by the empty one, not left standing when the read
    // fails.
    writeText("library.json", "{oops");
    library().readSidecar();
    EXPECT_EQ(patch_test::oneLine(listedState()), empty);
    writeText("library.json", R"({"factoryExported": 3})");
    // Growing a file with truncate fills it with zero bytes, here to one byte over 64 MiB. If the
    // head were still read, factoryExported would come back as 3 instead of 0.
    ASSERT_EQ(::truncate(library().sidecarFile.getFullPathName().toRawUTF8(), (juce::int64{64} << 20) + 1), 0);
    library().readSidecar();
    EXPECT_EQ(patch_test::oneLine(listedState()), empty);
}

// Here one bad entry refuses the whole message, where reading would just skip it. Reserved bank
// names match in any case, as "MY PATCHES" shows. The tab in "a\tb" is a JSON escape in the
// message but a real tab in the expected error. The 4097 and 257 rows are one past their limits,
// and the last row shows that exactly 4096 favourites, with empty colours, are accepted.
TEST_F(Sidecar, WriteFavoritesValidation) {
    const auto n41 = juce::String::repeatedString("n", 41);
    const struct {
        juce::String fields;
        juce::String error;
    } cases[] = {
        {R"("favorites": [])", "favorites must be an object"},
        {R"("favorites": "x")", "favorites must be an object"},
        {R"("acknowledged": 5)", "acknowledged must be an object"},
        {R"("favorites": {"has space": "red"})", "favorites: bad id has space"},
        {R"("favorites": {"../x": "red"})", "favorites: bad id ../x"},
        {R"("favorites": {"factory:": "red"})", "favorites: bad id factory:"},
        {R"("favorites": {"mine": "Gold"})", "favorites: bad colour for mine"},
        {R"("acknowledged": {"mine": "0123456789abcdef0123456789abcdef0"})", "acknowledged: bad hash for mine"},
        {R"("acknowledged": {"mine": ""})", "acknowledged: bad hash for mine"},
        {R"("acknowledged": {"/etc/passwd": "ab"})", "acknowledged: bad id /etc/passwd"},
        {R"("banks": null)", "banks must be an object"},
        {R"("banks": [])", "banks must be an object"},
        {R"("banks": {"factory": {}})", "banks: factory is reserved"},
        {R"("banks": {"MY PATCHES": {}})", "banks: MY PATCHES is reserved"},
        {R"("banks": {")" + n41 + R"(": {}})",
         "banks: name must be 1 to 40 characters: " + juce::String::repeatedString("n", 40) + "..."},
        {R"("banks": {"a\tb": {}})", "banks: control character in the name a\tb"},
        {R"("banks": {"Live": 1})", "banks: Live must be an object"},
        {R"("banks": {"Live": {"ships": "yes"}})", "banks: ships for Live must be true or false"},
        {R"("favorites": )" + manyKeys(4097, "\"\""), "more than 4096 favourites"},
        {R"("acknowledged": )" + manyKeys(4097, "\"ab\""), "more than 4096 acknowledgements"},
        {R"("banks": )" + manyKeys(257, "{}"), "more than 256 banks"},
        {R"("favorites": )" + manyKeys(4096, "\"\""), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(favoritesError(c.fields), c.error) << c.fields.substring(0, 80);
}

// The first write sets the state that the later steps are measured against, so their order
// matters.
TEST_F(Sidecar, WriteFavoritesAllOrNothing) {
    EXPECT_EQ(favoritesError(R"("favorites": {"a": "red"}, "acknowledged": {"a": "ff"}, "banks": {"Live": {"ships": true}})"), "");
    const auto written = sidecarText();
    // The text is compared byte for byte: key order, two-space indent and no newline at the end.
    // factoryExported is written as 0 although the message did not carry it.
    EXPECT_EQ(written, "{\n  \"schema\": \"velorin.library\",\n  \"version\": 1,\n  \"favorites\": {\n    \"a\": \"red\"\n  },\n"
                       "  \"acknowledged\": {\n    \"a\": \"ff\"\n  },\n  \"factoryExported\": 0,\n  \"banks\": {\n"
                       "    \"Live\": {\n      \"ships\": true\n    }\n  }\n}");
    // A failure in the last map leaves everything as it was, in memory and on disk.
    EXPECT_NE(favoritesError(R"("favorites": {"b": "blue"}, "banks": {"Factory": {}})"), "");
    // The favourites in the refused message were valid by themselves, so "b" would show up here if
    // maps were applied before all of them had been checked.
    EXPECT_EQ(sidecarText(), written);
    EXPECT_EQ(patch_test::oneLine(listedState()["favorites"]), R"({"a": "red"})");
    // Without banks the banks stay; without favourites every star goes.
    EXPECT_EQ(favoritesError(R"("acknowledged": null)"), "");
    // A null "acknowledged" is accepted and clears that map, just as the missing favourites clear
    // theirs. Banks differ: leaving them out keeps them, and null is refused.
    const auto state = listedState();
    EXPECT_EQ(patch_test::oneLine(state["favorites"]), "{}");
    EXPECT_EQ(patch_test::oneLine(state["acknowledged"]), "{}");
    EXPECT_EQ(patch_test::oneLine(state["banks"]), R"({"Live": {"ships": true}})");
}

}  // namespace
