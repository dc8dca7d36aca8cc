// The tuning functions of the flat interface: null handles and refused arguments, the frequency
// hand-over, text lengths, and notes that sound in the tuning the interface installed.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "capi.h"
#include "render_helper.h"
#include "test_constants.h"

namespace {

using vn::test::Player;

using vn::test::kMiddleC;
// Installs tunings in each form the interface takes, a table of 128 frequencies, a scale text with
// an optional keyboard map, and a tuning text, then reads back name, scale number and note
// frequencies. Refused input must leave the tuning in force as it was, so many checks depend on
// what the preceding call installed. The last test closes the loop by measuring the pitch of
// rendered audio. This text has three degrees: 300 cents, 5/4 and the octave.
const std::string kSmallScale = "! small.scl\n!\nthree steps\n 3\n!\n 300.0\n 5/4\n 2/1\n";

// Equal temperament from A4: note 81 lies 12 steps above 69 and gives 440 x 2 = 880 Hz.
double et(int note) { return 440.0 * std::exp2((note - 69) / 12.0); }

// The standard table moved by a number of cents; 1200 would double each entry.
std::vector<double> shifted(double cents) {
    std::vector<double> hz(128);
    for (int k = 0; k < 128; ++k) hz[static_cast<std::size_t>(k)] = et(k) * std::exp2(cents / 1200.0);
    return hz;
}

TEST(CapiTuning, NullHandleAndNullArguments) {
    // A valid table, so the null handle is the only reason for the refusal below.
    const std::vector<double> hz = shifted(0.0);
    EXPECT_EQ(vn_load_tun(nullptr, "[Tuning]\n"), 0);
    EXPECT_EQ(vn_load_scl(nullptr, kSmallScale.c_str(), -1, nullptr, 0), 0);
    EXPECT_EQ(vn_set_tuning_hz(nullptr, hz.data(), 128), 0);
    vn_clear_tuning(nullptr);
    EXPECT_EQ(vn_tuning_scale(nullptr), 0);
    EXPECT_STREQ(vn_tuning_name(nullptr), "12-TET");
    EXPECT_EQ(vn_tuning_loaded(nullptr), 0);
    EXPECT_EQ(vn_tuning_note_hz(nullptr, 69), 0.0);

    Player p;
    EXPECT_EQ(vn_load_tun(p.handle(), nullptr), 0);
    EXPECT_EQ(vn_load_scl(p.handle(), nullptr, -1, nullptr, -1), 0);
    EXPECT_EQ(vn_set_tuning_hz(p.handle(), nullptr, 128), 0);
    EXPECT_EQ(vn_tuning_loaded(p.handle()), 0);
}

TEST(CapiTuning, FrequencyHandOver) {
    Player p;
    const vn_handle h = p.handle();
    std::vector<double> hz = shifted(25.0);
    // Off the 25-cent pattern, which would give about 446.4 Hz here, so reading back 432 proves
    // that the table is used as handed over.
    hz[69] = 432.0;
    EXPECT_EQ(vn_set_tuning_hz(h, hz.data(), 127), 0);
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        // One bad entry among 128 must refuse the whole table; name and loaded flag show that no
        // part of it was installed.
        std::vector<double> refused = hz;
        refused[100] = bad;
        EXPECT_EQ(vn_set_tuning_hz(h, refused.data(), 128), 0) << bad;
        EXPECT_STREQ(vn_tuning_name(h), "12-TET");
        EXPECT_EQ(vn_tuning_loaded(h), 0);
    }
    ASSERT_EQ(vn_set_tuning_hz(h, hz.data(), 128), 1);
    EXPECT_STREQ(vn_tuning_name(h), "FILE");
    EXPECT_EQ(vn_tuning_scale(h), 12);
    EXPECT_EQ(vn_tuning_loaded(h), 1);
    EXPECT_EQ(vn_tuning_note_hz(h, 69), 432.0);
    // Notes outside 0 to 127 are held to the nearest end of the table.
    EXPECT_EQ(vn_tuning_note_hz(h, 200), hz[127]);
    EXPECT_EQ(vn_tuning_note_hz(h, -3), hz[0]);
    EXPECT_EQ(vn_get_param(h, vn_param_index(h, "tuning_scale")), 12.0f);

    vn_clear_tuning(h);
    EXPECT_STREQ(vn_tuning_name(h), "12-TET");
    EXPECT_EQ(vn_tuning_scale(h), 0);
    EXPECT_EQ(vn_tuning_loaded(h), 0);
    EXPECT_EQ(vn_tuning_note_hz(h, 69), 440.0);

