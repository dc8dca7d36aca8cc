// The delay's DIGITAL, REVERSE and MULTI modes: the clean delay with its sway, tone and damping;
// the reversed grains with their clock, fades, pitch and anti-aliasing; the taps with their count,
// spacing, levels and sides.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "fx/tape_delay.h"
#include "tape_delay_rig.h"
#include "zero_crossing.h"
#include "test_constants.h"

namespace vn {
namespace {

using test::energy;
using test::renderMono;
using test::renderStereo;
using test::rms;
using test::stillDelay;

using vn::test::kRate;
constexpr double kCornerDb = -3.0103;  // a one-pole at its corner
constexpr double kDbTol = 0.02;        // a steady sine's RMS over whole cycles
constexpr double kFloatTol = 1e-7;     // a level below 1 through the float output

double db(double ratio) { return 20.0 * std::log10(ratio); }

// The gains of the bilinear one-pole lowpass and highpass with corner fc at f.
double onePoleGain(double f, double fc, double rate) {
    const double r = std::tan(std::numbers::pi * f / rate) / std::tan(std::numbers::pi * fc / rate);
    return 1.0 / std::sqrt(1.0 + r * r);
}
double onePoleHighGain(double f, double fc, double rate) {
    const double r = std::tan(std::numbers::pi * f / rate) / std::tan(std::numbers::pi * fc / rate);
    return r / std::sqrt(1.0 + r * r);
}

TEST(TapeDelayDigital, AtWowZeroItIsACleanDelayOfTheTime) {
    struct Case {
        double rate;
        float ms;
        std::size_t late;
    };
    const Case cases[] = {{48000.0, 350.0f, 16800}, {44100.0, 350.0f, 15435}, {96000.0, 20.0f, 1920},
                          {44100.0, 1500.0f, 66150}};
    for (const Case& c : cases) {
        TapeDelay d = stillDelay(TapeDelay::kDigital, c.rate);
        d.setTime(c.ms);
        const std::vector<double> y = renderMono(d, {1.0f}, 2 * c.late);
        for (std::size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR(y[i], i == c.late ? 1.0 : 0.0, 1e-9) << c.rate << " Hz, " << c.ms << " ms, at " << i;
    }
}

TEST(TapeDelayDigital, TheSwaySpansTwoMillisecondsAtARateSetByFlutter) {
    struct Case {
        float flutter;
        double hz;
    };
    const Case cases[] = {{0.0f, 0.1}, {0.5f, std::sqrt(0.5)}, {1.0f, 5.0}};
    for (const Case& c : cases) {
        TapeDelay d = stillDelay(TapeDelay::kDigital);
        d.setWow(1.0f);
        d.setFlutter(c.flutter);
        const int tenth = static_cast<int>(kRate / 10.0);
        double low = 1e9, high = 0.0;
        for (int i = 0; i < 2 * tenth; ++i) {
            d.process(0.0f);
            low = std::min(low, d.currentDelayMs());
            high = std::max(high, d.currentDelayMs());
            // The meters show the sway's phase: after 0.1 s it has moved by 0.1 x rate cycles.
            if (i == tenth - 1) {
                EXPECT_NEAR(d.auxMotion(), c.hz / 10.0, 1e-5) << c.flutter;
            }
        }
        if (c.flutter == 1.0f) {  // a whole cycle in 0.2 s
            EXPECT_NEAR(high, 352.0, 1e-3);
            EXPECT_NEAR(low, 348.0, 1e-3);
        }
    }
}

// A steady sine through the first repeat, RMS relative to the input's.
double repeatGainDb(TapeDelay& d, double hz) {
    const std::size_t n = 48000;
    const std::vector<float> x = test::sine(hz, kRate, n);
    std::vector<double> in(x.begin(), x.end());
    const std::vector<double> y = renderMono(d, x, n);
    return db(rms(y, n / 2, n) / rms(in, n / 2, n));
}

TEST(TapeDelayDigital, SpeedSetsOneToneFilterOnTheRepeats) {
    struct Case {
        float speed;
        double hz, expectDb;
    };
    const Case cases[] = {
        {7.5f, 1000.0, 0.0},  // flat
        {7.5f, 15000.0, 0.0},
        {3.75f, 1000.0, kCornerDb},  // lowpass at 1 kHz
        {3.75f, 6000.0, db(onePoleGain(6000.0, 1000.0, kRate))},
        {15.0f, 1000.0, kCornerDb},  // highpass at 1 kHz
        {15.0f, 12000.0, db(onePoleHighGain(12000.0, 1000.0, kRate))},
    };
    for (const Case& c : cases) {
        TapeDelay d = stillDelay(TapeDelay::kDigital);
        d.setTime(20.0f);
        d.setSpeed(c.speed);
        EXPECT_NEAR(repeatGainDb(d, c.hz), c.expectDb, kDbTol) << c.speed << " ips at " << c.hz << " Hz";
    }
}

TEST(TapeDelayDigital, DampingActsFromTheSecondRepeat) {
    struct Case {
        float drive;
        double hz, secondDb;  // second repeat relative to the first, less the feedback
    };
    const Case cases[] = {{0.45f, 12000.0, 0.0}, {1.0f, 9000.0, kCornerDb}, {6.0f, 1500.0, kCornerDb}};
    const std::size_t span = 24000, burst = 12000;  // 500 ms; the middle of each repeat is measured
    for (const Case& c : cases) {
        TapeDelay d = stillDelay(TapeDelay::kDigital);
        d.setTime(500.0f);
        d.setFeedback(0.5f);
        d.setDrive(c.drive);
        const std::vector<float> x = test::sine(c.hz, kRate, burst);
        const std::vector<double> in(x.begin(), x.end());
        const std::vector<double> y = renderMono(d, x, 3 * span);
        const double dry = rms(in, 4000, 8000);
        EXPECT_NEAR(db(rms(y, span + 4000, span + 8000) / dry), 0.0, kDbTol) << c.drive;
        EXPECT_NEAR(db(rms(y, 2 * span + 4000, 2 * span + 8000) / dry / 0.5), c.secondDb, kDbTol) << c.drive;
    }
}

TEST(TapeDelayReverse, EachWindowPlaysTheLastOneBackwards) {
    // 500 ms at 48 kHz: a grain starts every 24000 samples and reads back from 4 samples behind
    // the write head, so an event at e returns at 2 x (the next grain start) - 4 - e.
    struct Case {
        std::size_t at, back;
    };
    const Case cases[] = {{1000, 46996}, {23000, 24996}, {30000, 65996}};
    for (const Case& c : cases) {
        TapeDelay d = stillDelay(TapeDelay::kReverse);
        d.setTime(500.0f);
        d.setFlutter(0.0f);  // 2 ms fades
        std::vector<float> x(c.at + 1, 0.0f);
        x[c.at] = 1.0f;
        const std::vector<double> y = renderMono(d, x, 100000);
        double total = 0.0;
        for (double v : y) total += std::fabs(v);
        EXPECT_NEAR(y[c.back], 1.0, 1e-9) << c.at;
        EXPECT_NEAR(total, 1.0, 1e-9) << c.at;
    }

    // A rising ramp comes back falling.
    TapeDelay d = stillDelay(TapeDelay::kReverse);
    d.setTime(100.0f);
    std::vector<float> ramp(4800);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 4800.0f;
    const std::vector<double> y = renderMono(d, ramp, 9600);
    for (std::size_t n = 4800 + 1000; n < 9000; ++n) ASSERT_LT(y[n], y[n - 1]) << n;
}

TEST(TapeDelayReverse, SmearSetsTheGrainsFade) {
    // Silence for one window, then a steady level: the grain that starts two windows in is the
    // first to read the level and fades it in over its fade.
    struct Case {
        float smear;
        double fade;
    };
    const Case cases[] = {{0.0f, 96.0}, {0.5f, 4848.0}, {1.0f, 9600.0}};
    const std::size_t window = 24000;
    for (const Case& c : cases) {
        TapeDelay d = stillDelay(TapeDelay::kReverse);
        d.setTime(500.0f);
        d.setFlutter(c.smear);
        std::vector<float> x(3 * window, 1.0f);
        std::fill(x.begin(), x.begin() + window, 0.0f);
        const std::vector<double> y = renderMono(d, x, 3 * window);
        const auto at = [&](double age) { return y[2 * window + static_cast<std::size_t>(age)]; };
        EXPECT_EQ(at(-1.0), 0.0) << c.smear;
        EXPECT_NEAR(at(c.fade / 2.0), 0.5, 1e-6) << c.smear;
        EXPECT_LT(at(c.fade * 0.9), 0.99) << c.smear;
        EXPECT_NEAR(at(c.fade), 1.0, 1e-6) << c.smear;
        EXPECT_EQ(d.auxMotion(), 1.0f) << c.smear;  // three whole windows: a grain starts next
    }
}

TEST(TapeDelayReverse, SpeedTransposesAndWowDetunesTheSidesApart) {
    struct Case {
        float speed, wow;
        double left, right;  // Hz, from 1 kHz
    };
    const double cents25 = std::exp2(25.0 / 1200.0);
    const Case cases[] = {{15.0f, 0.0f, 2000.0, 2000.0},
                          {3.75f, 0.0f, 500.0, 500.0},
                          {7.5f, 1.0f, 1000.0 * cents25, 1000.0 / cents25}};
    const std::size_t window = 9600;  // 200 ms
    for (const Case& c : cases) {
        TapeDelay d = stillDelay(TapeDelay::kReverse);
        d.setTime(200.0f);
        d.setFlutter(0.0f);
        d.setSpeed(c.speed);
        d.setWow(c.wow);
        d.setPingPong(0.0f);
        const std::vector<float> x = test::sine(1000.0, kRate, 3 * window);
        const test::StereoRender y = renderStereo(d, x, x, 3 * window);
        // Inside one grain, away from its fades.
        const auto inGrain = [&](const std::vector<double>& v) {
            return std::vector<float>(v.begin() + 2 * window + 200, v.begin() + 3 * window - 200);
        };
        EXPECT_NEAR(test::zeroCrossingHz(inGrain(y.left), kRate), c.left, 0.1) << c.speed << " " << c.wow;
        EXPECT_NEAR(test::zeroCrossingHz(inGrain(y.right), kRate), c.right, 0.1) << c.speed << " " << c.wow;

        // A mono render carries the left side's half of the detune.
        TapeDelay m = stillDelay(TapeDelay::kReverse);
        m.setTime(200.0f);
        m.setFlutter(0.0f);
        m.setSpeed(c.speed);
        m.setWow(c.wow);
        EXPECT_NEAR(test::zeroCrossingHz(inGrain(renderMono(m, x, 3 * window)), kRate), c.left, 0.1);
    }
}

TEST(TapeDelayReverse, ReadsFasterThanRecordedAreAntiAliased) {
    // At 15 ips the grains read twice as fast: a tone at 0.4 x rate folds to 0.2 x rate. The record
    // lowpass at 0.45 x rate / 2 takes it down by its measured gain there; a low tone passes.
    struct Case {
        float speed;
        double hz, expectHz, expectDb;
    };
    const Case cases[] = {
        {15.0f, 0.4 * kRate, 0.2 * kRate, db(onePoleGain(0.4 * kRate, 0.225 * kRate, kRate))},  // -11.46 dB
        {15.0f, 1000.0, 2000.0, db(onePoleGain(1000.0, 0.225 * kRate, kRate))},
        {3.75f, 1000.0, 500.0, 0.0},  // slower: no filter
    };
    const std::size_t window = 9600;
    for (const Case& c : cases) {
        TapeDelay d = stillDelay(TapeDelay::kReverse);
        d.setTime(200.0f);
        d.setFlutter(0.0f);
        d.setSpeed(c.speed);
        const std::vector<float> x = test::sine(c.hz, kRate, 3 * window);
        const std::vector<double> y = renderMono(d, x, 3 * window);
        const std::size_t from = 2 * window + 240, to = 3 * window - 240;
        const std::vector<double> in(x.begin() + static_cast<long>(from), x.begin() + static_cast<long>(to));
        EXPECT_NEAR(db(rms(y, from, to) / rms(in, 0, in.size())), c.expectDb, 0.05) << c.speed << " " << c.hz;
        const std::vector<float> out(y.begin() + static_cast<long>(from), y.begin() + static_cast<long>(to));
        EXPECT_NEAR(test::zeroCrossingHz(out, kRate), c.expectHz, 0.1) << c.speed << " " << c.hz;
    }
}

TEST(TapeDelayMulti, TapsFollowWowSpeedAndFlutter) {
    struct Case {
        float wow, speed, flutter;
        std::vector<double> positions;  // fractions of the span
        double stepDb;                  // each tap below the one before
    };
    const Case cases[] = {
        {0.35f, 7.5f, 0.0f, {0.25, 0.5, 0.75, 1.0}, 0.0},
        {0.35f, 15.0f, 1.0f, {8.0 / 15.0, 0.8, 14.0 / 15.0, 1.0}, -12.0},
        {0.35f, 3.75f, 0.5f, {1.0 / 15.0, 3.0 / 15.0, 7.0 / 15.0, 1.0}, -6.0},
        {1.0f, 7.5f, 0.0f, {0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1.0}, 0.0},
        {0.0f, 7.5f, 0.0f, {0.5, 1.0}, 0.0},
    };
    const double span = 19200.0;  // 400 ms: every position above lands on a whole sample
    for (const Case& c : cases) {
        TapeDelay d = stillDelay(TapeDelay::kMulti);
        d.setTime(400.0f);
        d.setWow(c.wow);
        d.setSpeed(c.speed);
        d.setFlutter(c.flutter);
        const std::vector<double> y = renderMono(d, {1.0f}, static_cast<std::size_t>(span) + 10);
        std::vector<double> expect(y.size(), 0.0);
        for (std::size_t i = 0; i < c.positions.size(); ++i)
            expect[static_cast<std::size_t>(std::lround(c.positions[i] * span))] = std::pow(10.0, c.stepDb * double(i) / 20.0);
        for (std::size_t n = 0; n < y.size(); ++n)
            ASSERT_NEAR(y[n], expect[n], kFloatTol) << c.wow << " " << c.speed << " " << c.flutter << " at " << n;
    }
}

TEST(TapeDelayMulti, TheLastTapFeedsTheLoopSoThePatternRepeatsPerSpan) {
    TapeDelay d = stillDelay(TapeDelay::kMulti);
    d.setTime(400.0f);
    d.setFeedback(0.5f);
    d.setDrive(0.25f);  // the loop undamped
    d.setWow(0.35f);
    d.setFlutter(1.0f);
    const std::vector<double> y = renderMono(d, {1.0f}, 2 * 19200 + 10);
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t tap = 4800 * (i + 1);
        EXPECT_NEAR(y[19200 + tap], 0.5 * std::pow(10.0, -12.0 * double(i) / 20.0), kFloatTol) << i;
    }
}

TEST(TapeDelayMulti, AtPingPongOneTheTapsAlternateSidesAndTheFeedbackCrosses) {
    TapeDelay d = stillDelay(TapeDelay::kMulti);
    d.setTime(400.0f);
    d.setWow(1.0f);  // eight taps, 2400 samples apart
    d.setFeedback(0.5f);
    d.setDrive(0.25f);
    const test::StereoRender y = renderStereo(d, {1.0f}, {}, 2 * 19200 + 10);
    for (std::size_t k = 1; k <= 8; ++k) {
        const bool odd = k % 2 == 1;  // the first, third, ... tap
        EXPECT_NEAR(y.left[2400 * k], odd ? 1.0 : 0.0, 1e-9) << k;
        // The right side hears the left's loop, one span late, on its own taps.
        EXPECT_NEAR(y.right[19200 + 2400 * k], odd ? 0.0 : 0.5, 1e-9) << k;
    }
    EXPECT_EQ(energy(y.right, 0, 19200 + 2400), 0.0);
    EXPECT_EQ(energy(y.left, 2400 * 7 + 1, 2 * 19200), 0.0);  // the left's next pass starts after 2 spans
}

TEST(TapeDelayModes, MetersShowEachModesMotion) {
    TapeDelay d = stillDelay(TapeDelay::kReverse);
    d.setTime(500.0f);
    renderMono(d, {}, 6000);
    EXPECT_DOUBLE_EQ(d.currentDelayMs(), 500.0);
    EXPECT_NEAR(d.auxMotion(), 0.25, 1e-6);  // a quarter into the grain clock's window

    d.setMode(TapeDelay::kMulti);
    renderMono(d, {}, 10);
    EXPECT_DOUBLE_EQ(d.currentDelayMs(), 500.0);
    EXPECT_EQ(d.auxMotion(), 0.0f);
}

TEST(TapeDelayModes, AModeChangeKeepsTheTapeAndClearsTheModesStates) {
    // Recorded in DIGITAL, played in MULTI (two taps at wow 0): the same tape.
    TapeDelay d = stillDelay(TapeDelay::kDigital);
    d.setTime(400.0f);
    d.process(1.0f);
    d.setMode(TapeDelay::kMulti);
    const std::vector<double> y = renderMono(d, {}, 19200);
    EXPECT_NEAR(y[9600 - 1], 1.0, 1e-9);

    // Back to REVERSE from another mode starts a fresh grain at once.
    d.setMode(TapeDelay::kReverse);
    d.process(0.0f);
    EXPECT_NEAR(d.auxMotion(), 1.0 / 19200.0, 1e-9);
}

}  // namespace
}  // namespace vn
