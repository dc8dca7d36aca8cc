// The engine's tunings: built-in tables from construction, the tuning_scale selection of the
// catch-up, adoption through the stamped write with alternating slots, refusals that keep the
// tuning in force, clearing, preparation, and no allocation anywhere on the way.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "alloc_guard.h"
#include "engine_params.h"
#include "tuning_scala.h"
#include "tuning_tun.h"

namespace {

using vn::Engine;
using vn::TuningTable;
using vn::test::apply;
using vn::test::preparedEngine;

// Relative bound, multiplied by the expected frequency at each use: at 392 Hz it allows about
// 4e-10 Hz, room for rounding but not for a wrong interval.
constexpr double kRel = 1e-12;
// A pure 3/2 above middle C, 261.6255653005986 * 1.5, in Hz. Equal temperament puts note 67 at
// about 391.995, so the two tunings cannot be confused within the tolerances used here.
constexpr double kJust67 = 392.4383479508979;

// Dividing by 12.0 keeps the exponent fractional; an integer 12 would truncate it to whole
// octaves.
double et(int note) { return 440.0 * std::exp2((note - 69) / 12.0); }

// A table of 12-TET raised by `cents`.
TuningTable shifted(double cents) {
    TuningTable t;
    // 1200 cents double the frequency, so shifted(50.0) puts note 69 at 440 * 2^(50/1200), about
    // 452.89 Hz.
    for (int k = 0; k < 128; ++k) t.hz[k] = et(k) * std::exp2(cents / 1200.0);
    // No parser fills this table, so its state flags are set by hand.
    t.empty = false;
    t.valid = true;
    return t;
}

// Every voice and the voice manager follow the engine's active table.
void expectVoicesFollow(Engine& e) {
    // Tables are compared by address, not by content. Null stands for 12-TET, so the check also
    // holds when no table is active.
    EXPECT_EQ(e.voiceManager().tuningTable_, e.activeTuning());
    int wrong = 0;
    // Mismatches are summed so that a failure reports one count instead of one message per voice.
    e.voiceManager().forEachVoice([&](vn::Voice& v) { wrong += v.tuning_ != e.activeTuning(); });
    EXPECT_EQ(wrong, 0);
}

// The base frequency of the voice that plays `note`, or 0 when none does.
double voiceHz(Engine& e, int note) {
    double hz = 0.0;
    e.voiceManager().forEachVoice([&](vn::Voice& v) {
        // If several voices carry the note, the last one visited wins; the tests here start each
        // note once.
        if (v.note_ == note) hz = v.baseHz_;
    });
    return hz;
}

// Three steps per period: 300.0 is in cents because of its decimal point, 5/4 and 2/1 are ratios,
// and the last entry is the period. From note 60 the period is therefore reached at note 63, not
// 72.
const std::string kSmallScale = "! small.scl\n!\nthree steps\n 3\n!\n 300.0\n 5/4\n 2/1\n";

TEST(EngineTuning, NewEngineIsEqualTemperedWithTheBuiltInsResolved) {
    const Engine e;
    EXPECT_EQ(e.activeTuning(), nullptr);
    EXPECT_EQ(e.appliedScale(), 0);
    EXPECT_FALSE(e.userTuningLoaded());
    EXPECT_STREQ(e.tuningName(), "12-TET");
    for (int i = 0; i < Engine::kBuiltinTunings; ++i) EXPECT_TRUE(e.builtinTuning(i).usable()) << i;
    EXPECT_NEAR(e.builtinTuning(0).hz[67], kJust67, kJust67 * kRel);
    EXPECT_NEAR(e.tuningNoteHz(69), 440.0, 1e-12);
    // Notes outside 0 to 127 take the nearest end of the table: 200 reads as 127 and -3 as 0.
    EXPECT_NEAR(e.tuningNoteHz(200), et(127), 1e-9);
    EXPECT_NEAR(e.tuningNoteHz(-3), et(0), 1e-12);
}

TEST(EngineTuning, TheScaleSelectionRepitchesEveryVoice) {
    auto e = preparedEngine();
    // The note is held through all the steps below, so each selection has to retune a voice that
    // is already sounding.
    e->noteOn(67, 1.0f);
    ASSERT_NEAR(voiceHz(*e, 67), et(67), 1e-9);

    struct Step {
        float value;
        const TuningTable* table;
        const char* name;
        double hz67;
    };
    // Values from 1 up select the built-in at value - 1, so 9 gives table 8. FILE with nothing
    // loaded still counts as applied (12) but sounds as 12-TET, and the JUST step after it shows
    // that this fallback does not stick.
    const Step steps[] = {
        {1.0f, &e->builtinTuning(0), "JUST", kJust67},
        {9.0f, &e->builtinTuning(8), "BOHLEN-P", e->builtinTuning(8).hz[67]},
        {12.0f, nullptr, "12-TET", et(67)},  // FILE without a loaded tuning
        {1.0f, &e->builtinTuning(0), "JUST", kJust67},
        {0.0f, nullptr, "12-TET", et(67)},
    };
    for (const Step& s : steps) {
        apply(*e, "tuning_scale", s.value);
        EXPECT_EQ(e->appliedScale(), static_cast<int>(s.value));
        EXPECT_EQ(e->activeTuning(), s.table) << s.value;
        EXPECT_STREQ(e->tuningName(), s.name);
        EXPECT_NEAR(voiceHz(*e, 67), s.hz67, s.hz67 * kRel) << s.value;
        expectVoicesFollow(*e);
    }
}

TEST(EngineTuning, ALoadSelectsFileThroughTheStampedWrite) {
    auto e = preparedEngine();
    const int index = e->params().indexOf("tuning_scale");
    // Both counters are read before the load, so the strict comparisons below prove that the load
    // itself wrote the parameter.
    const auto stamp = e->params().stamp(index);
    const auto gen = e->params().valueGen();
    e->noteOn(63, 1.0f);

    vn::ScalaParseResult r;
    ASSERT_TRUE(e->loadScl(kSmallScale.c_str(), nullptr, r)) << r.error;
    EXPECT_EQ(e->params().value(index), 12.0f);
    EXPECT_GT(e->params().stamp(index), stamp);
    EXPECT_GT(e->params().valueGen(), gen);
    EXPECT_EQ(e->appliedScale(), 12);
    EXPECT_STREQ(e->tuningName(), "FILE");
    const TuningTable* loaded = e->activeTuning();
    ASSERT_NE(loaded, nullptr);
    expectVoicesFollow(*e);
    // Note 63 is the period above note 60, on the default map's middle C.
    EXPECT_NEAR(voiceHz(*e, 63), 2.0 * 261.6255653005986, 1e-9);

    e->catchUpParams();  // FILE is already applied: nothing is selected again
    EXPECT_EQ(e->activeTuning(), loaded);
    // Choosing a built-in only stops using the loaded table; returning to 12 finds the same slot,
    // without a new load.
    apply(*e, "tuning_scale", 1.0f);
    EXPECT_EQ(e->activeTuning(), &e->builtinTuning(0));
    apply(*e, "tuning_scale", 12.0f);
    EXPECT_EQ(e->activeTuning(), loaded);
    EXPECT_NEAR(voiceHz(*e, 63), 2.0 * 261.6255653005986, 1e-9);
}

TEST(EngineTuning, AdoptionsAlternateSlotsAndARefusedLoadKeepsTheTuning) {
    auto e = preparedEngine();
    e->adoptUserTuning(shifted(10.0));
    const TuningTable* first = e->activeTuning();
    // The second adoption goes into the other slot, so the table that was in force is not
    // overwritten while the switch is made.
    e->adoptUserTuning(shifted(20.0));
    const TuningTable* second = e->activeTuning();
    ASSERT_NE(first, second);
    expectVoicesFollow(*e);
    EXPECT_NEAR(e->tuningNoteHz(69), 440.0 * std::exp2(20.0 / 1200.0), 1e-9);
    EXPECT_NEAR(first->hz[69], 440.0 * std::exp2(10.0 / 1200.0), 1e-9);  // the older slot is untouched

    // A refused scale, map or build changes nothing, not even the parameter's stamp.
    const int index = e->params().indexOf("tuning_scale");
    const auto stamp = e->params().stamp(index);
    // The seventh value ends the header and the key entries follow. Counting from middle note 60,
    // reference note 61 is the second entry, the x, so it has no pitch to carry the 440 Hz.
    const std::string badMap = "12\n0\n127\n60\n61\n440\n12\n0\nx\n";  // the reference note is unmapped
    vn::ScalaParseResult r;
    // Two pitches are declared and only one is given.
    EXPECT_FALSE(e->loadScl("desc\n2\n100.0\n", nullptr, r));
    EXPECT_STREQ(r.error, "fewer pitch lines than the file declares");
    EXPECT_FALSE(e->loadScl(kSmallScale.c_str(), "12\n0\n127\n", r));
    EXPECT_STREQ(r.error, "keyboard map has fewer than seven header values");
    EXPECT_FALSE(e->loadScl(kSmallScale.c_str(), badMap.c_str(), r));
    EXPECT_STREQ(r.error, "the reference note is unmapped");
    // The result is filled in on a refusal too: 2 of the 12 declared entries were present.
    EXPECT_EQ(r.mapEntriesRead, 2);
    EXPECT_EQ(e->activeTuning(), second);
    EXPECT_EQ(e->params().stamp(index), stamp);
    EXPECT_EQ(e->appliedScale(), 12);

    // The three refusals used up no slot. Had each one switched slots, this adoption would land on
    // the second table instead of returning to the first.
    e->adoptUserTuning(shifted(30.0));
    EXPECT_EQ(e->activeTuning(), first);
}

TEST(EngineTuning, ClearingForgetsTheUserTuning) {
    auto e = preparedEngine();
    e->adoptUserTuning(shifted(50.0));
    e->noteOn(69, 1.0f);
    EXPECT_NEAR(voiceHz(*e, 69), 440.0 * std::exp2(50.0 / 1200.0), 1e-9);
    // The note is still held, so clearing must retune it as well as reset the parameter; otherwise
    // the voice would stay 50 cents sharp.
    e->clearTuning();
    EXPECT_EQ(e->activeTuning(), nullptr);
    EXPECT_FALSE(e->userTuningLoaded());
    EXPECT_EQ(e->appliedScale(), 0);
    EXPECT_EQ(e->params().value(e->params().indexOf("tuning_scale")), 0.0f);
    EXPECT_STREQ(e->tuningName(), "12-TET");
    EXPECT_NEAR(voiceHz(*e, 69), 440.0, 1e-9);
    expectVoicesFollow(*e);

    // Selecting FILE again must not revive the cleared table, while the built-ins stay selectable.
    apply(*e, "tuning_scale", 12.0f);
    EXPECT_EQ(e->activeTuning(), nullptr);
    EXPECT_STREQ(e->tuningName(), "12-TET");
    apply(*e, "tuning_scale", 1.0f);
    EXPECT_EQ(e->activeTuning(), &e->builtinTuning(0));
}

TEST(EngineTuning, TheTuningSurvivesPreparation) {
    auto e = preparedEngine();
    e->adoptUserTuning(shifted(-40.0));
    const TuningTable* loaded = e->activeTuning();
    // The table holds frequencies in Hz, which do not depend on the sample rate, so the same slot
    // can stay active at the new rate.
    e->prepare(44100.0);
    EXPECT_EQ(e->activeTuning(), loaded);
    EXPECT_EQ(e->appliedScale(), 12);
    expectVoicesFollow(*e);
}

TEST(EngineTuning, ParsingAdoptingAndSelectingAllocateNothing) {
    auto e = preparedEngine();
    e->noteOn(60, 1.0f);
    float out[64];
    // One block is rendered before the guard exists, so work left over from preparation and the
    // note start is not counted.
    e->render(nullptr, out, 64);
    const std::string kbm = "12\n0\n127\n60\n69\n440\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";
    const int index = e->params().indexOf("tuning_scale");
    // The table and the strings are built ahead of the guard, because creating a std::string may
    // itself allocate.
    const TuningTable table = shifted(5.0);

    // Counting covers everything from here on, including the construction of the result objects
    // and of the parsed table.
    vn::test::AllocGuard g;
    vn::ScalaParseResult r;
    EXPECT_TRUE(e->loadScl(kSmallScale.c_str(), kbm.c_str(), r));
    TuningTable parsed;
    vn::TunParseResult tr;
    EXPECT_TRUE(vn::parseTun("[Functional Tuning]\nInitEqual = 60, 250\nnote 61 = \"#>-1 %100\"\n", parsed, tr));
    e->adoptUserTuning(table);
    e->params().set(index, 3.0f);
    e->render(nullptr, out, 64);
    e->clearTuning();
    e->render(nullptr, out, 64);
    EXPECT_EQ(g.count(), 0u);
    EXPECT_EQ(e->activeTuning(), nullptr);
}

}  // namespace
