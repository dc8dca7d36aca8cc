// Tuning-table texts: the three sections and their priority, periodic extension, the functional
// expressions, names in any case and spacing, refusals that clear the table, and the fixture files
// in tests/data/tun.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "tuning_tun.h"
#include "test_constants.h"

namespace {

using vn::TuningTable;
using vn::TunParseResult;

constexpr double kTunRel = 1e-12;  // closed forms against exp2 of parsed cents
constexpr double kNote0 = 8.175798915643707;
using vn::test::kMiddleC;

double et(double note) { return 440.0 * std::exp2((note - 69.0) / 12.0); }

bool parse(const std::string& text, TuningTable& t, TunParseResult& r) { return vn::parseTun(text.c_str(), t, r); }
std::string err(const TunParseResult& r) { return r.error != nullptr ? r.error : "(none)"; }

std::string readData(const char* name) {
    std::ifstream in(std::string(VELORIN_TEST_DATA_DIR "/tun/") + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TunParser, NoteKeys) {
    struct Case {
        const char* key;
        int note;
    };
    const Case cases[] = {{"note 5", 5},     {"NOTE5", 5},       {"Note \t127 ", 127}, {"note 100000", 100000},
                          {"note 100001", -1}, {"note", -1},      {"notes 5", -1},      {"note 5x", -1},
                          {"note -1", -1},   {"basefreq", -1}};
    for (const Case& c : cases) {
        const std::string k = c.key;
        EXPECT_EQ(vn::tun_detail::noteKeyIndex(k.data(), k.data() + k.size()), c.note) << c.key;
    }
}

TEST(TunParser, EveryRefusalClearsTheTable) {
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"", "no [Tuning], [Exact Tuning] or [Functional Tuning] section"},
        {"note 1 = 5\n[Info]\nnote 1 = 5\n[Tunings]\nnote 1 = 5\n", "no [Tuning], [Exact Tuning] or [Functional Tuning] section"},
        {"[Exact Tuning]\nBaseFreq = 100\n", "no [Tuning], [Exact Tuning] or [Functional Tuning] section"},
        {"[Functional Tuning]\nInitEqual = 60, 0\n", "no [Tuning], [Exact Tuning] or [Functional Tuning] section"},
        {"[Tuning]\nnote 5 = 1300000\n", "resolved a non-finite or non-positive frequency"},
        {"[Functional Tuning]\nnote 5 = #-10\n", "resolved a non-finite or non-positive frequency"},
        // Tuning-table texts take the same 1 MiB limit as Scala texts.
        {"[Tuning]\n" + std::string(1048576, ';'), "file too large"},
    };
    for (const Case& c : cases) {
        TuningTable t;
        t.hz[3] = 99.0;
        t.empty = false;
        t.valid = true;
        TunParseResult r;
        EXPECT_FALSE(parse(c.text, t, r)) << c.text.substr(0, 50);
        EXPECT_EQ(err(r), c.message) << c.text.substr(0, 50);
        EXPECT_EQ(t.hz[3], 0.0);
        EXPECT_TRUE(t.empty);
        EXPECT_FALSE(t.valid);
    }
    TuningTable t;
    TunParseResult r;
    EXPECT_FALSE(vn::parseTun(nullptr, t, r));
    EXPECT_EQ(err(r), "no text");

    // Exactly 1 MiB is accepted.
    std::string big = "[Tuning]\n";
    big += std::string(1048576 - big.size(), ';');
    EXPECT_TRUE(parse(big, t, r)) << err(r);
}

TEST(TunParser, PlainSection) {
    TuningTable t;
    TunParseResult r;
    // An empty [Tuning] section is 12-TET.
    ASSERT_TRUE(parse("[Tuning]\n", t, r)) << err(r);
    EXPECT_NEAR(t.hz[69], 440.0, 440.0 * kTunRel);
    EXPECT_NEAR(t.hz[0], kNote0, kNote0 * kTunRel);
    EXPECT_EQ(r.notesDefined, 0);
    EXPECT_TRUE(t.valid);
    EXPECT_FALSE(t.empty);

    ASSERT_TRUE(parse(readData("plain.tun"), t, r)) << err(r);
    EXPECT_EQ(r.formatVersion, 200);
    EXPECT_TRUE(r.sawTuning);
    EXPECT_TRUE(r.sawMapping);
    EXPECT_FALSE(r.sawExactTuning);
    EXPECT_EQ(r.notesDefined, 2);
    EXPECT_NEAR(t.hz[69], 440.0 * std::exp2(-10.0 / 1200.0), 440.0 * kTunRel);
    EXPECT_NEAR(t.hz[72], et(72) * std::exp2(21.506 / 1200.0), et(72) * kTunRel);
    EXPECT_NEAR(t.hz[60], kMiddleC, kMiddleC * kTunRel);  // "oops" is not a number
    EXPECT_NEAR(t.hz[0], kNote0, kNote0 * kTunRel);        // [Info] lines are skipped
    EXPECT_NEAR(t.hz[1], et(1), et(1) * kTunRel);          // and so are [Mapping] lines
}

