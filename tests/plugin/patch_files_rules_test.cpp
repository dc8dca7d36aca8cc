// The library's shared rules: the id rule, file-name slugs, the fallback id hash, a bank's version,
// and the limits on JSON from outside that the library shares with the page's server.

#include "JsonLimits.h"
#include "PatchFilesRules.h"
#include "patch_files_fixture.h"

namespace {

using patch_test::json;

// Each row pairs an id with the verdict isValidId must give. The 64 and 65 character rows pin the
// length limit from both sides. Ids made of dots alone fail, while ".a" passes. The colon in
// "factory:x" fails here, although the sidecar accepts "factory:init" as a favourites key, so that
// prefix has to be handled outside this rule.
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
    for (const auto& c : cases) EXPECT_EQ(patch_files_detail::isValidId(c.id), c.valid) << c.id;
}

// The rows show letters lowered, runs of other characters turned into one dash, and dashes trimmed
// from both ends: in "C:\Windows\System32" the colon and backslash together give the single dash
// of "c-windows-system32". Windows device names get a "patch-" prefix in either case, but "com0"
// is no such name and stays. When nothing usable is left, the slug is "patch".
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

// A value that is not an object counts as version 0 and an object naming no version as 1. When
// both fields are present, bankVersion wins over schemaVersion.
TEST(PatchFilesRules, BankVersion) {
    EXPECT_EQ(PatchFiles::bankVersionOf({}), 0);
    EXPECT_EQ(PatchFiles::bankVersionOf(json("[1]")), 0);
    EXPECT_EQ(PatchFiles::bankVersionOf(json("{}")), 1);
    EXPECT_EQ(PatchFiles::bankVersionOf(json(R"({"schemaVersion": 3})")), 3);
    EXPECT_EQ(PatchFiles::bankVersionOf(json(R"({"schemaVersion": 3, "bankVersion": 7})")), 7);
    // 1e30 does not fit an int, and converting such a double directly is undefined in C++, so the
    // expected result is the largest int.
    EXPECT_EQ(PatchFiles::bankVersionOf(json(R"({"bankVersion": 1e30})")), 2147483647);  // clamped, not overflowed
}

namespace limits = velorin::json_limits;

// A text of `n` members "k<i>": 0 in one object (distinct) or of one key repeated.
juce::String objectOfKeys(int n, bool distinct) {
    juce::MemoryOutputStream out;
    out << "{";
    // The comma goes before every member but the first. With n = 2 this gives {"k0":0,"k1":0} when
    // distinct, and {"k":0,"k":0} when not.
    for (int i = 0; i < n; ++i) out << (i > 0 ? "," : "") << "\"k" << (distinct ? juce::String(i) : juce::String()) << "\":0";
    out << "}";
    return out.toString();
}

juce::String nested(int levels, const juce::String& inner = {}) {
    return juce::String::repeatedString("[", levels) + inner + juce::String::repeatedString("]", levels);
}

