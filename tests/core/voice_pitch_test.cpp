// Pitch from note, tuning table, master tune, bend, modulation and bends; glides; the duo note.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "tuning.h"
#include "voice.h"
#include "voice_tune.h"
#include "voice_test_patch.h"
#include "test_constants.h"

namespace {

using vn::test::preparedVoice;

using vn::ModDestination;
using vn::ModSource;

using vn::test::kRate;

// These tests pin how a voice turns a note and its pitch offsets into oscillator and LFO
// frequencies. Most write a voice's fields directly, then call `setPitch` or `updatePitch`,
// because a raw field write reaches `osc_[k].hz_` only through that recalculation. Offsets are
// judged in cents through `cents`, where 1200 is an octave, so 880 Hz against 440 Hz gives 1200.
// Cached powers are instead compared bit for bit with `std::exp2`. The glide tests measure from
// the pitch now sounding to the new note, so the old base frequency must still be in place when
// the glide is captured.
double cents(double hz, double ref) { return 1200.0 * std::log2(hz / ref); }

// The expected values fix note 69 at 440 Hz and at key position 0, with one unit of key position
// per octave.
TEST(VoicePitch, NoteFrequencies) {
    auto v = preparedVoice();
    v->setPitch(69, 0.0);
    EXPECT_EQ(v->baseHz_, 440.0);
    EXPECT_EQ(v->osc_[0].hz_, 440.0);
    EXPECT_EQ(v->osc_[0].wt_.hz_, 440.0);
    EXPECT_EQ(v->keyPos_, 0.0f);
    EXPECT_EQ(v->duoKeyPos_, 0.0f);
    // 100 cents is one semitone, hence the factor 2^(1/12). No new `setPitch` is needed for the
    // change to arrive.
    v->setMasterTuning(0, 100.0);
    EXPECT_DOUBLE_EQ(v->baseHz_, 440.0 * std::exp2(1.0 / 12.0));
    v->setMasterTuning(12, 0.0);  // transpose re-pitches the sounding note
    EXPECT_DOUBLE_EQ(v->baseHz_, 880.0);
    // The key position follows the transposed note: (69 + 12 - 69) / 12 = 1.
    EXPECT_EQ(v->keyPos_, 1.0f);
    v->setMasterTuning(0, 0.0);
    v->setPitch(57, 0.5);  // fractional semitones
    EXPECT_DOUBLE_EQ(v->baseHz_, 220.0 * std::exp2(0.5 / 12.0));
}

TEST(VoicePitch, TuningTableIsReadOnlyWhenUsable) {
    auto v = preparedVoice();
    vn::TuningTable t;
    // Entry i holds 100 + i Hz, far from equal temperament, so a result names the entry it came
    // from: 227 Hz can only be entry 127.
    for (int i = 0; i < 128; ++i) t.hz[i] = 100.0 + i;
    v->tuning_ = &t;
    EXPECT_DOUBLE_EQ(v->noteHz(69, 0.0), 440.0);  // still empty: equal temperament
    t.empty = false;
    t.valid = true;
    EXPECT_EQ(v->noteHz(200, 0.0), 227.0);  // clamped to entry 127
    EXPECT_EQ(v->noteHz(-5, 0.0), 100.0);   // entry 0
    // Entry 60 is 160 Hz, and the offset is applied on top of the table value as a ratio: 12
    // semitones double it to 320 Hz.
    EXPECT_DOUBLE_EQ(v->noteHz(60, 12.0), 320.0);
    // A table that is not empty but not valid is passed over as well, so note 57 returns to the
    // equal-tempered 220 Hz.
    t.valid = false;
    EXPECT_DOUBLE_EQ(v->noteHz(57, 0.0), 220.0);
}

TEST(VoicePitch, SetMasterTuningIgnoresUnchangedValuesAndClamps) {
    auto v = preparedVoice();
    v->setPitch(69, 0.0);
    v->osc_[0].hz_ = 1.0;  // a marker that a re-pitch would overwrite
    v->setMasterTuning(0, 0.0);
    EXPECT_EQ(v->osc_[0].hz_, 1.0);
    // The transpose stops at 60 semitones, and a NaN fine tune must not get into the stored value,
    // since it would spread to frequencies computed from it.
    v->setMasterTuning(100, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(v->masterTranspose_, 60);
    EXPECT_EQ(v->masterFineCents_, 0.0);
    v->setMasterTuning(-100, 500.0);
    EXPECT_EQ(v->masterTranspose_, -60);
    EXPECT_EQ(v->masterFineCents_, 100.0);
}

// The bend depends on the distance from 440 Hz. One octave above, with `clockBend_` at 1, it
// amounts to -300 cents; at note 69 the distance is zero and so is the bend.
TEST(VoicePitch, ClockBendStretchesAwayFrom440) {
    auto v = preparedVoice();
    v->clockBend_ = 1.0f;
    v->setPitch(81, 0.0);
    EXPECT_DOUBLE_EQ(v->clockBendCents_, -300.0);
    EXPECT_NEAR(cents(v->osc_[0].hz_, 880.0), -300.0, 1e-9);
    v->setPitch(69, 0.0);
    EXPECT_EQ(v->clockBendCents_, 0.0);
}

TEST(VoicePitch, SharedAndOscillatorOffsets) {
    struct Case {
        const char* name;
        void (*set)(vn::Voice&);
        double expectedCents;  // oscillator 1 relative to 440 Hz
    };
    // One contributor is set per row. The master pitch row gives 12 semitones of depth times a
    // source of 0.5, so 600 cents; the octave row adds 1200 + 700 + 50 = 1950. `modDest_[208]` is
    // in semitones and held to 24 either way, so 30 becomes 2400 cents.
    const Case cases[] = {
        {"bend", [](vn::Voice& v) { v.bendPos_ = 1.0f; v.bendRange_ = 2.0f; }, 200.0},
        {"expression", [](vn::Voice& v) { v.expressionBendCents_ = -35.0; }, -35.0},
        {"pitch random", [](vn::Voice& v) { v.pitchRandCents_ = 12.5; }, 12.5},
        {"master pitch source",
         [](vn::Voice& v) {
             v.masterPitchDepth_ = 12.0;
             v.masterPitchSrc_ = vn::toIndex(ModSource::ModWheel);
             v.modSrc_[vn::toIndex(ModSource::ModWheel)] = 0.5f;
         },
         600.0},
        {"Pitch destination limited above", [](vn::Voice& v) { v.modDest_[208] = 30.0f; }, 2400.0},
        {"Pitch destination beyond -24 drops to -2400", [](vn::Voice& v) { v.modDest_[208] = -30.0f; }, -2400.0},
        {"Pitch destination that is NaN adds nothing",
         [](vn::Voice& v) { v.modDest_[208] = std::numeric_limits<float>::quiet_NaN(); }, 0.0},
        {"Osc 1 Pitch limited to 24 semitones", [](vn::Voice& v) { v.modDest_[11] = 40.0f; }, 2400.0},
        {"octave, semitone and fine",
         [](vn::Voice& v) { v.oscOctave_[0] = 1; v.oscSemi_[0] = 7; v.oscFineCents_[0] = 50.0; }, 1950.0},
        {"oscillator drift", [](vn::Voice& v) { v.oscDriftCents_[0] = -20.0; }, -20.0},
        {"Power Starve sag", [](vn::Voice& v) { v.setStarve(1.0f); }, -150.0},
        {"running glide", [](vn::Voice& v) { v.glide_.offsetCents = 700.0; }, 700.0},
    };
    // A fresh voice per row keeps one offset from leaking into the next. The setter has to run
    // before `setPitch`, which gathers the offsets and leaves `pitchDirty_` at 0.
    for (const Case& c : cases) {
        auto v = preparedVoice();
        c.set(*v);
        v->setPitch(69, 0.0);
        EXPECT_NEAR(cents(v->osc_[0].hz_, 440.0), c.expectedCents, 1e-9) << c.name;
        EXPECT_EQ(v->pitchDirty_, 0) << c.name;
    }
}

TEST(VoicePitch, UnifiedDetuneModes) {
    struct Case {
        std::int32_t mode;
        float amount;
        double expected;
    };
    // The rows share a 440 Hz input, a 55 Hz fixed frequency and 120 BPM. Mode 2 returns the fixed
    // frequency whatever the amount. Mode 3 turns an amount of 5 into 0.5 Hz added. Mode 4 drops
    // the input pitch: 2 * 120 / 240 = 1 Hz. Mode 5 adds that same 1 Hz to the 440. An unknown
    // mode hands the input back unchanged.
    const Case cases[] = {
        {0, 12.0f, 880.0},         // PITCH
        {1, 1.0f, 880.0},          // PART/SUB above
        {1, -1.0f, 220.0},         // and below
        {2, 3.0f, 55.0},           // HERTZ
        {3, 5.0f, 440.5},          // HZ OFFSET
        {4, 2.0f, 1.0},            // SYNC at 120 BPM: 2 beats of a bar per second
        {5, 2.0f, 441.0},          // BEAT OFFSET
        {0, 99.0f, 440.0 * std::exp2(50.0 / 12.0)},  // amount limited to 50
        {7, 9.0f, 440.0},          // unknown mode
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(vn::voice_detail::unifiedTune(c.mode, c.amount, 440.0, 55.0, 120.0), c.expected)
            << "mode " << c.mode << " amount " << c.amount;
    // The tempo is limited to 999 BPM before the division, so 5000 BPM gives 999 / 240 = 4.1625
    // Hz.
    EXPECT_DOUBLE_EQ(vn::voice_detail::unifiedTune(4, 1.0f, 440.0, 0.0, 5000.0), 999.0 / 240.0);

    // The same modes are now reached through a voice. Oscillator 3 takes its own fixed 123 Hz,
    // while the first LFO follows the note: 440 Hz lowered by 12 semitones is 220 Hz.
    auto v = preparedVoice();
    v->oscTuneUnified_[2] = 1;
    v->oscTuneMode_[2] = 2;
    v->oscFixedHz_[2] = 123.0;
    v->lfoTuneUnified_[0] = 1;
    v->lfoTuneMode_[0] = 0;
    v->lfoTuneAmount_[0] = -12.0f;
    v->setPitch(69, 0.0);
    EXPECT_EQ(v->osc_[2].hz_, 123.0);
    EXPECT_DOUBLE_EQ(v->lfoBaseHz_[0], 220.0);
    EXPECT_DOUBLE_EQ(v->lfo1_.hz(), 220.0);
    EXPECT_EQ(v->lfo1_.ctlCount(), vn::Lfo::kControlSegment);
    EXPECT_EQ(v->lfo2_.hz(), 1.0);  // not unified yet: keeps its rate
}

// The kept powers give the library's bits, whichever terms move between updates and back.
TEST(VoicePitch, KeptPowersAreTheLibrarys) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    vn::Exp2Memo pow;
    // Neighbouring repeats ask for a power that may be kept, and the later 0.5 returns after other
    // values have passed. NaN needs its own entries because it never equals itself, so a plain
    // equality test cannot find it again. The two zeros compare equal, which is harmless as both
    // give 1.
    for (const double a : {0.5, 0.5, -0.0, 0.0, 1e-300, nan, nan, 0.5, inf, -inf, 3.25, 3.25}) {
        const double want = std::exp2(a);
        const double got = pow(a);
        // NaN results are only checked for being NaN, as their bit pattern is not fixed. The other
        // results must match to the last bit.
        if (std::isnan(want))
            EXPECT_TRUE(std::isnan(got)) << a;
        else
            EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want)) << a;
    }

