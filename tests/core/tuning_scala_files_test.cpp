// Real Scala files (tests/data/scala, see the README there): every scale with every keyboard map
// loads into an engine or is refused with the right message, a refusal keeps the tuning in force,
// and chosen pairings sound where the files say.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine.h"
#include "tuning_scala.h"
#include "test_constants.h"

namespace {

// The files give cents to five decimals: a few parts in 10^9 of a frequency.
constexpr double kFilesRel = 1e-8;
using vn::test::kMiddleC;

// A missing file fails the test by name but does not stop it: the read then gives an empty string,
// which the callers go on to parse. The name may carry a subfolder, as in "bad/badnote.scl".
std::string readData(const std::string& name) {
    // Binary mode keeps the carriage returns of the DOS-line-end files on platforms whose text
    // mode would drop them, so the parser itself has to cope with them.
    std::ifstream in(std::string(VELORIN_TEST_DATA_DIR "/scala/") + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One file and the verdict it brings to a pairing whatever its partner is. The message is compared
// as text, so it has to match the parser's wording exactly.
struct FileCase {
    const char* name;
    const char* error;  // null: parses
};

// Every scale file, alone.
const FileCase kScales[] = {
    {"12-ET-P5.scl", nullptr},
    {"12-intune.scl", nullptr},
    {"12-intune-dosle.scl", nullptr},
    {"12-intune-nodesc.scl", nullptr},
    {"12-shuffled.scl", nullptr},
    {"31edo.scl", nullptr},
    {"31edo_dos_lineends.scl", nullptr},
    {"6-exact.scl", nullptr},
    {"ED3-17.scl", nullptr},
    {"ED4-17.scl", nullptr},
    {"carlos-alpha.scl", nullptr},
    {"marvel12.scl", nullptr},
    {"zeus22.scl", nullptr},
    {"bad/badnote.scl", "pitch is neither cents nor a ratio"},
    {"bad/blanknote.scl", "fewer pitch lines than the file declares"},  // blank lines are skipped
    {"bad/missingnote.scl", "fewer pitch lines than the file declares"},
    {"bad/extraline.scl", nullptr},  // lines after the declared count are ignored
    {"kbm-fix-012023/ed4-4.scl", nullptr},
    {"kbm-fix-012023/exact4.scl", nullptr},
    {"kbm-wrapping-7822/31edo2.scl", nullptr},
};

// Every keyboard-map file, with what it does to any scale.
const FileCase kMaps[] = {
    {"128.kbm", nullptr},
    {"31-edo.kbm", nullptr},
    {"31edo_meantone.kbm", nullptr},
    {"empty-note61.kbm", nullptr},
    {"empty-note69.kbm", nullptr},
    {"empty-note69-dosle.kbm", nullptr},
    {"liwung-tbn.kbm", nullptr},
    {"mapping-a440-constant.kbm", nullptr},
    {"mapping-a442-7-to-12.kbm", nullptr},
    {"mapping-allkeys-from-59-a440.kbm", nullptr},
    {"mapping-n60-250.kbm", nullptr},
    {"mapping-n60-fifths.kbm", nullptr},
    {"mapping-note53-to-430-408.kbm", nullptr},
    {"mapping-note54-to-259-6.kbm", nullptr},
    {"mapping-whitekeys-a440.kbm", nullptr},
    {"mapping-whitekeys-c261.kbm", nullptr},
    {"mapping-whitekeys-from-48-a440.kbm", nullptr},
    {"mapping-whitekeys-from-59-a440.kbm", "the reference note is unmapped"},
    {"mapping-whitekeysalt-from-59-a440.kbm", "the reference note is unmapped"},
    {"maqamat.kbm", nullptr},
    {"piano.kbm", nullptr},
    {"rast.kbm", nullptr},
    {"shuffle-a440-constant.kbm", nullptr},
    {"bad/blank-line.kbm", nullptr},  // blank lines are skipped: eleven entries, the last unmapped
    {"bad/empty-bad.kbm", "keyboard map has fewer than seven header values"},
    {"bad/empty-extra.kbm", nullptr},
    {"bad/extraline-long.kbm", nullptr},
    {"bad/garbage-key.kbm", "mapping entry is neither a degree nor 'x'"},
    {"bad/missing-note.kbm", nullptr},
    {"kbm-fix-012023/eightnote-c-100.kbm", nullptr},
    {"kbm-fix-012023/empty-c-100.kbm", nullptr},
    {"kbm-fix-012023/fournote-c-100.kbm", nullptr},
    {"kbm-fix-012023/sixnote-c-100.kbm", nullptr},
    {"kbm-fix-012023/threenote-c-100-from-1.kbm", nullptr},
    {"kbm-fix-012023/threenote-c-100.kbm", nullptr},
    {"kbm-fix-012023/twelve-c-100.kbm", nullptr},
    {"kbm-wrapping-7822/31edo2-subset-57.kbm", nullptr},
    {"kbm-wrapping-7822/31edo2-subset.kbm", nullptr},
};

// The one pairing of good files that is refused: a period of 5/1 stacked 127 degrees per formal
// octave from key 0 takes key 127 far beyond 1000000 cents from the reference.
struct PairCase {
    // Both names must be spelled as in kScales and kMaps, subfolder included, because pairError
    // matches them by text.
    const char* scl;
    const char* kbm;
    const char* error;
};
const PairCase kRefusedPairs[] = {
    {"kbm-fix-012023/ed4-4.scl", "128.kbm", "resolved pitch out of range"},
};

// Predicts the outcome of a pairing: null when it should load, else the one message expected. The
// order of the checks matters when both files are bad: "bad/badnote.scl" with "bad/empty-bad.kbm"
// must report the pitch error, not the header error.
const char* pairError(const FileCase& s, const FileCase& m) {
    if (s.error != nullptr) return s.error;  // the scale is parsed first
    if (m.error != nullptr) return m.error;
    // Reached only when both files parse, so what is left is a refusal that comes from the
    // combination. Wrapping one side in std::string makes == compare characters rather than
    // pointers.
    for (const PairCase& p : kRefusedPairs)
        if (std::string(p.scl) == s.name && std::string(p.kbm) == m.name) return p.error;
    return nullptr;
}

// An empty kbm string reaches the engine with length 0 and selects the default map; both tests
// rely on this for a scale without a map file.
bool load(vn::Engine& e, const std::string& scl, const std::string& kbm, vn::ScalaParseResult& r) {
    return e.loadScl(scl.data(), scl.size(), kbm.data(), kbm.size(), r);
}

// Walks all 20 x 38 pairings through one engine, so that each refusal meets a tuning left by an
// earlier load.
TEST(ScalaFiles, EveryPairingLoadsOrIsRefused) {
    vn::Engine e;
    // A tuning in force, which every refusal must keep.
    vn::ScalaParseResult r;
    // Loaded before the loops so that even a refusal at the very start would have a real tuning to
    // preserve. Without it the later comparisons could start from an engine nothing was loaded
    // into, hence the ASSERT.
    ASSERT_TRUE(load(e, readData("12-shuffled.scl"), "", r));
    int refused = 0;
    for (const FileCase& s : kScales) {
        const std::string scl = readData(s.name);
        // The scale is also tried with the default map. For a good scale this changes the tuning
        // in force before the maps are tried.
        EXPECT_EQ(load(e, scl, "", r), s.error == nullptr) << s.name;
        for (const FileCase& m : kMaps) {
            const std::string kbm = readData(m.name);
            // The snapshot has to be taken afresh for each pairing, since the one before may have
            // loaded and replaced the tuning.
            const vn::TuningTable* before = e.activeTuning();
            const double hz61 = e.tuningNoteHz(61);
            const char* expected = pairError(s, m);
            const bool ok = load(e, scl, kbm, r);
            // Success may leave the error null, and a null char pointer must not be streamed, so
            // an empty text stands in for it.
            ASSERT_EQ(ok, expected == nullptr) << s.name << " + " << m.name << ": " << (r.error ? r.error : "");
            if (ok) continue;
            ++refused;
            EXPECT_STREQ(r.error, expected) << s.name << " + " << m.name;
            // The same pointer shows that no other table was switched in; the pitch of key 61
            // shows that this table was not overwritten in place. Both are compared exactly, as a
            // refusal should recompute nothing.
            EXPECT_EQ(e.activeTuning(), before);
            EXPECT_EQ(e.tuningNoteHz(61), hz61);
        }
    }
    // Three bad scales fail with all 38 maps (114), the 17 good ones fail with the four bad maps
    // (68), and one pair of good files fails together: 183 of 760. Adding a file to either list
    // changes these factors.
    EXPECT_EQ(refused, 3 * 38 + 17 * 4 + 1);
}

// Checks the resolved pitches against values worked out by hand from the files' contents, where
// the test above only checks acceptance.
TEST(ScalaFiles, PairingsSoundWhereTheFilesSay) {
    struct Pitch {
        int note;
        double hz;
    };
    struct Case {
        const char* scl;
        const char* kbm;  // null: the default map, note 60 at 261.6255653005986 Hz
        std::vector<Pitch> pitches;
    };
    const double a440 = 440.0;
    // Equal-tempered semitones as a frequency ratio: a440 * st(-69) is key 0 at about 8.176 Hz.
    auto st = [](double semitones) { return std::exp2(semitones / 12.0); };
    // The expected values follow the period as well as the steps. With ed4-4.scl the period is 5/1
    // over four keys, so key 65 is 200 x 5 = 1000 Hz and key 59 is 400 / 5 = 80 Hz. In 31-edo.kbm
    // key 83 is 440 Hz, which puts key 60 23 steps lower at about 263.1 Hz.
    const std::vector<Case> cases = {
        {"12-intune.scl", nullptr, {{60, kMiddleC}, {69, a440}}},
        {"12-intune-dosle.scl", nullptr, {{69, a440}}},
        {"12-shuffled.scl", nullptr, {{61, kMiddleC * st(2)}, {62, kMiddleC * st(1)}}},
        {"12-ET-P5.scl", nullptr, {{67, 1.5 * kMiddleC}}},
        {"6-exact.scl", nullptr, {{61, kMiddleC * 7.0 / 6.0}, {66, 2.0 * kMiddleC}}},
        {"ED3-17.scl", nullptr, {{77, 3.0 * kMiddleC}}},
        {"ED4-17.scl", nullptr, {{77, 4.0 * kMiddleC}}},
        {"bad/extraline.scl", nullptr, {{77, 3.0 * kMiddleC}}},
        {"carlos-alpha.scl", nullptr, {{61, kMiddleC * std::exp2(78.0 / 1200.0)}, {70, kMiddleC * std::exp2(0.65)}}},
        {"marvel12.scl", nullptr, {{72, 2.0 * kMiddleC}}},
        {"zeus22.scl", nullptr, {{82, 2.0 * kMiddleC}}},
        {"31edo.scl", "31-edo.kbm", {{83, a440}, {60, a440 * std::exp2(-23.0 / 31.0)}, {91, 2.0 * a440 * std::exp2(-23.0 / 31.0)}}},
        {"31edo_dos_lineends.scl", "31edo_meantone.kbm", {{69, a440}, {70, a440 * std::exp2(3.0 / 31.0)}, {81, 880.0}, {57, 220.0}}},
        {"kbm-fix-012023/ed4-4.scl", "kbm-fix-012023/empty-c-100.kbm", {{59, 80.0}, {60, 100.0}, {61, 200.0}, {64, 500.0}, {65, 1000.0}}},
        {"kbm-fix-012023/exact4.scl", "kbm-fix-012023/threenote-c-100.kbm",
         {{59, 87.5}, {60, 100.0}, {61, 125.0}, {62, 175.0}, {63, 200.0}, {64, 250.0}}},
        {"kbm-fix-012023/exact4.scl", "kbm-fix-012023/threenote-c-100-from-1.kbm",
         {{0, a440 * st(-69)}, {59, 80.0}, {60, 100.0}, {61, 140.0}}},
        // The map repeats every six keys, the scale every four degrees: key 66 is degree 4 again.
        {"kbm-fix-012023/exact4.scl", "kbm-fix-012023/sixnote-c-100.kbm",
         {{61, 125.0}, {62, 175.0}, {63, 200.0}, {64, 250.0}, {65, 350.0}, {66, 200.0}}},
        {"kbm-wrapping-7822/31edo2.scl", "kbm-wrapping-7822/31edo2-subset.kbm",
         {{60, 400.0}, {69, 400.0 * std::exp2(23.0 / 31.0)}, {72, 800.0}}},
        {"kbm-wrapping-7822/31edo2.scl", "kbm-wrapping-7822/31edo2-subset-57.kbm",
         {{57, 400.0 * std::exp2(-8.0 / 31.0)}, {60, 400.0}, {69, 400.0 * std::exp2(23.0 / 31.0)}}},
        // Seven degrees per octave on the white keys; the black keys sound like the key below.
        {"12-intune.scl", "mapping-a442-7-to-12.kbm", {{69, 442.0}, {59, 442.0 * st(-6)}, {60, 442.0 * st(-5)}, {61, 442.0 * st(-5)}}},
        {"12-intune.scl", "mapping-note54-to-259-6.kbm", {{54, 259.6}, {66, 519.2}}},
        {"12-intune.scl", "mapping-note53-to-430-408.kbm", {{53, 430.408}}},
        {"12-intune.scl", "shuffle-a440-constant.kbm", {{69, a440}, {61, a440 * st(-7)}, {62, a440 * st(-8)}}},
        {"12-intune.scl", "bad/blank-line.kbm", {{60, a440 * st(-10)}, {65, a440 * st(-4)}, {70, a440 * st(1)}, {71, a440 * st(1)}}},
        {"12-intune.scl", "empty-note69.kbm", {{69, 452.0}, {60, 452.0 * st(-9)}}},
        {"12-intune.scl", "empty-note61.kbm", {{61, 280.0}, {73, 560.0}}},
        {"12-intune.scl", "piano.kbm", {{20, a440 * st(-49)}, {109, a440 * st(40)}, {69, a440}, {70, a440 * st(1)}}},
    };
    for (const Case& c : cases) {
        // A new engine for each case, so no pitch can come from the tuning of the case before.
        vn::Engine e;
        vn::ScalaParseResult r;
        const std::string scl = readData(c.scl);
        const std::string kbm = c.kbm != nullptr ? readData(c.kbm) : std::string();
        // A refusal ends the whole test here, leaving the later cases unchecked, whereas a wrong
        // pitch below is reported and the loop goes on.
        ASSERT_TRUE(load(e, scl, kbm, r)) << c.scl << " + " << (c.kbm ? c.kbm : "default") << ": " << r.error;
        // The tolerance scales with the pitch, so it is the same musical interval at every key:
        // about 4.4e-6 Hz at 440 Hz, and about 8e-8 Hz at key 0.
        for (const Pitch& p : c.pitches)
            EXPECT_NEAR(e.tuningNoteHz(p.note), p.hz, p.hz * kFilesRel)
                << c.scl << " + " << (c.kbm ? c.kbm : "default") << ", note " << p.note;
    }
}

}  // namespace
