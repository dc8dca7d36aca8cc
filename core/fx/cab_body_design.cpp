/*
 * Works out, for one built-in cabinet at one sample rate, the filters and delays with which a
 * fixed impulse response can take on another body size. scaleCorrection asks bodySections twice,
 * at size 1 and at the wanted size, and pairs the two lists position by position, so both must
 * hold the same section types in the same order. combDrivers and enclosureOf start from the
 * cabinet's description instead, and reflectionDelays turns the enclosure's dimensions into
 * samples. No state is kept between calls.
 */
#include "fx/cab_body_design.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace vn::cab_detail {

namespace {

[[noreturn]] void overflow(const char* format, int count) {
    std::fprintf(stderr, format, count);
    std::abort();
}

bool isFirstOrder(std::int32_t type) { return type == kHighPass1 || type == kLowPass1; }
bool isPass(std::int32_t type) { return type == kHighPass2 || type == kLowPass2; }

// Gain k and pole p of a first-order section: k (1 +- z^-1) / (1 + p z^-1).
void firstOrder(const CabSection& s, double rate, double& k, double& p) {
    // The lower bound keeps t above zero and the upper one keeps the tangent finite. onePole in
    // cab_builtin.cpp clamps alike, so the correction divides out the same section the response
    // was built with.
    const double t = std::tan(std::numbers::pi * std::min(0.45 * rate, std::max(1.0, s.frequency)) / rate);
    p = (t - 1.0) / (t + 1.0);
    k = s.type == kLowPass1 ? t / (t + 1.0) : 1.0 / (t + 1.0);
}

double notTiny(double v) { return std::fabs(v) <= 1e-300 ? 1e-300 : v; }

}  // namespace

CabSectionList bodySections(int index, double size) {
    const int i = std::clamp(index, 0, kBuiltinCount - 1);
    if (i > 0) return cabinetSections(builtinCabinetSpec(i), size, false);
    CabSectionList list = synthCabinetSections();
    const double s = std::max(size, 1e-6);
    // At size 2 the 5,200 Hz low-pass lands at 2,600 Hz; the Q and gain of each section stay as
    // voiced.
    for (int k = 0; k < list.count; ++k) list.sections[static_cast<std::size_t>(k)].frequency /= s;
    return list;
}

ScaleCorrection scaleCorrection(int index, double size, double rate) {
    const CabSectionList reference = bodySections(index, 1.0);
    const CabSectionList target = bodySections(index, size);
    ScaleCorrection c;
    auto addBiquad = [&c](const CabBiquad& q) {
        if (c.biquadCount >= kScaleMaxBiquads) overflow("Cab: scale cascade biquad overflow (%d)\n", c.biquadCount + 1);
        c.biquads[static_cast<std::size_t>(c.biquadCount++)] = q;
    };
    // The branches in cabinetSections depend on the cabinet, not on its scale, so index k is the
    // same section in both lists. The longest case, a ported cabinet with box peak and baffle
    // step, takes 15 biquads: three passes, and six peaks or shelves at two each.
    for (int k = 0; k < reference.count; ++k) {
        const CabSection& r = reference.sections[static_cast<std::size_t>(k)];
        const CabSection& t = target.sections[static_cast<std::size_t>(k)];
        if (isFirstOrder(r.type)) {
            if (c.onePoleCount >= kScaleMaxOnePoles)
                overflow("Cab: scale cascade one-pole overflow (%d)\n", c.onePoleCount + 1);
            double kR, pR, kT, pT;
            firstOrder(r, rate, kR, pR);
            firstOrder(t, rate, kT, pT);
            CabOnePole& p = c.onePoles[static_cast<std::size_t>(c.onePoleCount++)];
            // The zero both sections share cancels, which leaves (kT / kR) (1 + pR z^-1) / (1 + pT
            // z^-1).
            p.b0 = kT / notTiny(kR);
            p.b1 = pR * p.b0;
            p.a1 = pT;
        } else if (isPass(r.type)) {
            // T / R = g A_R / A_T: the numerators differ only by their gain g.
            const CabBiquad qr = sectionBiquad(r, rate);
            const CabBiquad qt = sectionBiquad(t, rate);
            const double g = qt.b0 / notTiny(qr.b0);
            CabBiquad q;
            q.b0 = g;
            q.b1 = g * qr.a1;
            q.b2 = g * qr.a2;
            q.a1 = qt.a1;
            q.a2 = qt.a2;
            addBiquad(q);
        } else {
            // A peak or shelf with its gain negated is its own inverse.
            if (c.biquadCount + 2 > kScaleMaxBiquads)
                overflow("Cab: scale cascade biquad overflow (%d)\n", c.biquadCount + 2);
            addBiquad(sectionBiquad(t, rate));
            CabSection inverse = r;
            inverse.gainDb = -r.gainDb;
            addBiquad(sectionBiquad(inverse, rate));
        }
    }
    return c;
}

