// The oscilloscope calls of the flat interface: the tap vocabulary, the selection, and the
// read-out's header and samples.

#include "capi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "render_helper.h"
#include "test_constants.h"

namespace {

using vn::test::Player;

using vn::test::kUntouched;

// The master tap selected and a note playing.
void playOnMasterTap(vn_handle h) {
    vn_set_scope_tap(h, 2);
    vn_note_on(h, 57, 1.0f);
}

TEST(CapiScope, TapVocabulary) {
    EXPECT_EQ(vn_scope_tap_count(), 21);
    EXPECT_EQ(vn_scope_capacity(), 2048);
    EXPECT_EQ(vn_scope_header_size(), 8);
    // The ids are part of the interface, in tap order.
    const char* const ids[] = {"bus",     "fx_out",     "master",      "osc1",         "osc2",      "osc3",
                               "osc4",    "noise",      "mixer",       "ring_mod",     "shaper1",   "shaper2_pre",
                               "filter1", "filter2",    "filter_out",  "shaper2_post", "voice_out", "env1",
                               "env2",    "lfo1",       "cutoff_mod"};
    for (int t = 0; t < 21; ++t) {
        EXPECT_STREQ(vn_scope_tap_id(t), ids[t]) << t;
        EXPECT_GT(std::string(vn_scope_tap_name(t)).size(), 0u) << t;
        EXPECT_EQ(vn_scope_tap_domain(t), t < 3 ? 0 : 1) << t;
    }
    EXPECT_STREQ(vn_scope_tap_name(11), "Shaper 2 (pre)");
    EXPECT_STREQ(vn_scope_tap_name(0), "Bus (pre-FX)");
    for (const int t : {21, -1, -5, 1 << 30}) {
        EXPECT_STREQ(vn_scope_tap_id(t), "") << t;
        EXPECT_STREQ(vn_scope_tap_name(t), "") << t;
        EXPECT_EQ(vn_scope_tap_domain(t), -1) << t;
    }
}

TEST(CapiScope, SelectionAndRefusals) {
    Player p;
    const vn_handle h = p.handle();
    EXPECT_EQ(vn_scope_tap(h), -1);
    vn_set_scope_tap(h, 2);
    EXPECT_EQ(vn_scope_tap(h), 2);
    vn_set_scope_tap(h, 99);
    EXPECT_EQ(vn_scope_tap(h), -1);
    vn_set_scope_tap(nullptr, 2);
    EXPECT_EQ(vn_scope_tap(nullptr), -1);

    std::vector<float> buf(16, kUntouched);
    EXPECT_EQ(vn_scope_read(h, buf.data(), 7), 0);
    EXPECT_EQ(vn_scope_read(nullptr, buf.data(), 16), 0);
    EXPECT_EQ(vn_scope_read(h, nullptr, 16), 0);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](float v) { return v == kUntouched; }));
}

TEST(CapiScope, MasterTapKeepsTheNewestOutput) {
    Player p;
    const vn_handle h = p.handle();
    playOnMasterTap(h);
    std::vector<float> out(3000);
    for (int i = 0; i < 3000; i += 1000) vn_render(h, out.data() + i, 1000);

    std::vector<float> buf(4096, kUntouched);
    ASSERT_EQ(vn_scope_read(h, buf.data(), 4096), 2056);
    EXPECT_EQ(buf[0], 8.0f);
    EXPECT_EQ(buf[1], 2.0f);
    EXPECT_EQ(buf[2], 0.0f);
    EXPECT_EQ(buf[3], 48000.0f);  // the host rate for an engine tap
    EXPECT_EQ(buf[4], 2048.0f);
    EXPECT_EQ(buf[5], -1.0f);
    EXPECT_EQ(buf[6], 1.0f);  // an engine tap is always live
    EXPECT_EQ(buf[7], 3000.0f);
    ASSERT_GT(vn::test::peakOf(out), 0.0f);
    EXPECT_TRUE(std::equal(out.end() - 2048, out.end(), buf.begin() + 8));
    EXPECT_EQ(buf[2056], kUntouched);

    // Only the header with a capacity of 8; fewer samples than held with a smaller one.
    std::vector<float> small(20, kUntouched);
    EXPECT_EQ(vn_scope_read(h, small.data(), 8), 8);
    EXPECT_EQ(small[4], 0.0f);
    EXPECT_EQ(small[8], kUntouched);
    EXPECT_EQ(vn_scope_read(h, small.data(), 20), 20);
    EXPECT_EQ(small[4], 12.0f);
    EXPECT_TRUE(std::equal(out.end() - 12, out.end(), small.begin() + 8));
}

TEST(CapiScope, AnotherTapStartsAFreshRing) {
    Player p;
    const vn_handle h = p.handle();
    playOnMasterTap(h);
    std::vector<float> out(500);
    vn_render(h, out.data(), 500);

    vn_set_scope_tap(h, 0);  // the bus before the effects
    vn_render(h, out.data(), 100);
    std::vector<float> buf(4096);
    ASSERT_EQ(vn_scope_read(h, buf.data(), 4096), 108);
    EXPECT_EQ(buf[1], 0.0f);
    EXPECT_EQ(buf[4], 100.0f);
    EXPECT_EQ(buf[7], 100.0f);

    // A voice tap runs at the voice rate: two samples per output sample at 48 kHz.
    vn_set_scope_tap(h, 12);  // filter 1, inside the display voice
    vn_render(h, out.data(), 100);
    ASSERT_EQ(vn_scope_read(h, buf.data(), 4096), 208);
    EXPECT_EQ(buf[1], 12.0f);
    EXPECT_EQ(buf[2], 1.0f);
    EXPECT_EQ(buf[3], 96000.0f);
    EXPECT_GE(buf[5], 0.0f);
    EXPECT_EQ(buf[6], 1.0f);
}

}  // namespace
