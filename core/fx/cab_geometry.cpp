// The cabinet's enclosure geometry: six signed reflections across the box's width, height and
// depth, at delays scaled by the body size, added to the signal in proportion to the resonance
// amount. Every delay and the amount glide; a start or a cabinet change sweeps from the box at
// size 1 to the scaled one.

#include <algorithm>
#include <cmath>
#include <complex>

#include "fx/cab.h"
#include "fx/cab_body_design.h"
#include "fx/cab_stage_math.h"

namespace vn {

// Turns the settings into tap targets. The glided delays keep their place unless the stage starts
// or the cabinet changes, so a size change alone glides on. The stage is switched on here, but
// processGeometry switches it off, once the amount has faded out.
template <int kBlock>
void CabT<kBlock>::recomputeGeometry() {
    const float size = cab_detail::clampSetting(size_, 0.25f, 4.0f, 1.0f);
    scaleActive_ = static_cast<std::uint8_t>(size != 1.0f);
    reso_ = cab_detail::clampSetting(reso_, 0.0f, 1.0f, 0.0f);
    geometryRequested_ = static_cast<std::uint8_t>(reso_ > 0.0f);
    // A negative builtinIndex() takes the enclosure of cabinet 0.
    const int index = std::clamp(std::max(0, builtinIndex()), 0, cab_detail::kBuiltinCount - 1);

    const auto delays =
        cab_detail::reflectionDelays(cab_detail::enclosureOf(cab_detail::builtinCabinetSpec(index)), sampleRate_);
    // Stopping 3 samples short of the line keeps both points of the interpolated read behind the
    // write. At 48 kHz the line holds 2404 samples and a delay ends at 2401; a NaN delay becomes
    // 1.
    const double longest = geometryLength_ - 3;
    const auto fit = [longest](double d) { return static_cast<float>(std::max(1.0, std::min(d, longest))); };
    for (int k = 0; k < cab_detail::kGeometryTaps; ++k) {
        GeometryTap& tap = geometryTaps_[static_cast<std::size_t>(k)];
        tap.reference = fit(delays[static_cast<std::size_t>(k)]);
        tap.scaled = fit(delays[static_cast<std::size_t>(k)] * size);
        tap.weight = cab_detail::kGeometryWeights[static_cast<std::size_t>(k)];
    }

    if (reso_ > 0.0f && !geometryLine_.empty()) {
        bool snap = index != geometryBuiltin_;
        // The line still holds sound from the last run, so it is cleared, and the amount fades in
        // from 0.
        if (geometryOn_ == 0) {
            std::fill(geometryLine_.begin(), geometryLine_.end(), 0.0f);
            geometryWrite_ = 0;
            resoNow_ = 0.0f;
            geometryOn_ = 1;
            snap = true;
        }
        if (snap) {
            for (GeometryTap& tap : geometryTaps_) tap.glided = tap.reference;
            geometryBuiltin_ = index;
        }
    }
    updateGeometryGliding();
    refreshExtrasOn();
}

// The comparison is exact: one tap or the amount off its target is enough to count as gliding
// while the stage is on.
template <int kBlock>
void CabT<kBlock>::updateGeometryGliding() {
    bool moving = resoNow_ != reso_;
    for (const GeometryTap& tap : geometryTaps_) moving = moving || tap.glided != tap.scaled;
    geometryGliding_ = static_cast<std::uint8_t>(geometryOn_ != 0 && moving);
}

template <int kBlock>
float CabT<kBlock>::processGeometry(float x) {
    const int n = geometryLength_;
    const int w = geometryWrite_;
    geometryLine_[static_cast<std::size_t>(w)] = x;
    bool settled = cab_detail::glideStep(resoNow_, reso_, glideCoef_);
    double sum = 0.0;
    for (GeometryTap& tap : geometryTaps_) {
        // The glide step stands before && so that each tap moves even when an earlier one has not
        // settled; the other way round, short-circuiting would skip it.
        settled = cab_detail::glideStep(tap.glided, tap.scaled, glideCoef_) && settled;
        // With n = 2404, w = 10 and a delay of 25.25, pos is -15.25, wrapped to 2388.75: the read
        // lies three quarters of the way from sample 2388 to 2389.
        double pos = w - static_cast<double>(tap.glided);
        if (pos < 0.0) pos += n;
        int i = static_cast<int>(pos);
        const double frac = pos - i;
        if (i >= n) i -= n;
        const int j = i + 1 == n ? 0 : i + 1;
        const double a = geometryLine_[static_cast<std::size_t>(i)];
        const double b = geometryLine_[static_cast<std::size_t>(j)];
        sum += tap.weight * (a + (b - a) * frac);
    }
    geometryWrite_ = w + 1 == n ? 0 : w + 1;
    geometryGliding_ = static_cast<std::uint8_t>(!settled);
    // Waiting for the glide to end lets the amount reach 0 before the stage drops out, which
    // avoids a click.
    if (geometryRequested_ == 0 && settled) {
        geometryOn_ = 0;
        refreshExtrasOn();
    }
    const double y = x + static_cast<double>(resoNow_) * cab_detail::kGeometryGain * sum;
    // A non-finite sample would poison the reflections for a whole line: drop the line instead.
    if (!std::isfinite(y)) std::fill(geometryLine_.begin(), geometryLine_.end(), 0.0f);
    return cab_detail::cleanOutput(y);
}

// The length of 1 + the sum of gain x e^(-jw delay), with w in radians per sample. It reads the
// glided values, so the curve follows a sweep in progress.
template <int kBlock>
double CabT<kBlock>::geometryMagnitude(double w) const {
    if (geometryOn_ == 0) return 1.0;
    std::complex<double> sum = 1.0;
    for (const GeometryTap& tap : geometryTaps_) {
        const double gain = cab_detail::kGeometryGain * static_cast<double>(resoNow_) * tap.weight;
        if (gain != 0.0) sum += gain * std::polar(1.0, -w * static_cast<double>(tap.glided));
    }
    return std::abs(sum);
}

// Sizes and clears the lines first, since recomputeGeometry fits its delays to geometryLength_ and
// starts the stage only when the line is not empty.
template <int kBlock>
void CabT<kBlock>::prepareBodyStages() {
    const double rate = sampleRate_;
    geometryLength_ = std::max(60, static_cast<int>(std::ceil(0.05 * rate))) + 4;
    geometryLine_.assign(static_cast<std::size_t>(geometryLength_), 0.0f);
    geometryWrite_ = 0;
    resoNow_ = 0.0f;
    // No clamped index equals -1, so the next cabinet counts as a change.
    geometryBuiltin_ = -1;
    geometryOn_ = 0;

    const int combNeeded = static_cast<int>(std::ceil(0.008 * rate)) + 4;
    // Doubling gives a power of two, which combMask_ needs: at 48 kHz 388 samples are wanted, so
    // the length is 512 and the mask 511.
    combLength_ = 64;
    while (combLength_ < combNeeded) combLength_ <<= 1;
    combLineA_.assign(static_cast<std::size_t>(combLength_), 0.0f);
    combLineB_.assign(static_cast<std::size_t>(combLength_), 0.0f);
    combMask_ = combLength_ - 1;
    combWrite_ = 0;
    scaleHoldLength_ = std::max(64, static_cast<int>(std::lround(0.25 * rate)));

    scaleSectionCount_ = scaleOnePoleCount_ = 0;
    scaleBuiltin_ = -1;
    sizeNow_ = sizeDesigned_ = 1.0f;
    scaleRamp_ = 0;
    scaleCountdown_ = 32;
    scaleHold_ = 0;
    scaleOn_ = scaleGliding_ = 0;
    scaleSections_.fill(ScaleBiquad{});
    scaleOnePoles_.fill(ScaleOnePole{});
    combScaledCeiling_ = combRefCeiling_ = ScaleOnePole{};
    combCount_ = 0;

    // Both stages start at their targets, without a glide.
    recomputeGeometry();
    recomputeScale();
    if (scaleOn_ != 0) {
        sizeNow_ = sizeTarget_;
        designScale(sizeTarget_, true);
        scaleGliding_ = static_cast<std::uint8_t>(sizeNow_ != sizeTarget_ || scaleRamp_ > 0 || scaleActive_ == 0);
    }
    // Undoes the start from size 1 that recomputeGeometry has just set up; the gliding flag is
    // then stale and is worked out again below.
    for (GeometryTap& tap : geometryTaps_) tap.glided = tap.scaled;
    resoNow_ = reso_;
    geometryBuiltin_ = std::max(0, builtinIndex());
    updateGeometryGliding();
}

// The reflections have no feedback, so their longest delay plus 2 is enough: 120 at size 1 and 240
// scaled give 242. The combs are given 16 times their longest delay.
template <int kBlock>
int CabT<kBlock>::bodyTailGuardSamples() const {
    int guard = 0;
    if (geometryOn_ != 0)
        for (const GeometryTap& tap : geometryTaps_)
            guard = std::max(guard, static_cast<int>(std::ceil(std::max(tap.reference, tap.scaled))) + 2);
    if (scaleOn_ != 0 && combCount_ > 0) {
        const float longest = *std::max_element(combDelay_.begin(), combDelay_.begin() + combCount_);
        guard = std::max(guard, static_cast<int>(std::ceil(16.0f * longest)) + 2);
    }
    return guard;
}

// The bodies live in this source file, so other sources can link these members only for the block
// size instantiated here.
template void CabT<128>::recomputeGeometry();
template void CabT<128>::updateGeometryGliding();
template float CabT<128>::processGeometry(float);
template double CabT<128>::geometryMagnitude(double) const;
template void CabT<128>::prepareBodyStages();
template int CabT<128>::bodyTailGuardSamples() const;

}  // namespace vn
