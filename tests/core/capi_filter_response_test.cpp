// The filter-response calls of the flat interface: the grid, refusals, the configuration built from
// a slot's parameters (slopes included), the status block, and the voice rate the probe runs at.

#include "capi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "capi_instance.h"
#include "filter_response.h"
#include "render_helper.h"
#include "test_constants.h"

namespace {

using vn::FilterResponseProbe;
using vn::test::Player;

using vn::test::kUntouched;

bool untouched(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return x == kUntouched; });
}

// The grid runs from 20 Hz to 20 kHz with both ends exact. A bad index or a one-point grid gives
// 0.0, which can't be mistaken for a grid frequency.
TEST(CapiFilterResponse, SizesAndGrid) {
    EXPECT_EQ(vn_filter_response_size(), 128);
    EXPECT_EQ(vn_filter_response_min_size(), 8);
    EXPECT_EQ(vn_filter_response_max_size(), 512);
    EXPECT_EQ(vn_filter_response_status_size(), 10);
    EXPECT_EQ(vn_filter_response_freq(0, 128), 20.0);
    EXPECT_EQ(vn_filter_response_freq(127, 128), 20000.0);
    EXPECT_EQ(vn_filter_response_freq(5, 1), 0.0);
    EXPECT_EQ(vn_filter_response_freq(-1, 128), 0.0);
    EXPECT_EQ(vn_filter_response_freq(128, 128), 0.0);
}

TEST(CapiFilterResponse, RefusalsWriteNothingAndMeasureNothing) {
    Player p;
    const vn_handle h = p.handle();
    // Both buffers are larger than any accepted size, so the 513-point request is refused for its
    // count and would still fit if it were written.
    std::vector<float> db(600, kUntouched), status(16, kUntouched);
    EXPECT_EQ(vn_filter_response(nullptr, 0, db.data(), 128), 0);
    EXPECT_EQ(vn_filter_response(h, 2, db.data(), 128), 0);
    EXPECT_EQ(vn_filter_response(h, -1, db.data(), 128), 0);
    // 7 and 513 lie just outside the accepted range of 8 to 512 points.
    EXPECT_EQ(vn_filter_response(h, 0, db.data(), 7), 0);
    EXPECT_EQ(vn_filter_response(h, 0, db.data(), 513), 0);
    EXPECT_EQ(vn_filter_response(h, 0, nullptr, 128), 0);
    // A status block one float short refuses the whole call, the curve included, although the
    // curve's own arguments are valid.
    EXPECT_EQ(vn_filter_response_ex(h, 0, db.data(), 128, status.data(), 9), 0);
    EXPECT_EQ(vn_filter_response_ex(nullptr, 0, db.data(), 128, status.data(), 10), 0);
    EXPECT_TRUE(untouched(db));
    EXPECT_TRUE(untouched(status));
    // The instance makes its probe only when a measurement needs it, so a refused call must return
    // before that point.
    EXPECT_EQ(vn::capi_detail::instance(h)->probe_, nullptr);  // no probe was even built
}

// The adapter's curve equals the probe's for the configuration the slot's parameters mean: the
// registry's defaults, the slope's poles and modes, and the slot's resolved quality, at 96 kHz.
TEST(CapiFilterResponse, SlopesBecomePolesAndModes) {
    // What one filter_slope value should turn into. With both flags false the filter is a
    // low-pass.
    struct Case {
        float slope;
        int poles;
        bool highpass, bandpass;
    };
    const Case cases[] = {
        {0.0f, 1, false, false},  // LP 6
        {3.0f, 4, false, false},  // LP 24
        {5.0f, 2, true, false},   // HP 12
        {8.0f, 2, false, true},   // BP 12
        {9.0f, 4, false, true},   // BP 24
    };
    Player p;
    const vn_handle h = p.handle();
    // A probe of the test's own, separate from the one inside the instance. It has to be prepared
    // at the rate the slot runs at, or neither the curve nor the sample count would match.
    FilterResponseProbe probe;
    probe.prepare(96000.0);
    for (const Case& c : cases) {
        p.set("filter_slope", c.slope);
        std::vector<float> db(128), status(10), expected(128);
        ASSERT_EQ(vn_filter_response_ex(h, 0, db.data(), 128, status.data(), 10), 128) << c.slope;

        // Fields not set here keep the Config defaults, which have to agree with the parameter
        // defaults of a fresh engine. A change to either side alone breaks this comparison.
        FilterResponseProbe::Config cfg;
        // Taken from the engine rather than fixed here, so the expected curve follows whatever
        // quality the slot resolves to.
        cfg.quality = vn::capi_detail::engine(h)->filterQuality(0);
        cfg.poles = c.poles;
        cfg.highpass = c.highpass;
        cfg.bandpass = c.bandpass;
        FilterResponseProbe::Result r;
        ASSERT_EQ(probe.measure(cfg, expected.data(), 128, &r), 128);
        // Exact equality, with no tolerance: both curves come from the same measurement with the
        // same settings, so any difference means the configuration was built differently.
        EXPECT_EQ(db, expected) << c.slope;

        // The status block in order: its own size, the flags, the filter model, the measuring
        // rate, the samples run, the peak in dB and Hz, then the low and high edges in Hz.
        const std::vector<float> block = {10.0f,
                                          static_cast<float>(r.flags),
                                          0.0f,
                                          96000.0f,
                                          static_cast<float>(r.samples),
                                          static_cast<float>(r.peakDb),
                                          static_cast<float>(r.peakHz),
                                          static_cast<float>(r.lowEdgeHz),
                                          static_cast<float>(r.highEdgeHz),
                                          0.001f};
        EXPECT_EQ(status, block) << c.slope;
    }
}