    // A built-in scale is a loaded tuning too.
    vn_set_param(h, vn_param_index(h, "tuning_scale"), 1.0f);
    EXPECT_STREQ(vn_tuning_name(h), "JUST");
    EXPECT_EQ(vn_tuning_scale(h), 1);
    EXPECT_EQ(vn_tuning_loaded(h), 1);
    // A just fifth above middle C: 261.6256 x 3/2 = 392.4383 Hz.
    EXPECT_NEAR(vn_tuning_note_hz(h, 67), 392.4383479508979, 1e-9);
}

TEST(CapiTuning, ScalaLengthsAndTuningTables) {
    Player p;
    const vn_handle h = p.handle();
    // In order: map size 0, first note 0, last note 127, middle note 60, reference note 60, its
    // frequency 250 Hz, and octave degree 0. Note 60 therefore sounds at 250 Hz when the map is
    // read.
    const std::string kbm = "0\n0\n127\n60\n60\n250\n0\n";
    struct Case {
        const char* what;
        int sclLength;  // -2: the whole text
        const char* kbm;
        int kbmLength;  // -2: the whole map
        int ok;
        double hz60;
    };
    const Case cases[] = {
        {"zero-terminated, no map", -1, nullptr, -1, 1, kMiddleC},
        {"zero-terminated, a map of length 0", -1, kbm.c_str(), 0, 1, kMiddleC},
        {"given lengths with a zero-terminated map", -2, kbm.c_str(), -1, 1, 250.0},
        {"given lengths", -2, kbm.c_str(), -2, 1, 250.0},
        {"both zero-terminated", -1, kbm.c_str(), -1, 1, 250.0},
        {"a scale cut before its last degree", static_cast<int>(kSmallScale.size()) - 6, nullptr, 0, 0, 250.0},
        {"a map cut inside its header", -1, kbm.c_str(), 12, 0, 250.0},
        {"an empty scale", 0, nullptr, 0, 0, 250.0},
    };
    // The cases share one engine and their order counts: the three refused ones at the end expect
    // the 250 Hz left by the last success. Dropping six characters from the scale removes the
    // whole 2/1 line, leaving two degrees where three are announced; twelve characters of the map
    // end within the reference note.
    for (const Case& c : cases) {
        const int sclLength = c.sclLength == -2 ? static_cast<int>(kSmallScale.size()) : c.sclLength;
        const int kbmLength = c.kbmLength == -2 ? static_cast<int>(kbm.size()) : c.kbmLength;
        EXPECT_EQ(vn_load_scl(h, kSmallScale.c_str(), sclLength, c.kbm, kbmLength), c.ok) << c.what;
        EXPECT_EQ(vn_tuning_scale(h), 12) << c.what;
        EXPECT_NEAR(vn_tuning_note_hz(h, 60), c.hz60, 1e-9) << c.what;
    }

    // The value is in cents above note 0, where 6900 is the usual place of note 69, so 6950 raises
    // it by 50 cents.
    ASSERT_EQ(vn_load_tun(h, "[Tuning]\nnote 69 = 6950\n"), 1);
    EXPECT_NEAR(vn_tuning_note_hz(h, 69), 440.0 * std::exp2(50.0 / 1200.0), 1e-9);
    // The note line stands outside a tuning section, so the text is refused and the 50-cent shift
    // stays.
    EXPECT_EQ(vn_load_tun(h, "[Info]\nnote 69 = 0\n"), 0);
    EXPECT_NEAR(vn_tuning_note_hz(h, 69), 440.0 * std::exp2(50.0 / 1200.0), 1e-9);
    EXPECT_STREQ(vn_tuning_name(h), "FILE");
}

TEST(CapiTuning, NotesSoundInTheInstalledTuning) {
    {
        Player p;
        p.set("tuning_scale", 1.0f);  // JUST
        const std::vector<float> x = p.holdNote(67, 1.0);
        EXPECT_NEAR(vn::test::zeroCrossingHz(x, p.rate(), 12000), 392.4383479508979, 0.1);
    }
    // A held note follows a hand-over between two blocks.
    Player p;
    std::vector<float> l, r;
    // 0x90 is a MIDI note-on for the first channel. No note-off follows, so the same note is still
    // sounding in the second render.
    p.render(12000, {{0, 0x90, 69, 127}}, l, r);
    const std::vector<double> hz = shifted(386.3137139);  // a just major third up: 550 Hz for A4
    ASSERT_EQ(vn_set_tuning_hz(p.handle(), hz.data(), 128), 1);
    p.render(48000, {}, l, r);
    EXPECT_NEAR(vn::test::zeroCrossingHz(l, p.rate(), 6000), 550.0, 0.1);
}

}  // namespace
