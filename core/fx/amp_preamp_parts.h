/*
 * Carries one sub-sample of N preamps through the circuit, with y entering as the input and
 * leaving as the output. For a given sub-sample the three parts must run in order, each taking the
 * y its predecessor left. Filter and feedback memory lives in each preamp, while the stages'
 * running states stay in the caller's st. With feedback on, the last part writes what the next
 * sub-sample's first part reads, so sub-samples cannot overlap; without it they can.
 */
#pragma once
// One sub-sample of the preamp's stages and the networks between them, whole or in its three
// parts; the preamp's run and its tests include it.
//
// Threads: audio thread only.

#include "fx/amp_preamp.h"

namespace vn {

template <int Part, int A, int B, bool Predict, int N, int ARest, bool PredictRest>
inline void Preamp::subSamplePart(Preamp* const (&p)[N], const Route (&r)[N], Stage::State (&st)[N][3],
                                  double (&y)[N], const double (&supply)[N], double (&current)[N],
                                  std::uint32_t (&events)[N]) {
    using amp_detail::forLanes;
    // Every branch follows lane 0, so all routes must pass sameShape; drive and feedback amounts
    // are still read per lane.
    const Route& shape = r[0];
    auto stage = [&](std::size_t i) __attribute__((always_inline)) {
        const Stage* lanes[N];
        Stage::State* states[N];
        forLanes<N>([&](auto n) __attribute__((always_inline)) {
            lanes[n] = &p[n]->stages_[i];
            states[n] = &st[n][i];
        });
        bool nonlinear[N];
        // Cathode-biased stages depend on B alone, so lanes with different A or Predict can still
        // share this solve.
        if (shape.cathode[i])
            Stage::solveCathodeLanes<B, N>(lanes, states, y, supply, y, current, nonlinear);
        else
            Stage::solveFixedLanes<A, Predict, N, ARest, PredictRest>(lanes, states, y, supply, y, current, nonlinear);
        // Events accumulate, so the caller zeroes them first; current is overwritten instead.
        forLanes<N>([&](auto n) __attribute__((always_inline)) { events[n] += nonlinear[n] ? 1u : 0u; });
    };
    auto each = [&](auto&& f) __attribute__((always_inline)) { forLanes<N>([&](auto n) __attribute__((always_inline)) { f(*p[n], y[n]); }); };

    if constexpr (Part == 0) {
        forLanes<N>([&](auto n) __attribute__((always_inline)) {
            y[n] *= r[n].drive;
            if (shape.feedback != 0.0) y[n] -= r[n].feedback * p[n]->feedbackState_;
        });
        stage(0);
        if (shape.coupling[0]) each([](Preamp& q, double& v) { v = q.coupling_[0].process(v); });
        if (shape.bell) each([](Preamp& q, double& v) { v = q.bell_.process(v); });
        // The james network replaces the inside stack, and with it the mode 1 RC network.
        if (shape.james) {
            each([](Preamp& q, double& v) { v = q.james_.process(v) * q.toneGain_; });
        } else if (shape.stackInside) {
            each([](Preamp& q, double& v) { v = q.toneStack_.process(v) * q.toneGain_; });
            if (shape.rcMode == 1) each([](Preamp& q, double& v) { v = q.rc_.process(v); });
        }
    } else if constexpr (Part == 1) {
        stage(1);
        if (shape.rcMode == 2) each([](Preamp& q, double& v) { v = q.rc_.process(v); });
        if (shape.three && shape.coupling[1]) each([](Preamp& q, double& v) { v = q.coupling_[1].process(v); });
    } else {
        if (shape.three)
            stage(2);
        else
            forLanes<N>([&](auto n) __attribute__((always_inline)) { current[n] = 0.0; });
        // The loop taps the signal ahead of the output high-pass; part 0 uses this state one
        // sub-sample later.
        if (shape.feedback != 0.0)
            each([](Preamp& q, double& v) {
                q.feedbackState_ = guardState(q.feedbackState_ + (v - q.feedbackState_) * q.feedbackCoeff_);
            });
        if (shape.outHp)
            each([](Preamp& q, double& v) {
                // The output is the input minus the slow state: with a coefficient of 0.1, a unit
                // step gives 1, 0.9, 0.81.
                const double d = v - q.outHpState_;
                q.outHpState_ = guardState(q.outHpState_ + q.outHpCoeff_ * d);
                v = d;
            });
    }
}

template <int A, int B, bool Predict, int N>
inline void Preamp::subSampleLanes(Preamp* const (&p)[N], const Route (&r)[N], Stage::State (&st)[N][3],
                                   double (&y)[N], const double (&supply)[N], double (&current)[N],
                                   std::uint32_t (&events)[N]) {
    // Each part overwrites its current, hence three arrays summed at the end.
    double i1[N], i2[N], i3[N];
    subSamplePart<0, A, B, Predict, N>(p, r, st, y, supply, i1, events);
    subSamplePart<1, A, B, Predict, N>(p, r, st, y, supply, i2, events);
    subSamplePart<2, A, B, Predict, N>(p, r, st, y, supply, i3, events);
    amp_detail::forLanes<N>([&](auto n) __attribute__((always_inline)) { current[n] = i1[n] + i2[n] + i3[n]; });
}

}  // namespace vn
