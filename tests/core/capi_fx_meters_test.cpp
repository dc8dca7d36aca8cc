// The effect-meter frame and its description through the flat interface: the fixed shape, the
// refusals, the enabled switch, and a rendered note reaching the frame.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capi.h"

namespace {

TEST(CapiFxMeters, DescriptionMatchesTheFrame) {
    EXPECT_EQ(vn_fx_meter_slot_count(), 11);
    EXPECT_EQ(vn_fx_meter_header_size(), 18);
    EXPECT_EQ(vn_fx_meter_stride(), 20);
    EXPECT_EQ(vn_fx_meter_scope_boundaries(), 12);
    EXPECT_EQ(vn_fx_meter_scope_cols(), 64);
    EXPECT_EQ(vn_fx_meter_scope_knee(), 0.5f);
    EXPECT_EQ(vn_fx_meter_aux_count(), 3);
    EXPECT_EQ(vn_fx_meter_spec_bands(), 32);
    EXPECT_EQ(vn_fx_meter_spec_lo_hz(), 20.0f);
    EXPECT_EQ(vn_fx_meter_spec_hi_hz(), 20000.0f);
    EXPECT_EQ(vn_fx_meter_spec_floor_db(), -100.0f);
    EXPECT_EQ(vn_fx_meter_cab_bands(), 32);
    EXPECT_EQ(vn_fx_meter_fb_scope_signals(), 2);
    EXPECT_EQ(vn_fx_meter_floor_db(), -120.0f);
    EXPECT_EQ(vn_fx_meter_over_db(), 0.0f);
    // The sum is 18 + 11 * 20 + 12 * 64 + 32 + 32 + 2 * 64 = 1198, the frame size the tests below
    // use as a plain number.
    EXPECT_EQ(vn_fx_meters_size(), vn_fx_meter_header_size() + vn_fx_meter_slot_count() * vn_fx_meter_stride() +
                                       vn_fx_meter_scope_boundaries() * vn_fx_meter_scope_cols() +
                                       vn_fx_meter_spec_bands() + vn_fx_meter_cab_bands() +
                                       vn_fx_meter_fb_scope_signals() * vn_fx_meter_scope_cols());

    // The order of both lists is the slot numbering, so moving an entry changes the interface. A
    // parameter name can't be derived from its id: ensemble goes with ens_pos and modulation with
    // modfx_pos.
    const char* ids[] = {"stomp", "amp", "cab", "comp", "eq", "wah", "fat", "ensemble", "tape", "plate", "modulation"};
    const char* params[] = {"stomp_pos", "amp_pos", "cab_pos", "comp_pos", "eq_pos", "wah_pos",
                            "fat_pos", "ens_pos", "tape_pos", "plate_pos", "modfx_pos"};
    // The handle serves only the parameter lookup; the description calls take none and are used
    // again after it is destroyed.
    vn_handle h = vn_create(48000.0);
    for (int i = 0; i < 11; ++i) {
        EXPECT_STREQ(vn_fx_meter_slot_id(i), ids[i]);
        EXPECT_STREQ(vn_fx_meter_slot_pos_param(i), params[i]);
        EXPECT_GE(vn_param_index(h, params[i]), 0) << params[i];  // the position parameters exist
        EXPECT_GT(std::strlen(vn_fx_meter_slot_name(i)), 0u);
    }
    vn_destroy(h);
    EXPECT_STREQ(vn_fx_meter_slot_name(9), "Plate");
    EXPECT_STREQ(vn_fx_meter_aux_label(8, 2), "record saturation");
    EXPECT_EQ(vn_fx_meter_aux_kind(8, 0), 4);
    // One below the range, one just past the last slot, and one so large that multiplying it by
    // the stride of 20 would overflow an int. Text calls answer with an empty string, never null,
    // and the kind with 0.
    for (const int bad : {-1, 11, 1 << 30}) {
        EXPECT_STREQ(vn_fx_meter_slot_id(bad), "");
        EXPECT_STREQ(vn_fx_meter_slot_name(bad), "");
        EXPECT_STREQ(vn_fx_meter_slot_pos_param(bad), "");
        EXPECT_STREQ(vn_fx_meter_aux_label(bad, 0), "");
        EXPECT_STREQ(vn_fx_meter_aux_label(0, bad), "");
        EXPECT_EQ(vn_fx_meter_aux_kind(bad, 1), 0);
        EXPECT_EQ(vn_fx_meter_aux_kind(1, bad), 0);
    }
}

TEST(CapiFxMeters, FrameCallRefusesWithoutWriting) {
    vn_handle h = vn_create(48000.0);
    std::vector<float> f(1198, 7.0f);
    EXPECT_EQ(vn_fx_meters(nullptr, f.data(), 1198), 0);
    EXPECT_EQ(vn_fx_meters(h, nullptr, 1198), 0);
    // One float short of the frame.
    EXPECT_EQ(vn_fx_meters(h, f.data(), 1197), 0);
    for (float v : f) ASSERT_EQ(v, 7.0f);
    EXPECT_EQ(vn_fx_meters_enabled(nullptr), 0);
    vn_set_fx_meters_enabled(nullptr, 1);  // ignored

    // A larger capacity still gives exactly one frame.
    EXPECT_EQ(vn_fx_meters(h, f.data(), 2000), 1198);
    // f[0] is the header size, f[3] the host rate, f[4] the samples per record, f[5] the number of
    // the record, f[6] is 1 while the engine sleeps and f[7] is the enabled switch.
    EXPECT_EQ(f[0], 18.0f);
    EXPECT_EQ(f[3], 48000.0f);
    EXPECT_EQ(f[4], 800.0f);
    EXPECT_EQ(f[5], 0.0f);  // the start record
    EXPECT_EQ(f[6], 1.0f);
    EXPECT_EQ(f[7], 1.0f);

    EXPECT_EQ(vn_fx_meters_enabled(h), 1);
    vn_set_fx_meters_enabled(h, 0);
    EXPECT_EQ(vn_fx_meters_enabled(h), 0);
    // Exactly one record's worth of samples, which moves f[5] from 0 to 1.
    std::vector<float> l(800), r(800);
    vn_render_stereo(h, l.data(), r.data(), 800);
    vn_fx_meters(h, f.data(), 1198);
    // Records keep being published with the meters off; f[7] tells a reader that they are off.
    EXPECT_EQ(f[5], 1.0f);
    EXPECT_EQ(f[7], 0.0f);
    vn_destroy(h);
}

TEST(CapiFxMeters, ARenderedNoteReachesEveryBoundary) {
    vn_handle h = vn_create(48000.0);
    vn_note_on(h, 57, 1.0f);
    // Two records of 800 samples, hence the 2 in f[5].
    std::vector<float> l(1600), r(1600);
    vn_render_stereo(h, l.data(), r.data(), 1600);
    std::vector<float> f(1198);
    ASSERT_EQ(vn_fx_meters(h, f.data(), 1198), 1198);
    EXPECT_EQ(f[5], 2.0f);
    EXPECT_EQ(f[6], 0.0f);  // awake
    for (int s = 0; s < 11; ++s) {
        // Slots follow the 18-float header at 20 floats each: slot 10 starts at 218 and ends at
        // 237.
        const float* slot = f.data() + 18 + 20 * s;
        EXPECT_EQ(slot[1], 1.0f) << s;        // every slot off by default
        // -120 is the meter floor, so a value above it shows that the note reached this slot.
        EXPECT_GT(slot[3], -120.0f) << s;     // input peak L
        // Compared exactly, because a slot that is off must pass the signal through unchanged.
        EXPECT_EQ(slot[3], slot[10]) << s;    // a passing slot: output as input
    }
    EXPECT_GT(f[8], -120.0f);  // head input
    vn_destroy(h);
}

}  // namespace
