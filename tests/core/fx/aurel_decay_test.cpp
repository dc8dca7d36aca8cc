// The reverb's measured decay: an impulse into each mode gives the reverberation time its settings
// imply (the decay control, with the bass and treble factors set so that both bands share it), and
// the gated and reverse modes end their tails as their envelopes say.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "fx/aurel_engine.h"

namespace aurelis {
namespace {

constexpr double kTankRate = 32000.0;  // enough for the tank; keeps the long tails cheap
// A large impulse and a low output: the tail stays far above the vintage mode's 11-bit quantiser
// over the measured range, and the output far below the limiter.
constexpr float kImpulse = 16.0f;
constexpr double kOutputDb = -24.0;

// The squared output of an impulse, summed over both channels, after a low-pass at 400 Hz so that a
// mode's damping (vintage) does not shorten what is measured.
std::vector<double> impulseEnergy(const Params& p, double seconds) {
    const auto e = std::make_unique<Engine>(kTankRate, p, 0x41555253u);
    e->reset();
    const int n = static_cast<int>(seconds * kTankRate);
    const double c = 1.0 - std::exp(-2.0 * 3.14159265358979323846 * 400.0 / kTankRate);
    double sl = 0.0, sl2 = 0.0, sr = 0.0, sr2 = 0.0;
    std::vector<double> energy(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float x = i == 0 ? kImpulse : 0.0f;
        float l, r;
        e->process(&x, &x, &l, &r, 1);
        sl += (l - sl) * c;
        sl2 += (sl - sl2) * c;
        sr += (r - sr) * c;
        sr2 += (sr - sr2) * c;
        energy[static_cast<std::size_t>(i)] = sl2 * sl2 + sr2 * sr2;
    }
    return energy;
}

// RT60 from the backward-integrated energy: the time from -10 dB to -30 dB, times 3 (from -10 dB,
// past the build-up of the longest modes' diffusers and lines).
double rt60(const std::vector<double>& energy) {
    std::vector<double> tail(energy.size());
    double acc = 0.0;
    for (std::size_t i = energy.size(); i-- > 0;) tail[i] = acc += energy[i];
    const auto at = [&](double db) {
        const double level = tail[0] * std::pow(10.0, db / 10.0);
        for (std::size_t i = 0; i < tail.size(); ++i)
            if (tail[i] < level) return static_cast<double>(i) / kTankRate;
        return static_cast<double>(tail.size()) / kTankRate;
    };
    return 3.0 * (at(-30.0) - at(-10.0));
}

Params tailOnly(int mode, double decay) {
    Params p;
    p.mode = mode;
    p.decay = decay;
    p.mix = 1.0;
    p.earlyLate = 1.0;
    p.predelay = 0.0;
    p.modDepth = 0.0;
    p.damping = 0.0;
    p.output = kOutputDb;
    const ModeConfig& cfg = modes()[static_cast<std::size_t>(mode)];
    p.bassDecay = 1.0 / cfg.bassScale;  // both bands at the decay control
    p.trebleDecay = 1.0 / cfg.trebleScale;
    return p;
}

TEST(AurelDecay, EachModeDecaysInItsDecayTime) {
    for (int mode : {kHall, kBloom, kCosmic, kChorus, kPlate, kVintage, kRoom, kRealRoom}) {
        // The cosmic mode's lines are up to a second long: its decay is measured over longer times.
        const double base = mode == kCosmic ? 4.0 : 1.5;
        for (double decay : {base, 2.0 * base}) {
            const double measured = rt60(impulseEnergy(tailOnly(mode, decay), decay + 0.5));
            EXPECT_NEAR(measured / decay, 1.0, 0.15) << modes()[static_cast<std::size_t>(mode)].name << " at " << decay;
        }
    }
}

TEST(AurelDecay, BassAndTrebleFactorsScaleTheirBands) {
    Params p = tailOnly(kHall, 1.0);
    p.bassDecay = 2.0;
    const double longLows = rt60(impulseEnergy(p, 1.8));
    EXPECT_NEAR(longLows / 2.0, 1.0, 0.15);
}

// Past the gate's hold and release, or the reverse swell's hold and fade, the tail is gone however
// long the decay.
TEST(AurelDecay, EnvelopedModesCutTheirTails) {
    struct Case {
        int mode;
        double endSeconds;  // after the impulse
        double dropDb;
    };
    for (const Case& c : {Case{kGated, 0.48 + 0.2, 60.0}, Case{kReverse, 1.0 + 3.5, 60.0}}) {
        const std::vector<double> e = impulseEnergy(tailOnly(c.mode, 4.0), c.endSeconds + 0.05);
        double loudest = 0.0;
        for (double v : e) loudest = std::max(loudest, v);
        double late = 0.0;
        for (std::size_t i = static_cast<std::size_t>(c.endSeconds * kTankRate); i < e.size(); ++i) late = std::max(late, e[i]);
        EXPECT_LT(10.0 * std::log10(late / loudest + 1e-30), -c.dropDb) << c.mode;
    }
}

}  // namespace
}  // namespace aurelis