TEST(CapiFilterResponse, SecondSlotReadsItsOwnParameters) {
    Player p;
    const vn_handle h = p.handle();
    p.set("filter2_model", 3.0f);  // SVF
    p.set("cutoff2", 300.0f);
    std::vector<float> db(64), status(10);
    ASSERT_EQ(vn_filter_response_ex(h, 1, db.data(), 64, status.data(), 10), 64);
    EXPECT_EQ(status[2], 3.0f);
    // Twice the 300 Hz cutoff is a loose bound: it tells the two slots apart without fixing the
    // exact edge.
    EXPECT_LT(status[8], 600.0f);  // the corner follows cutoff2
    // Reading slot 0 into the same buffers shows that the second slot's settings haven't leaked
    // into the first, which still has model 0 and a higher edge.
    ASSERT_EQ(vn_filter_response_ex(h, 0, db.data(), 64, status.data(), 10), 64);
    EXPECT_EQ(status[2], 0.0f);
    EXPECT_GT(status[8], 600.0f);
}

// The probe measures at the rate the slot runs at: the host rate times the oversampling factor.
TEST(CapiFilterResponse, ProbeFollowsTheVoiceRate) {
    Player p;
    const vn_handle h = p.handle();
    std::vector<float> db(32), status(10);
    ASSERT_EQ(vn_filter_response_ex(h, 0, db.data(), 32, status.data(), 10), 32);
    EXPECT_EQ(status[3], 96000.0f);

    // At the default quality the voices run at twice the host rate, so 44100 gives 88200. ECO
    // drops the factor to one, which gives 44100 below.
    vn_prepare(h, 44100.0);
    ASSERT_EQ(vn_filter_response_ex(h, 0, db.data(), 32, status.data(), 10), 32);
    EXPECT_EQ(status[3], 88200.0f);
    // The existing probe must be prepared again after a rate change; the status value alone
    // wouldn't prove that.
    EXPECT_EQ(vn::capi_detail::instance(h)->probe_->sampleRate(), 88200.0);

    p.set("render_quality", 0.0f);  // ECO: the voices at the host rate, from the next render
    std::vector<float> out(64);
    // The quality change takes effect in a render, so one has to run before the next measurement.
    vn_render(h, out.data(), 64);
    ASSERT_EQ(vn_filter_response_ex(h, 0, db.data(), 32, status.data(), 10), 32);
    EXPECT_EQ(status[3], 44100.0f);
}

// Here 0 doesn't mean a refusal: the curve is left alone but the status is written. A caller tells
// the two apart by the status block, which a refused call doesn't touch.
TEST(CapiFilterResponse, OscillatingFilterGivesStatusButNoCurve) {
    Player p;
    const vn_handle h = p.handle();
    p.set("reso", 4.2f);
    std::vector<float> db(128, kUntouched), status(10, kUntouched);
    EXPECT_EQ(vn_filter_response_ex(h, 0, db.data(), 128, status.data(), 10), 0);
    EXPECT_TRUE(untouched(db));
    EXPECT_EQ(status[0], 10.0f);
    const auto flags = static_cast<std::uint32_t>(status[1]);
    // Masked, so that other flags may be set as well.
    EXPECT_EQ(flags & FilterResponseProbe::FR_SELF_OSCILLATING, FilterResponseProbe::FR_SELF_OSCILLATING);
    // The probe did run; only the curve is withheld.
    EXPECT_GT(status[4], 0.0f);
}

}  // namespace
