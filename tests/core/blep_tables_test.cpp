#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "blep_tables.h"

namespace {

using vn::blep::Table;

TEST(BlepTables, Landmarks) {
    const Table& step = vn::blep::sharedBlepTable();
    const Table& ramp = vn::blep::sharedBlampTable();
    struct Case {
        const Table* table;
        int row, col;
        float expected, tol;
    };
    const Case cases[] = {
        {&step, 15, 64, 0.5f, 0.0f},     // just before the step: half of the band-limited rise
        {&step, 16, 0, -0.5f, 0.0f},     // just after: the ideal step has jumped
        {&step, 0, 0, 0.0f, 0.0f},       // both ends vanish
        {&step, 31, 64, 0.0f, 0.0f},
        {&ramp, 16, 0, 0.21697f, 5e-6f}, // the ramp residual peaks at the event
        {&ramp, 15, 64, 0.21697f, 5e-6f},
        {&ramp, 0, 0, 0.0f, 0.0f},
        {&ramp, 31, 64, 0.0f, 1e-6f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR((*c.table)[c.row][c.col], c.expected, c.tol) << "row " << c.row << " col " << c.col;
    }
    // Column 64 and the next row's column 0 are the same instant, except for the step at t = 0.
    for (int r = 0; r + 1 < vn::blep::kRows; ++r) {
        const float jump = r == 15 ? 1.0f : 0.0f;
        EXPECT_NEAR(step[r][64] - step[r + 1][0], jump, 1e-6f) << r;
        EXPECT_NEAR(ramp[r][64], ramp[r + 1][0], 1e-6f) << r;
    }
}

// The tables against an independent integration: the library's Bessel function and Simpson's
// rule at four times the resolution. Differences are the trapezoid rule's error.
TEST(BlepTables, MatchIndependentIntegrationOfTheWindowedSinc) {
    constexpr double kBeta = 9.51, kFc = 0.475, kHalf = 16.0;
    constexpr int kSub = 256;  // points per sample
    const int n = static_cast<int>(2 * kHalf * kSub);
    const double i0 = std::cyl_bessel_i(0.0, kBeta);
    auto kernel = [&](double x) {
        if (std::abs(x) >= kHalf) return 0.0;
        const double h = x == 0.0 ? kFc : std::sin(kFc * std::numbers::pi * x) / (std::numbers::pi * x);
        const double r = x / kHalf;
        return h * std::cyl_bessel_i(0.0, kBeta * std::sqrt(1.0 - r * r)) / i0;
    };
    // Running integrals by Simpson's rule over pairs of sub-steps.
    const double dx = 1.0 / kSub;
    std::vector<double> step(n + 1, 0.0), ramp(n + 1, 0.0);
    for (int i = 2; i <= n; i += 2) {
        const double x0 = i * dx - kHalf;
        step[i] = step[i - 2] + dx / 3.0 * (kernel(x0 - 2 * dx) + 4 * kernel(x0 - dx) + kernel(x0));
    }
    for (int i = 2; i <= n; i += 2) {
        const double mid = 0.5 * (step[i - 2] + step[i]);  // step integral is smooth: midpoint by average
        ramp[i] = ramp[i - 2] + dx / 3.0 * (step[i - 2] + 4 * mid + step[i]);
    }
    const double total = step[n];
    const Table& blep = vn::blep::sharedBlepTable();
    const Table& blamp = vn::blep::sharedBlampTable();
    double worstStep = 0.0, worstRamp = 0.0;
    for (int r = 0; r < vn::blep::kRows; ++r) {
        for (int q = 0; q < vn::blep::kCols; ++q) {
            const int i = (r * vn::blep::kPhases + q) * (kSub / vn::blep::kPhases);
            const double t = (r - 16) + q / 64.0;
            const double s = step[i] / total - (r >= 16 ? 1.0 : 0.0);
            const double a = ramp[i] / total - std::max(0.0, t);
            worstStep = std::max(worstStep, std::abs(blep[r][q] - s));
            worstRamp = std::max(worstRamp, std::abs(blamp[r][q] - a));
        }
    }
    EXPECT_LT(worstStep, 2e-5);
    EXPECT_LT(worstRamp, 5e-5);
}

TEST(BlepTables, ResidualLookup) {
    const Table& step = vn::blep::sharedBlepTable();
    struct Case {
        double t;
        float expected;
    };
    const Case cases[] = {
        {-16.0, 0.0f},                 // outside the span
        {16.0, 0.0f},
        {-1.0 + 0.5, step[15][32]},    // on a column
        {-1e-12, step[15][64]},        // just before the event: the last column of row 15
        {0.0, step[16][0]},
        {2.0 + 3.5 / 64.0, 0.5f * (step[18][3] + step[18][4])},  // half-way between columns
    };
    for (const Case& c : cases) EXPECT_NEAR(vn::blep::residualAt(step, c.t), c.expected, 1e-7f) << c.t;
}

TEST(BlepTables, BesselSeriesMatchesLibrary) {
    for (double x : {0.0, 0.5, 3.0, 9.51}) {
        EXPECT_NEAR(vn::blep::detail::besselI0(x) / std::cyl_bessel_i(0.0, x), 1.0, 1e-14) << x;
    }
}

}  // namespace
