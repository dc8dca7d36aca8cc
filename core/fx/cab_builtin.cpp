/*
 * Turns a row of physical measurements into an impulse response. cabinetSections derives a list of
 * filter sections from the row, chainFromSections designs each section as a biquad or one-pole,
 * and an impulse run through that cascade gives the samples. buildCabinetIr then adds delayed
 * copies for the further drivers before the tail is faded, while buildSynthCabinetIr feeds a fixed
 * list through the same path. The section lists and sectionBiquad also serve the body scaling, so
 * a change to the voicing here changes the correction cascade with it.
 */
#include "fx/cab_builtin.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "fft.h"

namespace vn::cab_detail {

namespace {

// Callers must stay within the list's capacity of 12. The longest list cabinetSections makes has
// ten entries: two high-passes, the box peak, two shelves, three modes, the cone low-pass and the
// ceiling.
void append(CabSectionList& list, std::int32_t type, double frequency, double q, double gainDb) {
    list.sections[static_cast<std::size_t>(list.count++)] = CabSection{type, frequency, q, gainDb};
}

// The first-order high-pass or low-pass of a section.
CabOnePole onePole(const CabSection& s, double fs) {
    // Staying below Nyquist keeps the tangent finite and positive; firstOrder in
    // cab_body_design.cpp must use the same bounds for its correction to match.
    const double f = std::min(0.45 * fs, std::max(1.0, s.frequency));
    const double t = std::tan(std::numbers::pi * f / fs);
    CabOnePole p;
    // The numerator is 1 - z^-1 for the high-pass, which blocks DC, and 1 + z^-1 for the low-pass,
    // which blocks Nyquist. The pole is the same for both.
    if (s.type == kHighPass1) {
        p.b0 = 1.0 / (1.0 + t);
        p.b1 = -p.b0;
    } else {
        p.b0 = t / (1.0 + t);
        p.b1 = p.b0;
    }
    p.a1 = (t - 1.0) / (t + 1.0);
    return p;
}

// The chain is taken by value, so its filter states start as the caller built them and the
// caller's copy stays untouched.
std::vector<double> impulseResponse(CabChain chain, int n) {
    std::vector<double> h(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) h[static_cast<std::size_t>(i)] = chain.process(i == 0 ? 1.0 : 0.0);
    return h;
}

// Float samples with the half-cosine fade over the last tenth; the last sample keeps a little.
std::vector<float> fadedFloat(const std::vector<double>& h) {
    const int n = static_cast<int>(h.size());
    std::vector<float> out(h.begin(), h.end());
    // Needs at least one sample, which both builders ensure. With 4,096 samples the fade covers
    // the last 409, its weight falling from 1 to about 0.000015; below 20 samples it covers one,
    // at weight 1, and changes nothing.
    const int m = std::max(1, n / 10);
    for (int k = 0; k < m; ++k) {
        const double w = (std::cos(std::numbers::pi * k / m) + 1.0) / 2.0;
        float& v = out[static_cast<std::size_t>(n - m + k)];
        v = static_cast<float>(v * w);
    }
    return out;
}

}  // namespace

const char* builtinIrName(int index) {
    return index >= 0 && index < kBuiltinCount ? kNames[static_cast<std::size_t>(index)] : "";
}

int builtinIrLength(double rate) {
    // At 44.1 kHz this gives 3,763 samples (3,763.2 rounded), at 96 kHz 8,192, so the response
    // lasts about 85 ms at either rate.
    return std::max(128, static_cast<int>(std::lround(rate * 4096.0 / 48000.0)));
}

// The rows are filled by position, with modes 2 and 3 ahead of mode 1, so they must follow the
// field order of CabinetSpec, and the row order must follow kNames. The reference points into a
// static table and stays valid after the call.
const CabinetSpec& builtinCabinetSpec(int index) {
    // cone, fs, Q, Vas, mode 2 dB/Q, mode 3 dB/Q, mode 1 dB/Q, cone low-pass, enclosure, box litres,
    // port, open-back path, box peak Hz/Q/dB, baffle, drivers, spacing
    static const std::array<CabinetSpec, kBuiltinCount> specs = {{
        {12, 75, 0.45, 100, 6, 3, 3, 2.5, -2, 0.9, 1, kSealed, 60, 50, 0.7, 120, 1.2, 4, 29.5, 4, 14.75},
        {12, 75, 0.45, 100, 6, 3, 3, 2.5, -2, 0.9, 1, kOpenBack, 60, 50, 0.7, 110, 1.5, 4.5, 20, 1, 14.75},
        {10, 85, 0.5, 40, 6, 3, 3, 2.5, -2, 0.9, 1, kSealed, 30, 50, 0.7, 165, 1.2, 3, 21, 2, 10.5},
        {10, 45, 0.35, 100, 2, 2, 1, 1.8, -1, 0.9, 0.55, kPorted, 60, 50, 0.7, 70, 1, 1.5, 24, 4, 12},
        {15, 45, 0.4, 180, 3, 2.5, 1.5, 2.2, -1.5, 0.9, 0.85, kSealed, 140, 50, 0.7, 95, 1.1, 2.5, 22, 1, 14.75},
        {8, 110, 0.65, 15, 7, 3.5, 4, 3, -3, 0.9, 0.8, kSealed, 6, 50, 0.7, 260, 1.4, 3.5, 11, 1, 14.75},
        {10, 95, 0.6, 30, 7, 3.4, 4, 2.5, -2.5, 0.9, 1.1, kOpenBack, 60, 50, 0.42, 190, 1.6, 4, 15, 1, 14.75},
        {10, 60, 0.7, 24, 1.5, 1.8, 0.5, 2.5, -4, 0.9, 0.55, kSealed, 14, 50, 0.7, 105, 2, 5, 24, 4, 11},
        {18, 33, 0.38, 320, 1.5, 2, 0.5, 2.5, -2, 0.9, 0.7, kPorted, 60, 34, 0.7, 62, 1.4, 2.5, 22, 1, 14.75},
        {12, 55, 0.6, 70, 6.5, 3, 4.5, 1.2, -1, 0.9, 1.4, kSealed, 90, 50, 0.7, 85, 1.2, 4.5, 29.5, 4, 14.75},
    }};
    return specs[static_cast<std::size_t>(std::clamp(index, 0, kBuiltinCount - 1))];
}

CabSectionList cabinetSections(const CabinetSpec& cabinet, double scale, bool withCeiling) {
    // The floor keeps a zero or negative scale from dividing by zero or turning frequencies
    // negative.
    const double s = std::max(scale, 1e-6);
    const double dInch = std::max(cabinet.coneDiameterIn, 1.0);
    const double coneHz = kSpeedOfSound / (dInch * kInch);
    CabSectionList list;
    switch (cabinet.enclosure) {
        case kSealed: {
            // The air in a sealed box stiffens the suspension, raising resonance and Q by the same
            // factor. Built-in 0's row gives sqrt(100 / 60 + 1) = 1.633, which moves 75 Hz to
            // about 122 Hz and a Q of 0.45 to 0.735.
            const double r = std::sqrt(cabinet.complianceLitres / std::max(cabinet.boxLitresPerDriver, 1e-6) + 1.0);
            append(list, kHighPass2, cabinet.driverResonanceHz * r / s, cabinet.driverQ * r, 0.0);
            break;
        }
        case kPorted:  // a fourth-order Butterworth high-pass at the port tuning
            append(list, kHighPass2, cabinet.portTuningHz / s, 0.5411961001461969, 0.0);
            append(list, kHighPass2, cabinet.portTuningHz / s, 1.3065629648763766, 0.0);
            break;
        case kOpenBack:  // the rear wave cancels below the path's half-wavelength frequency
            append(list, kHighPass2, cabinet.driverResonanceHz / s, cabinet.driverQ, 0.0);
            // A path of 0.7 m puts this corner at 343 / 1.4 = 245 Hz.
            append(list, kHighPass1, kSpeedOfSound / (2.0 * std::max(cabinet.openBackPathM, 0.05)) / s, 0.707, 0.0);
            break;
        default:
            break;
    }
    if (cabinet.boxPeakGainDb != 0.0) append(list, kPeak, cabinet.boxPeakHz / s, cabinet.boxPeakQ, cabinet.boxPeakGainDb);
    // At the reference width the two shelves would cancel each other, so they are left out.
    if (std::fabs(cabinet.baffleWidthIn - kReferenceBaffleIn) > 1e-9) {
        // This baffle's step, less the reference baffle's that the voicing already carries.
        append(list, kLowShelf, 115.0 / std::max(cabinet.baffleWidthIn * kInch, 0.05) / s, 0.707, -4.5);
        // The frequency is 115 divided by the reference baffle of 0.7493 m. A 20 inch baffle puts
        // its own shelf at about 226 Hz, so the pair cuts around the range between the two and
        // cancels well below and well above it.
        append(list, kLowShelf, 153.47657813959697 / s, 0.707, 4.5);
    }
    // Break-up frequencies vary inversely with cone diameter: 12 inches gives 700, 2,200 and 3,800
    // Hz, and a low-pass at 5,200 Hz before its factor.
    append(list, kPeak, 8400.0 / dInch / s, cabinet.mode1Q, cabinet.mode1GainDb);
    append(list, kPeak, 26400.0 / dInch / s, cabinet.mode2Q, cabinet.mode2GainDb);
    append(list, kPeak, 45600.0 / dInch / s, cabinet.mode3Q, cabinet.mode3GainDb);
    append(list, kLowPass2, 62400.0 / dInch * cabinet.coneLowPassFactor / s, 0.707, 0.0);
    if (withCeiling) append(list, kLowPass1, coneHz / s, 0.707, 0.0);
    return list;
}

// Takes second-order types only: a first-order section would fall through to the peak formulas, so
// chainFromSections sends those to onePole.
CabBiquad sectionBiquad(const CabSection& section, double sampleRate) {
    const double f = std::min(0.45 * sampleRate, std::max(1.0, section.frequency));
    const double w = 2.0 * std::numbers::pi * f / sampleRate;
    const double cw = std::cos(w);
    const double sw = std::sin(w);
    double b0, b1, b2, a0, a1, a2;
    if (section.type == kHighPass2 || section.type == kLowPass2) {
        const double alpha = sw / (2.0 * section.q);
        const double edge = section.type == kHighPass2 ? (1.0 + cw) / 2.0 : (1.0 - cw) / 2.0;
        b0 = edge;
        b1 = section.type == kHighPass2 ? -2.0 * edge : 2.0 * edge;
        b2 = edge;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cw;
        a2 = 1.0 - alpha;
    } else if (section.type == kLowShelf) {
        // Dividing by 40 makes a the square root of the linear gain, because numerator and
        // denominator each contribute one factor of a. A 6 dB peak has a = 1.413 and reaches a * a
        // = 1.995 at its centre.
        const double a = std::pow(10.0, section.gainDb / 40.0);
        const double alpha = sw * std::numbers::sqrt2 / 2.0;
        const double ra = 2.0 * std::sqrt(a) * alpha;
        b0 = a * ((a + 1.0) - (a - 1.0) * cw + ra);
        b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * cw);
        b2 = a * ((a + 1.0) - (a - 1.0) * cw - ra);
        a0 = (a + 1.0) + (a - 1.0) * cw + ra;
        a1 = -2.0 * ((a - 1.0) + (a + 1.0) * cw);
        a2 = (a + 1.0) + (a - 1.0) * cw - ra;
    } else {
        const double a = std::pow(10.0, section.gainDb / 40.0);
        const double alpha = sw / (2.0 * section.q);
        b0 = 1.0 + alpha * a;
        b1 = -2.0 * cw;
        b2 = 1.0 - alpha * a;
        a0 = 1.0 + alpha / a;
        a1 = -2.0 * cw;
        a2 = 1.0 - alpha / a;
    }
    CabBiquad q;
    // CabBiquad has no a0, so every coefficient is divided by it here.
    q.b0 = b0 / a0;
    q.b1 = b1 / a0;
    q.b2 = b2 / a0;
    q.a1 = a1 / a0;
    q.a2 = a2 / a0;
    return q;
}

