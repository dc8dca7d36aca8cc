// The effects' lane stages against the plain half-band stages: the same filters (padding taps and
// the wrap of the doubled history included) up to the rounding of the sums, for kernel lengths whose
// phases need no padding (95), some (63) and most (65).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "halfband.h"
#include "halfband_lanes.h"

namespace {

template <int N>
void expectSameFilters() {
    vn::InterpStage<N> up{};
    vn::LaneInterpStage<N> laneUp{};
    vn::DecimStage<N> down{};
    vn::LaneDecimStage<N> laneDown{};
    up.design(0.22, 9.0);
    laneUp.design(0.22, 9.0);
    down.design(0.22, 9.0);
    laneDown.design(0.22, 9.0);
    up.reset();
    laneUp.reset();
    down.reset();
    laneDown.reset();
    double worst = 0.0;
    // Long enough for each history to wrap many times; an impulse, then a loud chirp, then NaN.
    for (int n = 0; n < 2000; ++n) {
        const float x = n == 0 ? 1.0f
                        : n == 1500 ? NAN
                                    : float(std::sin(0.0001 * double(n) * double(n)));
        float a[2], b[2];
        up.process(x, a);
        laneUp.process(x, b);
        const float y = down.process(a[0], a[1]);
        const float z = laneDown.process(a[0], a[1]);
        ASSERT_TRUE(std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(z)) << N << " at " << n;
        worst = std::max({worst, std::fabs(double(a[0]) - b[0]), std::fabs(double(a[1]) - b[1]),
                          std::fabs(double(y) - z)});
    }
    EXPECT_LT(worst, 1e-6) << N << " taps";
}

TEST(HalfbandLanes, SameFiltersAsThePlainStages) {
    expectSameFilters<63>();
    expectSameFilters<65>();
    expectSameFilters<95>();
}

}  // namespace
