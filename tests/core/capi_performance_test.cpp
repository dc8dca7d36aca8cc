// Notes, controllers, tempo and route queries of the flat interface.

#include <gtest/gtest.h>

#include <limits>

#include "capi.h"
#include "capi_instance.h"

namespace {

// Drives note, controller, tempo and modulation-route calls on a new 48 kHz engine per test.
// Inputs go in through the flat functions, and results are read back either through the same
// functions or through the engine reference taken from the handle, which shows state the interface
// does not return. The handle and the engine are one object's state, so the two views must agree
// after each call.
class CapiPerformance : public ::testing::Test {
protected:
    vn_handle h = vn_create(48000.0);
    // Members initialise in declaration order, so h has to stay above e, which is looked up from
    // it. The reference is of no use once the destructor has passed h to vn_destroy.
    vn::Engine& e = *vn::capi_detail::engine(h);
    ~CapiPerformance() override { vn_destroy(h); }
    float param(const char* id) { return vn_get_param(h, vn_param_index(h, id)); }
};

TEST_F(CapiPerformance, NullHandleNeutralValues) {
    vn_note_on(nullptr, 60, 1.0f);
    vn_note_off(nullptr, 60);
    vn_pedal(nullptr, 1);
    vn_set_tempo(nullptr, 100.0);
    EXPECT_EQ(vn_midi_cc(nullptr, 0, 1, 64), 0);
    EXPECT_EQ(vn_mod_route_active(nullptr, 0), 0);
    EXPECT_EQ(vn_mod_route_source(nullptr, 0), -1);
    EXPECT_EQ(vn_mod_route_destination(nullptr, 0), -1);
    EXPECT_EQ(vn_active_voices(nullptr), 0);
    EXPECT_EQ(vn_audio_patch_rejected(nullptr), 0);
    EXPECT_EQ(vn_mod_source_count(), 50);
    EXPECT_EQ(vn_mod_dest_count(), 216);
    EXPECT_EQ(vn_audio_jack_count(), 10);
    // Bits 32 to 42 are set, eleven of the fifty sources, so the mask needs a 64-bit type.
    EXPECT_EQ(vn_mod_source_audio_mask(), 0x7FF00000000ull);
}

TEST_F(CapiPerformance, NoteOffIgnoresOutOfRangeNotesAndNeverGoesBelowZero) {
    vn_note_off(h, 128);
    vn_note_off(h, -1);
    vn_note_off(h, 60);
    EXPECT_EQ(e.heldNotes()[60].count, 0);
    vn_note_on(h, 60, 1.0f);
    vn_note_on(h, 60, 1.0f);
    EXPECT_EQ(e.heldNotes()[60].count, 1);  // one key, struck twice
    vn_note_off(h, 60);
    EXPECT_EQ(e.heldNotes()[60].count, 0);
    EXPECT_EQ(vn_active_voices(h), 2);  // both strikes' voices release
}

TEST_F(CapiPerformance, ModWheelAndAftertouchClampAndIgnoreNonFinite) {
    struct Case {
        float in, stored;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float expected = 0.0f;
    // The order matters: NaN and infinity come after 0.4, so reading 0.4 again shows that the
    // earlier value was kept rather than reset or clamped to 1.
    for (const Case c : {Case{1.5f, 1.0f}, Case{-0.2f, 0.0f}, Case{0.4f, 0.4f}, Case{nan, 0.4f},
                         Case{std::numeric_limits<float>::infinity(), 0.4f}}) {
        vn_set_mod_wheel(h, c.in);
        vn_set_aftertouch(h, c.in);
        EXPECT_EQ(e.modWheel(), c.stored) << c.in;
        EXPECT_EQ(e.aftertouch(), c.stored) << c.in;
        expected = c.stored;
    }
    // The engine's own copies were checked in the loop; this checks that the last stored value
    // also reached each voice.
    e.voiceManager().forEachVoice([&](const vn::Voice& v) {
        EXPECT_EQ(v.modWheel_, expected);
        EXPECT_EQ(v.aftertouch_, expected);
    });
}

TEST_F(CapiPerformance, TempoFollowsTheHostUnlessManual) {
    const int tempo = vn_param_index(h, "tempo");
    vn_set_tempo(h, 10.0);
    EXPECT_EQ(e.hostTempo(), 20.0);
    EXPECT_EQ(param("tempo"), 20.0f);

    vn_set_tempo(h, 128.0);
    EXPECT_EQ(param("tempo"), 128.0f);
    // Writing an equal value could not be seen in the value itself, so the stamp is compared
    // instead.
    const auto stamp = e.params().stamp(tempo);
    vn_set_tempo(h, 128.0);  // unchanged: no write
    EXPECT_EQ(e.params().stamp(tempo), stamp);
    vn_set_tempo(h, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(e.hostTempo(), 128.0);

    vn_set_param(h, vn_param_index(h, "tempo_source"), 1.0f);  // MANUAL
    vn_set_tempo(h, 90.0);
    EXPECT_EQ(e.hostTempo(), 90.0);
    EXPECT_EQ(param("tempo"), 128.0f);
}

TEST_F(CapiPerformance, RouteSlotsAndQueries) {
    vn_set_mod_route(h, 3, 0, 5);
    EXPECT_EQ(vn_mod_route_active(h, 3), 1);
    EXPECT_EQ(vn_mod_route_source(h, 3), 0);
    EXPECT_EQ(vn_mod_route_destination(h, 3), 5);

    vn_set_mod_route(h, 3, 13, 5);       // retired source: refused, slot keeps its route
    vn_set_mod_route(h, 3, -1, 5);         // no such source
    vn_set_mod_route(h, 3, 0, 65536 + 9);  // would wrap onto destination 9
    EXPECT_EQ(vn_mod_route_source(h, 3), 0);
    EXPECT_EQ(vn_mod_route_destination(h, 3), 5);

    EXPECT_EQ(vn_mod_route_active(h, 64), 0);
    // Source 0 is also a real source, as slot 3 showed, so only vn_mod_route_active tells an empty
    // or out-of-range slot from a routed one.
    EXPECT_EQ(vn_mod_route_source(h, 64), 0);
    EXPECT_EQ(vn_mod_route_source(h, -1), 0);
    EXPECT_EQ(vn_mod_route_source(h, 4), 0);

    vn_clear_mod_route(h, 3);
    EXPECT_EQ(vn_mod_route_active(h, 3), 0);
    EXPECT_EQ(vn_mod_route_destination(h, 3), 0);
}

}  // namespace
