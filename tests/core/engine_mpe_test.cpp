// MPE played as a controller plays it, through the flat interface: zones by RPN 6, by the
// interface and by the parameters, bend ranges by RPN 0, per-note bend, pressure and timbre, and
// the rendered pitch of every note.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "alloc_guard.h"
#include "capi.h"
#include "capi_instance.h"
#include "dft.h"
#include "render_helper.h"
#include "test_constants.h"

namespace {

using vn::test::Event;

using vn::test::kRate;
constexpr double kCentsTol = 0.5;

double noteHz(int note) { return 440.0 * std::exp2((note - 69) / 12.0); }
double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

// 14-bit bend b (-1..1) as the two data bytes of a bend message, and its exact value.
Event bend(int channel, double b) {
    const int v = 8192 + static_cast<int>(std::lround(b * 8192.0));
    return {0, 0xE0 | channel, v & 127, v >> 7};
}

class EngineMpe : public ::testing::Test {
protected:
    void SetUp() override {
        p.set("osc1_wave", 0.0f);  // sine: each note is one partial
        p.set("cutoff", 20000.0f);
    }

    // Selects RPN `number` on the channel and sends its data entry MSB, then the LSB when given.
    void rpn(int channel, int number, int msb, int lsb = -1) {
        EXPECT_EQ(vn_midi_cc(h, channel, 101, 0), 1);
        EXPECT_EQ(vn_midi_cc(h, channel, 100, number), 1);
        vn_midi_cc(h, channel, 6, msb);
        if (lsb >= 0) vn_midi_cc(h, channel, 38, lsb);
    }
    void send(const std::vector<Event>& events) {
        for (const Event& ev : events) p.send(ev);
    }
    std::vector<float> render(double seconds, const std::vector<Event>& events = {}) {
        std::vector<float> l, r;
        p.render(static_cast<std::int64_t>(seconds * kRate), events, l, r);
        return l;
    }
    // The newest sounding voice of a channel.
    vn::Voice* voiceOn(int channel) {
        vn::Voice* out = nullptr;
        e.voiceManager().forEachVoice([&](vn::Voice& v) {
            if (v.busy() && v.mpeChannel_ == channel && (out == nullptr || v.noteId_ > out->noteId_)) out = &v;
        });
        return out;
    }
    int gatedVoices() {
        int n = 0;
        e.voiceManager().forEachVoice([&](vn::Voice& v) { n += vn::VoiceManager::isGated(v) ? 1 : 0; });
        return n;
    }

