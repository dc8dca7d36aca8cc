// The triode law's tables against its closed form, and the stage solvers: the DC operating points
// and the bounded per-sub-sample solves.

#include "fx/amp_triode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vn {
namespace {

const KorenTables& tables() { return TriodeStage::kKorenTables; }

struct Eval {
    double ip, gp, gm;
};
Eval table(AmpTube t, double vg, double vp) {
    Eval e;
    tables().evaluate(t, vg, vp, e.ip, e.gp, &e.gm);
    return e;
}
Eval closed(AmpTube t, double vg, double vp) {
    Eval e;
    KorenTables::evaluateClosed(amp_detail::tubeConstants(t), vg, vp, e.ip, e.gp, &e.gm);
    return e;
}
// The grid voltage that puts z at the given value.
double gridForZ(AmpTube t, double z, double vp) {
    const KorenConstants& k = amp_detail::tubeConstants(t);
    return (z / k.kp - 1.0 / k.mu) * std::sqrt(vp * vp + k.kvb);
}

TEST(AmpTubeTables, StayCloseToTheClosedFormWhereTheTubeConducts) {
    for (AmpTube t : {AmpTube::Ax7, AmpTube::Ay7, AmpTube::Au7}) {
        double worstIp = 0.0, worstGp = 0.0, worstGm = 0.0;
        for (double vg = -8.0; vg <= 3.0; vg += 0.173)
            for (double vp = 1.0; vp <= 799.0; vp += 6.37) {
                const Eval a = table(t, vg, vp), b = closed(t, vg, vp);
                if (b.ip < 1e-6) continue;
                worstIp = std::max(worstIp, std::fabs(a.ip - b.ip) / b.ip);
                worstGp = std::max(worstGp, std::fabs(a.gp - b.gp) / (std::fabs(b.gp) + b.ip / vp));
                worstGm = std::max(worstGm, std::fabs(a.gm - b.gm) / b.gm);
            }
        EXPECT_LT(worstIp, 2e-5) << int(t);
        EXPECT_LT(worstGp, 1e-4) << int(t);
        EXPECT_LT(worstGm, 1e-4) << int(t);
    }
}

TEST(AmpTubeTables, EdgesOfTheTablesHandOverToTheClosedForm) {
    const AmpTube t = AmpTube::Ax7;
    const double vg = -1.0;
    // The plate range is inclusive at both ends.
    for (double vp : {800.0, 0.5}) {
        const Eval a = table(t, vg, vp), b = closed(t, vg, vp);
        EXPECT_NE(a.ip, b.ip) << vp;  // the float tables, not the closed form
        EXPECT_NEAR(a.ip, b.ip, 2e-5 * b.ip) << vp;
    }
    for (double vp : {800.001, 0.4999, 1500.0}) {
        const Eval a = table(t, vg, vp), b = closed(t, vg, vp);
        EXPECT_EQ(a.ip, b.ip) << vp;
        EXPECT_EQ(a.gp, b.gp) << vp;
        EXPECT_EQ(a.gm, b.gm) << vp;
    }
    // z just below 32 reads the tables, from 32 on the closed form serves.
    const double vp = 200.0;
    const Eval inside = table(t, gridForZ(t, 31.999, vp), vp);
    EXPECT_NE(inside.ip, closed(t, gridForZ(t, 31.999, vp), vp).ip);
    const double above = gridForZ(t, 32.001, vp);
    EXPECT_EQ(table(t, above, vp).ip, closed(t, above, vp).ip);
    // At z <= -32 the tube is cut off; just above, it conducts a little.
    for (double z : {-32.0001, -40.0, -500.0}) {
        const Eval e = table(t, gridForZ(t, z, vp), vp);
        EXPECT_EQ(e.ip, 0.0) << z;
        EXPECT_EQ(e.gp, 0.0) << z;
        EXPECT_EQ(e.gm, 0.0) << z;
    }
    EXPECT_GT(table(t, gridForZ(t, -31.99, vp), vp).ip, 0.0);
    // Without a place for gm nothing is written there.
    double ip, gp;
    tables().evaluate(t, vg, 300.0, ip, gp, nullptr);
    EXPECT_GT(ip, 0.0);
}

TEST(AmpTubeTables, PlateTableHoldsTheTubesScale) {
    // c = 2 / (kp^ex kg1): Ip at z where softplus = 1 scales with vp^ex.
    const struct {
        AmpTube t;
        double c;
    } cases[] = {{AmpTube::Ax7, 2.433954077045839e-7}, {AmpTube::Ay7, 1.640950562731189e-6}, {AmpTube::Au7, 5.3405368550276195e-6}};
    for (const auto& c : cases) {
        const KorenConstants& k = amp_detail::tubeConstants(c.t);
        EXPECT_NEAR(2.0 / (std::pow(k.kp, k.ex) * k.kg1), c.c, c.c * 1e-12);
        const double z = std::log(std::exp(1.0) - 1.0);  // softplus(z) = 1
        const double vp = 250.0;
        EXPECT_NEAR(table(c.t, gridForZ(c.t, z, vp), vp).ip, c.c * std::pow(vp, k.ex), c.c * std::pow(vp, k.ex) * 2e-5);
    }
}

TriodeStage fixedStage() {
    TriodeStage s;  // 12AX7, 100 kilohm plate and grid resistors, -1.5 V bias
    s.vpq_ = s.solveRawVp(s.gridBias_, 300.0);
    s.plateState_ = s.vpq_;
    return s;
}

TEST(AmpTriodeStage, GridFarBelowConductionFollowsTheDriveWithoutNewton) {
    TriodeStage s = fixedStage();
    s.gridState_ = -4.0;
    double ip;
    bool nonlinear;
    s.solveFixed<1, false>(-3.0, 300.0, ip, nonlinear);
    EXPECT_EQ(s.gridState_, -4.5);
    EXPECT_FALSE(nonlinear);
}

TEST(AmpTriodeStage, PositiveGridSettlesWhereTheSeriesResistorCarriesTheGridCurrent) {
    TriodeStage s = fixedStage();
    const double x0 = s.gridState_;
    double ip;
    bool nonlinear;
    s.solveFixed<1, false>(6.5, 300.0, ip, nonlinear);
    const double x = s.gridState_;
    double avg, slope;
    amp_detail::gridCurrentAverage(x, x0, avg, slope);
    EXPECT_NEAR((5.0 - x) / s.rg_, avg, 1e-12);
    EXPECT_GT(x, 0.0);
    EXPECT_LT(x, 5.0);
    EXPECT_TRUE(nonlinear);
}

TEST(AmpTriodeStage, PlateStaysWithinHalfAVoltAndTwiceTheSupply) {
    // Strong grid drive at a low plate can send the linearised step anywhere: the clamps hold it.
    int clamped = 0;
    for (double e : {-50.0, 0.0, 6.5, 20.0, 100.0})
        for (double plate : {0.5, 20.0, 300.0, 600.0})
            for (double rg : {0.0, 1e5})
                for (double rp : {1e5, 1e7}) {
                    TriodeStage s = fixedStage();
                    s.rg_ = rg;
                    s.rp_ = rp;
                    s.plateState_ = plate;
                    double ip;
                    bool nonlinear;
                    s.solveFixed<2, false>(e, 300.0, ip, nonlinear);
                    EXPECT_GE(s.plateState_, 0.5);
                    EXPECT_LE(s.plateState_, 600.0);
                    if (s.plateState_ == 0.5 || s.plateState_ == 600.0) ++clamped;
                }
    EXPECT_GT(clamped, 0);
    bool nonlinear;

    // The predictor's start is held below twice the supply and above 0.5 V.
    for (const auto& [state, step, start] : {std::tuple{590.0, 30.0, 600.0}, {1.0, -5.0, 0.5}, {200.0, 3.0, 203.0}}) {
        TriodeStage p = fixedStage(), q = fixedStage();
        p.plateState_ = state;
        p.plateStep_ = step;
        q.plateState_ = start;
        double ipP, ipQ;
        const double yP = p.solveFixed<1, true>(-0.2, 300.0, ipP, nonlinear);
        const double yQ = q.solveFixed<1, false>(-0.2, 300.0, ipQ, nonlinear);
        EXPECT_EQ(yP, yQ) << state;
        EXPECT_EQ(ipP, ipQ) << state;
        EXPECT_EQ(p.plateStep_, p.plateState_ - state) << state;
        EXPECT_EQ(q.plateStep_, 0.0);
    }
}

TEST(AmpTriodeStage, SecondPlateStepRunsOnlyWhenTheFirstMovedTheSolution) {
    TriodeStage a = fixedStage(), b = fixedStage();
    double ipA, ipB;
    bool nl;
    // At rest the first step is below 1e-6 V: one evaluation, as with a single step.
    const double yA = a.solveFixed<2, false>(0.0, 300.0, ipA, nl);
    const double yB = b.solveFixed<1, false>(0.0, 300.0, ipB, nl);
    EXPECT_EQ(yA, yB);
    EXPECT_EQ(ipA, ipB);
    // A large swing takes the second step, which lands closer to the plate's load line.
    a = fixedStage();
    b = fixedStage();
    a.solveFixed<2, false>(1.2, 300.0, ipA, nl);
    b.solveFixed<1, false>(1.2, 300.0, ipB, nl);
    EXPECT_NE(a.plateState_, b.plateState_);
    auto residual = [](const TriodeStage& s) {
        double i, g;
        s.evaluate(s.gridState_, s.plateState_, i, g, nullptr);
        return std::fabs(s.rp_ * i + s.plateState_ - 300.0);
    };
    EXPECT_LT(residual(a), residual(b));
}

TEST(AmpTriodeStage, CathodeBiasedCurrentStaysBetweenCutOffAndTheLoadLine) {
    TriodeStage s;
    s.rk_ = 1500.0;
    const double ip0 = s.solveQuiescentIp(300.0);
    EXPECT_GT(ip0, 0.0);
    s.vpq_ = 300.0 - s.rp_ * ip0;
    const double imax = 300.0 / (s.rp_ + s.rk_);
    for (double e : {-400.0, -5.0, 0.0, 3.0, 50.0, 400.0}) {
        s.gridState_ = -s.rk_ * ip0;
        s.currentState_ = ip0;
        double ip;
        bool nonlinear;
        for (int i = 0; i < 16; ++i) s.solveCathode<3>(e, 300.0, ip, nonlinear);
        EXPECT_GE(ip, 0.0) << e;
        EXPECT_LE(ip, imax) << e;
        EXPECT_TRUE(std::isfinite(s.gridState_)) << e;
    }
    // At rest the operating point holds: no output, the quiescent current.
    s.gridState_ = -s.rk_ * ip0;
    s.currentState_ = ip0;
    double ip;
    bool nonlinear;
    EXPECT_NEAR(s.solveCathode<3>(0.0, 300.0, ip, nonlinear), 0.0, 1e-9);
    EXPECT_NEAR(ip, ip0, 1e-12);
    EXPECT_FALSE(nonlinear);
}

TEST(AmpTriodeStage, GridCurrentLawJoinsSmoothlyAndItsAverageIsItsAntiderivative) {
    using namespace amp_detail;
    for (double v : {-0.5, 0.5}) {
        EXPECT_NEAR(gridCurrent(v - 1e-9), gridCurrent(v + 1e-9), 1e-11) << v;
        EXPECT_NEAR(gridCurrentIntegral(v - 1e-9), gridCurrentIntegral(v + 1e-9), 1e-12) << v;
    }
    double avg, slope;
    gridCurrentAverage(0.3, 0.3, avg, slope);
    EXPECT_DOUBLE_EQ(avg, gridCurrent(0.3));
    EXPECT_DOUBLE_EQ(slope, 0.5 * gridCurrentSlope(0.3));
    gridCurrentAverage(1.5, -1.0, avg, slope);
    EXPECT_DOUBLE_EQ(avg, (gridCurrentIntegral(1.5) - gridCurrentIntegral(-1.0)) / 2.5);
}

}  // namespace
}  // namespace vn