    auto v = preparedVoice();
    v->oscTuneUnified_[1] = 1;  // PITCH detune on oscillator 2
    v->oscTuneMode_[1] = 0;
    v->oscTuneAmount_[1] = 7.0f;
    v->setPitch(60, 0.0);
    // The base is read while the modulation destinations are still at rest, so the expected values
    // below can apply the step's offsets to it from scratch.
    const double base = v->baseHz_;
    struct Step {
        float pitch, osc2Pitch, tune;
        std::int32_t mode = 0;
    };
    // The detune's mode and amount move too: a kept PITCH power serves only its own amount.
    const Step steps[] = {{0.0f, 0.0f, 7.0f},     {1.0f, 0.0f, 7.0f},     {1.0f, -5.0f, 7.0f},
                          {1.0f, -5.0f, -3.0f},   {0.0f, 0.0f, 7.0f},     {0.0f, 0.0f, 7.0f},
                          {0.0f, 0.0f, 7.0f, 3},  {2.0f, 0.0f, 7.0f, 3},  {2.0f, 0.0f, 7.0f},
                          {2.0f, 0.0f, -3.0f, 1}, {2.0f, 0.0f, -3.0f},    {2.0f, 0.0f, -0.0f},
                          {2.0f, 0.0f, 0.0f},     {2.0f, 0.0f, 99.0f},    {2.0f, 0.0f, 50.0f}};
    // Going back to earlier values matters as much as changing them: a power kept under the wrong
    // argument would show up when a term returns. The amounts 99 and 50 must sound alike, since
    // the PITCH mode stops at 50.
    for (const Step& s : steps) {
        v->modDest_[static_cast<int>(ModDestination::Pitch)] = s.pitch;
        v->modDest_[static_cast<int>(ModDestination::Osc1Pitch) + 1] = s.osc2Pitch;
        v->oscTuneAmount_[1] = s.tune;
        v->oscTuneMode_[1] = s.mode;
        v->updatePitch();
        // The arithmetic mirrors the voice's order, semitones to cents and then to octaves in
        // double, because the comparison is exact. A rearranged but mathematically equal formula
        // could differ in the last bit.
        const double voiceHz = base * std::exp2(static_cast<double>(s.pitch) * 100.0 / 1200.0);
        const double osc2 = vn::voice_detail::unifiedTune(
            s.mode, s.tune, voiceHz * std::exp2(static_cast<double>(s.osc2Pitch) / 12.0), 0.0, 120.0);
        EXPECT_EQ(v->osc_[0].hz_, voiceHz * std::exp2(0.0)) << s.pitch;
        EXPECT_EQ(v->osc_[1].hz_, osc2) << s.pitch << " " << s.osc2Pitch << " " << s.tune << " " << s.mode;
    }
}

