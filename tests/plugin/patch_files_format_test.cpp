// Patch bodies the page sends: the ordered checks, and what the library sets and removes.

#include "PatchFilesRules.h"
#include "patch_files_fixture.h"

namespace {

using patch_test::json;
using patch_test::LibraryTest;

// Runs patches through validatePatch() and compares the refusal text, or the body, id and name it
// gives back, with what is expected. The check() helpers reduce a call to its error message, so a
// table of patches can pin the wording and the order of the checks. Nesting and key counts are
// then tried on both sides of the limit or just past it, and the deepest body that passes is also
// written to disk and parsed again. The last test looks at the body itself, which differs from the
// patch that was sent.
class PatchFormat : public LibraryTest {
protected:
    // The message of the first failing check, or "" when the patch passes.
    juce::String check(const juce::var& patch) {
        juce::var body;
        juce::String id, name, error;
        return library().validatePatch(patch, body, id, name, error) ? juce::String() : error;
    }
    // The text goes through the fixture's json(), which expects it to parse, so a malformed case
    // shows up as a parse failure and not only as a wrong message.
    juce::String check(const juce::String& patchJson) { return check(json(patchJson)); }
};

TEST_F(PatchFormat, ChecksInOrder) {
    // One character over the limit of 120; the accepted rows further down use exactly 120.
    const juce::String n121 = juce::String::repeatedString("n", 121);
    // Some rows break two rules, and the message shows which check comes first: "factory:init"
    // with an empty name is refused as read-only, so the factory prefix is tested before the name.
    // Its colon is outside the id pattern too, so the prefix is also tested before the pattern.
    const struct {
        juce::String patch;
        juce::String error;
    } cases[] = {
        {R"([{"id": "a", "name": "A"}])", "id must be a string"},  // an array passes the object test
        {R"({"name": "A"})", "id must be a string"},
        {R"({"id": 5, "name": "A"})", "id must be a string"},
        {R"({"id": "factory:init", "name": ""})", "factory patches are read-only"},
        {R"({"id": "...", "name": "A"})", "id must match [A-Za-z0-9_.-]{1,64}"},
        {R"({"id": "../evil", "name": "A"})", "id must match [A-Za-z0-9_.-]{1,64}"},
        {R"({"id": "/etc/passwd", "name": "A"})", "id must match [A-Za-z0-9_.-]{1,64}"},
        {R"({"id": "a/b", "name": "A"})", "id must match [A-Za-z0-9_.-]{1,64}"},
        {R"({"id": "..", "name": "A"})", "id must match [A-Za-z0-9_.-]{1,64}"},
        {R"({"id": "a"})", "name must be a string"},
        {R"({"id": "a", "name": ""})", "name must be 1 to 120 characters"},
        {R"({"id": "a", "name": ")" + n121 + R"("})", "name must be 1 to 120 characters"},
        {R"({"id": "a", "name": "tab\there"})", "name contains a control character"},
        {R"({"id": "a", "name": "line\nfeed"})", "name contains a control character"},
        {R"({"id": "a", "name": "del\u007f"})", "name contains a control character"},
        {R"({"id": "a", "name": "A", "values": 3})", "values must be an object"},
        {R"({"id": "a", "name": "A", "values": "x"})", "values must be an object"},
        {R"({"id": "a", "name": "A", "routes": {}})", "routes must be an array"},
        {R"({"id": "a", "name": "A", "bank": 4})", "bank must be a string"},
        {R"({"id": "a", "name": "A", "bank": "mY PaTcHeS"})",
         R"(bank "My patches" is the default and is written by leaving the key out)"},
        {R"({"id": "a", "name": "A", "bank": ""})", "bank must be 1 to 40 characters"},
        {R"({"id": "a", "name": "A", "teaches": "x\ny"})", "teaches contains a control character"},
        {R"({"id": "a", "name": "A", "category": ""})", "category must be 1 to 40 characters"},
        {R"({"id": "a", "name": "A", "teaches": ")" + juce::String::repeatedString("t", 2001) + R"("})",
         "teaches must be at most 2000 characters"},
        {R"({"id": "a", "name": "A", "factoryId": 1})", "factoryId must be a string"},
        {R"({"id": "a", "name": "A", "factoryId": "factory:"})",
         R"(factoryId must be "factory:" followed by [A-Za-z0-9_.-]{1,64})"},
        {R"({"id": "a", "name": "A", "factoryId": "init"})",
         R"(factoryId must be "factory:" followed by [A-Za-z0-9_.-]{1,64})"},
        // Accepted.
        {R"({"id": "a", "name": ")" + juce::String::repeatedString("n", 120) + R"("})", ""},
        {R"({"id": "a", "name": "   "})", ""},
        {R"({"id": "a", "name": "A", "values": [1, 2]})", ""},
        {R"({"id": "a", "name": "A", "bank": "Factory", "teaches": "", "category": "Pad"})", ""},
        {R"({"id": "a", "name": "A", "factoryId": "factory:glass-pad"})", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(check(c.patch), c.error) << c.patch;
    // Wrapped in juce::var so that the value itself is checked; a juce::String would pick the
    // overload that parses it as JSON.
    EXPECT_EQ(check(juce::var("text")), "patch is not an object");
    EXPECT_EQ(check(juce::var(5)), "patch is not an object");
    EXPECT_EQ(check(juce::var()), "patch is not an object");
    // 120 characters outside ASCII count 120.
    EXPECT_EQ(check(R"({"id": "a", "name": ")" + juce::String::repeatedString(juce::String::fromUTF8("\xc3\xa9"), 120) + "\"}"), "");
}

// A body the reader would refuse is never written: the reader's limits apply before anything is
// copied or formatted, whatever the depth.
TEST_F(PatchFormat, BodiesTheReaderWouldRefuseAreRefusedWithItsReason) {
    // Builds "levels" arrays one inside another: the innermost is the first level and the loop
    // wraps it levels - 1 times. With the patch object and its values around them, 126 arrays make
    // 128 levels.
    const auto patchWithValuesNested = [](int levels) {
        juce::var inner(juce::Array<juce::var>{});
        for (int i = 1; i < levels; ++i) inner = juce::var(juce::Array<juce::var>{inner});
        auto patch = json(R"({"id": "deep", "name": "Deep", "values": {}})");
        // A juce::var holds its object by reference, so setting the property here changes the
        // patch that is returned.
        patch["values"].getDynamicObject()->setProperty("v", inner);
        return patch;
    };
    // The patch and its values take two levels.
    EXPECT_EQ(check(patchWithValuesNested(126)), "");
    // 127 arrays and the two objects around them make 129 levels, one too many.
    EXPECT_EQ(check(patchWithValuesNested(127)), "nested deeper than 128 levels");
    auto deepest = patchWithValuesNested(40000);
    EXPECT_EQ(check(deepest), "nested deeper than 128 levels");
    // Must come before deepest goes out of scope, because the ordinary destructor would recurse
    // through all 40000 levels.
    patch_test::releaseNested(deepest);
    auto manyKeys = json(R"({"id": "keys", "name": "Keys", "values": {}})");
    // The loop includes 16384 itself, so it adds 16385 keys, k0 to k16384, which is already one
    // over before id, name and values are counted.
    for (int i = 0; i <= 16384; ++i) manyKeys["values"].getDynamicObject()->setProperty("k" + juce::String(i), 0);
    EXPECT_EQ(check(manyKeys), "more than 16384 distinct keys");

    // The fixture only names the folder; the probe creates it, so that writeBody() has somewhere
    // to write.
    library().probe();
    juce::var body;
    juce::String id, name, error;
    ASSERT_TRUE(library().validatePatch(patchWithValuesNested(126), body, id, name, error));
    juce::File written;
    ASSERT_TRUE(library().writeBody(body, id, name, written, error)) << error;
    // The deepest body that validatePatch() accepts has to be readable from its file as well, or a
    // patch could be saved and then not load.
    const auto readBack = library().parseFile(written, written.getSize(), 0);
    EXPECT_TRUE(readBack.ok) << readBack.error;
}

TEST_F(PatchFormat, BodyCorrections) {
    juce::var body;
    juce::String id, name, error;
    ASSERT_TRUE(library().validatePatch(
        json(R"({"format": 12, "id": "lead-1", "name": "Lead", "favorite": true, "favoriteColor": "red",
                 "factory": false, "mine": {"k": 1}, "values": {"cutoff": 300}})"),
        body, id, name, error));
    EXPECT_EQ(id, "lead-1");
    EXPECT_EQ(name, "Lead");
    // Kept in order, schema appended, the browser store's marks removed, unknown keys kept.
    EXPECT_EQ(patch_test::oneLine(body),
              R"({"format": 12, "id": "lead-1", "name": "Lead", "mine": {"k": 1}, "values": {"cutoff": 300}, "schema": "velorin.patch"})");
    // The id is given back as soon as it is a string, also when a later check fails.
    EXPECT_FALSE(library().validatePatch(json(R"({"id": "late", "name": 5})"), body, id, name, error));
    // "late" has replaced the "lead-1" of the first call, so the id was set before the name was
    // refused. Replies to a refused write rely on this to say which patch they mean.
    EXPECT_EQ(id, "late");
}

}  // namespace