CabOnePole firstOrderLowPass(double hz, double rate) {
    double k, p;
    firstOrder(CabSection{kLowPass1, hz, 0.707, 0.0}, rate, k, p);
    CabOnePole q;
    // Equal numerator terms put the zero at Nyquist and give unity gain at DC.
    q.b0 = q.b1 = k;
    q.a1 = p;
    return q;
}

double coneBeamingHz(const CabinetSpec& cabinet) { return kSpeedOfSound / (std::max(cabinet.coneDiameterIn, 1.0) * kInch); }

CombDrivers combDrivers(const CabinetSpec& cabinet, double rate, int maxLength) {
    CombDrivers out;
    if (cabinet.driverCount < 2) return out;
    const double x = cabinet.driverSpacingIn * kInch;
    const std::array<double, kCombMaxDrivers> offsets = {x, x, x * std::numbers::sqrt2};
    const int others = cabinet.driverCount == 2 ? 1 : kCombMaxDrivers;
    for (int k = 0; k < others; ++k) {
        const double o = offsets[static_cast<std::size_t>(k)];
        const double r = std::sqrt(o * o + kMicDistance * kMicDistance);
        // The extra path over the nearest cone, in whole samples as in buildCabinetIr. At 14.75
        // inches and 48 kHz the side drivers come 46 samples late with gain 0.134, the diagonal
        // one 67 late with gain 0.095.
        const long d = std::lround((r - kMicDistance) / kSpeedOfSound * rate);
        // Skipped drivers leave no hole, since out.count indexes the kept ones.
        if (d < 1 || 4 * d >= maxLength) continue;
        out.gain[static_cast<std::size_t>(out.count)] = static_cast<float>(kMicDistance / r);
        out.delay[static_cast<std::size_t>(out.count)] = static_cast<float>(d);
        ++out.count;
    }
    return out;
}

Enclosure enclosureOf(const CabinetSpec& cabinet) {
    Enclosure box;
    box.width = std::clamp(cabinet.baffleWidthIn * kInch, 0.2, 1.2);
    const double heightIn = cabinet.driverCount < 4 ? std::max(0.72 * cabinet.baffleWidthIn, cabinet.coneDiameterIn + 3.0)
                                                 : cabinet.driverSpacingIn + cabinet.coneDiameterIn + 3.0;
    box.height = std::clamp(heightIn * kInch, 0.2, 1.2);
    if (cabinet.enclosure == kPorted) {
        box.depth = 0.58 * box.width;
    } else if (cabinet.enclosure == kOpenBack) {
        box.depth = std::max(cabinet.openBackPathM - box.height, 0.24) * 0.5;
    } else {
        const double litres = static_cast<double>(cabinet.driverCount) * cabinet.boxLitresPerDriver;
        // Depth is volume over baffle area: four drivers at 60 litres behind 0.749 by 0.756 m give
        // 0.24 / 0.566, about 0.42 m.
        box.depth = std::max(litres * 0.001, 0.004) / (box.width * box.height);
    }
    // Both branches give 0.24 m at a depth of 0.12, so the path has no jump there; it stays within
    // 0.24 to 1.6 m.
    box.depthPath = box.depth < 0.12 ? 0.24 : 2.0 * std::min(box.depth, 0.8);
    return box;
}

std::array<double, kGeometryTaps> reflectionDelays(const Enclosure& box, double rate) {
    const double dW = 2.0 * box.width * rate / kSpeedOfSound;
    const double dH = 2.0 * box.height * rate / kSpeedOfSound;
    const double dD = box.depthPath * rate / kSpeedOfSound;
    // The delays stay fractional; a second reflection travels its path twice.
    return {dW, dH, dD, 2.0 * dW, 2.0 * dH, 2.0 * dD};
}

}  // namespace vn::cab_detail
