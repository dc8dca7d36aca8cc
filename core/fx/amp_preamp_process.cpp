// The preamp per sample: oversampling, the solver choice, the stages and the supply followers.

#include <cmath>

#include "cpu_features.h"
#include "fx/amp_preamp.h"
#include "fx/amp_preamp_parts.h"

// The AVX copy of the loop is the same source for another instruction set: the sanitizer builds,
// which check the source, compile only the plain one (the loop is the longest compile there).
#if (defined(__x86_64__) || defined(__i386__)) && !defined(VELORIN_EXACT_MATH) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define VN_AMP_WIDE_CORE 1
#endif

namespace vn {

Preamp::Route Preamp::route() const {
    Route r;
    r.cathode[0] = stages_[0].rk_ > 0.0;
    r.cathode[1] = stages_[1].rk_ > 0.0;
    r.cathode[2] = stages_[2].rk_ > 0.0;
    r.coupling[0] = coupling_[0].hz > 0.0;
    r.coupling[1] = coupling_[1].hz > 0.0;
    r.bell = bellOn_ != 0;
    r.james = jamesOn_ != 0;
    r.stackInside = stackAfter_ == 0;
    r.rcMode = rcMode_;
    r.three = stageCount_ == 3;
    r.outHp = outHpOn_ != 0;
    r.drive = driveVolts_;
    r.feedback = feedback_;
    return r;
}

bool Preamp::Route::sameShape(const Route& o) const {
    return cathode[0] == o.cathode[0] && cathode[1] == o.cathode[1] && cathode[2] == o.cathode[2] &&
           coupling[0] == o.coupling[0] && coupling[1] == o.coupling[1] && bell == o.bell && james == o.james &&
           stackInside == o.stackInside && three == o.three && outHp == o.outHp && rcMode == o.rcMode &&
           (feedback != 0.0) == (o.feedback != 0.0);
}

namespace {

// The eight sub-samples of N preamps through their stages, lane by lane side by side.
template <int A, int B, bool Predict, int N, int ARest = A, bool PredictRest = Predict>
[[gnu::always_inline]] inline void runLanes(Preamp* const (&p)[N], float* const (&sub)[N], const double (&supply)[N],
                                            double (&current)[N]) {
    using amp_detail::forLanes;
    // The routing is read once: the loop's stores of states could otherwise be taken to change it.
    Preamp::Route r[N];
    Preamp::Stage::State st[N][3];
    std::uint32_t events[N];
    double sum[N];
    forLanes<N>([&](auto n) __attribute__((always_inline)) {
        r[n] = p[n]->route();
        for (std::size_t i = 0; i < 3; ++i) st[n][i] = p[n]->stages_[i].state();
        events[n] = 0;
        sum[n] = current[n];
    });
    if (r[0].feedback == 0.0) {
        // Without the loop no stage waits on a later one, so the parts run skewed: the first stage
        // of sub-sample k beside the second of k - 1 and the third of k - 2. Each stage's Newton
        // chain carries from one sub-sample to the next only through its own state; side by side
        // the processor overlaps the three chains. Every part sees what it saw in order.
        double y[8][N], i1[8][N], i2[8][N], i3[8][N];
        auto front = [&](std::size_t k) __attribute__((always_inline)) {
            forLanes<N>([&](auto n) __attribute__((always_inline)) { y[k][n] = sub[n][k]; });
            Preamp::subSamplePart<0, A, B, Predict, N, ARest, PredictRest>(p, r, st, y[k], supply, i1[k], events);
        };
        auto middle = [&](std::size_t k) __attribute__((always_inline)) {
            Preamp::subSamplePart<1, A, B, Predict, N, ARest, PredictRest>(p, r, st, y[k], supply, i2[k], events);
        };
        auto back = [&](std::size_t k) __attribute__((always_inline)) {
            Preamp::subSamplePart<2, A, B, Predict, N, ARest, PredictRest>(p, r, st, y[k], supply, i3[k], events);
            forLanes<N>([&](auto n) __attribute__((always_inline)) { sub[n][k] = static_cast<float>(y[k][n]); });
        };
        front(0);
        front(1);
        middle(0);
        for (std::size_t k = 2; k < 8; ++k) {
            front(k);
            middle(k - 1);
            back(k - 2);
        }
        middle(7);
        back(6);
        back(7);
        for (std::size_t k = 0; k < 8; ++k)
            forLanes<N>([&](auto n) __attribute__((always_inline)) { sum[n] += i1[k][n] + i2[k][n] + i3[k][n]; });
    } else {
        for (std::size_t k = 0; k < 8; ++k) {
            double y[N], ip[N];
            forLanes<N>([&](auto n) __attribute__((always_inline)) { y[n] = sub[n][k]; });
            double i1[N], i2[N], i3[N];
            Preamp::subSamplePart<0, A, B, Predict, N, ARest, PredictRest>(p, r, st, y, supply, i1, events);
            Preamp::subSamplePart<1, A, B, Predict, N, ARest, PredictRest>(p, r, st, y, supply, i2, events);
            Preamp::subSamplePart<2, A, B, Predict, N, ARest, PredictRest>(p, r, st, y, supply, i3, events);
            forLanes<N>([&](auto n) __attribute__((always_inline)) { ip[n] = i1[n] + i2[n] + i3[n]; });
            forLanes<N>([&](auto n) __attribute__((always_inline)) {
                sub[n][k] = static_cast<float>(y[n]);
                sum[n] += ip[n];
            });
        }
    }
    forLanes<N>([&](auto n) __attribute__((always_inline)) {
        for (std::size_t i = 0; i < 3; ++i) p[n]->stages_[i].setState(st[n][i]);
        current[n] = sum[n];
        p[n]->clipChecks_ += 8u * static_cast<std::uint32_t>(p[n]->stageCount_);
        p[n]->clipEvents_ += events[n];
    });
}

template <int A, int B, bool Predict, int N, int ARest = A, bool PredictRest = Predict>
void runLanesPlain(Preamp* const (&p)[N], float* const (&sub)[N], const double (&supply)[N], double (&current)[N]) {
    runLanes<A, B, Predict, N, ARest, PredictRest>(p, sub, supply, current);
}

#ifdef VN_AMP_WIDE_CORE
// The same, compiled for AVX: three-operand instructions, the same arithmetic.
template <int A, int B, bool Predict, int N, int ARest = A, bool PredictRest = Predict>
[[gnu::target("avx")]] void runLanesWide(Preamp* const (&p)[N], float* const (&sub)[N], const double (&supply)[N],
                                         double (&current)[N]) {
    runLanes<A, B, Predict, N, ARest, PredictRest>(p, sub, supply, current);
}
#endif

template <int A, int B, bool Predict, int N, int ARest = A, bool PredictRest = Predict>
void runDispatched(Preamp* const (&p)[N], float* const (&sub)[N], const double (&supply)[N], double (&current)[N]) {
#ifdef VN_AMP_WIDE_CORE
    if (cpu::kHasAvx) {
        runLanesWide<A, B, Predict, N, ARest, PredictRest>(p, sub, supply, current);
        return;
    }
#endif
    runLanesPlain<A, B, Predict, N, ARest, PredictRest>(p, sub, supply, current);
}

template <int N>
void runSolverLanes(int solver, Preamp* const (&p)[N], float* const (&sub)[N], const double (&supply)[N],
                    double (&current)[N]) {
    switch (solver) {
        case Preamp::kCheapest: runDispatched<1, 2, false, N>(p, sub, supply, current); return;
        case Preamp::kCareful: runDispatched<2, 3, false, N>(p, sub, supply, current); return;
        case Preamp::kIdle: runDispatched<1, 3, false, N>(p, sub, supply, current); return;
        default: runDispatched<1, 3, true, N>(p, sub, supply, current); return;
    }
}

}  // namespace

template <int A, int B, bool Predict>
void Preamp::processOversampledCore(float (&sub)[8], double supply, double& current) {
    Preamp* const p[1] = {this};
    float* const s[1] = {sub};
    double c[1] = {current};
    runDispatched<A, B, Predict, 1>(p, s, {supply}, c);
    current = c[0];
}

template void Preamp::processOversampledCore<1, 2, false>(float (&)[8], double, double&);
template void Preamp::processOversampledCore<2, 3, false>(float (&)[8], double, double&);
template void Preamp::processOversampledCore<1, 3, true>(float (&)[8], double, double&);
template void Preamp::processOversampledCore<1, 3, false>(float (&)[8], double, double&);

int Preamp::enter(float x, float (&sub)[8], double& supply) {
    // Fixed-bias grids follow the bias shift of the previous sample.
    if (biasDepth_ != 0.0)
        for (std::size_t i = 0; i < std::size_t(stageCount_); ++i)
            if (!(stages_[i].rk_ > 0.0)) stages_[i].gridBias_ = spec_->gridBias[i] + biasShift_;

    const float u = inputGain_ * x;
    const float mag = std::fabs(u);
    if (mag > input_.peak) input_.peak = mag;
    supply = supply_ * sagFactor_;

    upsample(u, sub);

    // Level detector with 3 dB of hysteresis.
    envelope_ = std::max(envelope_ * release_, static_cast<double>(mag));
    if (loud_ == 0 && envelope_ > 0.03162277489900589)
        loud_ = 1;
    else if (loud_ != 0 && envelope_ < 0.02238721214234829)
        loud_ = 0;

    if (tier_ == 0) return kCheapest;
    if (loud_ != 0) return kCareful;
    if (idle_ != 0) return x != 0.0f ? kCareful : kIdle;  // a tail from an earlier slot; a NaN counts as sound
    return kPredicting;
}

void Preamp::runSolver(int solver, float (&sub)[8], double supply, double& current) {
    Preamp* const p[1] = {this};
    float* const s[1] = {sub};
    double c[1] = {current};
    runSolverLanes<1>(solver, p, s, {supply}, c);
    current = c[0];
}

float Preamp::leave(float (&sub)[8], double current) {
    const float y = downsample(sub);

    // The rail sags toward 1 + depth s while the stages draw more than at rest; the bias of
    // fixed-bias grids follows the same excess.
    const double excess = std::max(0.0, current * 0.125 - quiescentCurrent_);
    const double s = -static_cast<double>(sag_) * excess;
    const double rail = sagFactor_ + (1.0 + sagDepth_ * s - sagFactor_) * railCoeff_;
    sagFactor_ = rail < 0.2 ? 0.2 : (rail <= 1.0 ? rail : 1.0);
    if (biasDepth_ != 0.0) {
        const double shift = biasShift_ + (s * biasDepth_ - biasShift_) * biasCoeff_;
        biasShift_ = shift > -3.0 ? (shift <= 0.0 ? shift : 0.0) : -3.0;
    }
    return static_cast<float>(y * outScale_);
}

float Preamp::process(float x) {
    float sub[8];
    double supply;
    const int solver = enter(x, sub, supply);
    double current = 0.0;
    runSolver(solver, sub, supply, current);
    return leave(sub, current);
}

void Preamp::processPair(Preamp& a, Preamp& b, float& xa, float& xb) {
    float sa[8], sb[8];
    double va, vb;
    const int solver = a.enter(xa, sa, va);
    const int solverB = b.enter(xb, sb, vb);
    double ia = 0.0, ib = 0.0;
    const bool same = a.route().sameShape(b.route());
    if (solverB == solver && same) {
        Preamp* const p[2] = {&a, &b};
        float* const s[2] = {sa, sb};
        double c[2] = {0.0, 0.0};
        runSolverLanes<2>(solver, p, s, {va, vb}, c);
        ia = c[0];
        ib = c[1];
    } else if (same && ((solver == kCareful && solverB == kPredicting) || (solver == kPredicting && solverB == kCareful))) {
        // A loud twin beside a quiet one: both solvers take the same cathode-biased solve, and the
        // fixed-bias ones differ only per lane, so the two still run side by side, the careful
        // one's lane first.
        const bool aLoud = solver == kCareful;
        Preamp* const p[2] = {aLoud ? &a : &b, aLoud ? &b : &a};
        float* const s[2] = {aLoud ? sa : sb, aLoud ? sb : sa};
        double c[2] = {0.0, 0.0};
        runDispatched<2, 3, false, 2, 1, true>(p, s, {aLoud ? va : vb, aLoud ? vb : va}, c);
        ia = aLoud ? c[0] : c[1];
        ib = aLoud ? c[1] : c[0];
    } else {
        a.runSolver(solver, sa, va, ia);
        b.runSolver(solverB, sb, vb, ib);
    }
    xa = a.leave(sa, ia);
    xb = b.leave(sb, ib);
}

}  // namespace vn
