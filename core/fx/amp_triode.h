#pragma once
// One triode stage of the preamp: its circuit values, the DC operating-point solvers that
// configuration runs once per model, and the per-sub-sample solves the preamp runs eight times per
// host sample.
//
// Fixed-bias (grid-leak) stages solve the grid node, then the plate node, each by Newton on one
// unknown. Cathode-biased stages solve grid-to-cathode voltage and plate current together by a
// two-variable Newton iteration. Grid current, 0 below -0.5 V, a square law up to +0.5 V and a
// 2 kilohm diode above, enters through its antiderivative averaged over the step (first-order
// antiderivative anti-aliasing). Every loop has a fixed iteration limit: the work per sub-sample
// is bounded whatever the signal does.
//
// Threads: audio thread only.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "fx/amp_tube_tables.h"
#include "state_guard.h"

namespace vn {

namespace amp_detail {

// Grid current law and its antiderivative (volts in, amperes out).
[[gnu::always_inline]] inline double gridCurrent(double v) {
    if (v <= -0.5) return 0.0;
    if (v < 0.5) return 0.00025 * (v + 0.5) * (v + 0.5);
    return v * 0.0005;
}
[[gnu::always_inline]] inline double gridCurrentSlope(double v) {
    if (v <= -0.5) return 0.0;
    if (v < 0.5) return 0.0005 * (v + 0.5);
    return 0.0005;
}
[[gnu::always_inline]] inline double gridCurrentIntegral(double v) {
    if (v <= -0.5) return 0.0;
    // Constant divisions as products: a division would sit in every grid iteration's chain.
    if (v < 0.5) return (v + 0.5) * (v + 0.5) * (v + 0.5) * (1.0 / 12000.0);
    return v * v * 0.00025 + 2.0833333333333316e-5;
}

// The grid current averaged between the previous grid value x0 and a trial x, and its slope by x.
[[gnu::always_inline]] inline void gridCurrentAverage(double x, double x0, double& avg, double& slope) {
    // Both ends below conduction: the law is 0 between them (what the general form gives too).
    if (x <= -0.5 && x0 <= -0.5) {
        avg = slope = 0.0;
        return;
    }
    const double dx = x - x0;
    if (std::fabs(dx) <= 1e-6) {
        const double m = 0.5 * (x + x0);
        avg = gridCurrent(m);
        slope = 0.5 * gridCurrentSlope(m);
        return;
    }
    const double df = gridCurrentIntegral(x) - gridCurrentIntegral(x0);
    avg = df / dx;
    slope = (gridCurrent(x) * dx - df) / (dx * dx);
}

// A fixed-bias grid's Newton step at trial x toward (vdrive - x) / Rg = the grid current averaged
// from x0: (x - vdrive + Rg avg) / (1 + Rg slope), the average's two divisions by x - x0 folded
// into the step's one.
[[gnu::always_inline]] inline double gridNewtonStep(double x, double x0, double vdrive, double rg) {
    if (x <= -0.5 && x0 <= -0.5) return x - vdrive;
    const double dx = x - x0;
    if (std::fabs(dx) <= 1e-6) {
        const double m = 0.5 * (x + x0);
        return (x - vdrive + rg * gridCurrent(m)) / (1.0 + rg * (0.5 * gridCurrentSlope(m)));
    }
    const double df = gridCurrentIntegral(x) - gridCurrentIntegral(x0);
    const double dx2 = dx * dx;
    return ((x - vdrive) * dx2 + rg * df * dx) / (dx2 + rg * (gridCurrent(x) * dx - df));
}

// A plate step's result held within 0.5 V and cap. Inside them (nearly always) the value passes
// by a branch, which keeps the two comparisons off the chain from one plate value to the next.
[[gnu::always_inline]] inline double clampPlate(double p, double cap) {
    if (p >= 0.5 && p <= cap) [[likely]]
        return p;
    return p < 0.5 ? 0.5 : std::min(p, cap);
}

// Calls f(std::integral_constant<int, k>) for k = 0..N-1, written out: the lanes' bodies sit side
// by side in one block, their arrays held in registers.
template <int N, class F>
[[gnu::always_inline]] inline void forLanes(F&& f) {
    [&]<int... k>(std::integer_sequence<int, k...>) __attribute__((always_inline)) { (f(std::integral_constant<int, k>{}), ...); }(
        std::make_integer_sequence<int, N>{});
}

}  // namespace amp_detail

struct TriodeStage {
    using KorenTables = vn::KorenTables;
    static constexpr KorenConstants kAX7 = amp_detail::kAX7;
    static constexpr KorenConstants kAY7 = amp_detail::kAY7;
    static constexpr KorenConstants kAU7 = amp_detail::kAU7;
    inline static const KorenTables kKorenTables{};

