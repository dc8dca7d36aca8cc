// The warped stage gain of LADDER and 15-MODE: the table against the library's tan over the whole
// range of fc / R, its knee and its ends.

#include "ladder_warp.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using vn::ladder_detail::WarpGainTable;
using vn::ladder_detail::warpedStageGain;

TEST(WarpGainTable, MatchesTheLibraryOverTheWholeRange) {
    const WarpGainTable& t = WarpGainTable::instance();
    // Every 1/3989 octave from the table's end to above the knee (between the nodes of both
    // spacings and on some), at a rate where 20 Hz lies below the table's end.
    const double rate = 2e9;
    double worst = 0.0;
    for (double l = WarpGainTable::kMinLog2; l < -1.0; l += 1.0 / 3989.0) {
        const double exact = warpedStageGain(std::exp2(l) * rate, rate);
        worst = std::fmax(worst, std::fabs(t.gain(l) - exact) / exact);
    }
    EXPECT_LT(worst, WarpGainTable::kMaxError);
}

TEST(WarpGainTable, EdgesAndKnee) {
    const WarpGainTable& t = WarpGainTable::instance();
    struct Case {
        const char* name;
        double fc, rate;
    };
    const Case cases[] = {
        {"20 Hz at 44.1 kHz", 20.0, 44100.0},
        {"20 Hz at 1.536 MHz", 20.0, 1536000.0},
        {"cutoff at the knee", std::exp2(t.kneeLog2()) * 96000.0, 96000.0},
        {"just below the knee", std::exp2(t.kneeLog2() - 1e-9) * 96000.0, 96000.0},
        {"0.45 R", 0.45 * 48000.0, 48000.0},
        {"table end", 20.0, 20.0 * std::exp2(-WarpGainTable::kMinLog2)},
    };
    for (const Case& c : cases) {
        const double exact = warpedStageGain(c.fc, c.rate);
        EXPECT_NEAR(t.gain(std::log2(c.fc / c.rate)), exact, exact * WarpGainTable::kMaxError) << c.name;
    }
    // Above the knee the warped cutoff is held at 0.45 R.
    EXPECT_EQ(t.gain(std::log2(0.45)), t.gain(t.kneeLog2() + 0.01));
    EXPECT_NEAR(t.gain(std::log2(0.45)), std::tan(0.45 * M_PI) / (1.0 + std::tan(0.45 * M_PI)), 1e-15);
}

}  // namespace
