// The state guard's four-at-once test: every value the guard would change fails it wherever it
// stands, and values the guard keeps as they are pass (0, kept too, is left to the single guards).

#include "state_guard.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using vn::guardKeepsAll;
using vn::guardState;

constexpr double kMax = std::numeric_limits<double>::max();

TEST(StateGuard, JointTestFailsWhereverOneValueWouldBeCleared) {
    const double faults[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 1e-310, -9.99e-31};
    for (double f : faults) {
        EXPECT_NE(guardState(f), f) << f;  // NaN compares unequal too
        for (int at = 0; at < 4; ++at) {
            double v[4] = {0.5, -1e-30, kMax, -3.0};
            v[at] = f;
            EXPECT_FALSE(guardKeepsAll(v[0], v[1], v[2], v[3])) << f << " at " << at;
        }
    }
    EXPECT_TRUE(guardKeepsAll(0.5, -1e-30, 1e-30, -3.0));
    EXPECT_TRUE(guardKeepsAll(-1e300, 1e-20, 1.0, 1e300));
    EXPECT_TRUE(guardKeepsAll(kMax, 1.0, 1.0, 1.0));
    EXPECT_FALSE(guardKeepsAll(0.0, 1.0, 1.0, 1.0));  // the guard keeps 0, one by one
}

}  // namespace
