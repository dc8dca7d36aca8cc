// The shared approximations against the library (in long double) over their whole input ranges:
// one row per range with its error bound, and the edge cases (0, the range ends, tiny and large
// arguments, non-finite ones).

#include "fast_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "cpu_features.h"
#include "fast_math_log.h"
#include "log1p_lanes.h"

namespace {

namespace fm = vn::fast_math;

constexpr long double kTwoPiL = 6.283185307179586476925286766559L;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// sin(2 pi x) with the reduction done exactly: x - round(x) is exact in double for |x| < 2^52.
long double sin2PiRef(double x) {
    const double r = x - std::nearbyint(x);
    return sinl(kTwoPiL * static_cast<long double>(r));
}

struct Range {
    const char* name;
    double lo, hi;
    double bound;  // absolute error
};

TEST(FastMath, Sin2PiOverItsRange) {
    if (fm::kExact) GTEST_SKIP() << "the exact-math build calls the library";
    const Range ranges[] = {
        {"one cycle", 0.0, 1.0, 4e-16},
        {"negative cycles", -3.0, 0.0, 4e-16},
        {"tiny", -1e-9, 1e-9, 1e-24},
        {"far", 1e6, 1e6 + 2.0, 4e-16},
        {"near 2^52", 0x1p51, 0x1p51 + 4096.0, 4e-16},
    };
    for (const Range& r : ranges) {
        double worst = 0.0;
        constexpr int kSteps = 200003;
        for (int i = 0; i <= kSteps; ++i) {
            const double x = r.lo + (r.hi - r.lo) * (double(i) / kSteps);
            worst = std::fmax(worst, std::fabs(double(fm::sin2Pi(x) - sin2PiRef(x))));
        }
        EXPECT_LT(worst, r.bound) << r.name;
    }
}

TEST(FastMath, Sin2PiEdgeCases) {
    if (fm::kExact) GTEST_SKIP() << "the exact-math build calls the library";
    struct Case {
        double x, expected;
    };
    const Case cases[] = {{0.0, 0.0},  {0.25, 1.0}, {0.5, 0.0},   {0.75, -1.0},
                          {1.0, 0.0},  {-0.25, -1.0}, {1e-300, 0.0}, {0.49999999999999994, 0.0}};
    for (const Case& c : cases) EXPECT_NEAR(fm::sin2Pi(c.x), c.expected, 4e-16) << c.x;
    EXPECT_EQ(fm::sin2Pi(1e-300), std::sin(6.283185307179586 * 1e-300));  // no underflow to 0
    // From 2^52 on, and for non-finite x, the library's own result.
    for (double x : {0x1p52, -0x1p60, 1e300}) EXPECT_EQ(fm::sin2Pi(x), std::sin(6.283185307179586 * x)) << x;
    EXPECT_TRUE(std::isnan(fm::sin2Pi(kNaN)));
    EXPECT_TRUE(std::isnan(fm::sin2Pi(kInf)));
}

// The phase form drops the general reduction but must land on the same r: bit for bit over a cycle,
// including the phases whose q + 0.5 rounds up to 1.
TEST(FastMath, Sin2PiPhaseIsSin2PiBitForBit) {
    for (double q : {0.0, 1e-300, 0x1p-54, 0.25, std::nextafter(0.25, 1.0), std::nextafter(0.25, 0.0),
                     std::nextafter(0.5, 0.0), 0.5 - 0x1p-53, 0.5, 0.75, std::nextafter(0.75, 0.0),
                     std::nextafter(1.0, 0.0)})
        EXPECT_EQ(fm::sin2PiPhase(q), fm::sin2Pi(q)) << q;
    constexpr int kSteps = 1000003;
    for (int i = 0; i < kSteps; ++i) {
        const double q = double(i) / kSteps;
        ASSERT_EQ(fm::sin2PiPhase(q), fm::sin2Pi(q)) << q;
    }
}

// tan(pi u) over the prewarp's range, relative to the library in long double: the bound holds up to
// the range's end, where the cosine is small; outside it (and for NaN) the library's own result.
TEST(FastMath, TanPiOverItsRangeAndEdges) {
    if (fm::kExact) GTEST_SKIP() << "the exact-math build calls the library";
    constexpr long double kPiL = 3.141592653589793238462643383279503L;
    auto relErr = [&](double u) {
        const long double ref = tanl(kPiL * static_cast<long double>(u));
        return std::fabs(double((static_cast<long double>(fm::tanPi(u)) - ref) / ref));
    };
    double worst = 0.0;
    constexpr int kSteps = 400009;
    for (int i = 1; i <= kSteps; ++i) worst = std::fmax(worst, relErr(0.46 * (double(i) / kSteps)));
    EXPECT_LT(worst, 2e-15);
    for (double u : {1e-300, 0x1p-40, 20.0 / 192000.0, 0.25, std::nextafter(0.25, 0.0), 0.45, 0.46})
        EXPECT_LT(relErr(u), 2e-15) << u;
    EXPECT_EQ(fm::tanPi(0.0), 0.0);
    EXPECT_NEAR(fm::tanPi(0.25), 1.0, 2e-16);
    for (double u : {std::nextafter(0.46, 1.0), 0.49, -0.1, 3.0})
        EXPECT_EQ(fm::tanPi(u), std::tan(3.141592653589793 * u)) << u;
    EXPECT_TRUE(std::isnan(fm::tanPi(kNaN)));
    EXPECT_TRUE(std::isnan(fm::tanPi(kInf)));
}

// The one-pole gain tan / (1 + tan) over the same range, relative to long double; outside it (and
// for NaN) the library's tan and the quotient.
TEST(FastMath, TanPiGainOverItsRangeAndEdges) {
    if (fm::kExact) GTEST_SKIP() << "the exact-math build calls the library";
    constexpr long double kPiL = 3.141592653589793238462643383279503L;
    auto relErr = [&](double u) {
        const long double t = tanl(kPiL * static_cast<long double>(u)), ref = t / (1.0L + t);
        return std::fabs(double((static_cast<long double>(fm::tanPiGain(u)) - ref) / ref));
    };
    double worst = 0.0;
    constexpr int kSteps = 400009;
    for (int i = 1; i <= kSteps; ++i) worst = std::fmax(worst, relErr(0.46 * (double(i) / kSteps)));
    EXPECT_LT(worst, 1e-15);
    for (double u : {1e-300, 0x1p-40, 20.0 / 192000.0, 0.25, 0.45, 0.46}) EXPECT_LT(relErr(u), 1e-15) << u;
    EXPECT_EQ(fm::tanPiGain(0.0), 0.0);
    for (double u : {std::nextafter(0.46, 1.0), 0.49, -0.1}) {
        const double g = std::tan(3.141592653589793 * u);
        EXPECT_EQ(fm::tanPiGain(u), g / (1.0 + g)) << u;
    }
    EXPECT_TRUE(std::isnan(fm::tanPiGain(kNaN)));
}

// log1p relative to the library in long double, over a table of ranges: tiny steps (where 1 + u
// rounds most of u away), around 0, toward -1, and large arguments; the ends and non-finite
// arguments are the library's own.
TEST(FastMath, Log1pOverItsRangeAndEdges) {
    if (fm::kExact) GTEST_SKIP() << "the exact-math build calls the library";
    auto relErr = [](double u) {
        const long double ref = log1pl(static_cast<long double>(u));
        return std::fabs(double((static_cast<long double>(fm::log1p(u)) - ref) / ref));
    };
    const Range ranges[] = {
        {"tiny", -1e-12, 1e-12, 4e-16},
        {"small", -1e-4, 1e-4, 4e-16},
        {"unit", -0.5, 1.0, 4e-16},
        {"toward -1", -1.0 + 0x1p-40, -0.5, 4e-16},
        {"driven", 1.0, 250.0, 4e-16},
        {"large", 1e6, 1e300, 4e-16},
    };
    for (const Range& r : ranges) {
        double worst = 0.0;
        constexpr int kSteps = 200003;
        for (int i = 0; i <= kSteps; ++i) {
            const double u = r.lo + (r.hi - r.lo) * (double(i) / kSteps);
            if (u != 0.0) worst = std::fmax(worst, relErr(u));
        }
        EXPECT_LT(worst, r.bound) << r.name;
    }
    for (double u : {1e-300, -1e-300, 0x1p-53, -0x1p-54, 0x1p-52 + 0x1p-80, std::nextafter(-1.0, 0.0), 0x1p53,
                     std::numeric_limits<double>::max() / 4})
        EXPECT_LT(relErr(u), 4e-16) << u;
    EXPECT_EQ(fm::log1p(0.0), 0.0);
    for (double u : {-1.0, -2.0, std::numeric_limits<double>::max(), kInf, -kInf})
        EXPECT_EQ(std::isnan(fm::log1p(u)), std::isnan(std::log1p(u))) << u;
    EXPECT_EQ(fm::log1p(-1.0), -kInf);
    EXPECT_EQ(fm::log1p(kInf), kInf);
    EXPECT_TRUE(std::isnan(fm::log1p(kNaN)));
}

// log1pPoly in units in the last place of the true value (long double), over a table of ranges the
// shaper's curve and other callers reach: tiny arguments (where 1 + v drops most of v), around 0,
// toward -1, a driven curve's and huge ones; the ends and non-finite arguments are the library's.
TEST(FastMath, Log1pPolyOverItsRangeAndEdges) {
    if (fm::kExact) GTEST_SKIP() << "the exact-math build calls the library";
    auto ulpErr = [](double v) {
        const long double ref = log1pl(static_cast<long double>(v));
        const double r = static_cast<double>(ref);
        const double ulp = std::nextafter(std::fabs(r), kInf) - std::fabs(r);
        return std::fabs(double((static_cast<long double>(fm::log1pPoly(v)) - ref) / ulp));
    };
    struct LogRange {
        const char* name;
        double lo, hi;
        bool geometric;  // spread by ratio (ranges over decades)
    };
    const LogRange ranges[] = {
        {"tiny", 1e-300, 1e-10, true},  {"tiny negative", -1e-10, -1e-300, false},
        {"small", 1e-10, 1e-2, true},   {"unit", -0.5, 1.0, false},
        {"toward -1", -1.0 + 0x1p-40, -0.5, false}, {"driven", 1.0, 250.0, false},
        {"huge", 250.0, 1e308, true},
    };
    for (const LogRange& r : ranges) {
        double worst = 0.0;
        constexpr int kSteps = 200003;
        for (int i = 0; i <= kSteps; ++i) {
            const double t = double(i) / kSteps;
            const double v = r.geometric ? r.lo * std::pow(r.hi / r.lo, t) : r.lo + (r.hi - r.lo) * t;
            if (v != 0.0) worst = std::fmax(worst, ulpErr(v));
        }
        EXPECT_LT(worst, 0.85) << r.name;
    }
    for (double v : {0x1p-1074, -0x1p-1074, 0x1p-53, -0x1p-54, 0x1p-52 + 0x1p-80, std::nextafter(-1.0, 0.0),
                     std::sqrt(0.5) - 1.0, std::sqrt(2.0) - 1.0, 0x1p53, std::numeric_limits<double>::max()})
        EXPECT_LT(ulpErr(v), 0.85) << v;
    for (double v : {0.0, -0.0, -1.0, -2.0, kInf, -kInf, kNaN}) {
        const double got = fm::log1pPoly(v), want = std::log1p(v);
        EXPECT_TRUE(std::memcmp(&got, &want, sizeof got) == 0 || (std::isnan(got) && std::isnan(want))) << v;
    }
}

#if VN_AVX_LANES
VN_AVX2 void log1pFour(const double* v, double* out) {
    const vn::lanes::V4 r = vn::lanes::log1pOf(vn::lanes::V4{v[0], v[1], v[2], v[3]});
    std::memcpy(out, &r, sizeof r);
}

// The four-lane log1p gives the scalar one's bits in every lane, a lane outside the domain among
// ordinary ones included.
TEST(FastMath, Log1pLanesGiveTheScalarBits) {
    if (fm::kExact || !vn::cpu::kHasAvx2) GTEST_SKIP() << "the lanes run only where AVX2 does, outside exact math";
    const double odd[] = {0.0, -0.0, -1.0, -3.0, kInf, -kInf, kNaN, 1e-310, std::numeric_limits<double>::max()};
    unsigned seed = 3;
    for (int n = 0; n < 200000; ++n) {
        double v[4], got[4];
        for (double& x : v) {
            seed = seed * 1664525u + 1013904223u;
            const double t = double(seed >> 8) / double(1u << 24);
            x = n % 5 == 0 ? odd[seed % 9] : (seed & 1 ? std::exp(-40.0 + 50.0 * t) : -0.999 * t);
        }
        log1pFour(v, got);
        for (int k = 0; k < 4; ++k) {
            const double want = fm::log1pPoly(v[k]);
            ASSERT_TRUE(std::memcmp(&got[k], &want, sizeof want) == 0 || (std::isnan(got[k]) && std::isnan(want)))
                << v[k] << ": " << got[k] << " against " << want;
        }
    }
}
#endif

// expm1 relative to the library in long double: both sides of the polynomial's edge at 1/2, tiny
// arguments, the diode pairs' range and far ones; from 700 on and for non-finite arguments the
// library's own.
TEST(FastMath, Expm1OverItsRangeAndEdges) {
    if (fm::kExact) GTEST_SKIP() << "the exact-math build calls the library";
    auto relErr = [](double x) {
        const long double ref = expm1l(static_cast<long double>(x));
        return std::fabs(double((static_cast<long double>(fm::expm1(x)) - ref) / ref));
    };
    const Range ranges[] = {
        {"tiny", -1e-12, 1e-12, 4e-16},
        {"polynomial", -0.5, 0.5, 4e-16},
        {"across 1/2", 0.45, 0.55, 4e-16},
        {"across -1/2", -0.55, -0.45, 4e-16},
        {"diode pairs", 0.5, 6.0, 4e-16},
        {"negative", -40.0, -0.5, 4e-16},
        {"far", 6.0, 699.0, 4e-16},
    };
    for (const Range& r : ranges) {
        double worst = 0.0;
        constexpr int kSteps = 200003;
        for (int i = 0; i <= kSteps; ++i) {
            const double x = r.lo + (r.hi - r.lo) * (double(i) / kSteps);
            if (x != 0.0) worst = std::fmax(worst, relErr(x));
        }
        EXPECT_LT(worst, r.bound) << r.name;
    }
    for (double x : {0.5, std::nextafter(0.5, 0.0), -0.5, std::nextafter(-0.5, 0.0), 1e-300, -1e-300, 0x1p-1074,
                     699.9, -699.9})
        EXPECT_LT(relErr(x), 4e-16) << x;
    EXPECT_EQ(fm::expm1(0.0), 0.0);
    for (double x : {700.0, 710.0, -700.0, -1e300, kInf, -kInf}) EXPECT_EQ(fm::expm1(x), std::expm1(x)) << x;
    EXPECT_TRUE(std::isnan(fm::expm1(kNaN)));
}

TEST(FastMath, HermiteSegmentReproducesCubics) {
    // f(x) = 2x^3 - x^2 + 3x - 1 between nodes 0.5 apart.
    auto f = [](double x) { return ((2.0 * x - 1.0) * x + 3.0) * x - 1.0; };
    auto df = [](double x) { return (6.0 * x - 2.0) * x + 3.0; };
    const double h = 0.5, x0 = 1.0;
    const auto c = fm::CubicSegment::hermite(f(x0), df(x0) * h, f(x0 + h), df(x0 + h) * h);
    for (double r : {0.0, 0.1, 0.5, 0.9, 1.0}) EXPECT_NEAR(c.at(r), f(x0 + r * h), 1e-14) << r;
}

}  // namespace