    vn::test::Player p{kRate};
    vn_handle h = p.handle();
    vn::Engine& e = *vn::capi_detail::engine(h);
};

TEST_F(EngineMpe, NullHandleNeutralValues) {
    vn_mpe_configure(nullptr, 0, 15);
    EXPECT_EQ(vn_mpe_active(nullptr), 0);
    EXPECT_EQ(vn_mpe_members(nullptr, 0), 0);
    EXPECT_EQ(vn_mpe_master_bend_semis(nullptr, 1), 0.0f);
    EXPECT_EQ(vn_mpe_member_bend_semis(nullptr, 1), 0.0f);
    EXPECT_EQ(vn_mpe_duo_suspended(nullptr), 0);
}

TEST_F(EngineMpe, ZonesFromRpn6AndTheInterface) {
    // by: a channel for RPN 6 (0 or 15 configure, others are taken and dropped), or -1 for
    // vn_mpe_configure(zone, n).
    struct Step {
        int channel, zone, n;
        int lower, upper;
    };
    const Step steps[] = {
        {0, 0, 12, 12, 0},   {15, 0, 5, 9, 5},  // the lower zone shrinks to make room
        {0, 0, 15, 15, 0},                      // the whole range: the upper zone goes
        {3, 0, 4, 15, 0},                       // not a master channel
        {-1, 1, 5, 9, 5},    {-1, 1, 0, 9, 0},  {-1, 7, 20, 15, 0},  // any zone but 1 is the lower
        {0, 0, 0, 0, 0},     {-1, 0, -3, 0, 0},
    };
    for (const Step& s : steps) {
        if (s.channel >= 0)
            rpn(s.channel, 6, s.n);
        else
            vn_mpe_configure(h, s.zone, s.n);
        EXPECT_EQ(vn_mpe_members(h, 0), s.lower) << s.channel << " " << s.n;
        EXPECT_EQ(vn_mpe_members(h, 1), s.upper) << s.channel << " " << s.n;
        EXPECT_EQ(vn_mpe_active(h), (s.lower + s.upper) > 0 ? 1 : 0);
    }

    // RPN 6 is always taken; a data entry without a selected RPN is no MPE matter and has no meaning.
    EXPECT_EQ(vn_midi_cc(h, 3, 6, 4), 1);
    EXPECT_EQ(vn_midi_cc(h, 5, 6, 4), 0);
    EXPECT_EQ(vn_midi_cc(h, 5, 38, 4), 0);
}

TEST(EngineMpeFresh, ZoneSetBeforeTheFirstRenderSurvivesIt) {
    // A fresh engine's parameters are at their defaults, which it counts as already applied: the
    // first catch-up must not replace a zone configured before it.
    vn_handle h = vn_create(kRate);
    vn_mpe_configure(h, 0, 7);
    std::vector<float> out(256);
    vn_render(h, out.data(), 256);
    EXPECT_EQ(vn_mpe_members(h, 0), 7);
    EXPECT_EQ(vn_mpe_active(h), 1);
    vn_destroy(h);
}

TEST_F(EngineMpe, BendRangesFromRpn0FollowTheParametersUntilSetByRpn) {
    vn_mpe_configure(h, 0, 7);
    EXPECT_EQ(vn_mpe_master_bend_semis(h, 0), 2.0f);
    EXPECT_EQ(vn_mpe_member_bend_semis(h, 0), 48.0f);

    rpn(1, 0, 12, 50);  // on a member channel: the zone's member range, 12 semitones and 50 cents
    EXPECT_FLOAT_EQ(vn_mpe_member_bend_semis(h, 0), 12.5f);
    p.set("mpe_bend_range", 24.0f);
    p.set("pitch_bend_range", 5.0f);
    EXPECT_FLOAT_EQ(vn_mpe_member_bend_semis(h, 0), 12.5f);  // set by RPN: kept
    EXPECT_EQ(vn_mpe_master_bend_semis(h, 0), 5.0f);
    EXPECT_EQ(vn_mpe_member_bend_semis(h, 1), 24.0f);  // the inactive zone follows too

    rpn(0, 0, 3);
    EXPECT_EQ(vn_mpe_master_bend_semis(h, 0), 3.0f);
    EXPECT_EQ(vn_midi_cc(h, 0, 38, 25), 1);  // an LSB adds cents to the last whole semitones
    EXPECT_FLOAT_EQ(vn_mpe_master_bend_semis(h, 0), 3.25f);
    rpn(0, 0, 127);
    EXPECT_EQ(vn_mpe_master_bend_semis(h, 0), 96.0f);
    rpn(0, 0, 96, 99);
    EXPECT_EQ(vn_mpe_master_bend_semis(h, 0), 96.0f);

    // RPN 0 on a channel outside the zone is no MPE matter.
    vn_midi_cc(h, 9, 101, 0);
    vn_midi_cc(h, 9, 100, 0);
    EXPECT_EQ(vn_midi_cc(h, 9, 6, 7), 0);
    EXPECT_EQ(vn_midi_cc(h, 9, 38, 7), 0);

    vn_mpe_configure(h, 0, 7);  // a new zone forgets its RPN ranges
    EXPECT_EQ(vn_mpe_master_bend_semis(h, 0), 5.0f);
    EXPECT_EQ(vn_mpe_member_bend_semis(h, 0), 24.0f);
}

TEST_F(EngineMpe, ZonesFromParametersChangeOnlyWhenTheyDo) {
    p.set("mpe_zone", 1.0f);  // LOWER
    p.set("mpe_members", 5.0f);
    EXPECT_EQ(vn_mpe_members(h, 0), 5);
    p.set("mpe_zone", 2.0f);  // UPPER
    EXPECT_EQ(vn_mpe_members(h, 0), 0);
    EXPECT_EQ(vn_mpe_members(h, 1), 5);

    // A zone set through the interface lasts through passes that leave the zone parameters alone.
    vn_mpe_configure(h, 0, 3);
    send({{0, 0x91, 60, 100}});
    p.set("cutoff", 5000.0f);
    EXPECT_EQ(vn_mpe_members(h, 0), 3);
    EXPECT_EQ(vn_mpe_members(h, 1), 5);
    EXPECT_EQ(gatedVoices(), 1);

    p.set("mpe_members", 2.0f);
    EXPECT_EQ(vn_mpe_members(h, 0), 0);
    EXPECT_EQ(vn_mpe_members(h, 1), 2);
    EXPECT_EQ(gatedVoices(), 0);  // a zone change releases every note
    p.set("mpe_zone", 0.0f);
    EXPECT_EQ(vn_mpe_active(h), 0);
}

TEST_F(EngineMpe, ChordOnThreeMemberChannelsBendsEachNoteOnItsOwn) {
    rpn(0, 6, 3);       // lower zone, members 1..3
    rpn(2, 0, 12);      // member range 12 semitones, for the whole zone
    struct Note {
        int channel, note;
        double bend;    // x 12 semitones
        int pressure;   // channel pressure 0..127
        int timbre;     // controller 74
        float expectedPressure, expectedTimbre;
    };
    const Note chord[] = {{1, 48, 0.5, 127, 64, 1.0f, 0.0f},  // the master's pressure adds, up to 1
                          {2, 64, -0.25, 32, 64, 48.0f / 127.0f, 0.0f},
                          {3, 72, 0.0, 0, 96, 16.0f / 127.0f, 0.5f}};
    const double masterBend = 0.5;  // master range 2: +100 cents on every note
    std::vector<Event> events;
    for (const Note& n : chord) events.push_back({0, 0x90 | n.channel, n.note, 100});
    for (const Note& n : chord) {
        events.push_back(bend(n.channel, n.bend));
        events.push_back({0, 0xD0 | n.channel, n.pressure, 0});
        events.push_back({0, 0xB0 | n.channel, 74, n.timbre});
    }
    events.push_back(bend(0, masterBend));
    events.push_back({0, 0xD0, 16, 0});
    const std::vector<float> x = render(0.6, events);

    for (const Note& n : chord) {
        const double expected = noteHz(n.note) * std::exp2((n.bend * 1200.0 + masterBend * 200.0) / 1200.0);
        EXPECT_NEAR(cents(vn::test::toneHz(x, kRate, 4800, expected), expected), 0.0, kCentsTol) << n.note;
        const vn::Voice* v = voiceOn(n.channel);
        ASSERT_NE(v, nullptr);
        EXPECT_FLOAT_EQ(v->aftertouch_, n.expectedPressure) << n.note;
        EXPECT_EQ(v->timbre_, n.expectedTimbre) << n.note;
        EXPECT_EQ(v->bendPos_, static_cast<float>(n.bend)) << n.note;  // the Pitch Bend source
    }
}

TEST_F(EngineMpe, MemberAndMasterRangesScaleTheirBends) {
    rpn(0, 6, 15);
    // Member range 48: a full member bend raises by 48 x 8191/8192 semitones; master range 2: a
    // full master bend down lowers by another 200 cents.
    send({{0, 0x91, 45, 100}, {0, 0xE1, 127, 127}, bend(0, -1.0)});
    const std::vector<float> x = render(0.4);
    const double expected = noteHz(45) * std::exp2((4800.0 * 8191.0 / 8192.0 - 200.0) / 1200.0);
    EXPECT_NEAR(cents(vn::test::zeroCrossingHz(x, kRate, 2400), expected), 0.0, kCentsTol);
}

TEST_F(EngineMpe, ReleasedNoteIgnoresLaterBendsOfItsChannel) {
    p.set("env_r", 4.0f);
    rpn(0, 6, 3);
    send({{0, 0x91, 57, 100}, bend(1, 0.25)});  // +12 semitones
    const double bent = noteHz(69);
    EXPECT_NEAR(cents(vn::test::zeroCrossingHz(render(0.3), kRate, 2400), bent), 0.0, kCentsTol);

    // The channel is free for its next note: its bend no longer moves the releasing one.
    const std::vector<float> tail = render(0.3, {{0, 0x81, 57, 0}, bend(1, -0.125)});
    EXPECT_NEAR(cents(vn::test::zeroCrossingHz(tail, kRate, 2400), bent), 0.0, kCentsTol);

    // The next note on the channel takes the channel's bend (-6 semitones).
    const std::vector<float> both = render(0.3, {{0, 0x91, 57, 100}});
    EXPECT_NEAR(cents(vn::test::toneHz(both, kRate, 2400, noteHz(51)), noteHz(51)), 0.0, kCentsTol);
    EXPECT_NEAR(cents(vn::test::toneHz(both, kRate, 2400, bent), bent), 0.0, kCentsTol);
}

TEST_F(EngineMpe, ZoneChangeReleasesEveryNoteAndClearsExpression) {
    rpn(0, 6, 3);
    send({{0, 0x91, 60, 100}, {0, 0x92, 64, 100}, bend(1, 0.5), {0, 0xD2, 100, 0}, {0, 0xB1, 74, 0}});
    vn_set_pitch_bend(h, 0.3f);
    vn_set_aftertouch(h, 0.4f);
    vn_midi_cc(h, 0, 1, 127);  // mod wheel on the master
    render(0.05);
    ASSERT_EQ(gatedVoices(), 2);

    rpn(0, 6, 3);  // the same zone again still counts as a change
    EXPECT_EQ(gatedVoices(), 0);
    EXPECT_EQ(vn_active_voices(h), 2);  // released, ringing out
    e.voiceManager().forEachVoice([](const vn::Voice& v) {
        ASSERT_EQ(v.mpeChannel_, -1);
        ASSERT_EQ(v.bendPos_, 0.0f);
        ASSERT_EQ(v.expressionBendCents_, 0.0);
        ASSERT_EQ(v.aftertouch_, 0.0f);
        ASSERT_EQ(v.timbre_, 0.0f);
        ASSERT_EQ(v.bendRange_, 2.0f);
    });
    EXPECT_EQ(e.pitchBend(), 0.0f);
    EXPECT_EQ(e.aftertouch(), 0.0f);
    EXPECT_EQ(e.modWheel(), 1.0f);  // the mod wheel stays

    // The channel's earlier bend is gone: a new note on it sounds at its own pitch.
    const std::vector<float> x = render(0.3, {{0, 0x91, 69, 100}});
    EXPECT_NEAR(cents(vn::test::toneHz(x, kRate, 2400, 440.0), 440.0), 0.0, kCentsTol);
    EXPECT_EQ(voiceOn(1)->aftertouch_, 0.0f);
}

TEST_F(EngineMpe, ZoneControllersCountOnTheMasterChannelOnly) {
    rpn(0, 6, 3);
    send({{0, 0x91, 60, 100}, {0, 0x92, 62, 100}});
    // Zone-wide controllers on a member channel are taken and ignored.
    EXPECT_EQ(vn_midi_cc(h, 1, 64, 127), 1);
    EXPECT_FALSE(e.sustain());
    EXPECT_EQ(vn_midi_cc(h, 2, 1, 127), 1);
    EXPECT_EQ(e.modWheel(), 0.0f);
    EXPECT_EQ(vn_midi_cc(h, 2, 123, 0), 1);
    EXPECT_EQ(vn_midi_cc(h, 3, 7, 90), 1);
    EXPECT_EQ(gatedVoices(), 2);
    // On the master they act as usual (and controller 7 has no meaning).
    EXPECT_EQ(vn_midi_cc(h, 0, 1, 127), 1);
    EXPECT_EQ(e.modWheel(), 1.0f);
    EXPECT_EQ(vn_midi_cc(h, 0, 64, 127), 1);
    EXPECT_TRUE(e.sustain());
    EXPECT_EQ(vn_midi_cc(h, 0, 7, 90), 0);

    // Member channels carry pressure as channel pressure: key pressure there is ignored; on the
    // master it reaches every voice of the key.
    send({{0, 0xA1, 60, 127}});
    EXPECT_EQ(voiceOn(1)->aftertouch_, 0.0f);
    send({{0, 0xA0, 60, 127}});
    EXPECT_EQ(voiceOn(1)->aftertouch_, 1.0f);
    EXPECT_EQ(voiceOn(2)->aftertouch_, 0.0f);

    // Timbre on a member channel moves only that channel's note.
    EXPECT_EQ(vn_midi_cc(h, 2, 74, 0), 1);
    EXPECT_EQ(voiceOn(1)->timbre_, 0.0f);
    EXPECT_EQ(voiceOn(2)->timbre_, -1.0f);
}

TEST_F(EngineMpe, ChannelOutsideTheZonesKeepsItsTimbreThroughRefreshes) {
    rpn(0, 6, 3);
    send({{0, 0x99, 60, 100}, {0, 0xB9, 74, 127}, bend(9, 0.5)});
    ASSERT_EQ(voiceOn(9)->timbre_, 63.0f / 64.0f);
    send({{0, 0x91, 64, 100}, bend(1, 0.5)});  // member events refresh every voice's expression
    EXPECT_EQ(voiceOn(9)->timbre_, 63.0f / 64.0f);
    EXPECT_EQ(voiceOn(9)->bendPos_, 0.5f);
}

TEST_F(EngineMpe, DuoPlaysAsPolyWhileAZoneIsActiveAndZonesOutlivePrepare) {
    p.set("voice_mode", 3.0f);  // DUO
    EXPECT_EQ(vn_mpe_duo_suspended(h), 0);
    vn_mpe_configure(h, 1, 4);
    EXPECT_EQ(vn_mpe_duo_suspended(h), 1);
    send({{0, 0x9E, 60, 100}, {0, 0x9D, 67, 100}, {0, 0x9C, 72, 100}});
    EXPECT_EQ(gatedVoices(), 3);
    vn_prepare(h, 44100.0);  // zones outlive a new rate
    EXPECT_EQ(vn_mpe_members(h, 1), 4);
    EXPECT_EQ(vn_mpe_duo_suspended(h), 1);
    vn_mpe_configure(h, 1, 0);
    EXPECT_EQ(vn_mpe_duo_suspended(h), 0);
}

TEST_F(EngineMpe, ExpressionAllocatesNothing) {
    rpn(0, 6, 4);
    render(0.05, {{0, 0x91, 60, 100}});
    std::vector<float> l(256), r(256);
    vn::test::AllocGuard guard;
    for (int i = 0; i < 20; ++i) {
        const int ch = 1 + i % 4;
        for (const Event& ev : {Event{0, 0x90 | ch, 50 + i, 100}, bend(ch, 0.01 * i), Event{0, 0xD0 | ch, 5 * i, 0},
                                Event{0, 0xB0 | ch, 74, 3 * i}, bend(0, -0.01 * i)})
            p.send(ev);
        vn_render_stereo(h, l.data(), r.data(), 256);
        p.send({0, 0x80 | ch, 50 + i, 0});
    }
    rpn(0, 0, 24, 10);
    vn_mpe_configure(h, 1, 3);
    rpn(0, 6, 2);
    vn_render_stereo(h, l.data(), r.data(), 256);
    EXPECT_EQ(guard.count(), 0u);
}

}  // namespace