// Splitting the list by order changes the sequence in which sections run but not the response,
// since the filters are linear and start at rest.
CabChain chainFromSections(const CabSectionList& list, double sampleRate) {
    CabChain chain;
    const int count = std::clamp(static_cast<int>(list.count), 0, CabSectionList::kCapacity);
    for (int i = 0; i < count; ++i) {
        const CabSection& s = list.sections[static_cast<std::size_t>(i)];
        if (s.type == kHighPass1 || s.type == kLowPass1) {
            if (chain.onePoleCount >= CabChain::kMaxOnePoles) {
                std::fprintf(stderr, "Cab: cabinet chain one-pole overflow (%d)\n", chain.onePoleCount + 1);
                std::abort();
            }
            chain.onePoles[static_cast<std::size_t>(chain.onePoleCount++)] = onePole(s, sampleRate);
        } else {
            if (chain.biquadCount >= CabChain::kMaxBiquads) {
                std::fprintf(stderr, "Cab: cabinet chain biquad overflow (%d)\n", chain.biquadCount + 1);
                std::abort();
            }
            chain.biquads[static_cast<std::size_t>(chain.biquadCount++)] = sectionBiquad(s, sampleRate);
        }
    }
    return chain;
}

std::vector<float> buildCabinetIr(const CabinetSpec& cabinet, double sampleRate, int length) {
    const int n = std::max(length, 1);
    // The nearest driver is heard on its axis, hence without the beaming low-pass; the further
    // ones below are built with it.
    std::vector<double> h = impulseResponse(chainFromSections(cabinetSections(cabinet, 1.0, false), sampleRate), n);

    // The other drivers, seen from a microphone in front of the first: side by side at the
    // spacing, the fourth of a square diagonally.
    const double spacing = cabinet.driverSpacingIn * kInch;
    std::array<double, 3> offsets{};
    int others = 0;
    if (cabinet.driverCount == 2) {
        offsets[0] = spacing;
        others = 1;
    } else if (cabinet.driverCount >= 3) {
        offsets = {spacing, spacing, spacing * std::numbers::sqrt2};
        others = 3;
    }
    if (others > 0) {
        const std::vector<double> beamed =
            impulseResponse(chainFromSections(cabinetSections(cabinet, 1.0, true), sampleRate), n);
        for (int d = 0; d < others; ++d) {
            const double x = offsets[static_cast<std::size_t>(d)];
            const double r = std::sqrt(x * x + kMicDistance * kMicDistance);
            // At 10.5 inches and 48 kHz the second driver is 0.2715 m from the microphone, so it
            // arrives 31 samples late with gain 0.187.
            const long delay = std::lround((r - kMicDistance) / kSpeedOfSound * sampleRate);
            // A driver arriving after the end of the response adds nothing.
            if (delay >= n) continue;
            const double gain = kMicDistance / r;
            for (long i = delay; i < n; ++i) {
                h[static_cast<std::size_t>(i)] += gain * beamed[static_cast<std::size_t>(i - delay)];
            }
        }
    }
    // Fading comes last so that the tails of the delayed drivers are covered too.
    return fadedFloat(h);
}