// The pool's shared powers give the library's bits, an entry a collision moved to the second way or
// threw out included; voices sharing the pool pitch as a voice alone.
TEST(VoicePitch, PooledPowersAreTheLibrarys) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto pool = std::make_unique<vn::Exp2Pool>();
    // The arguments include the edges of double: 2^1024 overflows to infinity, and 2^-1074.5 lies
    // below the smallest subnormal.
    std::vector<double> args = {0.0, -0.0, 0.0, 1e-300, nan, inf, -inf, -1074.5, 1024.0};
    for (int n = 0; n < 3000; ++n) args.push_back(0.01 * std::sin(0.001 * n) - 0.0001 * (n % 7));  // many per set
    // The second pass meets a pool already filled by the first, so kept entries and entries since
    // replaced are both asked for again.
    for (int pass = 0; pass < 2; ++pass)
        for (const double a : args) {
            const double want = std::exp2(a);
            const double got = (*pool)(a);
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(got)) << a;
            else
                ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want)) << a;
        }

    // `alone` has no pool and serves as the reference for `a`, which plays the same note. `b`
    // plays another note, so the pool also serves a voice whose base differs.
    auto alone = preparedVoice();
    auto a = preparedVoice();
    auto b = preparedVoice();
    // The voices hold a plain pointer. `pool` is declared before them and so is destroyed after
    // them.
    a->powPool_ = b->powPool_ = pool.get();
    alone->setPitch(60, 0.0);
    a->setPitch(60, 0.0);
    b->setPitch(67, 0.0);
    for (int n = 0; n < 500; ++n) {
        const float p = 0.3f * float(std::sin(0.05 * n));  // a vibrato every voice follows
        for (vn::Voice* v : {alone.get(), a.get(), b.get()}) {
            v->modDest_[static_cast<int>(ModDestination::Pitch)] = p;
            v->updatePitch();
        }
        ASSERT_EQ(std::bit_cast<std::uint64_t>(a->osc_[0].hz_), std::bit_cast<std::uint64_t>(alone->osc_[0].hz_)) << n;
        // No unpooled voice plays note 67, so `b` is checked against the library formula instead.
        ASSERT_EQ(b->osc_[0].hz_, b->baseHz_ * std::exp2((double(p) * 100.0) / 1200.0)) << n;
    }
}