TEST(TunParser, ExactSectionRepeatsItsLastNote) {
    TuningTable t;
    TunParseResult r;
    ASSERT_TRUE(parse(readData("exact.tun"), t, r)) << err(r);
    EXPECT_TRUE(r.exactTuningExtended);
    EXPECT_EQ(r.notesDefined, 13);
    EXPECT_NEAR(t.hz[60], kMiddleC, kMiddleC * 1e-9);
    EXPECT_NEAR(t.hz[67], kMiddleC * 1.5, kMiddleC * 1e-9);
    EXPECT_NEAR(t.hz[64], kMiddleC * 1.25, kMiddleC * 1e-9);
    EXPECT_NEAR(t.hz[127], t.hz[115] * 2.0, t.hz[127] * 1e-12);

    // Every note given: used unchanged; base frequencies of 0 or below are ignored; sections and
    // keys in any case and spacing; a comment after a value keeps the value.
    std::string all = "[ exact  TUNING ]\nbasefreq = 0\nBASEFREQ = -3\n";
    for (int k = 0; k < 128; ++k) all += "Note " + std::to_string(k) + " = " + std::to_string(k * 100 + 50) + " ; +50\n";
    ASSERT_TRUE(parse(all, t, r)) << err(r);
    EXPECT_FALSE(r.exactTuningExtended);
    EXPECT_EQ(r.notesDefined, 128);
    for (int k : {0, 69, 127}) EXPECT_NEAR(t.hz[k], et(k + 0.5), et(k + 0.5) * kTunRel) << k;

    // One note past 0 extends with that note's cents as the period: note 1 = 0 + 1200, note 2 = 2400.
    ASSERT_TRUE(parse("[ExactTuning]\nBaseFreq = 10\nnote 1 = 1200\n", t, r)) << err(r);
    EXPECT_TRUE(r.exactTuningExtended);
    EXPECT_NEAR(t.hz[1], 20.0, 20.0 * kTunRel);
    EXPECT_NEAR(t.hz[5], 320.0, 320.0 * kTunRel);
}

TEST(TunParser, FunctionalSection) {
    TuningTable t;
    TunParseResult r;
    ASSERT_TRUE(parse(readData("functional.tun"), t, r)) << err(r);
    EXPECT_TRUE(r.sawFunctionalTuning);
    EXPECT_EQ(r.notesDefined, 5);
    const double c4 = kMiddleC;
    EXPECT_NEAR(t.hz[60], c4, c4 * kTunRel);
    EXPECT_NEAR(t.hz[69], 440.0, 440.0 * kTunRel);
    const double n70 = 440.0 * std::exp2(50.0 / 1200.0);
    EXPECT_NEAR(t.hz[70], n70, n70 * kTunRel);
    EXPECT_NEAR(t.hz[71], 1.5 * n70, n70 * kTunRel);
    EXPECT_NEAR(t.hz[72], 450.0, 450.0 * kTunRel);
    const double n73 = c4 * std::exp2(67.0 / 12.0) / 2.0;  // note 127 of the InitEqual table, an octave down
    EXPECT_NEAR(t.hz[73], n73, n73 * kTunRel);
    EXPECT_NEAR(t.hz[74], n73, n73 * kTunRel);
    EXPECT_NEAR(t.hz[75], c4 * std::exp2(15.0 / 12.0), c4 * kTunRel);

    // The relative reference reads the current value, including an earlier line of the file.
    ASSERT_TRUE(parse("[Functional Tuning]\nnote 69 = #300\nnote 70 = \"#>-1 %100\"\n", t, r)) << err(r);
    EXPECT_NEAR(t.hz[70], 300.0 * std::exp2(1.0 / 12.0), 300.0 * kTunRel);
}

TEST(TunParser, InitEqualAloneGivesItsTable) {
    struct Case {
        const char* line;
        double note, hz;  // the 12-TET table it must give
    };
    const Case cases[] = {
        {"InitEqual = 60, 261.6255653005986", 60.0, kMiddleC},
        {"initequal = (57, 220)", 57.0, 220.0},
        {"InitEqual = 57", 57.0, 440.0},
        {"InitEqual = abc, 300", 69.0, 300.0},
        {"InitEqual = 60, abc", 60.0, 440.0},
    };
    for (const Case& c : cases) {
        TuningTable t;
        TunParseResult r;
        ASSERT_TRUE(parse(std::string("[Functional Tuning]\n") + c.line + "\n", t, r)) << c.line << ": " << err(r);
        EXPECT_EQ(r.notesDefined, 0);
        for (int k : {0, 60, 127}) {
            const double want = c.hz * std::exp2((k - c.note) / 12.0);
            EXPECT_NEAR(t.hz[k], want, want * kTunRel) << c.line << ", note " << k;
        }
    }
}

TEST(TunParser, SectionPriority) {
    const std::string tuning = "[Tuning]\nnote 60 = 6100\n";
    const std::string exact = "[Exact Tuning]\nBaseFreq = 10\nnote 60 = 1200\n";
    const std::string functional = "[Functional Tuning]\nnote 60 = #300\n";
    struct Case {
        std::string text;
        double hz60;
    };
    const Case cases[] = {
        {tuning, et(61)},
        {tuning + exact, 20.0},
        {functional + tuning + exact, 300.0},
        {exact + "[Functional Tuning]\n", 20.0},  // a functional section without a line does not count
    };
    for (const Case& c : cases) {
        TuningTable t;
        TunParseResult r;
        ASSERT_TRUE(parse(c.text, t, r)) << c.text << err(r);
        EXPECT_NEAR(t.hz[60], c.hz60, c.hz60 * kTunRel) << c.text;
    }
}

}  // namespace
