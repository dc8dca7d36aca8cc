// The modulation and arpeggiator frames of the flat interface: sizes and refusals, a fresh engine's
// frames, the display voice, the live flags of block-rate routes, and the arpeggiator frame's
// header, pedal and lists.

#include "capi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "capi_instance.h"
#include "mod_routing.h"
#include "render_helper.h"
#include "test_constants.h"

namespace {

using vn::test::Player;

using vn::test::kUntouched;
// A refusal returns 0 and a successful read returns the frame's full length, so these lengths
// serve both as capacities to pass and as results to expect.
constexpr int kModFrame = 493;
constexpr int kArpFrame = 84;
// The live flags and the amounts are both indexed by destination number. The amounts start at 52
// and the flags at 268, so destination 100 has its amount at 152 and its flag at 368.
constexpr int kLiveFlags = 268;  // first live flag of the modulation frame
constexpr int kAmounts = 52;

// Offers eight floats more than the frame needs and fills them with a marker, so a write past the
// frame's end shows up. The checks don't stop the test, and the frame is returned even when one
// fails.
std::vector<float> modFrame(vn_handle h) {
    std::vector<float> f(kModFrame + 8, kUntouched);
    EXPECT_EQ(vn_mod_snapshot(h, f.data(), static_cast<int>(f.size())), kModFrame);
    EXPECT_EQ(f[kModFrame], kUntouched);  // a larger capacity gets exactly the frame
    // Drops the marker floats, so that callers can test everything up to end() as frame content.
    f.resize(kModFrame);
    return f;
}

// Reads arpeggiator A, or B when b is true, with a capacity of exactly one frame. The 84 floats
// are a header of 20 and two lists of 32: steps from 20, held notes from 52.
std::vector<float> arpFrame(vn_handle h, bool b = false) {
    std::vector<float> f(kArpFrame, kUntouched);
    EXPECT_EQ(b ? vn_arp_b_state(h, f.data(), kArpFrame) : vn_arp_state(h, f.data(), kArpFrame), kArpFrame);
    return f;
}

void renderBlocks(vn_handle h, int blocks) {
    std::vector<float> out(256);
    for (int i = 0; i < blocks; ++i) vn_render(h, out.data(), 256);
}

// The first destination of the effects chain, evaluated once per block.
int firstBlockRateDest() {
    // The mask packs 64 destinations to a word: destination 70 is bit 6 of word 1. A mask with no
    // bit set gives -1, which the caller has to reject before indexing a frame with it.
    for (int d = 0; d < vn::kModDestCount; ++d)
        if ((vn::kGlobalDestMask[static_cast<std::size_t>(d) >> 6] >> (d & 63)) & 1u) return d;
    return -1;
}

TEST(CapiDisplay, SizesAndRefusals) {
    EXPECT_EQ(vn_mod_snapshot_size(), kModFrame);
    EXPECT_EQ(vn_arp_state_header_size(), 20);
    EXPECT_EQ(vn_arp_state_max_steps(), 32);
    EXPECT_EQ(vn_arp_state_size(), kArpFrame);

    Player p;
    // Larger than either frame, so a call with a null handle can't be refused for lack of room.
    std::vector<float> buf(600, kUntouched);
    EXPECT_EQ(vn_mod_snapshot(p.handle(), buf.data(), kModFrame - 1), 0);
    EXPECT_EQ(vn_mod_snapshot(nullptr, buf.data(), 600), 0);
    EXPECT_EQ(vn_mod_snapshot(p.handle(), nullptr, 600), 0);
    EXPECT_EQ(vn_arp_state(p.handle(), buf.data(), kArpFrame - 1), 0);
    EXPECT_EQ(vn_arp_b_state(p.handle(), buf.data(), kArpFrame - 1), 0);
    EXPECT_EQ(vn_arp_state(nullptr, buf.data(), 600), 0);
    EXPECT_EQ(vn_arp_b_state(p.handle(), nullptr, 600), 0);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](float v) { return v == kUntouched; }));
}

TEST(CapiDisplay, FreshEngineShowsNoVoice) {
    Player p;
    const std::vector<float> f = modFrame(p.handle());
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_TRUE(std::all_of(f.begin() + 1, f.end(), [](float v) { return v == 0.0f; }));
}