// The peaks and the low-pass equal what row 0 yields for its 12 inch cone, but the high-pass is
// fixed at 90 Hz instead of following the sealed-box formula. The body scaling starts from this
// same list.
CabSectionList synthCabinetSections() {
    CabSectionList list;
    append(list, kHighPass2, 90.0, 0.707, 0.0);
    append(list, kPeak, 120.0, 1.2, 4.0);
    append(list, kPeak, 700.0, 0.9, -2.0);
    append(list, kPeak, 2200.0, 3.0, 6.0);
    append(list, kPeak, 3800.0, 2.5, 3.0);
    append(list, kLowPass2, 5200.0, 0.707, 0.0);
    return list;
}

std::vector<float> buildSynthCabinetIr(double sampleRate, int length) {
    const int n = std::max(length, 1);
    return fadedFloat(impulseResponse(chainFromSections(synthCabinetSections(), sampleRate), n));
}

double measurePeakMagnitude(const float* x, int n) {
    if (x == nullptr || n <= 0) return 0.0;
    // 3,763 samples are padded to 4,096, while a length that is already a power of two from 64 up
    // stays as it is. The peak is read at the bins, so one lying between two bins comes out
    // slightly low.
    std::size_t size = 64;
    while (size < static_cast<std::size_t>(n)) size <<= 1;
    std::vector<std::complex<double>> spectrum(size);
    for (int i = 0; i < n; ++i) spectrum[static_cast<std::size_t>(i)] = {static_cast<double>(x[i]), 0.0};
    fft(spectrum);
    double peak = 0.0;
    for (const auto& v : spectrum) peak = std::max(peak, std::abs(v));
    return peak;
}

}  // namespace vn::cab_detail
