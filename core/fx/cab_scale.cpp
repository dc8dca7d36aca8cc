// The cabinet's body scaling: a correction cascade from the cabinet's sections at size 1 to the
// same sections at the glided size, redesigned every 32 samples while the size moves and reached
// by 32-sample linear coefficient ramps, and the comb that moves the further drivers of a
// multi-driver cabinet to their scaled delays.

#include <algorithm>
#include <cmath>
#include <complex>

#include "fx/cab.h"
#include "fx/cab_body_design.h"
#include "fx/cab_stage_math.h"

namespace vn {

namespace {

using cab_detail::cleanOutput;
using cab_detail::flushState;

constexpr int kDesignPeriod = 32;  // samples between designs, and the length of a ramp

template <class Stage>
void landOnTarget(Stage& f) {
    f.c = f.target;
    f.step.fill(0.0f);
}

template <class Stage>
void startRamp(Stage& f, bool snap) {
    if (snap) {
        landOnTarget(f);
        return;
    }
    for (std::size_t k = 0; k < f.c.size(); ++k)
        f.step[k] = (f.target[k] - f.c[k]) / static_cast<float>(kDesignPeriod);
}

template <class Stage>
void stepCoefficients(Stage& f) {
    for (std::size_t k = 0; k < f.c.size(); ++k) f.c[k] += f.step[k];
}

// Outside the stability triangle a ramp's intermediate would blow up: take the target at once.
template <class Biquad>
void stepBiquad(Biquad& q) {
    stepCoefficients(q);
    const float a1 = q.c[3], a2 = q.c[4];
    if (std::fabs(a2) >= 1.0f || std::fabs(a1) >= 1.0f + a2) landOnTarget(q);
}

template <class OnePole>
void stepOnePole(OnePole& p) {
    stepCoefficients(p);
    if (std::fabs(p.c[2]) >= 1.0f) landOnTarget(p);
}

template <class OnePole>
double runOnePole(OnePole& p, double x) {
    const double y = p.c[0] * x + p.s;
    p.s = p.c[1] * x - p.c[2] * y;
    return y;
}

template <class OnePole>
std::complex<double> onePoleResponse(const OnePole& p, std::complex<double> z1) {
    return (static_cast<double>(p.c[0]) + static_cast<double>(p.c[1]) * z1) / (1.0 + static_cast<double>(p.c[2]) * z1);
}

template <class OnePole>
void setOnePole(OnePole& p, const cab_detail::CabOnePole& q, bool target) {
    auto& dst = target ? p.target : p.c;
    dst = {static_cast<float>(q.b0), static_cast<float>(q.b1), static_cast<float>(q.a1)};
}

float clampSize(float size) { return cab_detail::clampSetting(size, 0.25f, 4.0f, 1.0f); }

template <class Cab>
void clearComb(Cab& cab) {
    cab.combScaledCeiling_.s = cab.combRefCeiling_.s = 0.0;
    std::fill(cab.combLineA_.begin(), cab.combLineA_.end(), 0.0f);
    std::fill(cab.combLineB_.begin(), cab.combLineB_.end(), 0.0f);
}

template <class Cab>
void clearScaleMemory(Cab& cab) {
    for (auto& q : cab.scaleSections_) q.s1 = q.s2 = 0.0;
    for (auto& p : cab.scaleOnePoles_) p.s = 0.0;
    clearComb(cab);
}

}  // namespace

template <int kBlock>
void CabT<kBlock>::recomputeScale() {
    sizeTarget_ = clampSize(size_);
    scaleActive_ = static_cast<std::uint8_t>(sizeTarget_ != 1.0f);
    if (sampleRate_ > 0.0 && !combLineA_.empty()) {
        const int index = std::max(0, builtinIndex());
        if (scaleActive_ != 0 && scaleOn_ == 0) {
            // Start at the reference response and glide towards the size from there.
            sizeNow_ = 1.0f;
            clearScaleMemory(*this);
            combWrite_ = 0;
            buildScaleCabinet(index);
            designScale(1.0f, true);
            scaleCountdown_ = 1;
            scaleHold_ = 0;
            scaleOn_ = 1;
        } else if (scaleOn_ != 0 && index != scaleBuiltin_) {
            buildScaleCabinet(index);
            designScale(sizeNow_, true);
        }
    }
    if (scaleActive_ == 0) scaleHold_ = 0;
    scaleGliding_ = static_cast<std::uint8_t>(scaleOn_ != 0 &&
                                              (sizeNow_ != sizeTarget_ || scaleRamp_ > 0 || scaleActive_ == 0));
    refreshExtrasOn();
}

template <int kBlock>
void CabT<kBlock>::buildScaleCabinet(int index) {
    scaleBuiltin_ = index;
    combCount_ = 0;
    combGain_.fill(0.0f);
    combDelay_.fill(0.0f);
    combScaledCeiling_ = ScaleOnePole{};
    combRefCeiling_ = ScaleOnePole{};
    if (index == 0 || combLineA_.empty()) return;
    const cab_detail::CabinetSpec& cabinet = cab_detail::builtinCabinetSpec(index);
    const cab_detail::CombDrivers drivers = cab_detail::combDrivers(cabinet, sampleRate_, combLength_ - 2);
    combCount_ = drivers.count;
    combGain_ = drivers.gain;
    combDelay_ = drivers.delay;
    if (combCount_ > 0)
        setOnePole(combRefCeiling_, cab_detail::firstOrderLowPass(cab_detail::coneBeamingHz(cabinet), sampleRate_), false);
}

template <int kBlock>
void CabT<kBlock>::designScale(float size, bool snap) {
    const int index = std::clamp(std::max(0, builtinIndex()), 0, cab_detail::kBuiltinCount - 1);
    const cab_detail::ScaleCorrection design = cab_detail::scaleCorrection(index, size, sampleRate_);
    for (int k = 0; k < design.biquadCount; ++k) {
        const cab_detail::CabBiquad& q = design.biquads[static_cast<std::size_t>(k)];
        ScaleBiquad& dst = scaleSections_[static_cast<std::size_t>(k)];
        dst.target = {static_cast<float>(q.b0), static_cast<float>(q.b1), static_cast<float>(q.b2),
                      static_cast<float>(q.a1), static_cast<float>(q.a2)};
        // A slot that comes into use starts from rest, not from what an earlier cabinet left.
        if (k >= scaleSectionCount_) dst.s1 = dst.s2 = 0.0;
    }
    for (int k = 0; k < design.onePoleCount; ++k) {
        ScaleOnePole& dst = scaleOnePoles_[static_cast<std::size_t>(k)];
        setOnePole(dst, design.onePoles[static_cast<std::size_t>(k)], true);
        if (k >= scaleOnePoleCount_) dst.s = 0.0;
    }
    scaleSectionCount_ = design.biquadCount;
    scaleOnePoleCount_ = design.onePoleCount;
    if (combCount_ > 0) {
        const double coneHz = cab_detail::coneBeamingHz(cab_detail::builtinCabinetSpec(index));
        setOnePole(combScaledCeiling_, cab_detail::firstOrderLowPass(coneHz / size, sampleRate_), true);
    }
    for (int k = 0; k < scaleSectionCount_; ++k) startRamp(scaleSections_[static_cast<std::size_t>(k)], snap);
    for (int k = 0; k < scaleOnePoleCount_; ++k) startRamp(scaleOnePoles_[static_cast<std::size_t>(k)], snap);
    startRamp(combScaledCeiling_, snap);
    scaleRamp_ = snap ? 0 : kDesignPeriod;
    sizeDesigned_ = size;
}

template <int kBlock>
float CabT<kBlock>::processScale(float x) {
    const bool settled = cab_detail::glideStep(sizeNow_, sizeTarget_, glideCoef_);
    if (scaleCountdown_ <= 1) {
        scaleCountdown_ = kDesignPeriod;
        if (sizeNow_ != sizeDesigned_) designScale(sizeNow_, false);
    } else {
        --scaleCountdown_;
    }
    if (scaleRamp_ > 0) {
        const bool last = --scaleRamp_ == 0;
        for (int k = 0; k < scaleSectionCount_; ++k) {
            ScaleBiquad& q = scaleSections_[static_cast<std::size_t>(k)];
            last ? landOnTarget(q) : stepBiquad(q);
        }
        for (int k = 0; k < scaleOnePoleCount_; ++k) {
            ScaleOnePole& p = scaleOnePoles_[static_cast<std::size_t>(k)];
            last ? landOnTarget(p) : stepOnePole(p);
        }
        last ? landOnTarget(combScaledCeiling_) : stepOnePole(combScaledCeiling_);
    }

    float v = x;
    for (int k = 0; k < scaleSectionCount_; ++k) {
        ScaleBiquad& q = scaleSections_[static_cast<std::size_t>(k)];
        const double in = v;
        const double y = q.c[0] * in + q.s1;
        q.s1 = q.c[1] * in - q.c[3] * y + q.s2;
        q.s2 = q.c[2] * in - q.c[4] * y;
        v = static_cast<float>(y);
    }
    for (int k = 0; k < scaleOnePoleCount_; ++k)
        v = static_cast<float>(runOnePole(scaleOnePoles_[static_cast<std::size_t>(k)], v));
    // A non-finite sample would stay in the states for good: start again from rest instead.
    if (!std::isfinite(v)) {
        clearScaleMemory(*this);
        v = 0.0f;
    }
    if (combCount_ > 0) v = processScaleComb(v);
    v = cleanOutput(v);

    // Back at size 1: let the corrections ring out, then leave once the stage passes its input.
    if (scaleActive_ == 0 && settled && scaleRamp_ == 0 && sizeNow_ == 1.0f) {
        for (int k = 0; k < scaleSectionCount_; ++k) {
            ScaleBiquad& q = scaleSections_[static_cast<std::size_t>(k)];
            q.s1 = flushState(q.s1);
            q.s2 = flushState(q.s2);
        }
        for (int k = 0; k < scaleOnePoleCount_; ++k) {
            ScaleOnePole& p = scaleOnePoles_[static_cast<std::size_t>(k)];
            p.s = flushState(p.s);
        }
        combScaledCeiling_.s = flushState(combScaledCeiling_.s);
        combRefCeiling_.s = flushState(combRefCeiling_.s);
        if (scaleHold_ == 0) scaleHold_ = scaleHoldLength_;
        const std::int32_t before = scaleHold_--;
        if (before <= 1 || v == x) {
            scaleHold_ = 0;
            scaleOn_ = 0;
            refreshExtrasOn();
        }
    }
    scaleGliding_ = static_cast<std::uint8_t>(scaleOn_ != 0 && (!settled || scaleRamp_ > 0 || scaleActive_ == 0));
    return v;
}

template <int kBlock>
float CabT<kBlock>::processScaleComb(float x) {
    const int w = combWrite_;
    const int length = combLength_;
    combLineA_[static_cast<std::size_t>(w)] = x;
    double moved = 0.0;
    double own = 0.0;
    for (int k = 0; k < combCount_; ++k) {
        const double gain = combGain_[static_cast<std::size_t>(k)];
        const double delay = combDelay_[static_cast<std::size_t>(k)];
        const double e = delay * static_cast<double>(sizeNow_);
        const double whole = std::floor(e);
        const int i0 = (length + w - static_cast<int>(whole)) & combMask_;
        const double a = combLineA_[static_cast<std::size_t>(i0)];
        const double b = combLineA_[static_cast<std::size_t>((length + i0 - 1) & combMask_)];
        moved += gain * (a + (b - a) * (e - whole));
        own += gain * combLineB_[static_cast<std::size_t>((length + w - static_cast<int>(delay)) & combMask_)];
    }
    const double y1 = runOnePole(combScaledCeiling_, moved);
    const double y2 = runOnePole(combRefCeiling_, own);
    const double sum = static_cast<double>(x) + y1 - y2;
    if (!std::isfinite(sum)) clearComb(*this);
    const float r = cleanOutput(sum);
    combLineB_[static_cast<std::size_t>(w)] = r;
    combWrite_ = (w + 1) & combMask_;
    return r;
}

template <int kBlock>
double CabT<kBlock>::scaleMagnitude(double w) const {
    if (scaleOn_ == 0) return 1.0;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    double m = 1.0;
    for (int k = 0; k < scaleSectionCount_; ++k) {
        const auto& c = scaleSections_[static_cast<std::size_t>(k)].c;
        const double num = std::abs(static_cast<double>(c[0]) + static_cast<double>(c[1]) * z1 + static_cast<double>(c[2]) * z2);
        const double den = std::abs(1.0 + static_cast<double>(c[3]) * z1 + static_cast<double>(c[4]) * z2);
        m *= num / std::max(den, 1e-12);
    }
    for (int k = 0; k < scaleOnePoleCount_; ++k) m *= std::abs(onePoleResponse(scaleOnePoles_[static_cast<std::size_t>(k)], z1));
    if (combCount_ > 0) {
        std::complex<double> moved = 0.0, own = 0.0;
        for (int k = 0; k < combCount_; ++k) {
            const double g = combGain_[static_cast<std::size_t>(k)];
            const double d = combDelay_[static_cast<std::size_t>(k)];
            moved += g * std::polar(1.0, -w * d * static_cast<double>(sizeNow_));
            own += g * std::polar(1.0, -w * d);
        }
        const double num = std::abs(1.0 + onePoleResponse(combScaledCeiling_, z1) * moved);
        const double den = std::abs(1.0 + onePoleResponse(combRefCeiling_, z1) * own);
        m *= num / std::max(den, 1e-12);
    }
    return m;
}

template void CabT<128>::recomputeScale();
template void CabT<128>::buildScaleCabinet(int);
template void CabT<128>::designScale(float, bool);
template float CabT<128>::processScale(float);
template float CabT<128>::processScaleComb(float);
template double CabT<128>::scaleMagnitude(double) const;

}  // namespace vn