    double rp_ = 100000.0;       // effective plate load
    double rg_ = 100000.0;       // grid series resistor
    double gridBias_ = -1.5;     // fixed bias (plus the bias shift while processing)
    double vpq_ = 200.0;         // quiescent plate voltage
    double rk_ = 0.0;            // cathode resistor, 0 = fixed bias
    double mu_ = kAX7.mu, kp_ = kAX7.kp, kvb_ = kAX7.kvb, kg1_ = kAX7.kg1, ex_ = kAX7.ex;
    std::int32_t tube_ = 0;      // AmpTube
    double gridDc_ = 0.0;        // grid DC level of a cathode-biased stage
    std::uint8_t cathodeOut_ = 0;
    double vkq_ = 0.0;           // quiescent cathode voltage
    // Running state, seeded at the operating point by the preamp's reset.
    double gridState_ = -1.5;   // grid voltage (fixed bias) or grid-to-cathode voltage
    double plateState_ = 200.0;
    double plateStep_ = 0.0;     // last plate change, for the predictor
    double ip0_ = 0.0;           // quiescent plate current
    double gridQ_ = 0.0;         // quiescent grid-to-cathode voltage of a cathode-biased stage
    double currentState_ = 0.0;  // plate current of a cathode-biased stage
    const TubeLaw* law_ = &kKorenTables.law(AmpTube::Ax7);  // tube_'s law, set with it

    void evaluate(double vg, double vp, double& ip, double& dIpdVp, double* gm) const {
        kKorenTables.evaluate(static_cast<AmpTube>(tube_), vg, vp, ip, dIpdVp, gm);
    }
    // The same inside the solves, where the plate stays within the table.
    [[gnu::always_inline]] void lookup(double vg, double vp, double& ip, double& dIpdVp, double* gm) const {
        KorenTables::lookup(*law_, vg, vp, ip, dIpdVp, gm);
    }

    // Cathode-biased stage: the plate current at the grid DC level (also stored as ip0_, the
    // grid-to-cathode voltage as gridQ_). A grid held near its cathode draws current through the
    // series resistor, as the run time's solve has it, so the rest it starts from is its own.
    double solveQuiescentIp(double supply);
    // Cathode-biased stage: the grid DC level that puts the grid at `bias` from the cathode.
    double solveDesignedGridDc(double supply, double bias) const;
    // Fixed-bias stage: the plate voltage at grid `gridBias`.
    double solveRawVp(double gridBias, double supply) const;

    // The running state of the solves. The preamp holds one per stage in registers across its
    // eight sub-samples and writes it back once per host sample: a state stored and read back by
    // the next sub-sample would add a store-to-load forward to every chain from one plate value to
    // the next.
    struct State {
        double grid, plate, step, current;
    };
    State state() const { return {gridState_, plateState_, plateStep_, currentState_}; }
    void setState(const State& s) {
        gridState_ = s.grid;
        plateState_ = s.plate;
        plateStep_ = s.step;
        currentState_ = s.current;
    }

    // Fixed-bias stage, one sub-sample at supply vs: A plate Newton steps (1 or 2), the start
    // extrapolated by the last step when Predict. Returns the plate's change from its quiescent
    // voltage; current receives the plate current, nonlinear whether grid current flowed or the
    // tube was cut off.
    template <int A, bool Predict>
    [[gnu::always_inline]] inline double solveFixed(State& s, double e, double vs, double& current,
                                                    bool& nonlinear) const;
    // Cathode-biased stage, one sub-sample: at most B joint iterations. Returns the change of the
    // plate (or, for a follower, the cathode) from its quiescent voltage.
    template <int B>
    [[gnu::always_inline]] inline double solveCathode(State& s, double e, double vs, double& current,
                                                      bool& nonlinear) const;

