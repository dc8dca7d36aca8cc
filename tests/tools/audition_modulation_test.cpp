// How fast and how deep the audition hears a held sound move, on tones whose tremolo and vibrato
// are known.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "audition_modulation.h"

using namespace bank_audition;

namespace {

constexpr double kRate = 48000.0;
constexpr double kSeconds = 3.0;

// Three harmonics of `hz`, its pitch swung `cents` either side at `vibratoHz`, its level in dB
// moved by `levelDb(t)`; `pan(t)` (0 left, 1 right, equal power) places it.
template <typename Level, typename Pan>
Stereo tone(double hz, double vibratoHz, double cents, Level levelDb, Pan pan) {
    Stereo s;
    s.rate = kRate;
    double phase = 0.0;
    for (std::size_t i = 0; i < std::size_t(kSeconds * kRate); ++i) {
        const double t = double(i) / kRate;
        phase += 2.0 * std::numbers::pi * hz * std::exp2(cents * std::sin(2.0 * std::numbers::pi * vibratoHz * t) / 1200.0) / kRate;
        double x = 0.0;
        for (int k = 1; k <= 3; ++k) x += 0.1 / k * std::sin(k * phase);
        x *= std::pow(10.0, levelDb(t) / 20.0);
        const double p = pan(t) * std::numbers::pi / 2.0;
        s.left.push_back(float(x * std::cos(p)));
        s.right.push_back(float(x * std::sin(p)));
    }
    return s;
}

const auto steady = [](double) { return 0.0; };
const auto centre = [](double) { return 0.5; };

}  // namespace

TEST(AuditionModulation, TheRateAndDepthOfATremoloRotorOrPan) {
    const auto sine = [](double hz, double amplitude) {
        return [=](double t) { return amplitude * std::sin(2.0 * std::numbers::pi * hz * t); };
    };
    struct Case {
        const char* name;
        Stereo s;
        double rateHz, depthDb;
    };
    const Case cases[] = {
        {"a tremolo 3 dB either side", tone(262.0, 0.0, 0.0, sine(4.2, 3.0), centre), 4.2, 6.0},
        {"the wheel's 24 Hz", tone(262.0, 0.0, 0.0, sine(24.2, 2.0), centre), 24.2, 4.0},
        {"a rotor's chorale", tone(131.0, 0.0, 0.0, sine(0.8, 3.0), centre), 0.8, 6.0},
        // Its straight-line decay of 4 dB a second is taken out.
        {"a decaying note", tone(262.0, 0.0, 0.0, [&](double t) { return -4.0 * t + sine(6.0, 1.0)(t); }, centre), 6.0, 2.0},
        // Panned from side to side: each channel swells and fades, the sum stays.
        {"an auto-pan", tone(262.0, 0.0, 0.0, steady, [](double t) { return 0.5 + 0.3 * std::sin(2.0 * std::numbers::pi * 5.0 * t); }),
         5.0, 8.6},
    };
    for (const Case& c : cases) {
        const Modulation m = levelModulation(c.s, 0.5, kSeconds, 0.4);
        EXPECT_NEAR(m.rateHz, c.rateHz, 0.1 * c.rateHz) << c.name;
        EXPECT_NEAR(m.depth, c.depthDb, 0.1 * c.depthDb) << c.name;
    }
    EXPECT_LT(levelModulation(tone(262.0, 0.0, 0.0, steady, centre), 0.5, kSeconds, 0.4).depth, 0.05);
    // A swell and fall across the window (a reverb building on a decaying note) is no tremolo: the
    // 9 Hz one under it is found.
    const Stereo swell = tone(262.0, 0.0, 0.0, [](double t) { return -6.0 * std::sin(std::numbers::pi * t / kSeconds) - 2.0 * std::sin(2.0 * std::numbers::pi * 9.3 * t); },
                              centre);
    EXPECT_NEAR(levelModulation(swell, 0.5, kSeconds, 1.0).rateHz, 9.3, 0.2);
}

