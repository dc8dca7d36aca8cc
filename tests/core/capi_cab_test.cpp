// The cabinet functions of the flat interface: the built-in names and description frames, the
// staging timeout, and staging a user impulse response on both cabinets, including the failures
// that must leave both channels on one response.

#include "capi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capi_instance.h"

namespace {

using Cab = vn::CabT<128>;

struct EngineHandle {
    vn_handle h = vn_create(48000.0);
    ~EngineHandle() { vn_destroy(h); }
    vn::FxChain& fx() { return vn::capi_detail::engine(h)->voiceManager().fx_; }
};

TEST(CapiCab, NamesAndDescriptionFrames) {
    EXPECT_EQ(vn_cab_ir_count(), 10);
    EXPECT_EQ(vn_cab_ir_spec_size(), 12);
    EXPECT_STREQ(vn_cab_ir_name(0), "SynthCabinet412");
    EXPECT_STREQ(vn_cab_ir_name(9), "SynthCabinetBig412");
    EXPECT_STREQ(vn_cab_ir_name(10), "");
    EXPECT_STREQ(vn_cab_ir_name(-1), "");

    float buf[13];
    for (float& v : buf) v = -7.0f;
    EXPECT_EQ(vn_cab_ir_spec(3, buf, 11), 0);
    EXPECT_EQ(vn_cab_ir_spec(-1, buf, 12), 0);
    EXPECT_EQ(vn_cab_ir_spec(10, buf, 12), 0);
    EXPECT_EQ(vn_cab_ir_spec(0, nullptr, 12), 0);
    EXPECT_EQ(buf[0], -7.0f);

    // Drivers, cone, resonance, Q, enclosure, box peak Hz/Q/dB, cone low-pass, baffle, mode 2 and
    // mode 1 gains.
    const float rows[][12] = {
        {4, 12, 75, 0.45f, 0, 120, 1.2f, 4, 1, 29.5f, 6, -2},
        {4, 10, 45, 0.35f, 1, 70, 1, 1.5f, 0.55f, 24, 2, -1},
        {1, 10, 95, 0.6f, 2, 190, 1.6f, 4, 1.1f, 15, 7, -2.5f},
    };
    const int indices[] = {0, 3, 6};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(vn_cab_ir_spec(indices[r], buf, 13), 12);
        for (int i = 0; i < 12; ++i) EXPECT_EQ(buf[i], rows[r][i]) << indices[r] << " field " << i;
        EXPECT_EQ(buf[12], -7.0f);
    }
}

TEST(CapiCab, TimeoutAndNullHandles) {
    EngineHandle e;
    vn_set_ir_load_timeout_ms(e.h, 0);
    EXPECT_EQ(e.fx().cab_.stageTimeoutMs(), 1);
    EXPECT_EQ(e.fx().cabRight_.stageTimeoutMs(), 1);
    vn_set_ir_load_timeout_ms(e.h, 350);
    EXPECT_EQ(e.fx().cab_.stageTimeoutMs(), 350);
    EXPECT_EQ(e.fx().cabRight_.stageTimeoutMs(), 350);
    vn_set_ir_load_timeout_ms(nullptr, 5);

    const float ir[] = {1.0f, 0.5f};
    EXPECT_EQ(vn_load_ir(nullptr, ir, 2), 0);
    EXPECT_EQ(vn_load_ir(e.h, nullptr, 2), 0);
    EXPECT_EQ(vn_load_ir(e.h, ir, 0), 0);
    EXPECT_EQ(vn_cab_ir_is_user(nullptr), 0);
    EXPECT_EQ(vn_cab_ir_is_user(e.h), 0);
}

TEST(CapiCab, LoadedResponsePlaysOnBothCabinetsUntilABuiltinReturns) {
    EngineHandle e;
    std::vector<float> ir(Cab::kMaxIrSamples + 1, 0.0f);
    ir[0] = 1.0f;
    testing::internal::CaptureStderr();
    EXPECT_EQ(vn_load_ir(e.h, ir.data(), static_cast<int>(ir.size())), 1);
    const std::string line = "Cab: IR truncated from 524289 to 524288 samples (kMaxIrSamples)\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line);  // once per cabinet
    EXPECT_EQ(vn_cab_ir_is_user(e.h), 1);
    EXPECT_EQ(e.fx().cabRight_.builtinIndex(), -1);
    EXPECT_EQ(e.fx().cab_.engines_[1].partitions, 4096);

    // Both cabinets crossfade, then a built-in request brings the flag back as soon as it attaches.
    for (Cab* cab : {&e.fx().cab_, &e.fx().cabRight_}) {
        cab->bypass_ = 0;
        for (int i = 0; i < Cab::kCrossfadeSamples; ++i) cab->process(0.0f);
        cab->requestBuiltin(5);
    }
    EXPECT_EQ(vn_cab_ir_is_user(e.h), 0);
}

// The main cabinet fails after the right one took the response: the call reports failure and the
// right cabinet is put back, so both channels keep the same response.
TEST(CapiCab, AFailedMainCabinetPutsTheRightOneBack) {
    EngineHandle e;
    vn_set_ir_load_timeout_ms(e.h, 10);
    e.fx().cab_.requestBuiltin(2);  // a switch pending on the main cabinet, nothing renders
    const float ir[] = {1.0f, -0.25f, 0.1f};
    EXPECT_EQ(vn_load_ir(e.h, ir, 3), 0);
    EXPECT_EQ(e.fx().cabRight_.builtinIndex(), 0);
    EXPECT_FALSE(e.fx().cabRight_.switchWaiting());
    EXPECT_EQ(vn_cab_ir_is_user(e.h), 0);

    // A right cabinet that is busy fails the call before the main cabinet is touched.
    EngineHandle f;
    f.fx().cabRight_.requestBuiltin(3);
    EXPECT_EQ(vn_load_ir(f.h, ir, 3), 0);
    EXPECT_EQ(f.fx().cabRight_.builtinIndex(), 3);
    EXPECT_EQ(f.fx().cab_.builtinIndex(), 0);
    EXPECT_FALSE(f.fx().cab_.switchWaiting());
}

// Loads in a row while the engine renders with only the cabinet on: the right cabinet does not
// run on a mono bus, yet each load succeeds once the last one has faded in.
TEST(CapiCab, LoadsInARowSucceedWhetherOrNotTheRightCabinetRuns) {
    for (const bool stereo : {false, true}) {
        EngineHandle e;
        vn_set_param(e.h, vn_param_index(e.h, "cab_on"), 1.0f);
        std::vector<float> left(256), right(256);
        const auto renderMs = [&](int ms) {
            for (int done = 0; done < 48 * ms; done += 256) {
                if (stereo)
                    vn_render_stereo(e.h, left.data(), right.data(), 256);
                else
                    vn_render(e.h, left.data(), 256);
            }
        };
        renderMs(10);
        const float irs[3][3] = {{1.0f, 0.5f, 0.25f}, {0.5f, -0.5f, 0.1f}, {1.0f, 0.0f, -0.3f}};
        for (const auto& ir : irs) {
            EXPECT_EQ(vn_load_ir(e.h, ir, 3), 1) << (stereo ? "stereo" : "mono");
            renderMs(200);  // longer than the crossfade
        }
        EXPECT_EQ(vn_cab_ir_is_user(e.h), 1);
        EXPECT_FALSE(e.fx().cab_.switchWaiting());
        EXPECT_FALSE(e.fx().cabRight_.switchWaiting());
    }
}

}  // namespace
