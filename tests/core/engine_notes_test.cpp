// The engine's note and controller handlers: the held-note table, velocities, the pedal, bend,
// timbre, pressure, the panic controllers and the replay of held keys.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "alloc_guard.h"
#include "engine.h"
#include "voice_pool_helpers.h"

namespace vn {
namespace {

using test::poolNotes;

// Plays notes and MIDI controllers into an Engine and checks what each call leaves behind, in the
// engine's own state and in the voices. Every test gets a fresh engine, prepared at 48 kHz, with
// the default patch put on each voice before the first note. The tests then compare the held-note
// table and getters with the voice manager's fields, because a handler has to keep these copies in
// step. Voices are found by note through newestOf, and whole-pool states through poolNotes, which
// separates gated from releasing notes.
class EngineNotes : public ::testing::Test {
protected:
    void SetUp() override {
        engine = std::make_unique<Engine>();
        engine->prepare(48000.0);
        vm().forEachVoice([](Voice& v) { test::applyDefaultVoicePatch(v); });
    }
    VoiceManager& vm() { return engine->voiceManager(); }
    // The voice playing note with the highest identity.
    Voice* newestOf(int note) {
        // Stays null when no busy voice plays the note. Most callers dereference the result at
        // once, so they may ask only for a note that is sounding.
        Voice* out = nullptr;
        vm().forEachVoice([&](Voice& v) {
            if (v.note_ == note && v.busy() && (out == nullptr || v.noteId_ > out->noteId_)) out = &v;
        });
        return out;
    }
    std::unique_ptr<Engine> engine;
};

TEST_F(EngineNotes, HeldNoteTableHoldsAKeyStruckTwiceOnce) {
    Engine& e = *engine;
    e.noteOn(60, 0.5f);
    e.noteOnCh(60, 0.7f, 3);
    const Engine::HeldNote& h = e.heldNotes()[60];
    EXPECT_EQ(h.count, 1);
    EXPECT_FLOAT_EQ(h.velocity, 0.7f);  // the latest strike's
    EXPECT_EQ(h.channel, 3);
    // The second strike keeps the first stamp and uses up none: key 62, struck next, gets 2 and
    // not 3.
    EXPECT_EQ(h.order, 1u);

    // Channels run from 0 to 15, so 16 is the first bad one. The note is still held, with its
    // channel stored as -1.
    e.noteOnCh(62, 0.2f, 16);  // not a channel
    EXPECT_EQ(e.heldNotes()[62].channel, -1);
    EXPECT_EQ(e.heldNotes()[62].order, 2u);
    e.noteOff(60);  // one note-off releases the key, as it releases its voices
    EXPECT_EQ(e.heldNotes()[60].count, 0);
    e.noteOffCh(60, 3);  // a count at 0 stays there
    EXPECT_EQ(e.heldNotes()[60].count, 0);
    EXPECT_EQ(e.heldNotes()[60].order, 1u);  // not cleared by note-off

    // Out-of-range notes are ignored before anything else.
    for (const int note : {-1, 128, 1000}) {
        e.noteOn(note, 1.0f);
        e.noteOnCh(note, 1.0f, 0);
        e.noteOff(note);
    }
    // Key 60 was released and the loop started nothing, so 62 alone is left.
    EXPECT_EQ(poolNotes(vm()).gated, (std::vector<int>{62}));
}

TEST_F(EngineNotes, VelocityIsClampedAndNonFiniteSoundsAtZero) {
    struct Case {
        float in, out;
    };
    // Plus infinity must give 0, where a clamp alone would give 1, so the test for finite values
    // has to come before the clamp.
    const Case cases[] = {{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                          {std::numeric_limits<float>::infinity(), 0.0f},
                          {-std::numeric_limits<float>::infinity(), 0.0f},
                          {1.7f, 1.0f},
                          {-0.5f, 0.0f},
                          {0.25f, 0.25f}};
    // Each case has a key of its own, 40 to 45, so newestOf cannot return the voice of an earlier
    // case.
    int note = 40;
    for (const Case& c : cases) {
        engine->noteOn(note, c.in);
        EXPECT_EQ(engine->heldNotes()[static_cast<std::size_t>(note)].velocity, c.out) << c.in;
        // Ends the test here when no voice plays, before the next line dereferences the pointer.
        ASSERT_NE(newestOf(note), nullptr);
        EXPECT_EQ(newestOf(note)->velocity_, c.out) << c.in;
        ++note;
    }
}

TEST_F(EngineNotes, SustainControllerSwitchesAt64) {
    Engine& e = *engine;
    e.noteOn(60, 1.0f);
    struct Step {
        int value;
        bool down;
    };
    // Each step flips the pedal, so a handler that ignored a value would show. 200 lies above the
    // MIDI range and still counts as down. The last step leaves the pedal down, which the note-off
    // below relies on.
    for (const Step s : {Step{64, true}, Step{63, false}, Step{127, true}, Step{0, false}, Step{200, true}}) {
        EXPECT_TRUE(e.midiControlChange(0, 64, s.value));
        EXPECT_EQ(e.sustain(), s.down) << s.value;
        EXPECT_EQ(vm().sustain_, s.down ? 1 : 0) << s.value;
        EXPECT_EQ(newestOf(60)->sustainDown_, s.down ? 1 : 0) << s.value;
    }
    e.noteOff(60);  // held by the pedal
    EXPECT_EQ(poolNotes(vm()).gated, (std::vector<int>{60}));
    // 10 is below 64, so the pedal lifts and the note whose key is already up loses its gate.
    e.midiControlChange(0, 64, 10);
    EXPECT_TRUE(poolNotes(vm()).gated.empty());
}

TEST_F(EngineNotes, ControllerValues) {
    Engine& e = *engine;
    e.noteOn(60, 1.0f);
    const Voice& v = *newestOf(60);
    struct Case {
        int controller, value;
        float expected;
        // Pointers to members let one row name both the engine's getter and the voice field that
        // must hold the same value.
        float (Engine::*read)() const;
        const float Voice::*voiceField;
    };
    // Timbre is (value - 64) / 64, so 0 gives -1, 64 gives 0 and 127 gives 63/64, just short of 1.
    // The wheel is value / 127. Values outside 0 to 127 are clamped first: -20 acts as 0 and 500
    // as 127.
    const Case cases[] = {
        {74, 64, 0.0f, &Engine::timbre, &Voice::timbre_},
        {74, 0, -1.0f, &Engine::timbre, &Voice::timbre_},
        {74, 127, 63.0f / 64.0f, &Engine::timbre, &Voice::timbre_},
        {74, -20, -1.0f, &Engine::timbre, &Voice::timbre_},
        {1, 127, 1.0f, &Engine::modWheel, &Voice::modWheel_},
        {1, 64, 64.0f / 127.0f, &Engine::modWheel, &Voice::modWheel_},
        {1, 500, 1.0f, &Engine::modWheel, &Voice::modWheel_},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(e.midiControlChange(0, c.controller, c.value));
        EXPECT_EQ((e.*c.read)(), c.expected) << "cc " << c.controller << " = " << c.value;
        EXPECT_EQ(v.*c.voiceField, c.expected) << "cc " << c.controller << " = " << c.value;
    }
    // Controllers without a meaning change nothing.
    for (const int cc : {7, 0, 11, 121, -1, 300}) EXPECT_FALSE(e.midiControlChange(0, cc, 100)) << cc;
    // Still the 1 left by the last row, 500, although the ignored controllers all carried 100.
    EXPECT_EQ(e.modWheel(), 1.0f);
}

TEST_F(EngineNotes, PitchBendScalesAndRepitches) {
    Engine& e = *engine;
    e.noteOn(69, 1.0f);
    Voice& v = *newestOf(69);
    // The unbent pitch, read before any bend, since the checks below compare ratios to it.
    const double hz0 = v.osc_[0].hz_;
    struct Case {
        int value;
        float bend;
    };
    // Bend is (value - 8192) / 8192 after clamping to 0..16383: 20000 acts as 16383 and -5 as 0.
    // The 4096 row stands last because the channel check after the loop expects its -0.5.
    const Case cases[] = {{0, -1.0f}, {8192, 0.0f}, {16383, 8191.0f / 8192.0f}, {20000, 8191.0f / 8192.0f},
                          {-5, -1.0f}, {4096, -0.5f}};
    for (const Case& c : cases) {
        e.midiPitchBend(0, c.value);
        EXPECT_EQ(e.pitchBend(), c.bend) << c.value;
        EXPECT_EQ(v.bendPos_, c.bend) << c.value;
        // The bend range is 2 semitones.
        EXPECT_NEAR(v.osc_[0].hz_ / hz0, std::exp2(2.0 * c.bend / 12.0), 1e-9) << c.value;
    }
    EXPECT_EQ(e.mpe().bend[0], -0.5f);  // stored for the channel too

    // A bend that is not a number counts as centred, so the pitch returns to hz0. A finite one is
    // clamped instead: 3 becomes 1.
    e.setPitchBend(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(e.pitchBend(), 0.0f);
    EXPECT_NEAR(v.osc_[0].hz_, hz0, 1e-9);
    e.setPitchBend(3.0f);
    EXPECT_EQ(v.bendPos_, 1.0f);
}

TEST_F(EngineNotes, ChannelAndKeyPressure) {
    Engine& e = *engine;
    e.noteOn(60, 1.0f);
    e.noteOn(64, 1.0f);
    e.midiChannelPressure(2, 127);
    EXPECT_EQ(e.aftertouch(), 1.0f);
    // Channel pressure reaches every voice of the pool, not just the two that sound.
    vm().forEachVoice([](Voice& v) { EXPECT_EQ(v.aftertouch_, 1.0f); });
    e.midiChannelPressure(2, 64);
    EXPECT_EQ(e.aftertouch(), 64.0f / 127.0f);
    EXPECT_EQ(e.mpe().pressure[2], 64.0f / 127.0f);

    e.midiPolyPressure(0, 60, 300);  // clamped to 127
    EXPECT_EQ(newestOf(60)->aftertouch_, 1.0f);
    // Key pressure moves the voice of its own key alone, so 64 keeps the channel's value.
    EXPECT_EQ(newestOf(64)->aftertouch_, 64.0f / 127.0f);
}

TEST_F(EngineNotes, AllNotesOffReleasesAllSoundOffSilences) {
    // Both controllers run on the same engine, so the end of each pass has to put it back to
    // silence with the pedal up.
    for (const int cc : {123, 120}) {
        Engine& e = *engine;
        e.midiControlChange(0, 64, 127);
        e.noteOn(60, 1.0f);
        e.noteOn(64, 1.0f);
        // Released under the pedal, 64 stays gated. The panic thus meets one note held by its key
        // and one held by the pedal.
        e.noteOff(64);
        ASSERT_EQ(poolNotes(vm()).gated, (std::vector<int>{60, 64}));

        EXPECT_TRUE(e.midiControlChange(0, cc, 0));
        const auto notes = poolNotes(vm());
        EXPECT_TRUE(notes.gated.empty()) << cc;
        // All notes off lets the notes ring out through their release; all sound off cuts them.
        EXPECT_EQ(notes.releasing, cc == 123 ? (std::vector<int>{60, 64}) : std::vector<int>{}) << cc;
        // The panic resets the whole entry, its stamp included, whereas a note-off keeps the
        // stamp.
        EXPECT_EQ(e.heldNotes()[60].count, 0);
        EXPECT_EQ(e.heldNotes()[60].channel, -1);
        EXPECT_EQ(e.heldNotes()[60].order, 0u);
        EXPECT_TRUE(vm().heldKeys_.empty());
        EXPECT_TRUE(vm().pedalNotes_.empty());
        EXPECT_TRUE(e.sustain());  // the pedal is not touched
        // After controller 123 the notes are still releasing. Cutting them and lifting the pedal
        // gives the second pass a clean start.
        e.allSoundOff();
        e.midiControlChange(0, 64, 0);
    }

    engine->midiControlChange(0, 64, 0);
    vm().voiceMode_ = VoiceManager::kMono;
    engine->noteOn(60, 1.0f);
    engine->allNotesOff();
    // In mono mode all notes off keeps the last note, and only all sound off forgets it, leaving
    // -1.
    EXPECT_EQ(vm().lastMonoNote_, 60);
    engine->allSoundOff();
    EXPECT_EQ(vm().lastMonoNote_, -1);
}

TEST_F(EngineNotes, RevoiceHeldNotesReplaysOldestFirst) {
    Engine& e = *engine;
    e.noteOn(64, 0.4f);
    e.noteOn(60, 0.6f);
    e.noteOn(67, 0.8f);
    e.noteOn(64, 0.5f);  // held twice: still played once, with its latest velocity and first stamp
    e.noteOff(60);
    e.noteOn(60, 0.6f);  // pressed again: a new stamp
    // As if an arpeggiator had held the keys: nothing sounds, the voice manager knows no key.
    vm().forEachVoice([](Voice& v) { v.reset(); });
    vm().heldKeys_.clear();

    e.revoiceHeldNotes();
    // The stamps are 64: 1, 67: 3 and 60: 4, as 60 lost its stamp 2 when pressed again. The gated
    // list below has another order, so heldKeys_ is what shows the order of the replay.
    EXPECT_EQ(vm().heldKeys_, (std::vector<std::int32_t>{64, 67, 60}));
    EXPECT_EQ(poolNotes(vm()).gated, (std::vector<int>{60, 64, 67}));
    EXPECT_FLOAT_EQ(newestOf(64)->velocity_, 0.5f);
}

TEST_F(EngineNotes, HandlersAllocateNothing) {
    Engine& e = *engine;
    for (int k = 0; k < 12; ++k) e.noteOn(40 + k, 1.0f);
    // Starts after the first twelve notes, so only the handlers below are counted.
    test::AllocGuard g;
    for (int k = 0; k < 200; ++k) {
        // Strikes cover the 80 keys from 30 to 109, while the note-offs, with k even, hit only
        // even keys. Odd keys therefore stay held and the pool stays under pressure.
        e.noteOnCh(30 + (k * 7) % 80, 0.6f, k % 16);
        if (k % 2 == 0) e.noteOff(30 + (k * 3) % 80);
        // Runs through 0, 30, 60, 90 and 120, so the pedal is up for three rounds and down for
        // two.
        e.midiControlChange(0, 64, (k % 5) * 30);
        e.midiControlChange(0, 1, k % 128);
        e.midiControlChange(0, 74, k % 128);
        e.midiPitchBend(0, (k * 97) % 16384);
        e.midiChannelPressure(0, k % 128);
        e.midiPolyPressure(0, 40, k % 128);
    }
    e.allNotesOff();
    e.revoiceHeldNotes();
    e.allSoundOff();
    EXPECT_EQ(g.count(), 0u);
}

}  // namespace
}  // namespace vn
