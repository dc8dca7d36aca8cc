// FACE, a two-transistor fuzz: Q1 (emitter grounded) drives Q2 directly, Q2's emitter feeds back to
// Q1's base through 100 kOhm, the fuzz pot splits Q2's emitter resistor against a bypass capacitor,
// and the output leaves Q2's collector load through a coupling capacitor into the volume pot. Both
// transistors follow the Ebers-Moll transport model; the four node voltages are solved together per
// sub-sample by Newton's method with pivoting and junction limiting, starting from the bias point.

#include <algorithm>
#include <cmath>

#include "state_guard.h"
#include "stomp.h"

namespace vn {

namespace {

constexpr double kSupply = 9.0;
constexpr double kBoltzmannOverQ = 8.617333262e-05;  // V per kelvin
constexpr double kGc1 = 1.0 / 33000.0;               // Q1 collector resistor
constexpr double kGfb = 1.0 / 100000.0;              // feedback from Q2's emitter to Q1's base
constexpr double kFuzzPot = 1000.0;
constexpr double kVolumePot = 500000.0;
constexpr double kLn5000 = 8.51719321376798;
constexpr int kNewtonIterations = 8;
constexpr int kBiasSteps = 400;
// A Newton step below this (volts, every node) ends the solve: near the root the next step would
// be of the order of its square over the junction's 2 n Vt, far below a microvolt.
constexpr double kStepTolerance = 1e-5;
// Steps allowed from the extrapolated start before the solve starts again from the last solution.
constexpr int kPredictedSteps = 2;

struct Transistors {
    double is, betaF, betaR, kE, kC;
    double leak;  // collector-base leakage, zero at the modelled temperature
    // Derived once per sub-sample rather than per junction evaluation.
    double invBetaF = 1.0 / betaF, invBetaR = 1.0 / betaR, r = 1.0 + 1.0 / betaR;
    double isKE = is * kE, isKC = is * kC;
};

// The linear network around the transistors: input branch, junction capacitors, emitter network,
// collector load, each as a conductance and the source current its history or supply drives.
struct Network {
    double gIn, jIn;
    double gCb1, s1, gCb2, s2;
    double gEq, jE;
    double gLoad, jLoad;
};

// exp from the table and its slope: 0 below the table, the tangent's slope above it.
[[gnu::always_inline]] inline void expWithSlope(double u, double& e, double& de) {
    e = Stomp::tableExp(u);
    de = u <= -32.0 ? 0.0 : (u >= 24.0 ? Stomp::kFaceExpJoin : e);
}

struct Junctions {
    double iC, iB, dCdBe, dCdBc, dBdBe, dBdBc;
};

[[gnu::always_inline]] inline Junctions transistor(const Transistors& q, double vbe, double vbc) {
    double eF, dF, eR, dR;
    expWithSlope(q.kE * vbe, eF, dF);
    expWithSlope(q.kC * vbc, eR, dR);
    const double iF = q.is * (eF - 1.0), iR = q.is * (eR - 1.0);
    const double gF = q.isKE * dF, gR = q.isKC * dR;
    return {iF - q.r * iR + q.leak, iF * q.invBetaF + iR * q.invBetaR - q.leak, gF, -q.r * gR, gF * q.invBetaF,
            gR * q.invBetaR};
}

// Residuals (currents leaving each node) and their Jacobian at the node voltages x.
[[gnu::always_inline]] inline void evaluate(const double (&x)[4], const Transistors& q, const Network& n, double (&f)[4],
                                           double (&j)[4][4]) {
    const Junctions a = transistor(q, x[0], x[0] - x[1]);
    const Junctions b = transistor(q, x[1] - x[2], x[1] - x[3]);
    const double i1 = n.gCb1 * ((x[0] - x[1]) - n.s1);
    const double i2 = n.gCb2 * ((x[1] - x[3]) - n.s2);
    const double iE2 = b.iC + b.iB;
    const double dEdBe = b.dCdBe + b.dBdBe, dEdBc = b.dCdBc + b.dBdBc;

    // The linear parts first and the junctions' terms last, so each entry waits on the junctions
    // for one or two additions rather than a row of them.
    f[0] = (i1 + (x[0] - x[2]) * kGfb + n.gIn * x[0] - n.jIn) + a.iB;
    f[1] = ((x[1] - kSupply) * kGc1 - i1 + i2) + (a.iC + b.iB);
    f[2] = (n.jE - (x[2] - x[0]) * kGfb - n.gEq * x[2]) + iE2;
    f[3] = (n.gLoad * x[3] - n.jLoad - i2) + b.iC;

    j[0][0] = (a.dBdBe + a.dBdBc) + ((n.gCb1 + kGfb) + n.gIn);
    j[0][1] = -a.dBdBc - n.gCb1;
    j[0][2] = -kGfb;
    j[0][3] = 0.0;
    j[1][0] = a.dCdBe + a.dCdBc - n.gCb1;
    j[1][1] = ((b.dBdBe + b.dBdBc) - a.dCdBc) + ((kGc1 + n.gCb1) + n.gCb2);
    j[1][2] = -b.dBdBe;
    j[1][3] = -b.dBdBc - n.gCb2;
    j[2][0] = kGfb;
    j[2][1] = dEdBe + dEdBc;
    j[2][2] = -dEdBe - (kGfb + n.gEq);
    j[2][3] = -dEdBc;
    j[3][0] = 0.0;
    j[3][1] = b.dCdBe + b.dCdBc - n.gCb2;
    j[3][2] = -b.dCdBe;
    j[3][3] = (n.gLoad + n.gCb2) - b.dCdBc;
}

// Solves a x = b in place of b by Gaussian elimination with partial pivoting; false when a pivot
// is too small to trust. Written out for the fixed size (the solve runs on every Newton step of
// every sub-sample): the same operations in the same order as the plain loops, so the same result.
template <int C>
[[gnu::always_inline]] inline bool eliminateColumn(double (&a)[4][4], double (&b)[4]) {
    int piv = C;
    for (int r = C + 1; r < 4; ++r)
        if (std::fabs(a[r][C]) > std::fabs(a[piv][C])) piv = r;
    if (!(std::fabs(a[piv][C]) >= 1e-300)) return false;
    if (piv != C) {
        for (int k = 0; k < 4; ++k) std::swap(a[C][k], a[piv][k]);
        std::swap(b[C], b[piv]);
    }
#pragma GCC unroll 4
    for (int r = C + 1; r < 4; ++r) {
        const double l = a[r][C] / a[C][C];
#pragma GCC unroll 4
        for (int k = C; k < 4; ++k) a[r][k] -= l * a[C][k];
        b[r] -= l * b[C];
    }
    return true;
}

bool solve4(double (&a)[4][4], double (&b)[4]) {
    if (!eliminateColumn<0>(a, b) || !eliminateColumn<1>(a, b) || !eliminateColumn<2>(a, b) ||
        !eliminateColumn<3>(a, b))
        return false;
    b[3] = b[3] / a[3][3];
    b[2] = (b[2] - a[2][3] * b[3]) / a[2][2];
    b[1] = ((b[1] - a[1][2] * b[2]) - a[1][3] * b[3]) / a[1][1];
    b[0] = (((b[0] - a[0][1] * b[1]) - a[0][2] * b[2]) - a[0][3] * b[3]) / a[0][0];
    return true;
}

// solve4 for this circuit's Jacobian, whose entries (0, 3) and (3, 0) are always zero, by its 2 x 2
// blocks: Q1's nodes A, Q2's emitter and collector D, the couplings B and C. A's inverse, then the
// Schur complement S = D - C A^-1 B and its inverse: two divisions on the chain where elimination
// runs four and three back substitutions after them, and the rest in parallel. When either block's
// determinant is too small against its products to trust, or the result is not finite, it returns
// false and the caller takes solve4 on the untouched a and b.
[[gnu::always_inline]] inline bool solveBlocks(const double (&a)[4][4], const double (&b)[4], double (&x)[4]) {
    constexpr double kCancel = 1e-12;
    const double pa = a[0][0] * a[1][1], qa = a[0][1] * a[1][0];
    const double detA = pa - qa;
    const double iA = 1.0 / detA;
    // A^-1 B and A^-1 b (B's entry (0, 1) is zero).
    const double e00 = (a[1][1] * a[0][2] - a[0][1] * a[1][2]) * iA;
    const double e10 = (a[0][0] * a[1][2] - a[1][0] * a[0][2]) * iA;
    const double e01 = -(a[0][1] * a[1][3]) * iA;
    const double e11 = (a[0][0] * a[1][3]) * iA;
    const double y0 = (a[1][1] * b[0] - a[0][1] * b[1]) * iA;
    const double y1 = (a[0][0] * b[1] - a[1][0] * b[0]) * iA;
    // S = D - C A^-1 B and the right side b - C A^-1 b below (C's entry (1, 0) is zero).
    const double s00 = a[2][2] - (a[2][0] * e00 + a[2][1] * e10);
    const double s01 = a[2][3] - (a[2][0] * e01 + a[2][1] * e11);
    const double s10 = a[3][2] - a[3][1] * e10;
    const double s11 = a[3][3] - a[3][1] * e11;
    const double r2 = b[2] - (a[2][0] * y0 + a[2][1] * y1);
    const double r3 = b[3] - a[3][1] * y1;
    const double ps = s00 * s11, qs = s01 * s10;
    const double detS = ps - qs;
    const double iS = 1.0 / detS;
    x[2] = (s11 * r2 - s01 * r3) * iS;
    x[3] = (s00 * r3 - s10 * r2) * iS;
    x[0] = y0 - (e00 * x[2] + e01 * x[3]);
    x[1] = y1 - (e10 * x[2] + e11 * x[3]);
    return std::fabs(detA) > kCancel * (std::fabs(pa) + std::fabs(qa)) &&
           std::fabs(detS) > kCancel * (std::fabs(ps) + std::fabs(qs)) && std::isfinite(x[0] + x[1] + x[2] + x[3]);
}

// Whether pnjlim changes a junction's step from vOld to v.
[[gnu::always_inline]] inline bool limits(double v, double vOld, double vt, double vcrit) {
    return v > vcrit && std::fabs(v - vOld) > 2.0 * vt;
}

// Keeps a junction's Newton step from jumping far up its exponential.
[[gnu::always_inline]] inline double pnjlim(double v, double vOld, double vt, double vcrit) {
    if (limits(v, vOld, vt, vcrit)) {
        if (vOld <= 0.0) return vt * std::log(v / vt);
        const double arg = 1.0 + (v - vOld) / vt;
        return arg > 0.0 ? vOld + vt * std::log(arg) : vcrit;
    }
    return v;
}

Transistors transistorsOf(const stomp_detail::FaceComponents& row, double vt, double leak) {
    return {row.is, row.betaF, row.betaR, 1.0 / (row.nBE * vt), 1.0 / (row.nBC * vt), leak};
}

// A Newton step's move d from the residuals f and Jacobian j; false when the system cannot be solved.
[[gnu::always_inline]] inline bool faceNewtonSolve(const double (&f)[4], double (&j)[4][4], double (&d)[4]) {
    const double r[4] = {-f[0], -f[1], -f[2], -f[3]};
    if (!solveBlocks(j, r, d)) {
        for (int k = 0; k < 4; ++k) d[k] = r[k];
        if (!solve4(j, d)) return false;
    }
    return true;
}

// A Newton step's move d of the node voltages x; false when the system cannot be solved.
[[gnu::always_inline]] inline bool faceNewtonMove(const double (&x)[4], const Transistors& q, const Network& n,
                                                  double (&d)[4]) {
    double f[4], j[4][4];
    evaluate(x, q, n, f, j);
    return faceNewtonSolve(f, j, d);
}

// Takes the move d with junction limiting; true once it moves no node by more than kStepTolerance
// (quadratic convergence leaves far less than that).
[[gnu::always_inline]] inline bool faceNewtonTake(double (&x)[4], const double (&d)[4], const Stomp::FaceNet& c) {
    double next[4] = {x[0] + d[0], x[1] + d[1], x[2] + d[2], x[3] + d[3]};
    // The junctions are rebuilt from their limited voltages only where a limit applies; nearly
    // every step stays within them and takes the nodes as they are.
    if (limits(next[0], x[0], c.vtE, c.vcritE) || limits(next[0] - next[1], x[0] - x[1], c.vtC, c.vcritC) ||
        limits(next[1] - next[2], x[1] - x[2], c.vtE, c.vcritE) ||
        limits(next[1] - next[3], x[1] - x[3], c.vtC, c.vcritC)) {
        const double x1 = next[1];
        const double vbe1 = pnjlim(next[0], x[0], c.vtE, c.vcritE);
        const double vbc1 = pnjlim(vbe1 - x1, x[0] - x[1], c.vtC, c.vcritC);
        const double vbe2 = pnjlim(x1 - next[2], x[1] - x[2], c.vtE, c.vcritE);
        const double vbc2 = pnjlim(x1 - next[3], x[1] - x[3], c.vtC, c.vcritC);
        next[0] = vbe1;
        next[1] = vbe1 - vbc1;
        next[2] = vbe1 - vbc1 - vbe2;
        next[3] = vbe1 - vbc1 - vbc2;
    }
    double change = 0.0;
    for (int k = 0; k < 4; ++k) {
        change = std::max(change, std::fabs(next[k] - x[k]));
        x[k] = next[k];
    }
    return change < kStepTolerance;
}

// Newton's method with junction limiting on the node voltages x from their start, at most maxSteps
// steps; true once a step converges.
bool faceNewton(double (&x)[4], const Transistors& q, const Network& n, const Stomp::FaceNet& c, int maxSteps) {
    for (int it = 0; it < maxSteps; ++it) {
        double d[4];
        if (!faceNewtonMove(x, q, n, d)) return false;
        if (faceNewtonTake(x, d, c)) return true;
    }
    return false;
}

// One sub-sample's solve on one pedal: its transistors, its network, its rate constants, and the
// node voltages from their start (the straight line through the last two solutions).
struct FaceLane {
    Transistors q;
    Network n;
    const Stomp::FaceNet* c;
    double x[4];
};

[[gnu::always_inline]] inline FaceLane faceLane(const Stomp& st, double in) {
    const Stomp::Face& s = st.face_;
    const auto variant = std::size_t(s.cachedVariant);
    const auto& row = stomp_detail::kFaceComponents[variant];
    const Stomp::FaceNet& c = st.faceNet_[variant];
    FaceLane lane{{row.is, row.betaF, row.betaR, c.kE, c.kC, 0.0},
                  {s.gIn, s.gIn * (in - s.sIn), c.gCb1, s.s1, c.gCb2, s.s2, s.gEq, s.gEh * s.sE, c.a3,
                   c.c9 + c.cY * s.sOut},
                  &c,
                  {}};
    for (int k = 0; k < 4; ++k) lane.x[k] = 2.0 * s.x[k] - s.xPrev[k];
    return lane;
}

// Newton from the lane's start for kPredictedSteps steps; where that does not settle within them
// (a junction switching hard), again from the last solution for kNewtonIterations.
[[gnu::always_inline]] inline void faceSolve(FaceLane& a, const double (&last)[4]) {
    if (!faceNewton(a.x, a.q, a.n, *a.c, kPredictedSteps)) {
        for (int k = 0; k < 4; ++k) a.x[k] = last[k];
        faceNewton(a.x, a.q, a.n, *a.c, kNewtonIterations);
    }
}

// faceSolve on two lanes, their steps side by side: each lane takes exactly its own steps, so that
// its result is the one it gets alone, while the processor overlaps the lanes' chains.
[[gnu::always_inline]] inline void faceSolvePair(FaceLane (&lanes)[2], const double* const (&last)[2]) {
    int left[2] = {kPredictedSteps, kPredictedSteps};
    bool again[2] = {false, false}, live[2] = {true, true};
    while (live[0] || live[1]) {
        // Each stage of the step on both lanes before the next stage.
        double f[2][4] = {}, j[2][4][4], d[2][4];
        bool moved[2];
#pragma GCC unroll 2
        for (int l = 0; l < 2; ++l)
            if (live[l]) evaluate(lanes[l].x, lanes[l].q, lanes[l].n, f[l], j[l]);
#pragma GCC unroll 2
        for (int l = 0; l < 2; ++l) moved[l] = live[l] && faceNewtonSolve(f[l], j[l], d[l]);
#pragma GCC unroll 2
        for (int l = 0; l < 2; ++l) {
            if (!live[l]) continue;
            if (moved[l] && faceNewtonTake(lanes[l].x, d[l], *lanes[l].c)) {
                live[l] = false;
            } else if (!moved[l] || --left[l] == 0) {
                if (again[l]) {
                    live[l] = false;
                } else {
                    again[l] = true;
                    left[l] = kNewtonIterations;
                    for (int k = 0; k < 4; ++k) lanes[l].x[k] = last[l][k];
                }
            }
        }
    }
}

// Takes a lane's solution into its pedal's states and meters; returns the sub-sample's output.
[[gnu::always_inline]] inline double faceKeep(Stomp& st, double in, const FaceLane& a) {
    Stomp::Face& s = st.face_;
    const auto variant = std::size_t(s.cachedVariant);
    const auto& row = stomp_detail::kFaceComponents[variant];
    const double(&x)[4] = a.x;
    for (int k = 0; k < 4; ++k) s.xPrev[k] = s.x[k];

    // Clipping unless Q2 sits in its active region near its operating point.
    const Junctions b = transistor(a.q, x[1] - x[2], x[1] - x[3]);
    const double ratio = b.iC * st.faceOp_[variant].invIc2;
    ++st.coreCount_;
    if (!(x[1] - x[3] < 0.0 && ratio > 0.5 && ratio < 2.0 && x[1] - x[2] > 0.0)) ++st.clipCount_;

    for (int k = 0; k < 4; ++k) s.x[k] = guardState(x[k]);
    s.s1 = guardState(s.x[0] - s.x[1]);
    s.s2 = guardState(s.x[1] - s.x[3]);
    s.sIn = guardState(s.sIn + s.gIn * ((in - s.x[0]) - s.sIn) / s.gCin);
    s.sE = guardState(s.m * s.x[2] + s.ra * st.faceGE_ * s.m * s.sE);

    const double vo = (st.faceY_ * s.sOut + kSupply / row.rSupply + s.x[3] / row.rCollector) * a.c->rPar;
    const double iOut = (vo - s.sOut) * st.faceY_;
    s.sOut = guardState(s.sOut + iOut / st.faceGout_);
    return iOut * kVolumePot;
}

}  // namespace

void Stomp::faceBias(int variant, double temperatureC, FaceOp& op) const {
    const auto& row = stomp_detail::kFaceComponents[std::size_t(std::clamp(variant, 0, 2))];
    const double vt = (temperatureC + 273.15) * kBoltzmannOverQ;
    const double leak = row.is / row.betaR * (std::exp2((temperatureC - kFaceTemperatureC) / row.leakDoublingC) - 1.0);
    const Transistors q = transistorsOf(row, vt, leak);
    // At DC the capacitors are open: 1 kOhm from Q2's emitter to ground, both collector resistors in series.
    const double gLoad = 1.0 / (row.rSupply + row.rCollector);
    const Network n{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0 / kFuzzPot, 0.0, gLoad, kSupply * gLoad};
    double x[4] = {0.1, 0.4, 0.3, 5.0};
    double f[4], j[4][4];
    for (int step = 0; step < kBiasSteps; ++step) {
        evaluate(x, q, n, f, j);
        double worst = 0.0;
        for (double v : f) worst = std::max(worst, std::fabs(v));
        if (worst < 1e-15) break;
        double d[4] = {-f[0], -f[1], -f[2], -f[3]};
        if (!solve4(j, d)) break;
        double big = 0.0;
        for (double v : d) big = std::max(big, std::fabs(v));
        const double scale = big > 0.05 ? 0.05 / big : 1.0;
        for (int k = 0; k < 4; ++k) x[k] += scale * d[k];
    }
    const Junctions b = transistor(q, x[1] - x[2], x[1] - x[3]);
    op = {x[0], x[1], x[2], x[3], kSupply - b.iC * row.rSupply, b.iC, b.iC + b.iB, 1.0 / b.iC};
}

void Stomp::faceFuzzLaw(float driveValue) {
    Face& s = face_;
    s.cachedDrive = driveValue;
    s.p = std::clamp(std::log(std::max(0.02, double(driveValue)) / 0.02) / kLn5000, 0.001, 0.999);
    s.ra = (1.0 - s.p) * kFuzzPot;
    const double gb = 1.0 / (s.p * kFuzzPot);
    s.m = 1.0 / (s.ra * (gb + faceGE_) + 1.0);
    s.gEq = (gb + faceGE_) * s.m;
    s.gEh = faceGE_ * s.m;
}

void Stomp::loadFaceOp(int variant) {
    Face& s = face_;
    const FaceOp& op = faceOp_[variant];
    s.cachedVariant = variant;
    s.x[0] = op.vb1;
    s.x[1] = op.vc1;
    s.x[2] = op.ve2;
    s.x[3] = op.vc2;
    for (int k = 0; k < 4; ++k) s.xPrev[k] = s.x[k];
    s.sIn = -op.vb1;
    s.sE = s.p * op.ve2;
    s.s1 = op.vb1 - op.vc1;
    s.s2 = op.vc1 - op.vc2;
    s.sOut = op.vo;
}

double Stomp::faceCore(double in) {
    FaceLane a = faceLane(*this, in);
    faceSolve(a, face_.x);
    return faceKeep(*this, in, a);
}

void Stomp::faceCorePair(Stomp* const (&p)[2], const double (&in)[2], double (&out)[2]) {
    FaceLane lanes[2] = {faceLane(*p[0], in[0]), faceLane(*p[1], in[1])};
    const double* const last[2] = {p[0]->face_.x, p[1]->face_.x};
    faceSolvePair(lanes, last);
    out[0] = faceKeep(*p[0], in[0], lanes[0]);
    out[1] = faceKeep(*p[1], in[1], lanes[1]);
}

template <int L>
void Stomp::tickFaceLanes(Stomp* const (&p)[L], const double (&x)[L], double (&y)[L]) {
    Upsampler<65, 4>* up[L];
    Downsampler<65, 4>* down[L];
    for (int l = 0; l < L; ++l) {
        Stomp& st = *p[l];
        Face& s = st.face_;
        const int v = st.clampedVariant();
        if (float(st.drive) != s.cachedDrive) st.faceFuzzLaw(float(st.drive));
        if (float(st.tone) != s.cachedTone || float(st.cleanup) != s.cachedCleanup) {
            s.cachedTone = float(st.tone);
            s.cachedCleanup = float(st.cleanup);
            const double t = std::clamp(st.tone, 0.0, 1.0);
            // 3.3 uF at 0, 2.2 uF at 0.5, 0.22 uF at 1; the cleanup adds up to 50 kOhm ahead of it.
            const double cin = t < 0.5 ? 2.2e-6 * std::pow(1.5, 1.0 - 2.0 * t) : 2.2e-5 * std::pow(0.01, t);
            s.gCin = cin * 16.0 * st.sampleRate_;
            s.gIn = 1.0 / (std::clamp(st.cleanup, 0.0, 1.0) * 50000.0 + 1.0 / s.gCin);
        }
        // After a reset or a variant change the circuit starts settled at its bias point.
        if (v != s.cachedVariant) st.loadFaceOp(v);
        up[l] = &s.up;
        down[l] = &s.down;
    }
    double w[L];
    const auto core = [&p](const double (&s)[L], double (&o)[L]) {
        if constexpr (L == 1)
            o[0] = p[0]->faceCore(s[0]);
        else
            faceCorePair(p, s, o);
    };
    runOversampledLanes(x, up, down, core, w);
    for (int l = 0; l < L; ++l) y[l] = pushRing(p[l]->face_.ring, p[l]->face_.ringPos, w[l]);
}

double Stomp::tickFace(double xin) {
    Stomp* const p[1] = {this};
    const double x[1] = {xin};
    double y[1];
    tickFaceLanes(p, x, y);
    return y[0];
}

void Stomp::tickFacePair(Stomp* const (&p)[2], const double (&x)[2], double (&y)[2]) { tickFaceLanes(p, x, y); }

}  // namespace vn