// Limits are tested in pairs, the last accepted size next to the first refused. In the escaped
// quote row the outer array makes 129 levels; a scanner that took the escaped quote for the end of
// the string would see the next quote open another and miss the brackets. For repeated keys the
// cost is pairs of members in an object: 23170 keys make 268412865 pairs, below 2^28 = 268435456,
// and one key more makes 268436035.
TEST(JsonLimits, TextsAreMeasuredBeforeParsing) {
    const struct {
        juce::String text;
        juce::String error;
    } cases[] = {
        {nested(128), ""},
        {nested(129), "nested deeper than 128 levels"},
        {"{\"a\": \"" + nested(300) + "\", \"b\": '" + nested(300) + "'}", ""},  // brackets in strings
        {"[\"\\\"\", " + nested(128) + "]", "nested deeper than 128 levels"},     // an escaped quote
        {objectOfKeys(16384, true), ""},
        {objectOfKeys(16385, true), "more than 16384 distinct keys"},
        {"[" + objectOfKeys(9000, true) + "," + objectOfKeys(9000, true) + "]", ""},  // the same keys again
        {objectOfKeys(23170, false), ""},                                           // 23170 * 23169 / 2 <= 2^28
        {objectOfKeys(23171, false), "objects with too many keys"},
    };
    for (const auto& c : cases) {
        // The view's length is in UTF-8 bytes, not characters. Only the first 60 characters are
        // printed on failure, as some texts hold thousands of keys.
        EXPECT_EQ(limits::textError(std::string_view(c.text.toRawUTF8(), c.text.getNumBytesAsUTF8())), c.error) << c.text.substring(0, 60);
        juce::var parsed;
        juce::String error;
        // parse must agree with textError: it succeeds exactly when no error is expected, and
        // otherwise hands back the same message.
        EXPECT_EQ(limits::parse(c.text, parsed, error), c.error.isEmpty()) << error;
        EXPECT_EQ(error, c.error);
    }
}

// The raw literal passes the escapes to the parser undecoded. They stand in a value, in a key, and
// in a single-quoted string, and each must be replaced, because a juce::String ends at its first
// NUL and the "y" after it would be lost.
TEST(JsonLimits, NulEscapesAreReadAsTheSubstituteCharacter) {
    juce::var v;
    juce::String error;
    ASSERT_TRUE(limits::parse(juce::String(R"({"a": "x\u0000y", "b\u0000": 1, "c": "\\u0000", "d": 'q\u0000'})"), v, error)) << error;
    EXPECT_EQ(v["a"].toString(), juce::String("x") + juce::String::charToString(0x1a) + "y");
    EXPECT_EQ(int(v[juce::Identifier("b" + juce::String::charToString(0x1a))]), 1);
    EXPECT_EQ(v["c"].toString(), "\\u0000");  // an escaped backslash, then plain text
    EXPECT_EQ(v["d"].toString(), juce::String("q") + juce::String::charToString(0x1a));
    // The substitute is itself a control character, so checks that refuse those still catch text
    // that arrived with a NUL escape.
    EXPECT_TRUE(patch_files_detail::hasControlCharacter(v["a"].toString()));
}

TEST(JsonLimits, ValuesBuiltInMemoryKeepTheSameRules) {
    // The empty array is level one and each turn wraps the value in an object under "n", so
    // deep(3) is {"n": {"n": []}}.
    const auto deep = [](int levels) {
        juce::var v(juce::Array<juce::var>{});
        for (int i = 1; i < levels; ++i) {
            auto* o = new juce::DynamicObject();
            o->setProperty("n", v);
            v = juce::var(o);
        }
        return v;
    };
    EXPECT_EQ(limits::valueError(deep(128)), "");
    EXPECT_EQ(limits::valueError(deep(129)), "nested deeper than 128 levels");
    // Reference-counted values destroy their children from inside their own destruction, which at
    // 100000 levels means as many nested calls. That is why the chain goes through releaseNested
    // before the variable leaves scope.
    auto deepest = deep(100000);
    EXPECT_EQ(limits::valueError(deepest), "nested deeper than 128 levels");  // no recursion
    patch_test::releaseNested(deepest);
    EXPECT_EQ(limits::valueError(json(objectOfKeys(16384, true))), "");
    EXPECT_EQ(limits::valueError(json("[" + objectOfKeys(16385, true) + "]")), "more than 16384 distinct keys");
    auto wide = json("[]");
    // One such object costs 134209536 pairs and passes alone, and all four share the same 16384
    // names, so only a cost summed over the whole value can refuse this.
    for (int i = 0; i < 4; ++i) wide.append(json(objectOfKeys(16384, true)));  // 4 * 16384 * 16383 / 2 > 2^28
    EXPECT_EQ(limits::valueError(wide), "objects with too many keys");
}

}  // namespace
