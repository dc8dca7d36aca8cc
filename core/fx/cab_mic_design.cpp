/*
 * Designs the microphone as up to five biquads and a gain. makeMicChain works through distance,
 * position and type in that order, and each adds its sections through append, which insists on
 * rising slots. A setting that changes nothing adds no section, so the stock microphone at Cap and
 * the nearest distance leaves the chain an identity. No state is kept between calls.
 */
#include "fx/cab_mic_design.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace vn::cab_detail {

namespace {

constexpr double kNearestM = 0.0508;        // 2 inches from the grille
constexpr double kFarRatio = 5.999999999999999;  // a foot at distance 1
constexpr double kLateralSq = 0.02322576;   // (0.1524 m)^2 across to the driver
// sqrt(0.0508^2 + 0.02322576), the straight path to the driver at distance 0; it makes the
// proximity shelf 0 dB there.
constexpr double kNearestPathM = 0.16064370513655366;
constexpr double kCapsuleTilt = 0.03;       // m added to the distance for the off-axis angle
// The off-axis corner 1.576 c / (2 pi a sin theta) of a capsule of radius a = 0.035 m.
constexpr double kOffAxisNumerator = 540.568;
constexpr double kOffAxisCircumference = 0.21991148575128555;

// Aborts on a sixth section or a slot that does not rise. The mic stage copies sections by slot,
// so a repeated slot would overwrite an earlier section.
void append(MicChain& chain, int slot, const CabBiquad& q) {
    if (chain.count >= kMicSlots) {
        std::fprintf(stderr, "Cab: mic chain overflow (%d)\n", chain.count);
        std::abort();
    }
    if (chain.count > 0 && slot <= chain.slot[static_cast<std::size_t>(chain.count - 1)]) {
        std::fprintf(stderr, "Cab: mic chain slots out of order (%d)\n", slot);
        std::abort();
    }
    chain.sections[static_cast<std::size_t>(chain.count)] = q;
    chain.slot[static_cast<std::size_t>(chain.count)] = slot;
    ++chain.count;
    chain.identity = false;
}

// The audio-EQ cookbook high shelf with shelf slope 1.
CabBiquad highShelf(double frequency, double gainDb, double fs) {
    // Holding the corner at 0.45 fs keeps w below pi: at fs = 8000 a 5600 Hz shelf is designed at
    // 3600 Hz.
    const double w = 2.0 * std::numbers::pi * std::min(0.45 * fs, std::max(1.0, frequency)) / fs;
    const double cw = std::cos(w);
    // The square root of the shelf's linear gain: 4.2 dB gives 1.274, and the top of the band ends
    // at its square, 1.622.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double ra = 2.0 * std::sqrt(a) * (std::sin(w) * std::numbers::sqrt2 / 2.0);
    const double a0 = (a + 1.0) - (a - 1.0) * cw + ra;
    CabBiquad q;
    q.b0 = a * ((a + 1.0) + (a - 1.0) * cw + ra) / a0;
    q.b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cw) / a0;
    q.b2 = a * ((a + 1.0) + (a - 1.0) * cw - ra) / a0;
    q.a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cw) / a0;
    q.a2 = ((a + 1.0) - (a - 1.0) * cw - ra) / a0;
    return q;
}

// Returns false when the row adds nothing, as for a peak under 0.01 dB or an unknown kind; out is
// then left as it was.
bool voicingSection(const MicSection& row, double fs, CabBiquad& out) {
    switch (row.kind) {
        case kMicPeak:
            if (std::fabs(row.gainDb) < 0.01) return false;
            out = sectionBiquad(CabSection{kPeak, row.frequency, row.q, row.gainDb}, fs);
            return true;
        case kMicLowShelf: out = sectionBiquad(CabSection{kLowShelf, row.frequency, row.q, row.gainDb}, fs); return true;
        case kMicHighShelf: out = highShelf(row.frequency, row.gainDb, fs); return true;
        case kMicLowPass: out = sectionBiquad(CabSection{kLowPass2, row.frequency, row.q, 0.0}, fs); return true;
        case kMicHighPass: out = sectionBiquad(CabSection{kHighPass2, row.frequency, row.q, 0.0}, fs); return true;
        default: return false;
    }
}

}  // namespace