TEST(VoicePitch, GlideExamples) {
    auto v = preparedVoice();
    v->glideMode_ = 1;  // ALWAYS
    v->glideLaw_ = 0;   // TIME
    v->glideTime_ = 0.5;
    v->setPitch(81, 0.0);
    // The second argument is the pitch sounding now and the note is the target. From 880 Hz down
    // to note 69 the offset starts at +1200 cents above the target and shrinks to zero. Calling
    // `setPitch` with the new note first would lose the starting point.
    v->captureGlide(v->glide_, v->baseHz_, 69, 0.0, false);  // an octave below
    EXPECT_EQ(v->glide_.active, 1);
    EXPECT_NEAR(v->glide_.offsetCents, 1200.0, 1e-9);
    EXPECT_EQ(v->glide_.startCents, v->glide_.offsetCents);
    EXPECT_EQ(v->glide_.progress, 0.0);
    // Progress runs from 0 to 1 in 0.5 s, which is 24000 samples at 48 kHz.
    EXPECT_DOUBLE_EQ(v->glide_.step, 1.0 / 24000.0);

    v->glideLaw_ = 1;  // RATE: 0.5 s per octave, two octaves last 1 s
    vn::Glide g;
    v->setPitch(93, 0.0);
    v->captureGlide(g, v->baseHz_, 69, 0.0, false);
    EXPECT_DOUBLE_EQ(g.step, 1.0 / kRate);

    // A glide still in progress starts the next one from where it sounds.
    vn::Glide h;
    // The base pitch and target are both note 69, so the 600 cents left over are the whole
    // distance of the new glide.
    h.offsetCents = 600.0;
    v->setPitch(69, 0.0);
    v->captureGlide(h, v->baseHz_, 69, 0.0, false);
    EXPECT_NEAR(h.offsetCents, 600.0, 1e-9);
}

