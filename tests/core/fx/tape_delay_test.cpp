// The tape delay's machine and what every mode shares: the time base (free, synced, gliding), the
// record saturator and its hot counter, feedback at the top, ping-pong and spread, the diffuser,
// the ducker, the mix, bypass, the meters and the real-time rules.

#include "fx/tape_delay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "alloc_guard.h"
#include "fx/tape_delay_detail.h"
#include "tape_delay_rig.h"
#include "test_context.h"
#include "test_constants.h"

namespace vn {
namespace {

using test::energy;
using test::renderMono;
using test::renderStereo;
using test::stillDelay;

using vn::test::kRate;
constexpr double kSilence = 1e-18;  // energy of a window that must be empty: only rounding may remain

std::size_t firstNonZero(const std::vector<double>& y) {
    for (std::size_t i = 0; i < y.size(); ++i)
        if (y[i] != 0.0) return i;
    return y.size();
}

// c^2 ln cosh(u / c): the record saturator's antiderivative above 0.
double satAntiderivative(double u) { return 1.69 * std::log(std::cosh(u / 1.3)); }

TEST(TapeDelayDetail, DiffuserSectionsArePrimesNearTheirTimes) {
    struct Case {
        double rate, scale;
        std::array<int, 4> lengths;
    };
    const Case cases[] = {
        {48000.0, 1.0, {211, 379, 631, 1039}},
        {48000.0, TapeDelay::kRightDiffuserScale, {223, 409, 673, 1117}},
        {44100.0, 1.0, {191, 349, 577, 953}},
        {44100.0, TapeDelay::kRightDiffuserScale, {199, 373, 619, 1021}},
    };
    for (const Case& c : cases)
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(tape_detail::diffuserLength(TapeDelay::kDiffuserMs[i], c.scale, c.rate), c.lengths[i])
                << c.rate << " x" << c.scale << " section " << i;
    // A tie between two primes goes to the larger; the shortest section is 2.
    EXPECT_EQ(tape_detail::diffuserLength(1.0, 1.0, 12000.0), 13);  // 12: 11 and 13
    EXPECT_EQ(tape_detail::diffuserLength(0.01, 1.0, 48000.0), 2);
}

TEST(TapeDelayDetail, TheLongRingReadsLikeTheShortOneItContains) {
    // A short ring and a long one recording the same samples, through several wraps of both: a
    // read of the short one's positions from the long one has the same bits at every distance.
    constexpr std::uint64_t kShort = 1037, kLong = 3571;
    std::vector<float> shortRing(kShort, 0.0f), longRing(kLong, 0.0f);
    std::uint64_t shortWrite = 0, longWrite = 0;
    int compared = 0;
    for (int n = 0; n < 12000; ++n) {
        const float v = static_cast<float>(std::sin(0.013 * n) + 0.25 * std::sin(0.71 * n));
        shortRing[shortWrite] = longRing[longWrite] = v;
        shortWrite = shortWrite + 1 == kShort ? 0 : shortWrite + 1;
        longWrite = longWrite + 1 == kLong ? 0 : longWrite + 1;
        if (n % 97 != 0) continue;
        for (const double d : {4.0, 4.37, 100.5, 517.0001, double(kShort) - 4.0, double(kShort) - 4.25}) {
            const double expected = tape_detail::lagrangeRead(shortRing.data(), kShort, shortWrite, d);
            const double through =
                tape_detail::lagrangeReadThrough(longRing.data(), kLong, longWrite, kShort, shortWrite, d);
            ASSERT_EQ(through, expected) << "sample " << n << ", distance " << d;
            ++compared;
        }
    }
    EXPECT_GT(compared, 700);
}

TEST(TapeDelayDetail, SineFromTheRampStaysWithinItsBound) {
    TapeDelay d;
    d.prepare(test::contextAt(kRate));
    double worst = 0.0;
    for (double phase = 0.0; phase < 1.0; phase += 1.0 / 9973.0)
        worst = std::max(worst, std::fabs(d.sineAt(phase) - std::sin(2.0 * std::numbers::pi * phase)));
    EXPECT_LT(worst, 2e-7);
    EXPECT_EQ(d.fadeAt(-0.5), 0.0);
    EXPECT_EQ(d.fadeAt(0.5), 0.5);
    EXPECT_EQ(d.fadeAt(2.0), 1.0);
}

TEST(TapeDelay, TheTimeRunsFreeOrAsANoteValue) {
    struct Case {
        float sync, tempo, note, timeMs;
        double expectMs;
    };
    const Case cases[] = {
        {0.0f, 120.0f, 9.0f, 350.0f, 350.0},   // FREE
        {0.0f, 120.0f, 9.0f, 5000.0f, 1500.0},  // clamped
        {1.0f, 120.0f, 9.0f, 350.0f, 500.0},   // 1/4 at 120 bpm
        {1.0f, 120.0f, 2.0f, 350.0f, 1000.0 / 12.0},  // 1/16T
        {1.0f, 20.0f, 13.0f, 350.0f, 1500.0},  // 1/2D at 20 bpm: 9000 ms, clamped
        {1.0f, 999.0f, 0.0f, 350.0f, 20.0},    // 1/64 at 999 bpm: 3.75 ms, clamped
    };
    for (const Case& c : cases) {
        TapeDelay d = stillDelay(TapeDelay::kTape);
        d.setSync(c.sync);
        d.setTempo(c.tempo);
        d.setNote(c.note);
        d.setTime(c.timeMs);
        d.reset();
        d.process(0.0f);
        EXPECT_NEAR(d.currentDelayMs(), c.expectMs, 1e-9) << c.sync << " " << c.tempo << " " << c.note;
    }
}

TEST(TapeDelay, ASyncedChangeGlidesExceptRightAfterPrepareOrAStartFromSilence) {
    TapeDelay d = stillDelay(TapeDelay::kTape);
    d.setSync(1.0f);
    d.setTempo(120.0f);
    d.process(0.0f);
    EXPECT_DOUBLE_EQ(d.currentDelayMs(), 500.0);  // the first sample after prepare jumps

    d.setTempo(60.0f);  // 1000 ms: a glide with a time constant of 5000 samples
    for (int i = 0; i < 5000; ++i) d.process(0.0f);
    EXPECT_NEAR(d.currentDelayMs(), 1000.0 - 500.0 * std::pow(1.0 - 0.0002, 5000), 1e-6);

    d.setTempo(240.0f);  // 250 ms: switched off and on again before it fell silent, it glides on
    d.setOn(0.0f);
    d.setOn(1.0f);
    d.process(0.0f);
    const double gliding = d.currentDelayMs();
    EXPECT_GT(gliding, 250.0);
    d.setOn(0.0f);  // taken at once when it starts again from silence, as the chain starts it
    d.setOn(1.0f);
    d.startFromSilence();
    d.process(0.0f);
    EXPECT_DOUBLE_EQ(d.currentDelayMs(), 250.0);
}

TEST(TapeDelay, AnImpulseReturnsAfterTheTimeAsTwoSaturatedSamples) {
    TapeDelay d = stillDelay(TapeDelay::kTape);
    const std::size_t late = 16800;  // 350 ms at 48 kHz
    const std::vector<double> y = renderMono(d, {1.0f}, late + 48000);
    EXPECT_EQ(firstNonZero(y), late);
    // Head bump and playback lowpass have unit gain at DC: the response sums to what was recorded,
    // the saturator's mean over the step up and over the step down.
    double sum = 0.0;
    for (double v : y) sum += v;
    EXPECT_NEAR(sum, 2.0 * satAntiderivative(1.0), 1e-6);

    // Read back clean, the tape holds two equal samples of about 0.457.
    TapeDelay t = stillDelay(TapeDelay::kTape);
    t.process(1.0f);
    t.process(0.0f);
    t.setMode(TapeDelay::kDigital);
    t.setDrive(0.25f);  // no damping in the loop (it would not touch the first repeat anyway)
    const std::vector<double> clean = renderMono(t, {}, late + 1);
    EXPECT_NEAR(clean[late - 2], satAntiderivative(1.0), 1e-7);
    EXPECT_NEAR(clean[late - 1], satAntiderivative(1.0), 1e-7);
    EXPECT_NEAR(clean[late - 1], 0.457, 1e-3);
    EXPECT_EQ(clean[late], 0.0);
}

TEST(TapeDelay, TheHotCounterCountsDrivenSamplesBeyondTheKnee) {
    struct Case {
        float level, drive;
        double hotShare;
    };
    const int n = 1000;  // the first sample steps up from 0 and is never hot
    const Case cases[] = {
        {1.14f, 1.0f, 0.0}, {1.15f, 1.0f, (n - 1.0) / n}, {-1.40f, 1.0f, 0.0}, {-1.42f, 1.0f, (n - 1.0) / n},
        {0.2f, 6.0f, (n - 1.0) / n},  // drive lifts 0.2 to 1.2
    };
    for (const Case& c : cases) {
        TapeDelay d = stillDelay(TapeDelay::kTape);
        d.setDrive(c.drive);
        for (int i = 0; i < n; ++i) d.process(c.level);
        EXPECT_NEAR(d.auxMotion(), c.hotShare, 1e-6) << c.level << " at drive " << c.drive;
        EXPECT_EQ(d.auxMotion(), 0.0f);  // the read restarts the window
    }
    // A full-scale sine at drive 1 stays below the knee.
    TapeDelay d = stillDelay(TapeDelay::kTape);
    for (float v : test::sine(440.0, kRate, 4800, 1.0)) d.process(v);
    EXPECT_EQ(d.auxMotion(), 0.0f);
}

TEST(TapeDelay, FeedbackAtTheTopSustainsWithinTheSaturatorsCeilings) {
    TapeDelay d = stillDelay(TapeDelay::kTape);
    d.setTime(20.0f);
    d.setFeedback(0.92f);
    d.setDrive(6.0f);
    const std::vector<double> y = renderMono(d, {0.05f}, std::size_t(2 * kRate));
    double peak = 0.0;
    for (double v : y) peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 4.0);
    EXPECT_GT(test::rms(y, y.size() - 4800, y.size()), 0.3);  // still sounding without input
    // Read back clean, the last span of tape sits at the saturator's ceilings, -1.6 and 1.3.
    d.setMode(TapeDelay::kDigital);
    d.setFeedback(0.0f);
    const std::vector<double> tape = renderMono(d, {}, 960);
    EXPECT_GT(*std::max_element(tape.begin(), tape.end()), 1.2);
    EXPECT_LE(*std::max_element(tape.begin(), tape.end()), 1.3);
    EXPECT_LT(*std::min_element(tape.begin(), tape.end()), -1.4);
    EXPECT_GE(*std::min_element(tape.begin(), tape.end()), -1.6);

