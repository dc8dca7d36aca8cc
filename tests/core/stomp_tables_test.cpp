// The pedal's lookup functions against the maths library over their ranges, their fixed points and
// continuations, and the anti-aliased soft limit.

#include "stomp_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace vn {
namespace {

using T = StompTables;
constexpr double kLn2 = 0.6931471805599453;

// Linear interpolation on a grid of 1/1024 errs by at most h^2/8 of the second derivative, so sinh,
// cosh and cosh - 1 are measured against cosh (about 1.2e-7).

// Walks [lo, hi] in steps that fall between grid points (and on a few), returning the worst error.
double worst(double lo, double hi, const std::function<double(double)>& err) {
    double w = 0.0;
    for (double u = lo; u <= hi; u += 0.000737) w = std::max(w, err(u));
    for (double u = lo; u <= hi; u += 0.25) w = std::max(w, err(u));  // on grid points
    return w;
}

struct Bound {
    const char* name;
    double lo, hi;
    std::function<double(double)> err;
    double limit;
};

TEST(StompTables, LookupsMatchTheMathsLibraryOverTheirRanges) {
    const Bound bounds[] = {
        {"tanh", -25.0, 25.0, [](double u) { return std::fabs(T::tableTanh(u) - std::tanh(u)); }, 1e-12},
        {"ln cosh", -25.0, 25.0,
         [](double u) { return std::fabs(T::tableLogCosh(u) - std::log(std::cosh(u))); }, 1e-12},
        {"sinh", -20.0, 20.0,
         [](double u) { return std::fabs(T::tableSinhCosh(u).sinh - std::sinh(u)) / std::cosh(u); }, 2e-7},
        {"cosh", -20.0, 20.0,
         [](double u) { return std::fabs(T::tableSinhCosh(u).cosh - std::cosh(u)) / std::cosh(u); }, 2e-7},
        {"cosh - 1", -20.0, 20.0,
         [](double u) {
             const double s = std::sinh(0.5 * u), ref = 2.0 * s * s;
             return std::fabs(T::diodeC(u) - ref) / std::cosh(u);
         },
         2e-7},
        {"exp", -31.99, 23.99, [](double u) { return std::fabs(T::tableExp(u) - std::exp(u)) / std::exp(u); }, 2e-7},
    };
    for (const Bound& b : bounds) EXPECT_LT(worst(b.lo, b.hi, b.err), b.limit) << b.name;
}

TEST(StompTables, FixedPointsAndContinuations) {
    const double sinh20 = 242582597.70489514, cosh20 = 242582597.70489514;
    EXPECT_EQ(T::tableTanh(0.0), 0.0);
    EXPECT_EQ(T::tableTanh(-25.0), -1.0);
    EXPECT_EQ(T::tableTanh(20.0), 1.0);
    EXPECT_EQ(T::tableLogCosh(20.5), 20.5 - kLn2);
    EXPECT_EQ(T::tableLogCosh(-20.5), 20.5 - kLn2);
    // Near zero the series is the function to double precision (ln cosh written without the
    // cancellation of log(cosh)).
    const double s = std::sinh(0.005);
    EXPECT_NEAR(T::tableLogCosh(0.01), std::log1p(2.0 * s * s), 1e-20);
    EXPECT_NEAR(T::tableTanh(0.01), std::tanh(0.01), 1e-19);
    const auto sc = T::tableSinhCosh(21.0);
    EXPECT_EQ(sc.sinh, sinh20 + cosh20);
    EXPECT_EQ(sc.cosh, cosh20);
    EXPECT_EQ(T::tableSinhCosh(-21.0).sinh, -(sinh20 + cosh20));
    EXPECT_EQ(T::tableSinhCosh(20.0).sinh, sinh20);
    // cosh - 1 beyond 20 is the antiderivative of the sinh continuation: its slope there.
    const double d = 1e-3;
    EXPECT_NEAR((T::diodeC(21.0 + d) - T::diodeC(21.0 - d)) / (2 * d) / T::tableSinhCosh(21.0).sinh, 1.0, 1e-9);
    EXPECT_EQ(T::diodeC(20.0), 242582596.70489514);
    EXPECT_EQ(T::tableExp(-40.0), 0.0);
    EXPECT_EQ(T::tableExp(-32.0), 0.0);
    EXPECT_EQ(T::tableExp(0.0), 1.0);
    EXPECT_EQ(T::tableExp(30.0), 7.0 * T::kFaceExpJoin);
    EXPECT_EQ(T::kFaceExpJoin, 26489122129.84347);
    EXPECT_EQ(T::kFaceExpTable.e.back(), T::kFaceExpJoin);
}

TEST(StompTables, AntiAliasedLimitAveragesTheCurveOverTheStep) {
    for (double L : {1.06, 3.0}) {
        for (double x : {-7.0, -0.4, 0.0, 0.3, 2.5, 9.0}) {
            EXPECT_NEAR(T::adaaScaledTanh(x, x, L), L * std::tanh(x / L), 1e-12) << x;
        }
        // Far below the limit it is the trapezoid of the two samples.
        EXPECT_NEAR(T::adaaScaledTanh(0.001, -0.0005, L), 0.00025, 1e-9);
        // Far beyond it on one side it is the limit.
        EXPECT_NEAR(T::adaaScaledTanh(100.0 * L, 80.0 * L, L), L, 1e-9);
        EXPECT_NEAR(T::adaaScaledTanh(-100.0 * L, -70.0 * L, L), -L, 1e-9);
        // A wide step is the mean of L tanh(v / L) over it.
        const double a = -0.8, b = 2.2;
        double mean = 0.0;
        const int n = 20000;
        for (int i = 0; i < n; ++i) mean += L * std::tanh((a + (b - a) * (i + 0.5) / n) / L) / n;
        EXPECT_NEAR(T::adaaScaledTanh(b, a, L), mean, 1e-8);
    }
}

TEST(StompTables, KeptAntiAliasedLimitIsTheSameBitForBit) {
    // A walk with wide and tiny steps (below the 1e-6 switch), both signs and past the table's end.
    const double xs[] = {0.0, 0.4, 0.4000000001, -1.3, -1.3, 2.9, 75.0, 74.9999995, -0.01, 1e-9, 0.0};
    for (double L : {1.06, 3.0}) {
        double prev = 0.0, kept = T::tableLogCosh(0.0);
        for (double x : xs) {
            const double plain = T::adaaScaledTanh(x, prev, L);
            EXPECT_EQ(T::adaaScaledTanhKept(x, prev, L, kept), plain) << L << " " << x;
            EXPECT_EQ(kept, T::tableLogCosh(x / L)) << L << " " << x;
            prev = x;
        }
    }
}

}  // namespace
}  // namespace vn