TEST(VoicePitch, NoGlide) {
    struct Case {
        const char* name;
        std::uint16_t mode;
        double time;
        int note;
        bool legato;
    };
    const Case cases[] = {
        {"mode OFF", 0, 0.5, 57, true},
        {"LEGATO without legato", 2, 0.5, 57, false},
        {"glide time 0", 1, 0.0, 57, false},
        {"same pitch", 1, 0.5, 69, false},
        {"negative time", 1, -1.0, 57, false},
    };
    for (const Case& c : cases) {
        auto v = preparedVoice();
        v->glideMode_ = c.mode;
        v->glideTime_ = c.time;
        v->setPitch(69, 0.0);
        vn::Glide g;
        // The glide is marked as half done beforehand, so the checks prove that a refused glide
        // also ends the running one, rather than leaving it alone.
        g.active = 1;
        g.progress = 0.5;
        v->captureGlide(g, v->baseHz_, c.note, 0.0, c.legato);
        EXPECT_EQ(g.active, 0) << c.name;
        EXPECT_EQ(g.offsetCents, 0.0) << c.name;
        EXPECT_EQ(g.progress, 1.0) << c.name;
    }
    // This is the counterpart to the second row: the same LEGATO mode does start a glide once the
    // notes are tied.
    auto v = preparedVoice();
    v->glideMode_ = 2;
    v->glideTime_ = 0.1;
    v->setPitch(69, 0.0);
    vn::Glide g;
    v->captureGlide(g, v->baseHz_, 57, 0.0, true);
    EXPECT_EQ(g.active, 1);
}

