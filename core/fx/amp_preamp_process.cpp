// The preamp per sample: oversampling, the solver choice, the stages and the supply followers.

#include <cmath>

#include "cpu_features.h"
#include "fx/amp_preamp.h"

#if (defined(__x86_64__) || defined(__i386__)) && !defined(VELORIN_EXACT_MATH)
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

template <int A, int B, bool Predict>
inline double Preamp::processSubSample(const Route& r, Stage::State (&st)[3], double x, double supply, double& current,
                                       std::uint32_t& events) {
    auto stage = [&](std::size_t i, double e, double& ip) __attribute__((always_inline)) {
        bool nonlinear;
        const Stage& s = stages_[i];
        const double y = r.cathode[i] ? s.solveCathode<B>(st[i], e, supply, ip, nonlinear)
                                      : s.solveFixed<A, Predict>(st[i], e, supply, ip, nonlinear);
        events += nonlinear ? 1u : 0u;
        return y;
    };

    double v = x * r.drive;
    if (r.feedback != 0.0) v -= r.feedback * feedbackState_;
    double i1 = 0.0, i2 = 0.0, i3 = 0.0;
    double y = stage(0, v, i1);
    if (r.coupling[0]) y = coupling_[0].process(y);
    if (r.bell) y = bell_.process(y);
    if (r.james) {
        y = james_.process(y) * toneGain_;
    } else if (r.stackInside) {
        y = toneStack_.process(y) * toneGain_;
        if (r.rcMode == 1) y = rc_.process(y);
    }
    y = stage(1, y, i2);
    if (r.rcMode == 2) y = rc_.process(y);
    if (r.three) {
        if (r.coupling[1]) y = coupling_[1].process(y);
        y = stage(2, y, i3);
    }
    if (r.feedback != 0.0) feedbackState_ = guardState(feedbackState_ + (y - feedbackState_) * feedbackCoeff_);
    if (r.outHp) {
        const double d = y - outHpState_;
        outHpState_ = guardState(outHpState_ + outHpCoeff_ * d);
        y = d;
    }
    current = i1 + i2 + i3;
    return y;
}

namespace {

template <int A, int B, bool Predict>
[[gnu::always_inline]] inline void runCore(Preamp& p, float (&sub)[8], double supply, double& current) {
    // The routing is read once: the loop's stores of states could otherwise be taken to change it.
    const Preamp::Route r = p.route();
    Preamp::Stage::State st[3] = {p.stages_[0].state(), p.stages_[1].state(), p.stages_[2].state()};
    std::uint32_t events = 0;
    double sum = current;
    for (float& s : sub) {
        double ip = 0.0;
        s = static_cast<float>(p.processSubSample<A, B, Predict>(r, st, s, supply, ip, events));
        sum += ip;
    }
    for (std::size_t i = 0; i < 3; ++i) p.stages_[i].setState(st[i]);
    current = sum;
    p.clipChecks_ += 8u * static_cast<std::uint32_t>(p.stageCount_);
    p.clipEvents_ += events;
}

#ifdef VN_AMP_WIDE_CORE
// The same, compiled for AVX: three-operand instructions, the same arithmetic.
template <int A, int B, bool Predict>
[[gnu::target("avx")]] void runCoreWide(Preamp& p, float (&sub)[8], double supply, double& current) {
    runCore<A, B, Predict>(p, sub, supply, current);
}
#endif

}  // namespace

template <int A, int B, bool Predict>
void Preamp::processOversampledCore(float (&sub)[8], double supply, double& current) {
#ifdef VN_AMP_WIDE_CORE
    if (cpu::kHasAvx) {
        runCoreWide<A, B, Predict>(*this, sub, supply, current);
        return;
    }
#endif
    runCore<A, B, Predict>(*this, sub, supply, current);
}

template void Preamp::processOversampledCore<1, 2, false>(float (&)[8], double, double&);
template void Preamp::processOversampledCore<2, 3, false>(float (&)[8], double, double&);
template void Preamp::processOversampledCore<1, 3, true>(float (&)[8], double, double&);
template void Preamp::processOversampledCore<1, 3, false>(float (&)[8], double, double&);

float Preamp::process(float x) {
    // Fixed-bias grids follow the bias shift of the previous sample.
    if (biasDepth_ != 0.0)
        for (std::size_t i = 0; i < std::size_t(stageCount_); ++i)
            if (!(stages_[i].rk_ > 0.0)) stages_[i].gridBias_ = spec_->gridBias[i] + biasShift_;

    const float u = inputGain_ * x;
    const float mag = std::fabs(u);
    if (mag > input_.peak) input_.peak = mag;
    const double supply = supply_ * sagFactor_;

    float sub[8];
    upsample(u, sub);

    // Level detector with 3 dB of hysteresis.
    envelope_ = std::max(envelope_ * release_, static_cast<double>(mag));
    if (loud_ == 0 && envelope_ > 0.03162277489900589)
        loud_ = 1;
    else if (loud_ != 0 && envelope_ < 0.02238721214234829)
        loud_ = 0;

    double current = 0.0;
    if (tier_ == 0)
        processOversampledCore<1, 2, false>(sub, supply, current);
    else if (loud_ != 0)
        processOversampledCore<2, 3, false>(sub, supply, current);
    else if (idle_ != 0 && x != 0.0f)  // a tail from an earlier slot; a NaN counts as sound
        processOversampledCore<2, 3, false>(sub, supply, current);
    else if (idle_ != 0)
        processOversampledCore<1, 3, false>(sub, supply, current);
    else
        processOversampledCore<1, 3, true>(sub, supply, current);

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

}  // namespace vn
