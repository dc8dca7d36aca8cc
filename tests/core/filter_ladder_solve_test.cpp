// The fast build's ladder solve on the saturator's argument step: against the converged root of the
// anti-aliased tanh's loop equation (long double), its own stopping rule and the tangent it takes
// for the saturator's value and tanh at the solution; the same solve in vector lanes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cpu_features.h"
#include "filter_ladder.h"

namespace {

using vn::Ladder;

// The anti-aliased tanh over [p, p + d] without cancellation:
// log cosh(p + d) - log cosh p = log1p(E (E + T (2 + E)) / (2 (1 + E))), E = expm1(d), T = tanh p.
long double antiAliasedTanh(long double p, long double d) {
    const long double T = tanhl(p);
    if (d == 0.0L) return T;
    const long double E = expm1l(d);
    return log1pl(E * (E + T * (2.0L + E)) / (2.0L * (1.0L + E))) / d;
}

// Bounds of the step that stops the solve (m, below the tolerance): Newton leaves d within
// N = 0.1283 kg4 (1 + kg4 / 2)^2 m^2 of the root (|f''| <= 0.257 kg4, 1 <= f' <= 1 + kg4 / 2); the
// tangent adds at most 0.13 m^2 < 3e-11 to t (0.084 |m|^3 for the first step), 0.134 |m|^5 to T.
double newtonBound(double kg4, double m) { return 0.1283 * kg4 * (1.0 + 0.5 * kg4) * (1.0 + 0.5 * kg4) * m * m; }

TEST(LadderArgumentSolve, MatchesTheConvergedRootWithinTheNewtonAndTangentBounds) {
    const double ps[] = {0.0, 0.3, -1.2, 2.5, -6.0};
    const double kg4s[] = {0.0, 1e-4, 0.01, 0.3, 2.3};  // up to 4.2 x 0.863^4, the highest cutoff
    // Root steps: none, tiny, the usual per-sample moves, the edge of the series, beyond it.
    const double roots[] = {0.0, 1e-5, -2e-4, 3e-3, -0.02, 0.045, -0.06, 0.2, -1.5};
    int tangents = 0;
    for (double p : ps)
        for (double kg4 : kg4s)
            for (double root : roots) {
                const long double tStar = antiAliasedTanh(p, root);
                const double a = double(root + kg4 * tStar);
                const Ladder::ArgumentSolve r = Ladder::solveArgument(a, kg4, p, std::tanh(p), false);
                SCOPED_TRACE(testing::Message() << "p " << p << " kg4 " << kg4 << " root " << root);
                ASSERT_LE(r.steps, Ladder::kMaxNewtonSteps);
                ASSERT_LT(std::fabs(r.move), Ladder::kNewtonTolerance);
                // Beyond the series the quotient of log cosh loses 1e-16 / |d| (times log cosh).
                const double n = newtonBound(kg4, r.move) + 1e-15;
                EXPECT_NEAR(r.d, root, n + (std::fabs(root) > vn::adaa_detail::TanhSeries::kReach ? 1e-13 : 0.0));
                if (!r.tangent) {
                    EXPECT_TRUE(std::fabs(r.d) > vn::adaa_detail::TanhSeries::kReach ||
                                std::fabs(r.move) >= Ladder::kTangentReach);
                    continue;
                }
                ++tangents;
                EXPECT_NEAR(r.t, double(tStar), 3e-11 + 0.5 * n);
                EXPECT_NEAR(r.T, double(tanhl(p + static_cast<long double>(root))), 2e-15 + n);
            }
    EXPECT_GT(tangents, 100);  // the common case takes the tangent
}

// The solve is the specified Newton written on the argument: its stage-4 value agrees with the
// specified solve's from the last output within that solve's own stopping error,
// 0.1283 g4 k^2 tolerance^2 (its start is farther from the root).
TEST(LadderArgumentSolve, AgreesWithTheStageFourSolve) {
    const double g4 = std::pow(0.2, 4), S = 0.1, uPrev = 0.05, k = 3.0;
    const double tol = 0.1283 * g4 * k * k * Ladder::kNewtonTolerance * Ladder::kNewtonTolerance + 1e-13;
    const double fPrev = vn::FastNonlinearTable::exactLogCosh(uPrev);
    for (double base : {0.051, 0.06, 0.3, -0.2, 2.0}) {
        const Ladder::ArgumentSolve r =
            Ladder::solveArgument(base - uPrev - k * S, k * g4, uPrev, std::tanh(uPrev), false);
        const double y = (base - uPrev - r.d) / k;
        const double ySpec = Ladder::solveStage4(S, base, k, g4, S, uPrev, fPrev, false).y;
        EXPECT_NEAR(y, ySpec, tol) << base;
        if (r.tangent) {
            EXPECT_NEAR(S + g4 * r.t, ySpec, tol) << base;
        }
    }
}

// The same for a step beyond the series' reach, as the difference of log cosh in long double (1 + E
// above cancels for a large negative step): within 1e-19 |log cosh| / |d|.
long double farQuotient(long double p, long double d) {
    const auto logCoshL = [](long double x) {
        const long double a = fabsl(x);
        return a + log1pl(expl(-2.0L * a)) - 0.693147180559945309417232121458176568L;
    };
    return (logCoshL(p + d) - logCoshL(p)) / d;
}

// Beyond the series' reach the exact mode takes the saturator's value and tanh at the solution from
// log cosh differences about its first try there: within what the library's quotient itself keeps
// (each log cosh rounded to 1.1e-16 of itself, over the step).
TEST(LadderArgumentSolve, BeyondTheSeriesTheValueAndTanhAreTheQuotients) {
    const double ps[] = {0.0, 0.4, -2.0, 7.5, -19.9, 24.0};
    const double kg4s[] = {0.0, 0.05, 1.0, 2.3};
    const double roots[] = {0.051, -0.06, 0.3, -1.5, 4.0, -30.0};
    for (double p : ps)
        for (double kg4 : kg4s)
            for (double root : roots) {
                const double a = double(root + kg4 * farQuotient(p, root));
                const Ladder::ArgumentSolve r = Ladder::solveArgument(a, kg4, p, std::tanh(p), false);
                SCOPED_TRACE(testing::Message() << "p " << p << " kg4 " << kg4 << " root " << root);
                ASSERT_TRUE(r.tangent);
                const double u = p + r.d;
                const double bound = 1e-15 + 4.5e-16 * (1.0 + std::fabs(p) + std::fabs(u)) / std::fabs(r.d);
                EXPECT_NEAR(r.t, double(farQuotient(p, r.d)), bound);
                EXPECT_NEAR(r.T, double(tanhl(u)), 2e-15);
            }
}

TEST(LadderArgumentSolve, NonFiniteInputRunsOutOfStepsWithoutATangent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Ladder::ArgumentSolve r = Ladder::solveArgument(nan, 0.01, 0.2, std::tanh(0.2), false);
    EXPECT_EQ(r.steps, Ladder::kMaxNewtonSteps);
    EXPECT_FALSE(r.tangent);
    EXPECT_TRUE(std::isnan(r.d));
}

#if VN_AVX_LANES

// The lanes' solve (Ladder::solveLanes, four at once) against solveArgument over a table of edge
// cases: no step, the tolerance's edge, each reach of the series, beyond it, large tanh, and idle
// lanes.
TEST(LadderArgumentSolve, InLanesIsTheScalarSolve) {
    if (!vn::cpu::kHasAvx2) GTEST_SKIP() << "no AVX2: the ladders step alone";
    const struct {
        double a, kg4, uPrev;
    } rows[] = {
        {0.0, 0.0, 0.0},       {1e-7, 0.5, 0.3},      {2.4e-4, 1.0, -0.2},  {-2.5e-4, 3.9, 1.5},  {0x1p-9, 0.2, 0.0},
        {0x1p-7, 2.0, -2.0},   {0x1p-5, 4.0, 0.7},    {0.045, 0.01, 3.0},   {0.06, 0.01, -0.1},   {0.5, 4.2, 0.0},
        {-3.0, 0.1, 6.0},      {1e-3, 4.2, 19.0},     {-0.02, 1.3, -19.0},  {0.01, 0.0, 0.25},    {-1e-12, 2.0, 0.9},
    };
    constexpr int kRows = sizeof(rows) / sizeof(rows[0]);
    int solved = 0;
    for (int first = 0; first < kRows; first += Ladder::kLanes) {
        Ladder::LaneInputs in;
        for (int j = 0; j < Ladder::kLanes; ++j) {
            const auto& r = rows[(first + j) % kRows];
            in.a[j] = r.a;
            in.kg4[j] = r.kg4;
            in.uPrev[j] = r.uPrev;
            in.tPrev[j] = std::tanh(r.uPrev);
        }
        Ladder::LaneResults out;
        Ladder::solveLanes(in, Ladder::kLanes, out);
        for (int j = 0; j < Ladder::kLanes; ++j) {
            const Ladder::ArgumentSolve s = Ladder::solveArgument(in.a[j], in.kg4[j], in.uPrev[j], in.tPrev[j], false);
            if (!out.ok[j]) continue;  // a step left the series' reach: the scalar step takes it
            ++solved;
            EXPECT_EQ(out.d[j], s.d) << "row " << (first + j) % kRows;
            double t = s.t, T = s.T;
            if (!s.tangent) {  // the scalar step's saturationAt: the whole series at the solved argument
                const double dd = (in.uPrev[j] + s.d) - in.uPrev[j];
                const vn::adaa_detail::ValueSlope v = vn::adaa_detail::TanhSeries(in.tPrev[j]).at(dd);
                t = v.value;
                T = vn::adaa_detail::TanhSeries::tanhAfter(dd, v);
            }
            EXPECT_EQ(out.t[j], t) << "row " << (first + j) % kRows;
            EXPECT_EQ(out.T[j], T) << "row " << (first + j) % kRows;
        }
    }
    EXPECT_GE(solved, 5);
}

#endif

}  // namespace
