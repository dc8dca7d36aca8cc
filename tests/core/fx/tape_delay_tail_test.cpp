// The tape delay's tail heard through the flat interface, as a host hears it: Init with the delay
// on plays a chord for half a second, then the repeats must die away. Below the self-oscillation
// point (feedback times drive under 1) each pass through the loop keeps at most the feedback's
// share of the sound, 20 log10(feedback) per delay time (350 ms): 2.1 dB a second at 0.92, 5.5 at
// 0.8. The tail must fall at least that fast, less a tenth for the measurement; its part below
// 40 Hz, some 45 dB under it where nothing builds up there, must stay 20 dB under it and fall at
// least half as fast (so far down the measurement wavers by a dB).

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "dft.h"
#include "render_helper.h"
#include "test_constants.h"

namespace {

using vn::test::kRate;
constexpr double kDelaySeconds = 0.35;  // tape_time's default
constexpr double kEarly = 4.0, kLate = 9.0;  // seconds: the two windows' starts, each a second long
constexpr double kLowHz = 40.0;
constexpr double kMeasuredShare = 0.9;  // of the feedback's own fall
constexpr double kLowShare = 0.5;
constexpr double kLowUnderTailDb = 20.0;

struct TailCase {
    const char* name;
    float mode;  // TAPE 0, DIGITAL 1
    float feedback;
};

// Failures name the case, not its bytes.
void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }

// Power of the second from `from` on, in dB: all of it, and the part below kLowHz (DC included),
// from a Hann-windowed spectrum with one bin per hertz.
struct Levels {
    double allDb, lowDb;
};

Levels levelsAt(const std::vector<float>& x, double fromSeconds) {
    const auto from = static_cast<std::size_t>(fromSeconds * kRate);
    const auto n = static_cast<std::size_t>(kRate);
    std::vector<double> w(n);
    double all = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = x[from + i];
        all += v * v;
        w[i] = v * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n)));
    }
    double low = 0.0;
    for (int k = 0; k <= static_cast<int>(kLowHz); ++k) low += vn::test::binPower(w, k);
    // A Hann window keeps 3/8 of a signal's power; Parseval's sum over bins is n times the samples'.
    low /= 0.375 * double(n);
    return {10.0 * std::log10(all / double(n) + 1e-30), 10.0 * std::log10(low / double(n) + 1e-30)};
}

class TapeDelayTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(TapeDelayTail, DiesAwayWithNothingSubsonicBuildingUp) {
    const TailCase& c = GetParam();
    vn::test::Player p;
    p.set("tape_on", 1.0f);
    p.set("tape_mode", c.mode);
    p.set("tape_feedback", c.feedback);
    const auto at = [](double s) { return static_cast<std::int64_t>(s * kRate); };
    std::vector<float> l, r;
    p.render(at(kLate + 1.0),
             {{0, 0x90, 60, 100}, {0, 0x90, 64, 100}, {0, 0x90, 67, 100}, {at(0.5), 0x80, 60, 0},
              {at(0.5), 0x80, 64, 0}, {at(0.5), 0x80, 67, 0}},
             l, r);
    const double feedbackFall = -20.0 * std::log10(double(c.feedback)) / kDelaySeconds * (kLate - kEarly);
    for (const auto& [side, x] : {std::pair{"left", &l}, std::pair{"right", &r}}) {
        const Levels early = levelsAt(*x, kEarly), late = levelsAt(*x, kLate);
        ASSERT_GT(early.allDb, -90.0) << side;  // the tail is there to judge
        EXPECT_GE(early.allDb - late.allDb, kMeasuredShare * feedbackFall) << side;
        EXPECT_GE(early.lowDb - late.lowDb, kLowShare * feedbackFall) << side;
        EXPECT_LE(early.lowDb, early.allDb - kLowUnderTailDb) << side;
    }
}

const TailCase kTails[] = {
    {"Tape08", 0.0f, 0.8f},
    {"Tape092", 0.0f, 0.92f},
    {"Digital08", 1.0f, 0.8f},
    {"Digital092", 1.0f, 0.92f},
};

INSTANTIATE_TEST_SUITE_P(Feedback, TapeDelayTail, ::testing::ValuesIn(kTails),
                         [](const ::testing::TestParamInfo<TailCase>& i) { return std::string(i.param.name); });

}  // namespace