TEST(CapiDisplay, DisplayVoiceStaysAfterItsNoteEnds) {
    Player p;
    p.set("env_r", 0.0f);  // the shortest release
    const vn_handle h = p.handle();
    vn_note_on(h, 64, 1.0f);
    renderBlocks(h, 1);
    std::vector<float> f = modFrame(h);
    // Stops here on -1, since the value is used as a voice index below.
    ASSERT_GE(f[0], 0.0f);
    const int voice = static_cast<int>(f[0]);
    EXPECT_EQ(vn::capi_detail::engine(h)->voiceManager().voice(voice).note_, 64);
    EXPECT_EQ(f[1], 1.0f);
    EXPECT_EQ(f[484], 1.0f);  // envelope 1 in its attack

    vn_note_off(h, 64);
    // 40 blocks are 10240 samples, enough for the shortest release to finish; the next line makes
    // sure of it.
    renderBlocks(h, 40);
    ASSERT_EQ(vn_active_voices(h), 0);
    f = modFrame(h);
    // The frame keeps naming the last voice shown, so f[0] alone doesn't tell whether anything
    // sounds; f[1] does.
    EXPECT_EQ(f[0], static_cast<float>(voice));
    EXPECT_EQ(f[1], 0.0f);
}

TEST(CapiDisplay, BlockRateRouteIsLiveWithoutANote) {
    Player p;
    const vn_handle h = p.handle();
    const int dest = firstBlockRateDest();
    // Also rejects the -1 of an empty mask.
    ASSERT_GE(dest, 42);
    vn_set_mod_route(h, 0, 0, dest);
    ASSERT_EQ(vn_mod_route_active(h, 0), 1);
    EXPECT_EQ(modFrame(h)[kLiveFlags + dest], 0.0f);  // not before the next block
    renderBlocks(h, 1);
    std::vector<float> f = modFrame(h);
    EXPECT_EQ(f[kLiveFlags + dest], 1.0f);
    // The route went live through the block alone: there is still no display voice.
    EXPECT_EQ(f[0], -1.0f);
    vn_clear_mod_route(h, 0);
    renderBlocks(h, 1);
    f = modFrame(h);
    EXPECT_EQ(f[kLiveFlags + dest], 0.0f);
    EXPECT_EQ(f[kAmounts + dest], 0.0f);
}

TEST(CapiDisplay, IdleArpeggiatorFrame) {
    Player p;
    const vn_handle h = p.handle();
    std::vector<float> f = arpFrame(h);
    EXPECT_EQ(f[0], 20.0f);
    EXPECT_EQ(f[1], 32.0f);
    EXPECT_EQ(f[2], 0.0f);
    EXPECT_EQ(f[6], -1.0f);
    EXPECT_EQ(f[18], -1.0f);
    EXPECT_TRUE(std::all_of(f.begin() + 20, f.end(), [](float v) { return v == -1.0f; }));

    // The pedal is read from the engine at the call, not from the last published record.
    vn_pedal(h, 1);
    EXPECT_EQ(arpFrame(h)[11], 1.0f);
    // One pedal call shows in both arpeggiators' frames.
    EXPECT_EQ(arpFrame(h, true)[11], 1.0f);
    vn_pedal(h, 0);
    EXPECT_EQ(arpFrame(h)[11], 0.0f);
}

TEST(CapiDisplay, RunningArpeggiatorListsItsNotes) {
    Player p;
    p.set("arp_on", 1.0f);
    const vn_handle h = p.handle();
    // Pressed out of order, so that the ascending list below can't be mere playing order.
    for (const int note : {67, 60, 64}) vn_note_on(h, note, 0.8f);
    renderBlocks(h, 2);

    const std::vector<float> a = arpFrame(h);
    EXPECT_EQ(a[2], 1.0f);  // running
    EXPECT_EQ(a[7], 3.0f);  // held notes
    EXPECT_GE(a[6], 0.0f);
    // Four entries for three notes, to include the first empty one.
    const std::vector<float> held(a.begin() + 52, a.begin() + 56);
    EXPECT_EQ(held, (std::vector<float>{60.0f, 64.0f, 67.0f, -1.0f}));  // ascending, then none
    // a[4] is the number of steps filled in. Their order is left open; each must be one of the
    // held notes.
    for (int i = 0; i < static_cast<int>(a[4]); ++i) {
        const float note = a[static_cast<std::size_t>(20 + i)];
        EXPECT_TRUE(note == 60.0f || note == 64.0f || note == 67.0f) << i << ": " << note;
    }

    const std::vector<float> b = arpFrame(h, true);  // B is off
    EXPECT_EQ(b[2], 0.0f);
    EXPECT_EQ(b[6], -1.0f);
}

}  // namespace
