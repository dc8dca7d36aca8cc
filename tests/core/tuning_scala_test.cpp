// Scala scales and keyboard maps: the number readers, every refusal of the two parsers and of the
// build, the pitch forms, the header of a map, and how keys are mapped, filled and kept outside.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tuning_scala.h"
#include "test_constants.h"

namespace {

using vn::KbmMap;
using vn::ScalaParseResult;
using vn::SclScale;
using vn::TuningTable;
namespace sd = vn::scala_detail;

// Frequencies built through exp2 and log2 agree with their closed form to a few rounding steps.
constexpr double kScalaRel = 1e-12;
using vn::test::kMiddleC;

// The length is passed on its own, so the parser works from a pointer and a size and the text
// needs no terminator. The refusal cases rely on that for text such as "desc\n 3" that stops
// without a line end.
bool parseScl(const std::string& text, SclScale& s, ScalaParseResult& r) {
    return vn::parseScl(text.data(), text.size(), s, r);
}
bool parseKbm(const std::string& text, KbmMap& m, ScalaParseResult& r) {
    return vn::parseKbm(text.data(), text.size(), m, r);
}
// A std::string must not be built from a null pointer, so a missing error becomes "(none)".
// Returning a string also makes EXPECT_EQ compare the characters of a message and not two
// pointers.
std::string err(const ScalaParseResult& r) { return r.error != nullptr ? r.error : "(none)"; }

// A scale text built from degree lines.
std::string scl(const std::string& degrees, int count) {
    // The count is a separate argument so that a test can declare more or fewer degrees than it
    // supplies. Each degree line must bring its own line end.
    return "! test.scl\n!\ntest scale\n " + std::to_string(count) + "\n!\n" + degrees;
}
// A map text: size, first, last, middle, reference note, frequency, formal octave, then entries.
std::string kbm(const std::string& header, const std::string& entries = "") {
    // The header must end with a line end, or the first entry would run into the formal octave.
    return "! test.kbm\n" + header + entries;
}

// Builds a table from a scale text and an optional map text (empty: the default map).
bool build(const std::string& sclText, const std::string& kbmText, TuningTable& t, ScalaParseResult& r) {
    SclScale s;
    // All three stages write to the same result. Returning at the first failure keeps that stage's
    // message in r and leaves t untouched. After a success r carries the key counts of the build.
    if (!parseScl(sclText, s, r)) return false;
    KbmMap m = vn::defaultKbmMap();
    if (!kbmText.empty() && !parseKbm(kbmText, m, r)) return false;
    return vn::buildScalaTuning(s, m, t, r);
}

TEST(ScalaNumbers, UnsignedIntegers) {
    struct Case {
        const char* text;
        bool ok;
        long long value;
    };
    // A number too large is not an error here but is held at 1000000000, far above the limits on
    // counts and degrees, so the caller's own range check refuses it. Blanks around the digits are
    // allowed, blanks between them and signs are not.
    const Case cases[] = {{" 12 ", true, 12},   {"0", true, 0},     {"99999999999", true, 1000000000},
                          {"", false, 0},       {"   ", false, 0},  {"12a", false, 0},
                          {"1 2", false, 0},    {"-1", false, 0},   {"+1", false, 0}};
    for (const Case& c : cases) {
        // No case expects -7, so a reader that reports success without storing a value is caught.
        long long v = -7;
        const std::string t = c.text;
        EXPECT_EQ(sd::parseUInt(t.data(), t.data() + t.size(), v), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(ScalaNumbers, Decimals) {
    struct Case {
        const char* text;
        bool ok;
        double value;
        int used;  // characters consumed
    };
    // The consumed count includes leading blanks and the sign: " -1.5e2" gives 7. Reading stops at
    // the first character that cannot continue the number, so "2E+3x" gives 2000 and leaves the
    // "x" for the caller to judge. The decimal exponent is accepted up to 300 either way and
    // refused at 301.
    const Case cases[] = {
        {"100.0", true, 100.0, 5},
        {" -1.5e2", true, -150.0, 7},
        {"+.5", true, 0.5, 3},
        {"5.", true, 5.0, 2},
        {"1e", true, 1.0, 1},          // an exponent without digits is not part of the number
        {"2E+3x", true, 2000.0, 4},
        {"0x10", true, 0.0, 1},
        {"0.001", true, 0.001, 5},
        {"1e300", true, 1e300, 5},
        {"1e-300", true, 1e-300, 6},
        {"261.6255653005986", true, 261.6255653005986, 17},  // exact powers of ten: the nearest double
        {"12345678901234567890123", true, 1.234567890123456789e22, 23},  // digits past 19 scale
        {"0.12345678901234567899999", true, 0.1234567890123456789, 25},  // or are dropped
        {"1e301", false, 0.0, 0},
        {"1e-301", false, 0.0, 0},
        {"1e100000000", false, 0.0, 0},
        {".", false, 0.0, 0},
        {"-", false, 0.0, 0},
        {"abc", false, 0.0, 0},
        {"", false, 0.0, 0},
    };
    for (const Case& c : cases) {
        const std::string t = c.text;
        double v = -7.0;
        const char* stop = nullptr;
        ASSERT_EQ(sd::parseDecimal(t.data(), t.data() + t.size(), v, &stop), c.ok) << c.text;
        // After a refusal stop may still be null, so neither the value nor the consumed length may
        // be examined.
        if (!c.ok) continue;
        // The tolerance is relative, so for "0x10", whose value is 0, it shrinks to zero and the
        // result must be exactly 0.
        EXPECT_NEAR(v, c.value, std::fabs(c.value) * 4.5e-16) << c.text;  // two rounding steps
        EXPECT_EQ(stop - t.data(), c.used) << c.text;
    }
    double v = 0.0;
    const std::string exact = "261.6255653005986";
    // The stop pointer is optional, and null is passed here. The exact comparison below matters
    // because map texts in later tests write this same number and their results are compared with
    // kMiddleC.
    ASSERT_TRUE(sd::parseDecimal(exact.data(), exact.data() + exact.size(), v, nullptr));
    EXPECT_EQ(v, kMiddleC);
}

TEST(ScalaNumbers, FirstToken) {
    // The explicit length 7 keeps the characters after the embedded NUL in the string. Without it
    // the string would end at "abc" by itself and the case would not show that a NUL ends a token.
    // A line of blanks gives an empty token.
    const std::string lines[] = {"  3/2 the fifth", "\t100.0", std::string("abc\0def", 7), "   "};
    const char* tokens[] = {"3/2", "100.0", "abc", ""};
    for (int i = 0; i < 4; ++i) {
        const auto t = sd::firstToken(lines[i].data(), lines[i].data() + lines[i].size());
        EXPECT_EQ(std::string(t.begin, t.end), tokens[i]);
    }
}

TEST(ScalaScale, EveryRefusal) {
    struct Case {
        std::string text;
        const char* message;
    };
    // The point decides the form before the value is judged: "-2000000.0" is read as cents and
    // fails on its range, while "-5" has no point and is refused as neither form. "0" counts as
    // the ratio 0/1. The text of 1048577 "!" would otherwise be one long comment without a
    // description, so its message shows that the size is checked before the lines are read.
    const Case cases[] = {
        {"! only\n  ! comments\n", "no description line"},
        {"desc\n! c\n   \n", "no note count line"},
        {"desc\n12.0\n", "note count is not a number"},
        {"desc\n-3\n", "note count is not a number"},
        {"desc\n0\n", "scale declares no degrees"},
        {"desc\n1025\n", "scale has too many degrees"},
        {"desc\n 3", "fewer pitch lines than the file declares"},
        {"desc\n2\n100.0\n", "fewer pitch lines than the file declares"},
        {"desc\n1\n1.2.3\n", "malformed cents value"},
        {"desc\n1\n100.0x\n", "malformed cents value"},
        {"desc\n1\n3/x\n", "malformed ratio"},
        {"desc\n1\n3/\n", "malformed ratio"},
        {"desc\n1\n0/1\n", "ratio must be positive"},
        {"desc\n1\n1/0\n", "ratio must be positive"},
        {"desc\n1\n0\n", "ratio must be positive"},
        {"desc\n1\nabc\n", "pitch is neither cents nor a ratio"},
        {"desc\n1\n-5\n", "pitch is neither cents nor a ratio"},
        {"desc\n1\n1000000.1\n", "pitch value out of range"},
        {"desc\n1\n-2000000.0\n", "pitch value out of range"},
        {std::string(1048577, '!'), "file too large"},
        {"", "empty file"},
    };
    for (const Case& c : cases) {
        SclScale s;
        ScalaParseResult r;
        EXPECT_FALSE(parseScl(c.text, s, r)) << c.text.substr(0, 40);
        EXPECT_EQ(err(r), c.message) << c.text.substr(0, 40);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(s.valid);
    }
    SclScale s;
    ScalaParseResult r;
    // A length of 10 goes with the null pointer, so the pointer itself must be checked, and the
    // answer differs from that for an empty text.
    EXPECT_FALSE(vn::parseScl(nullptr, 10, s, r));
    EXPECT_EQ(err(r), "no text");
}

TEST(ScalaScale, PitchFormsAndLines) {
    SclScale s;
    ScalaParseResult r;
    // Cents need a point; "100" is the ratio 100/1; text after the token is ignored; CR LF ends lines.
    ASSERT_TRUE(parseScl("desc\r\n 5\r\n 100.0 a semitone\r\n 3/2\r\n!\r\n\r\n 2\r\n 100\r\n 3/2\r\n 9/8\r\n", s, r))
        << err(r);
    // Six pitch lines follow the count of 5; the last, 9/8, is not read. The comment and the blank
    // line between them do not count as pitches.
    EXPECT_EQ(s.count, 5);
    EXPECT_EQ(r.degrees, 5);
    EXPECT_EQ(r.declared, 5);
    EXPECT_DOUBLE_EQ(s.cents[0], 100.0);
    // A ratio becomes 1200 * log2(ratio) cents: 3/2 gives about 701.955, 2 gives 1200, and 100
    // gives about 7972.627, not 100 cents.
    EXPECT_NEAR(s.cents[1], 701.955000865, 1e-8);
    EXPECT_DOUBLE_EQ(s.cents[2], 1200.0);
    EXPECT_NEAR(s.cents[3], 7972.627427729, 1e-8);
    EXPECT_TRUE(r.sawCents);
    EXPECT_TRUE(r.sawRatios);
    EXPECT_STREQ(s.description, "desc");

    // Twelve declared with thirteen lines reads twelve; eleven fail.
    std::string twelve;
    // The ".0" is needed: without a point 100 would be read as the ratio 100/1.
    for (int k = 1; k <= 13; ++k) twelve += " " + std::to_string(k * 100) + ".0\n";
    ASSERT_TRUE(parseScl(scl(twelve, 12), s, r));
    EXPECT_EQ(s.count, 12);
    EXPECT_DOUBLE_EQ(s.cents[11], 1200.0);
    const std::string eleven = twelve.substr(0, twelve.find(" 1200.0"));
    EXPECT_FALSE(parseScl(scl(eleven, 12), s, r));

    // The description: trimmed, control characters as spaces, at most 63 characters; may be empty.
    const std::string longDescription = "  a\tb" + std::string(80, 'x') + "  \n1\n2/1\n";
    ASSERT_TRUE(parseScl(longDescription, s, r));
    // Three characters "a b" and sixty "x" make the limit of 63.
    EXPECT_EQ(std::string(s.description), "a b" + std::string(60, 'x'));
    // The empty line after the comment is taken as the description. Blank lines are skipped from
    // the note count onwards, but not here, or "1" would become the description.
    ASSERT_TRUE(parseScl("! comment\n\n1\n2/1\n", s, r));
    EXPECT_STREQ(s.description, "");

    // Exactly 1 MiB is accepted.
    std::string big = scl(" 2/1\n", 1);
    // One comment line fills the text up to the limit: one character for the "!" and the rest
    // blanks. One byte more is the refused case in EveryRefusal.
    big += "!" + std::string(1048576 - big.size() - 1, ' ');
    ASSERT_EQ(big.size(), 1048576u);
    EXPECT_TRUE(parseScl(big, s, r)) << err(r);
}

TEST(KeyboardMap, EveryRefusal) {
    struct Case {
        std::string text;
        const char* message;
    };
    // The last four header values, all valid, so that a case using them can fail on its size or
    // its first and last notes alone.
    const std::string tail = "60\n69\n440.0\n12\n";
    // Comments and blank lines do not count as header values, so the third case holds six of the
    // seven. The entry "-1" is refused as text although -1 is what an unmapped entry is stored as;
    // a file has to write "x".
    const Case cases[] = {
        {kbm("0\n0\n127\n60\n69\n440.0\nabc\n"), "malformed keyboard-map header"},
        {kbm("0\n0\n127\n60\n69\n440.0Hz\n0\n"), "malformed keyboard-map header"},
        {kbm("0\n0\n127\n60\n! comment\n\n69\n440.0\n"), "keyboard map has fewer than seven header values"},
        {kbm("513\n0\n127\n" + tail), "map size out of range"},
        {kbm("-1\n0\n127\n" + tail), "map size out of range"},
        {kbm("12\n10\n5\n" + tail), "first/last MIDI note out of range"},
        {kbm("12\n0\n128\n" + tail), "first/last MIDI note out of range"},
        {kbm("12\n-1\n127\n" + tail), "first/last MIDI note out of range"},
        {kbm("12\n0\n127\n128\n69\n440.0\n12\n"), "middle/reference note out of range"},
        {kbm("12\n0\n127\n60\n-1\n440.0\n12\n"), "middle/reference note out of range"},
        {kbm("12\n0\n127\n60\n69\n0\n12\n"), "reference frequency out of range"},
        {kbm("12\n0\n127\n60\n69\n-440\n12\n"), "reference frequency out of range"},
        {kbm("12\n0\n127\n60\n69\n10000000.5\n12\n"), "reference frequency out of range"},
        {kbm("12\n0\n127\n60\n69\n440\n1025\n"), "formal-octave degree out of range"},
        {kbm("12\n0\n127\n60\n69\n440\n-1025\n"), "formal-octave degree out of range"},
        {kbm("12\n0\n127\n60\n69\n440\n12\n", "0\n1\ngarbage\n"), "mapping entry is neither a degree nor 'x'"},
        {kbm("12\n0\n127\n60\n69\n440\n12\n", "0\n-1\n"), "mapping entry is neither a degree nor 'x'"},
        {kbm("12\n0\n127\n60\n69\n440\n12\n", "0\n1025\n"), "mapping degree out of range"},
        {std::string(1048577, '!'), "file too large"},
        {"", "empty file"},
    };
    for (const Case& c : cases) {
        KbmMap m;
        ScalaParseResult r;
        EXPECT_FALSE(parseKbm(c.text, m, r)) << c.text.substr(0, 60);
        EXPECT_EQ(err(r), c.message) << c.text.substr(0, 60);
        EXPECT_FALSE(m.valid);
    }
    KbmMap m;
    ScalaParseResult r;
    EXPECT_FALSE(vn::parseKbm(nullptr, 3, m, r));
    EXPECT_EQ(err(r), "no text");
}

TEST(KeyboardMap, HeaderTruncatesNoteNumbersButNotTheFrequency) {
    KbmMap m;
    ScalaParseResult r;
    ASSERT_TRUE(parseKbm(kbm("3.9\n0.5\n127.99\n60.7\n69.2\n261.6256\n-12.6\n", "0\nX\nxyz\n"), m, r)) << err(r);
    // Truncation comes before the range check, so 127.99 passes as 127. It goes towards zero:
    // -12.6 becomes -12, where rounding down would give -13.
    EXPECT_EQ(m.size, 3);
    EXPECT_EQ(m.firstNote, 0);
    EXPECT_EQ(m.lastNote, 127);
    EXPECT_EQ(m.middleNote, 60);
    EXPECT_EQ(m.referenceNote, 69);
    EXPECT_EQ(m.referenceHz, 261.6256);
    EXPECT_EQ(m.formalOctave, -12);
    EXPECT_EQ(m.entries[0], 0);
    EXPECT_EQ(m.entries[1], -1);  // "x" in either case, and anything starting with it
    EXPECT_EQ(m.entries[2], -1);
    EXPECT_EQ(r.mapEntriesRead, 3);
    // A size just below 0 truncates to 0.
    EXPECT_TRUE(parseKbm(kbm("-0.9\n0\n127\n60\n69\n440\n0\n"), m, r)) << err(r);
    EXPECT_EQ(m.size, 0);
}

TEST(KeyboardMap, MissingEntriesAreUnmapped) {
    KbmMap m;
    ScalaParseResult r;
    ASSERT_TRUE(parseKbm(kbm("12\n0\n127\n60\n60\n261.6255653005986\n12\n", "0\n1\n2\n! c\n\n3\n4\n5\n6\n"), m, r));
    // The comment and the blank line take up no position, so the entry "3" after them is still
    // position 3.
    EXPECT_EQ(m.entriesRead, 7);
    EXPECT_EQ(r.mapEntriesRead, 7);
    for (int i = 7; i < 12; ++i) EXPECT_EQ(m.entries[i], -1) << i;
}

TEST(ScalaBuild, EveryRefusalLeavesTheTableUntouched) {
    SclScale twelve;
    ScalaParseResult r;
    std::string degrees;
    for (int k = 1; k <= 12; ++k) degrees += " " + std::to_string(k * 100) + ".0\n";
    ASSERT_TRUE(parseScl(scl(degrees, 12), twelve, r));
    SclScale huge;
    // One degree of 999999 cents is just inside what the scale parser accepts. It is also the
    // period, so on a linear map each key is a step of about 833 octaves.
    ASSERT_TRUE(parseScl(scl(" 999999.0\n", 1), huge, r));

    KbmMap refOnX;
    // Key 61 is one above the middle note 60, so the reference falls on position 1, the "x".
    ASSERT_TRUE(parseKbm(kbm("12\n0\n127\n60\n61\n440\n12\n", "0\nx\n"), refOnX, r));
    KbmMap tinyRef;  // keys 59 and 60 only; 1e-300 Hz one huge step down is 0
    // One step down is a factor of about 1e-251. That pitch still passes the range check, but
    // multiplied by 1e-300 Hz it underflows to 0, which the frequency check must catch.
    ASSERT_TRUE(parseKbm(kbm("0\n59\n60\n60\n60\n1e-300\n0\n"), tinyRef, r));
    KbmMap negative = vn::defaultKbmMap();
    // The map parser refuses a size of -1, so this map is also changed by hand to reach the check
    // inside the build.
    negative.size = -1;
    KbmMap farReference = vn::defaultKbmMap();  // only a map built by hand can leave every key unmapped
    farReference.size = 512;
    farReference.middleNote = 0;
    farReference.referenceNote = 300;
    // Reference note 300 lands on this mapped entry and passes the reference check, while keys 0
    // to 127 reach positions 0 to 127, where nothing is mapped.
    farReference.entries[300] = 0;

    struct Case {
        // The cases hold references, so the scales and maps must be declared before the array and
        // outlive it.
        const SclScale& scale;
        const KbmMap& map;
        const char* message;
    };
    const SclScale none;
    const KbmMap invalid;
    const KbmMap linear = vn::defaultKbmMap();
    const Case cases[] = {
        {none, linear, "no scale"},
        {twelve, invalid, "no keyboard map"},
        {twelve, negative, "map size resolves to zero"},
        {twelve, refOnX, "the reference note is unmapped"},
        {huge, linear, "resolved pitch out of range"},
        {huge, tinyRef, "resolved a non-finite or non-positive frequency"},
        {twelve, farReference, "no key in the mapping sounds"},
    };
    for (const Case& c : cases) {
        TuningTable t;
        // The marker shows that a refused build writes no frequency. This differs from parseTun,
        // whose refusals clear the table.
        t.hz[5] = 123.0;
        EXPECT_FALSE(vn::buildScalaTuning(c.scale, c.map, t, r));
        EXPECT_EQ(err(r), c.message);
        EXPECT_EQ(t.hz[5], 123.0);
        EXPECT_TRUE(t.empty);
        EXPECT_FALSE(t.valid);
    }
}

TEST(ScalaBuild, JustScaleOnTheDefaultMap) {
    TuningTable t;
    ScalaParseResult r;
    // Degree 0 is the implied 1/1 and is not listed, so 16/15 belongs to key 61 and 3/2, the
    // seventh line, to key 67. The last line, 2/1, is the period.
    const std::string just = " 16/15\n 9/8\n 6/5\n 5/4\n 4/3\n 45/32\n 3/2\n 8/5\n 5/3\n 9/5\n 15/8\n 2/1\n";
    ASSERT_TRUE(build(scl(just, 12), "", t, r)) << err(r);
    EXPECT_TRUE(t.valid);
    EXPECT_FALSE(t.empty);
    EXPECT_NEAR(t.hz[60], kMiddleC, kMiddleC * kScalaRel);
    EXPECT_NEAR(t.hz[67], 392.4383479508979, 392.4383479508979 * kScalaRel);
    EXPECT_NEAR(t.hz[72], 2.0 * kMiddleC, kMiddleC * kScalaRel);
    // Key 52 lies eight below the middle note: one period down and then four degrees up, so half
    // of middle C times 5/4.
    EXPECT_NEAR(t.hz[48 + 4], kMiddleC / 2.0 * 1.25, kMiddleC * kScalaRel);
    EXPECT_EQ(r.unmappedKeys, 0);
    EXPECT_EQ(r.keysOutsideMap, 0);
}

TEST(ScalaBuild, UnmappedKeysFillUpwardsThenDownwardsAndOutsideKeysAreEqualTempered) {
    std::string degrees;
    for (int k = 1; k <= 12; ++k) degrees += " " + std::to_string(k * 100) + ".0\n";
    const std::string twelve = scl(degrees, 12);

    // Seven entries of twelve: positions 7..11 sound like position 6 (key 66).
    TuningTable t;
    ScalaParseResult r;
    ASSERT_TRUE(build(twelve, kbm("12\n0\n127\n60\n60\n261.6255653005986\n12\n", "0\n1\n2\n3\n4\n5\n6\n"), t, r));
    // Exact equality holds because a filled key takes over its neighbour's frequency and is not
    // computed from a degree of its own.
    for (int k = 67; k <= 71; ++k) EXPECT_EQ(t.hz[k], t.hz[66]) << k;
    EXPECT_NEAR(t.hz[72], 2.0 * kMiddleC, kMiddleC * kScalaRel);
    EXPECT_EQ(r.unmappedKeys, 5 * 10 + 1);  // positions 7..11 of ten whole periods, and key 127

    // Position 0 unmapped: key 0 has no key below it and takes key 1; key 12 takes key 11.
    std::string entries = "x\n";
    for (int k = 1; k < 12; ++k) entries += std::to_string(k) + "\n";
    // The reference is moved to key 61 because key 60 sits on the unmapped position 0 and would be
    // refused as a reference.
    ASSERT_TRUE(build(twelve, kbm("12\n0\n127\n60\n61\n277.1826309768721\n12\n", entries), t, r));
    EXPECT_EQ(t.hz[0], t.hz[1]);
    EXPECT_EQ(t.hz[12], t.hz[11]);
    EXPECT_EQ(t.hz[60], t.hz[59]);
    EXPECT_NEAR(t.hz[69], 440.0, 440.0 * kScalaRel);
    // Position 0 falls on keys 0, 12 and so on up to 120, which makes eleven.
    EXPECT_EQ(r.unmappedKeys, 11);

    // Keys outside first..last sound in 12-TET at 440 Hz; inside, the map's own reference holds.
    ASSERT_TRUE(build(twelve, kbm("0\n21\n108\n60\n60\n250\n0\n"), t, r));
    EXPECT_NEAR(t.hz[20], 440.0 * std::exp2(-49.0 / 12.0), 1e-9);
    EXPECT_NEAR(t.hz[109], 440.0 * std::exp2(40.0 / 12.0), 1e-9);
    // Key 69 is nine semitones above the reference key 60, hence 9/12 = 0.75 of an octave above
    // 250 Hz.
    EXPECT_NEAR(t.hz[69], 250.0 * std::exp2(0.75), 1e-9);
    // Keys 0 to 20 are 21 keys and keys 109 to 127 are 19.
    EXPECT_EQ(r.keysOutsideMap, 21 + 19);
}

TEST(ScalaBuild, FormalOctaveAndPeriod) {
    // A two-entry map of fifths repeating at the octave (degree 12 of a 12-note scale).
    std::string degrees;
    for (int k = 1; k <= 12; ++k) degrees += " " + std::to_string(k * 100) + ".0\n";
    TuningTable t;
    ScalaParseResult r;
    // The map size sets how many keys pass before the pattern repeats, and the formal octave sets
    // how far the pitch moves then: two keys, twelve degrees. Key 62 is therefore position 0 one
    // repetition up, at 500 Hz.
    ASSERT_TRUE(build(scl(degrees, 12), kbm("2\n0\n127\n60\n60\n250.0\n12\n", "0\n7\n"), t, r));
    EXPECT_NEAR(t.hz[61], 250.0 * std::exp2(7.0 / 12.0), 1e-9);
    EXPECT_NEAR(t.hz[62], 500.0, 1e-9);
    // One key below the middle note is position 1 of the repetition below, so the division must
    // round down and not towards zero.
    EXPECT_NEAR(t.hz[59], 125.0 * std::exp2(7.0 / 12.0), 1e-9);

    // A period of 3/1 (the tritave) repeats every 13 keys on the default map.
    std::string bp;
    // The printed cents are rounded to six decimals, too coarse for kScalaRel. The keys checked
    // below lie exactly 13 from the middle note, so they depend on the exact 3/1 alone.
    for (int k = 1; k <= 12; ++k) bp += " " + std::to_string(k * 1901.955000865 / 13.0) + "\n";
    ASSERT_TRUE(build(scl(bp + " 3/1\n", 13), "", t, r)) << err(r);
    EXPECT_NEAR(t.hz[73], 3.0 * kMiddleC, 3.0 * kMiddleC * kScalaRel);
    EXPECT_NEAR(t.hz[47], kMiddleC / 3.0, kMiddleC * kScalaRel);
}

}  // namespace