TEST(AuditionModulation, TheRateAndDepthOfAVibrato) {
    struct Case {
        double hz, rateHz, cents;
    };
    // A singer's vibrato, the wheel's growl, and one a semitone wide on a low note.
    for (const Case& c : {Case{262.0, 5.5, 30.0}, Case{440.0, 34.5, 20.0}, Case{110.0, 6.0, 100.0}}) {
        const Modulation m = pitchModulation(tone(c.hz, c.rateHz, c.cents, steady, centre), 0.5, kSeconds, c.hz, 2.0);
        EXPECT_NEAR(m.rateHz, c.rateHz, 0.03 * c.rateHz) << c.hz;
        EXPECT_NEAR(m.depth, c.cents, 0.1 * c.cents) << c.hz;
    }
    // Two voices ten cents apart (a stack of two, one a little quieter) beat about once a second,
    // their sum's frequency swinging most where they cancel: heard as a beat, not as a vibrato.
    Stereo pair = tone(196.0 * std::exp2(-5.0 / 1200.0), 0.0, 0.0, steady, centre);
    const Stereo upper = tone(196.0 * std::exp2(5.0 / 1200.0), 0.0, 0.0, [](double) { return -2.0; }, centre);
    for (std::size_t i = 0; i < pair.left.size(); ++i) {
        pair.left[i] += upper.left[i];
        pair.right[i] += upper.right[i];
    }
    EXPECT_LT(pitchModulation(pair, 0.5, kSeconds, 196.0, 0.4).depth, 4.0);
    // A steady tone does not move, and a tremolo is not a vibrato.
    EXPECT_LT(pitchModulation(tone(262.0, 0.0, 0.0, steady, centre), 0.5, kSeconds, 262.0, 2.0).depth, 0.5);
    EXPECT_LT(pitchModulation(tone(262.0, 0.0, 0.0, [](double t) { return 3.0 * std::sin(2.0 * std::numbers::pi * 5.0 * t); }, centre),
                              0.5, kSeconds, 262.0, 2.0)
                  .depth,
              0.5);
}

TEST(AuditionModulation, TheSwingOfTheSpectrumsShapeAtAnLfosRate) {
    // Thirty harmonics of 220 Hz over 4 s whose tilt `tilt(t)` (dB per octave from the fundamental)
    // and overall level `level(t)` move: a filter opening and closing tilts the spectrum, a tremolo
    // moves every band alike.
    const auto harmonics = [](auto tilt, auto level) {
        Stereo s;
        s.rate = kRate;
        double gain[31] = {};
        for (std::size_t i = 0; i < std::size_t(4.0 * kRate); ++i) {
            const double t = double(i) / kRate;
            if (i % 64 == 0)  // the gains move slowly: a fresh set every 64 samples
                for (int k = 1; k <= 30; ++k) gain[k] = 0.05 / k * std::pow(10.0, (tilt(t) * std::log2(double(k)) + level(t)) / 20.0);
            double x = 0.0;
            for (int k = 1; k <= 30; ++k) x += gain[k] * std::sin(2.0 * std::numbers::pi * 220.0 * k * t);
            s.left.push_back(float(x));
            s.right.push_back(float(x));
        }
        return s;
    };
    const auto at = [](double hz, double amount) { return [=](double t) { return amount * std::sin(2.0 * std::numbers::pi * hz * t); }; };
    // Tilted 3 dB per octave either side at 0.8 Hz: the top bands, five octaves up, swing up to 30 dB
    // peak to peak against the fundamental, their neighbours less.
    const Stereo filter = harmonics(at(0.8, 3.0), steady);
    const double swing = shapeSwingDb(filter, 0.5, 4.0, 0.8);
    EXPECT_GT(swing, 15.0);
    EXPECT_LT(swing, 30.0);
    // Not at another rate, and not for a tremolo of 6 dB or a still spectrum.
    EXPECT_LT(shapeSwingDb(filter, 0.5, 4.0, 2.1), 0.1 * swing);
    EXPECT_LT(shapeSwingDb(harmonics(steady, at(0.8, 3.0)), 0.5, 4.0, 0.8), 0.5);
    EXPECT_LT(shapeSwingDb(harmonics(steady, steady), 0.5, 4.0, 0.8), 0.5);
    EXPECT_EQ(shapeSwingDb(filter, 0.5, 4.0, 0.0), 0.0);
}
