// The preamp per sample: oversampling, the solver choice, the stages and the supply followers.

#include <cmath>

#include "fx/amp_preamp.h"

namespace vn {

double Preamp::Coupling::process(double y) {
    const double r = y - state;
    state = guardState(state + coeff * r);
    return r * gain;
}

template <int A, int B, bool Predict>
double Preamp::processSubSample(double x, double supply, double& current) {
    auto stage = [&](std::size_t i, double e, double& ip) {
        bool nonlinear;
        Stage& st = stages_[i];
        const double y = st.rk_ > 0.0 ? st.solveCathode<B>(e, supply, ip, nonlinear)
                                      : st.solveFixed<A, Predict>(e, supply, ip, nonlinear);
        ++clipChecks_;
        if (nonlinear) ++clipEvents_;
        return y;
    };

    double v = x * driveVolts_;
    if (feedback_ != 0.0) v -= feedback_ * feedbackState_;
    double i1 = 0.0, i2 = 0.0, i3 = 0.0;
    double y = stage(0, v, i1);
    if (coupling_[0].hz > 0.0) y = coupling_[0].process(y);
    if (bellOn_ != 0) y = bell_.process(y);
    if (jamesOn_ != 0) {
        y = james_.process(y) * toneGain_;
    } else if (stackAfter_ == 0) {
        y = toneStack_.process(y) * toneGain_;
        if (rcMode_ == 1) y = rc_.process(y);
    }
    y = stage(1, y, i2);
    if (rcMode_ == 2) y = rc_.process(y);
    if (stageCount_ == 3) {
        if (coupling_[1].hz > 0.0) y = coupling_[1].process(y);
        y = stage(2, y, i3);
    }
    if (feedback_ != 0.0) feedbackState_ = guardState(feedbackState_ + (y - feedbackState_) * feedbackCoeff_);
    if (outHpOn_ != 0) {
        const double r = y - outHpState_;
        outHpState_ = guardState(outHpState_ + outHpCoeff_ * r);
        y = r;
    }
    current = i1 + i2 + i3;
    return y;
}

template <int A, int B, bool Predict>
void Preamp::processOversampledCore(float (&sub)[8], double supply, double& current) {
    for (float& s : sub) {
        double ip = 0.0;
        s = static_cast<float>(processSubSample<A, B, Predict>(s, supply, ip));
        current += ip;
    }
}

template void Preamp::processOversampledCore<1, 2, false>(float (&)[8], double, double&);
template void Preamp::processOversampledCore<2, 3, false>(float (&)[8], double, double&);
template void Preamp::processOversampledCore<1, 3, true>(float (&)[8], double, double&);
template void Preamp::processOversampledCore<1, 3, false>(float (&)[8], double, double&);

void Preamp::upsample(float u, float (&sub)[8]) {
    float x2[2], x4[4];
    up_[0].process(u, x2);
    up_[1].process(x2[0], x4);
    up_[1].process(x2[1], x4 + 2);
    for (int i = 0; i < 4; ++i) up_[2].process(x4[i], sub + 2 * i);
}

float Preamp::downsample(float (&sub)[8]) {
    float a[4];
    for (int i = 0; i < 4; ++i) a[i] = down_[0].process(sub[2 * i], sub[2 * i + 1]);
    const float b0 = down_[1].process(a[0], a[1]);
    const float b1 = down_[1].process(a[2], a[3]);
    return down_[2].process(b0, b1);
}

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