    // At feedback 0 the impulse returns once.
    TapeDelay once = stillDelay(TapeDelay::kTape);
    once.setTime(200.0f);
    const std::vector<double> z = renderMono(once, {0.5f}, 30000);
    EXPECT_GT(energy(z, 9600, 19200), 0.01);
    EXPECT_LT(energy(z, 24000, 30000), kSilence);  // past the head bump's ringing
}

TEST(TapeDelay, PingPongAlternatesTheRepeatsBetweenTheSides) {
    TapeDelay d = stillDelay(TapeDelay::kTape);
    d.setTime(200.0f);
    d.setFeedback(0.5f);
    const std::size_t span = 9600;
    const test::StereoRender y = renderStereo(d, {0.5f}, {0.5f}, 5 * span);
    for (std::size_t k = 1; k < 5; ++k) {
        const std::vector<double>& sounding = k % 2 == 1 ? y.left : y.right;
        const std::vector<double>& silent = k % 2 == 1 ? y.right : y.left;
        EXPECT_GT(energy(sounding, k * span, (k + 1) * span), 1e-4) << "repeat " << k;
        EXPECT_LT(energy(silent, k * span, (k + 1) * span), 1e-9 * energy(sounding, k * span, (k + 1) * span))
            << "repeat " << k;
    }
}

TEST(TapeDelay, SpreadSetsTheRightTimeAsARatioOfTheLeft) {
    struct Case {
        float spread, timeMs;
        std::size_t left, right;
    };
    const Case cases[] = {
        {0.5f, 1200.0f, 57600, 72000},  // the right side at 1800 ms, clamped to 1500
        {-0.5f, 350.0f, 16800, 8400},
        {0.0f, 350.0f, 16800, 16800},
    };
    for (const Case& c : cases) {
        TapeDelay d = stillDelay(TapeDelay::kTape);
        d.setPingPong(0.0f);
        d.setSpread(c.spread);
        d.setTime(c.timeMs);
        d.reset();
        const test::StereoRender y = renderStereo(d, {1.0f}, {1.0f}, 72010);
        EXPECT_EQ(firstNonZero(y.left), c.left) << c.spread;
        EXPECT_EQ(firstNonZero(y.right), c.right) << c.spread;
    }
}

TEST(TapeDelay, TheDiffusersBulkDelayComesOffThePlayPosition) {
    TapeDelay d = stillDelay(TapeDelay::kDigital);
    d.setPingPong(0.0f);
    d.setDiffusion(1.0f);
    const test::StereoRender y = renderStereo(d, {1.0f}, {1.0f}, 60000);
    EXPECT_EQ(firstNonZero(y.left), 16800u - 2260u);
    EXPECT_EQ(firstNonZero(y.right), 16800u - 2422u);
    // Allpasses keep the energy; the one path through all four delays lands on the time itself.
    const double g = 0.72;
    EXPECT_NEAR(energy(y.left, 0, y.left.size()), 1.0, 1e-3);
    EXPECT_NEAR(y.left[16800], std::pow(1.0 - g * g, 4), 1e-6);
}

TEST(TapeDelay, TheDiffuserStartsFromSilenceWhenSwitchedOnAgain) {
    // Noise played through the diffuser fills its memories; switched off, then on again once the
    // tape has gone silent, it starts from silence.
    TapeDelay d = stillDelay(TapeDelay::kDigital);
    d.setTime(100.0f);  // the diffused read 4800 - 2260 samples behind
    d.setDiffusion(1.0f);
    std::vector<float> noise(4800);
    std::uint32_t seed = 7;
    for (float& v : noise) v = static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f - 0.5f;
    EXPECT_GT(energy(renderMono(d, noise, 7000), 2540, 7000), 1.0);
    d.setDiffusion(0.0f);
    renderMono(d, {}, 10000);
    d.setDiffusion(1.0f);
    EXPECT_LT(energy(renderMono(d, {}, 4800), 0, 4800), kSilence);
}

TEST(TapeDelay, TheDuckerClosesTheReturnAboveTheThresholdAndReopens) {
    struct Case {
        double levelDb, duck, gain;  // settled gain of the wet return
    };
    const double over3 = std::pow(10.0, 3.0 / 20.0) - 1.0;  // 3 dB above the threshold
    const Case cases[] = {
        {-30.0, 1.0, 1.0}, {-24.0, 1.0, 1.0}, {-21.0, 1.0, 1.0 - over3}, {-21.0, 0.5, 1.0 - 0.5 * over3},
        {-17.0, 1.0, 0.0}, {-17.0, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        TapeDelay d = stillDelay(TapeDelay::kDigital);
        d.setTime(20.0f);
        d.setDuck(static_cast<float>(c.duck));
        const float level = static_cast<float>(std::pow(10.0, c.levelDb / 20.0));
        std::vector<double> y = renderMono(d, std::vector<float>(24000, level), 24000);
        EXPECT_NEAR(y.back() / level, c.gain, 1e-4) << c.levelDb << " dB, duck " << c.duck;
        if (c.gain > 0.5) continue;
        // Below the threshold the return reopens with the release time (250 ms).
        const float quiet = 0.01f;
        y = renderMono(d, std::vector<float>(48000, quiet), 48000);
        EXPECT_LT(y[960 + 4800] / quiet, 0.9);  // 100 ms later
        EXPECT_NEAR(y.back() / quiet, 1.0, 0.05);
    }
}

TEST(TapeDelay, MixZeroPassesTheDryWhileTheTapeRecords) {
    TapeDelay d = stillDelay(TapeDelay::kDigital);
    d.setMix(0.0f);
    const std::vector<float> x = test::sine(330.0, kRate, 8000);
    const std::vector<double> y = renderMono(d, x, 8000);
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(y[i], x[i]);
    d.setMix(1.0f);
    const std::vector<double> later = renderMono(d, {}, 16800);
    EXPECT_NEAR(later[16800 - 8000 + 100], x[100], 1e-6);
}

TEST(TapeDelay, BypassedItPassesAndKeepsTheTapeForLater) {
    TapeDelay d = stillDelay(TapeDelay::kDigital);
    d.process(1.0f);
    renderMono(d, {}, 799);
    d.setOn(0.0f);
    for (float v : {0.25f, -1.0f, 3.0f}) {
        EXPECT_EQ(d.process(v), v);
        float l = v, r = -v;
        d.processStereo(l, r);
        EXPECT_EQ(l, v);
        EXPECT_EQ(r, -v);
    }
    d.setOn(1.0f);
    const std::vector<double> y = renderMono(d, {}, 16001);
    EXPECT_EQ(firstNonZero(y), 16000u);  // the impulse returns after the time it still had to run
    EXPECT_NEAR(y[16000], 1.0, 1e-9);
}

TEST(TapeDelay, MetersShowTheDelayTheLoopAndTheMotion) {
    TapeDelay d = stillDelay(TapeDelay::kTape);
    d.process(0.0f);
    EXPECT_DOUBLE_EQ(d.currentDelayMs(), 350.0);
    d.setWow(1.0f);
    double low = 1e9, high = 0.0;
    for (int i = 0; i < 48000; ++i) {
        d.process(0.0f);
        low = std::min(low, d.currentDelayMs());
        high = std::max(high, d.currentDelayMs());
    }
    // Wow at full depth: 0.3 % pitch at 1 Hz is a sway of 0.003 / (2 pi) s.
    EXPECT_NEAR(high - 350.0, 3.0 / (2.0 * std::numbers::pi), 1e-3);
    EXPECT_NEAR(350.0 - low, 3.0 / (2.0 * std::numbers::pi), 1e-3);

    TapeDelay m = stillDelay(TapeDelay::kDigital);
    m.setTime(20.0f);
    renderMono(m, {0.75f, -0.5f}, 1000);
    EXPECT_FLOAT_EQ(m.loopPeak_, 0.75f);
}

TEST(TapeDelay, ARateThatIsNotPositiveRunsAt48kHz) {
    for (double rate : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN()}) {
        TapeDelay d = stillDelay(TapeDelay::kTape, rate);
        const std::vector<double> y = renderMono(d, {1.0f}, 17000);
        EXPECT_EQ(firstNonZero(y), 16800u) << rate;
        EXPECT_DOUBLE_EQ(d.currentDelayMs(), 350.0) << rate;
    }
}

TEST(TapeDelay, BadInputDoesNotStayInTheLoop) {
    TapeDelay d = stillDelay(TapeDelay::kTape);
    d.setTime(20.0f);
    d.setFeedback(0.9f);
    d.setDiffusion(0.5f);
    d.setDuck(1.0f);
    d.process(std::numeric_limits<float>::quiet_NaN());
    float l = std::numeric_limits<float>::infinity(), r = -l;
    d.processStereo(l, r);
    EXPECT_TRUE(std::isfinite(l) && std::isfinite(r));
    d.setDuck(0.0f);
    const std::vector<double> y = renderMono(d, {0.5f}, 4800);
    for (double v : y) ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(energy(y, 0, 4800), 0.01);
}

TEST(TapeDelay, NothingAllocatesWhileProcessingInAnyMode) {
    TapeDelay d = stillDelay(TapeDelay::kTape);
    d.setDiffusion(0.5f);
    d.setDuck(0.5f);
    d.setFeedback(0.6f);
    d.setSync(1.0f);
    const std::vector<float> x = test::sine(220.0, kRate, 2048);
    test::AllocGuard guard;
    for (int mode = 0; mode < 4; ++mode) {
        d.setMode(static_cast<float>(mode));
        d.setSpeed(mode == 2 ? 15.0f : 5.0f);
        d.setWow(0.7f);
        d.setTempo(90.0f + 10.0f * mode);
        for (float v : x) {
            d.process(v);
            float l = v, r = -v;
            d.processStereo(l, r);
        }
        d.auxMotion();
    }
    EXPECT_EQ(guard.count(), 0u);
}

}  // namespace
}  // namespace vn