MicChain makeMicChain(MicType type, double position, double distance, double sampleRate) {
    MicChain chain;
    const double fs = sampleRate;

    // Proximity: the bass rises as the capsule nears the driver, against the nearest distance.
    const double d = distance >= 0.0 ? kNearestM * std::pow(kFarRatio, std::min(1.0, distance)) : kNearestM;
    const double r = std::sqrt(d * d + kLateralSq);
    // At or below 0 dB, as the nearest path is the reference: at distance 1, r is 0.3408 m and the
    // shelf -6.53 dB.
    const double shelfDb = 20.0 * std::log10(kNearestPathM / std::max(r, 1e-6));
    if (std::fabs(shelfDb) > 0.01) {
        const double gradient = kMicGradient[static_cast<std::size_t>(std::clamp<std::int32_t>(type, 0, 3))];
        // The corner falls as the path grows, and a capsule with half the gradient share has half
        // the corner, down to the 20 Hz floor.
        const double corner = std::max(20.0, gradient * kSpeedOfSound / (2.0 * std::numbers::pi * std::max(r, 0.01)));
        append(chain, kMicSlotProximity, sectionBiquad(CabSection{kLowShelf, corner, 0.707, shelfDb}, fs));
    }

    // Position: trim and radius between the named points; from Cone Edge on the capsule tilts.
    const double p = position >= 0.0 ? std::min(position, 4.0) : 0.0;  // NaN reads as Cap
    // Capping i at 3 keeps entry i + 1 inside the five-entry tables; p = 4 becomes i = 3, t = 1.
    const int i = std::min(static_cast<int>(std::floor(p)), 3);
    const double t = p - i;
    const double reach = std::max(d + kCapsuleTilt, 0.001);
    double theta = 0.0;
    double trimDb = 0.0;
    // Between the first four points both tables are interpolated: p = 1.5 gives a trim of -1 dB
    // and a radius of 0.045 m.
    if (p < 3.0) {
        const auto at = [i, t](const std::array<double, 5>& v) {
            const auto k = static_cast<std::size_t>(i);
            return v[k] + (v[k + 1] - v[k]) * t;
        };
        trimDb = at(kMicPositionTrimDb);
        const double radius = at(kMicPositionRadiusM);
        theta = radius > 0.0 ? std::atan(radius / reach) : 0.0;
    } else if (t >= 1.0) {
        theta = kMicOffAxisRad;
        trimDb = kMicPositionTrimDb[4];
    } else {
        const double theta3 = std::atan(kMicPositionRadiusM[3] / reach);
        theta = theta3 + (kMicOffAxisRad - theta3) * t;
        // Runs from the Cone Edge trim of -3 dB to the Off-Axis trim of -1 dB; p = 3.5 gives -2
        // dB.
        trimDb = 2.0 * t - 3.0;
    }
    if (theta > 1e-6) {
        // The wider the angle, the lower the corner: pi/4 gives about 3476 Hz. A corner at or
        // above 0.45 fs is left out.
        const double corner = kOffAxisNumerator / (kOffAxisCircumference * std::sin(theta));
        if (0.45 * fs > corner) append(chain, kMicSlotOffAxis, sectionBiquad(CabSection{kLowPass2, corner, 0.707, 0.0}, fs));
    }
    if (std::fabs(trimDb) > 0.01) {
        chain.gain = std::pow(10.0, trimDb / 20.0);
        // A trim alone makes the chain audible, even with no section in it.
        chain.identity = false;
    }

    if (type >= kMicDynamic && type <= kMicRibbon) {
        const auto& rows = kMicVoicing[static_cast<std::size_t>(type - 1)];
        for (int k = 0; k < kMicVoicingRows[static_cast<std::size_t>(type)]; ++k) {
            CabBiquad q;
            // The slot follows the row number, not the count of sections added, so a skipped row
            // leaves its own slot empty and the rest stay in place.
            if (voicingSection(rows[static_cast<std::size_t>(k)], fs, q)) append(chain, kMicSlotVoicing + k, q);
        }
    }
    return chain;
}

}  // namespace vn::cab_detail