TEST(VoicePitch, GlideLandsExactlyOnZero) {
    // The offset falls linearly with progress: after one step of 0.25 it is -400 * 0.75 = -300.
    vn::Glide g{-400.0, -400.0, 0.0, 0.25, 1};
    const double expected[] = {-300.0, -200.0, -100.0};
    for (double e : expected) {
        g.advance();
        EXPECT_DOUBLE_EQ(g.offsetCents, e);
    }
    // The last step must give exactly zero, not a small remainder, or the voice would stay
    // slightly detuned once the glide is idle.
    g.advance();
    EXPECT_EQ(g.offsetCents, 0.0);
    EXPECT_EQ(g.active, 0);
    EXPECT_EQ(g.progress, 1.0);
    g.advance();  // idle stays idle
    EXPECT_EQ(g.offsetCents, 0.0);
}

TEST(VoicePitch, DuoNoteDrivesSlots2And4) {
    auto v = preparedVoice();
    v->setStarve(1.0f);
    v->clockBend_ = 0.0f;
    v->setPitch(69, 0.0);
    v->setDuoHighNote(81, 0.0, false);
    EXPECT_EQ(v->duoActive_, 1);
    EXPECT_EQ(v->duoKeyPos_, 1.0f);
    EXPECT_EQ(v->keyPos_, 0.0f);
    // The sag reaches only the main note's slots 1 and 3.
    EXPECT_NEAR(cents(v->osc_[0].hz_, 440.0), -150.0, 1e-9);
    EXPECT_NEAR(cents(v->osc_[2].hz_, 440.0), -150.0, 1e-9);
    EXPECT_DOUBLE_EQ(v->osc_[1].hz_, 880.0);
    EXPECT_DOUBLE_EQ(v->osc_[3].hz_, 880.0);

    // Moving the duo note glides it when the glide mode says so.
    v->glideMode_ = 1;
    v->glideTime_ = 0.25;
    v->setDuoHighNote(76, 0.0, true);
    EXPECT_EQ(v->duoGlide_.active, 1);
    // From note 81 down to 76 is 5 semitones, so the offset starts at +500 cents. Added to the new
    // base it still gives 880 Hz.
    EXPECT_NEAR(v->duoGlide_.offsetCents, 500.0, 1e-9);
    EXPECT_DOUBLE_EQ(v->osc_[1].hz_, 880.0);  // still sounding where it was

    // Transposing moves the duo note too.
    v->setMasterTuning(-12, 0.0);
    EXPECT_EQ(v->duoKeyPos_, static_cast<float>((76 - 12 - 69) / 12.0));
    // `duoBaseHz_` leaves out the running glide: it is the pitch of note 76 - 12 = 64, about 329.6
    // Hz.
    EXPECT_DOUBLE_EQ(v->duoBaseHz_, 440.0 * std::exp2((76.0 - 12.0 - 69.0) / 12.0));
}

TEST(VoicePitch, AppliedPitchRecordsItsInputs) {
    auto v = preparedVoice();
    v->oscDriftCents_[3] = 4.0;
    v->contactHumCents_ = -2.0;
    v->modDest_[12] = 1.5f;
    v->modDest_[208] = 0.25f;
    v->glide_.offsetCents = 30.0;
    // The fields above were written directly, so the flag is raised by hand. `updatePitch` takes
    // the inputs over into `appliedPitch_` and lowers it again.
    v->pitchDirty_ = 1;
    v->updatePitch();
    EXPECT_EQ(v->appliedPitch_.oscDriftCents[3], 4.0);
    EXPECT_EQ(v->appliedPitch_.contactHumCents, -2.0);
    // `modDest_[11]` belongs to the first oscillator, so index 12 lands in `oscPitch[1]`.
    EXPECT_EQ(v->appliedPitch_.oscPitch[1], 1.5f);
    EXPECT_EQ(v->appliedPitch_.pitch, 0.25f);
    EXPECT_EQ(v->appliedPitch_.glideCents, 30.0);
    EXPECT_EQ(v->appliedPitch_.masterPitchSource, 0.0f);
    EXPECT_EQ(v->pitchDirty_, 0);
}

}  // namespace
