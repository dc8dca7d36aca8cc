// The checked-in attractor states: the known rows, the spans, and that each row is the state one
// row interval after the previous one on the same trajectory.

#include "chaos_seeds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "chaos_systems.h"
#include "lfo.h"

namespace {

using Table = const double (&)[vn::chaos_detail::kSeedRows][3];

struct Known {
    int row;
    std::array<double, 3> state;
};

void expectRows(Table table, std::initializer_list<Known> rows) {
    for (const Known& k : rows)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(table[k.row][i], k.state[i]) << "row " << k.row << " axis " << i;
}

TEST(ChaosSeeds, KnownRows) {
    expectRows(vn::Lfo::kLorenzSeeds, {{0, {2.5969739014, 2.445533018, 20.4118505718}},
                                       {1, {0.4174142633, 0.942801151, 16.0312522223}},
                                       {127, {9.3778274076, 4.0856973502, 33.6273418757}}});
    expectRows(vn::Lfo::kRosslerSeeds, {{0, {1.6099498144, 3.4820124409, 0.0624230021}},
                                        {1, {-4.7530276246, -1.2997912685, 0.0189943016}},
                                        {127, {3.5540271979, 0.6542982007, 0.0870132492}}});
}

TEST(ChaosSeeds, TablesSpanTheirAttractors) {
    struct Span {
        Table table;
        double lo[3], hi[3], decimals;
    };
    const Span spans[] = {{vn::Lfo::kLorenzSeeds, {-14.05, -21.37, 6.67}, {17.21, 21.87, 43.71}, 100.0},
                          {vn::Lfo::kRosslerSeeds, {-8.89, -9.97, 0.014}, {8.94, 7.65, 21.87}, 100.0}};
    for (const Span& s : spans) {
        for (int axis = 0; axis < 3; ++axis) {
            double lo = s.table[0][axis], hi = lo;
            for (const auto& row : s.table) {
                lo = std::min(lo, row[axis]);
                hi = std::max(hi, row[axis]);
            }
            // The spans are quoted to two decimals (three for the small Rossler z).
            const double tol = axis == 2 && s.lo[2] < 0.1 ? 0.0005 : 0.005;
            EXPECT_NEAR(lo, s.lo[axis], tol) << axis;
            EXPECT_NEAR(hi, s.hi[axis], 0.005) << axis;
        }
    }
}

// Re-integrating a row over one row interval reaches the next row: all 128 lie on one trajectory.
template <class System>
void expectOneTrajectory(Table table, double tolerance) {
    for (int k = 0; k + 1 < vn::chaos_detail::kSeedRows; ++k) {
        double x = table[k][0], y = table[k][1], z = table[k][2];
        for (long i = 0; i < vn::chaos_detail::kSeedRowSteps; ++i)
            vn::chaos_detail::rk4Step<System>(x, y, z, vn::chaos_detail::kSeedRowStep);
        const double err = std::max({std::fabs(x - table[k + 1][0]), std::fabs(y - table[k + 1][1]),
                                     std::fabs(z - table[k + 1][2])});
        EXPECT_LT(err, tolerance) << "row " << k << " to " << k + 1;
    }
}

TEST(ChaosSeeds, RowsLieOnOneTrajectory) {
    // Ten-decimal rounding grows by at most a few hundred times over one interval.
    expectOneTrajectory<vn::chaos_detail::Lorenz>(vn::Lfo::kLorenzSeeds, 1e-6);
    expectOneTrajectory<vn::chaos_detail::Rossler>(vn::Lfo::kRosslerSeeds, 1e-6);
}

TEST(ChaosSeeds, SeedOnePlacesStatesAlongTheTable) {
    double x, y, z;
    for (int k : {0, 1, 64, 127}) {
        vn::Lfo::seedOne<vn::Lfo::LorenzD>(x, y, z, vn::Lfo::kLorenzSeeds, k / 128.0);
        EXPECT_EQ(x, vn::Lfo::kLorenzSeeds[k][0]);
        EXPECT_EQ(y, vn::Lfo::kLorenzSeeds[k][1]);
        EXPECT_EQ(z, vn::Lfo::kLorenzSeeds[k][2]);
    }
    // Between rows: the nearest earlier row integrated by the remainder, in steps of at most 0.05.
    const double u = (10 + 0.5) / 128.0;  // 1.171875 past row 10: 24 steps
    vn::Lfo::seedOne<vn::Lfo::RosslerD>(x, y, z, vn::Lfo::kRosslerSeeds, u);
    double ex = vn::Lfo::kRosslerSeeds[10][0], ey = vn::Lfo::kRosslerSeeds[10][1], ez = vn::Lfo::kRosslerSeeds[10][2];
    for (int i = 0; i < 24; ++i) vn::chaos_detail::rk4Step<vn::chaos_detail::Rossler>(ex, ey, ez, 1.171875 / 24);
    EXPECT_EQ(x, ex);
    EXPECT_EQ(y, ey);
    EXPECT_EQ(z, ez);
    // Out of range draws are held to the table.
    vn::Lfo::seedOne<vn::Lfo::LorenzD>(x, y, z, vn::Lfo::kLorenzSeeds, -1.0);
    EXPECT_EQ(x, vn::Lfo::kLorenzSeeds[0][0]);
}

}  // namespace