    // The same for N stages of N twin preamps in lock-step (the chain's left and right amplifiers):
    // each lane does the one-stage solve's operations in the same order, so it gives the same bits,
    // and stops its own Newton loop; side by side, the lanes' chains overlap in the processor.
    // y receives the outputs.
    // The lanes after the first may take another fixed solve (ARest, PredictRest): a loud twin
    // beside a quiet one.
    template <int A, bool Predict, int N, int ARest = A, bool PredictRest = Predict>
    [[gnu::always_inline]] static inline void solveFixedLanes(const TriodeStage* const (&stage)[N],
                                                              State* const (&s)[N], const double (&e)[N],
                                                              const double (&vs)[N], double (&y)[N],
                                                              double (&current)[N], bool (&nonlinear)[N]);
    template <int B, int N>
    [[gnu::always_inline]] static inline void solveCathodeLanes(const TriodeStage* const (&stage)[N],
                                                                State* const (&s)[N], const double (&e)[N],
                                                                const double (&vs)[N], double (&y)[N],
                                                                double (&current)[N], bool (&nonlinear)[N]);

    // The same on the stage's own state members.
    template <int A, bool Predict>
    double solveFixed(double e, double vs, double& current, bool& nonlinear) {
        State s = state();
        const double y = solveFixed<A, Predict>(s, e, vs, current, nonlinear);
        setState(s);
        return y;
    }
    template <int B>
    double solveCathode(double e, double vs, double& current, bool& nonlinear) {
        State s = state();
        const double y = solveCathode<B>(s, e, vs, current, nonlinear);
        setState(s);
        return y;
    }
};

template <int A, bool Predict>
double TriodeStage::solveFixed(State& s, double e, double vs, double& current, bool& nonlinear) const {
    const TriodeStage* const stage[1] = {this};
    State* const st[1] = {&s};
    double y[1], ip[1];
    bool nl[1];
    solveFixedLanes<A, Predict, 1>(stage, st, {e}, {vs}, y, ip, nl);
    current = ip[0];
    nonlinear = nl[0];
    return y[0];
}

template <int B>
double TriodeStage::solveCathode(State& s, double e, double vs, double& current, bool& nonlinear) const {
    const TriodeStage* const stage[1] = {this};
    State* const st[1] = {&s};
    double y[1], ip[1];
    bool nl[1];
    solveCathodeLanes<B, 1>(stage, st, {e}, {vs}, y, ip, nl);
    current = ip[0];
    nonlinear = nl[0];
    return y[0];
}

template <int A, bool Predict, int N, int ARest, bool PredictRest>
void TriodeStage::solveFixedLanes(const TriodeStage* const (&stage)[N], State* const (&s)[N], const double (&e)[N],
                                  const double (&vs)[N], double (&y)[N], double (&current)[N],
                                  bool (&nonlinear)[N]) {
    using amp_detail::forLanes;
    constexpr auto stepsOf = [](int n) { return n == 0 ? A : ARest; };
    constexpr auto predicts = [](int n) { return n == 0 ? Predict : PredictRest; };
    double x[N], cap[N], p0[N], ik[N], gk[N], pe[N], p1[N], p[N];
    forLanes<N>([&](auto n) __attribute__((always_inline)) {
        const TriodeStage& t = *stage[n];
        const double vdrive = e[n] + t.gridBias_;
        const double x0 = s[n]->grid;
        double g = vdrive;
        if (!(vdrive <= -0.5 && x0 <= -0.5)) {
            // (vdrive - x) / Rg = the grid current averaged over the step.
            g = x0;
            for (int it = 0; it < 8; ++it) {
                const double step = amp_detail::gridNewtonStep(g, x0, vdrive, t.rg_);
                g -= step;
                if (std::fabs(step) < 1e-9) break;
            }
        }
        x[n] = g;
        s[n]->grid = guardState(g);
    });

    // Plate: Rp Ik(x, P) + P = vs.
    forLanes<N>([&](auto n) __attribute__((always_inline)) {
        const TriodeStage& t = *stage[n];
        cap[n] = 2.0 * vs[n];
        p0[n] = s[n]->plate;
        if constexpr (predicts(n)) {
            p0[n] = s[n]->plate + s[n]->step;
            p0[n] = p0[n] < 0.5 ? 0.5 : std::min(p0[n], cap[n]);
        }
        t.lookup(x[n], p0[n], ik[n], gk[n], nullptr);
        pe[n] = p0[n];
        p1[n] = p0[n] - (t.rp_ * ik[n] + p0[n] - vs[n]) / (t.rp_ * gk[n] + 1.0);
        p[n] = amp_detail::clampPlate(p1[n], cap[n]);
    });
    if constexpr (A == 2 || ARest == 2) {
        forLanes<N>([&](auto n) __attribute__((always_inline)) {
            if constexpr (stepsOf(n) == 2) {
                if (std::fabs(p0[n] - p1[n]) >= 1e-6) {
                    const TriodeStage& t = *stage[n];
                    t.lookup(x[n], p[n], ik[n], gk[n], nullptr);
                    pe[n] = p[n];
                    p1[n] = p[n] - (t.rp_ * ik[n] + p[n] - vs[n]) / (t.rp_ * gk[n] + 1.0);
                    p[n] = amp_detail::clampPlate(p1[n], cap[n]);
                }
            }
        });
    }
    forLanes<N>([&](auto n) __attribute__((always_inline)) {
        current[n] = ik[n] + gk[n] * (p[n] - pe[n]);
        s[n]->step = predicts(n) ? p[n] - s[n]->plate : 0.0;
        s[n]->plate = p[n];
        nonlinear[n] = x[n] > -0.5 || ik[n] <= 0.0;
        y[n] = p[n] - stage[n]->vpq_;
    });
}

template <int B, int N>
void TriodeStage::solveCathodeLanes(const TriodeStage* const (&stage)[N], State* const (&s)[N], const double (&e)[N],
                                    const double (&vs)[N], double (&y)[N], double (&current)[N],
                                    bool (&nonlinear)[N]) {
    using amp_detail::forLanes;
    double vin[N], x0[N], g[N], i[N], rpk[N], imax[N];
    bool done[N];
    forLanes<N>([&](auto n) __attribute__((always_inline)) {
        const TriodeStage& t = *stage[n];
        vin[n] = e[n] + t.gridDc_;
        x0[n] = s[n]->grid;
        g[n] = x0[n];
        i[n] = s[n]->current;
        rpk[n] = t.rp_ + t.rk_;
        imax[n] = vs[n] / rpk[n];
        done[n] = false;
    });
    for (int it = 0; it < B; ++it) {
        bool all = true;
        forLanes<N>([&](auto n) __attribute__((always_inline)) {
            if (done[n]) return;
            const TriodeStage& t = *stage[n];
            // max(0.5, vs - I (Rp + Rk)), the rare floor taken by a branch rather than on the chain.
            double vpk = vs[n] - i[n] * rpk[n];
            if (!(vpk > 0.5)) [[unlikely]]
                vpk = 0.5;
            double ik, gp, gm;
            t.lookup(g[n], vpk, ik, gp, &gm);
            double avg, slope;
            amp_detail::gridCurrentAverage(g[n], x0[n], avg, slope);
            // Grid loop and plate current: r1 = Rg Ig(g) + Rk I + g - vin, r2 = I - Ik(g, Vpk(I)).
            const double r1 = t.rg_ * avg + t.rk_ * i[n] + g[n] - vin[n];
            const double r2 = i[n] - ik;
            const double a = 1.0 + t.rg_ * slope;
            const double d = 1.0 + rpk[n] * gp;
            const double det = -(a * d + t.rk_ * gm);
            const double dg = (d * r1 - t.rk_ * r2) / det;
            const double di = (a * r2 + gm * r1) / det;
            g[n] += dg;
            i[n] += di;
            if (!(i[n] >= 0.0 && i[n] <= imax[n])) [[unlikely]]
                i[n] = i[n] < 0.0 ? 0.0 : std::min(i[n], imax[n]);
            if (std::fabs(dg) < 1e-9 && std::fabs(di) < 1e-12)
                done[n] = true;
            else
                all = false;
        });
        if (all) break;
    }
    forLanes<N>([&](auto n) __attribute__((always_inline)) {
        const TriodeStage& t = *stage[n];
        s[n]->grid = guardState(g[n]);
        s[n]->current = guardState(i[n]);
        current[n] = i[n];
        nonlinear[n] = g[n] > -0.5 || i[n] <= 0.0;
        y[n] = t.cathodeOut_ != 0 ? i[n] * t.rk_ - t.vkq_ : (vs[n] - t.rp_ * i[n]) - t.vpq_;
    });
}

}  // namespace vn
