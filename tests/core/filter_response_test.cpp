// The filter-response probe: capture lengths per rate, refusals, the curve's description, status
// flags, measurements independent of earlier ones, and curves that agree with sine measurements
// through an independently configured bank for every model.

#include "filter_response.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "filter_measure.h"

namespace {

using vn::FilterBank;
using vn::FilterResponseProbe;
using Model = FilterBank::Model;
using Config = FilterResponseProbe::Config;
using Result = FilterResponseProbe::Result;

constexpr float kUnwrittenDb = 12345.0f;

// The agreement with sine measurements. Both evaluate the same response of the same model, one
// from an impulse of 0.001 (its Goertzel sums over the captured response), one from a least-squares
// fit to a settled sine of amplitude 0.001. What differs is where the models' nonlinearities sit
// at the two excitations, the capture cut 100 dB below the peak and, in the oversampled models,
// the resampling filters' ripple: measured at most 0.05 dB (FORMANT, 58 dB down in a valley) and
// below 0.011 dB elsewhere. 0.1 dB stays well under what the drawn curve resolves.
constexpr double kAgreementDb = 0.1;
constexpr double kAgreementRate = 96000.0;  // 48 kHz oversampled twice, the usual voice rate
constexpr int kAgreementPoints = 64;
constexpr double kSineAmplitude = 1e-3;
constexpr int kSineSettle = 4800;  // 50 ms: the settings below ring out within a few ms
constexpr int kSineLength = 4800;

// A prepared probe, shared by the tests of this file: building one allocates a whole bank.
FilterResponseProbe& probeAt(double rate) {
    static FilterResponseProbe probe;
    if (probe.sampleRate() != rate || !probe.prepared()) probe.prepare(rate);
    return probe;
}

Config modelConfig(Model m, double cutoff = 1000.0, float resonance = 0.0f) {
    Config c;
    c.model = static_cast<std::int32_t>(m);
    c.cutoff = cutoff;
    c.resonance = resonance;
    c.drive = 1.0f;
    c.poles = 4;
    return c;
}

TEST(FilterResponseProbe, LengthsFollowTheRate) {
    struct Row {
        double rate;
        double used;
        std::int32_t w, capture;
    };
    const Row rows[] = {
        {48000.0, 48000.0, 10, 8192},
        {96000.0, 96000.0, 19, 16384},
        {44100.0, 44100.0, 9, 7680},
        {192000.0, 192000.0, 32, 32768},  // w capped at 32
        {768000.0, 768000.0, 32, 32768},  // capture capped at 32,768
        {8000.0, 8000.0, 8, 1536},        // w at least 8
        {2000.0, 2000.0, 8, 1024},        // fewer than four blocks: 1,024
        {0.0, 96000.0, 19, 16384},        // no rate: 96 kHz
        {-44100.0, 96000.0, 19, 16384},
        {std::numeric_limits<double>::quiet_NaN(), 96000.0, 19, 16384},
        {HUGE_VAL, 96000.0, 19, 16384},
    };
    for (const Row& r : rows) {
        const FilterResponseProbe::Lengths l = FilterResponseProbe::lengthsFor(r.rate);
        EXPECT_EQ(l.rate, r.used) << r.rate;
        EXPECT_EQ(l.windowBlocks, r.w) << r.rate;
        EXPECT_EQ(l.minimumLength, r.w * 512) << r.rate;
        EXPECT_EQ(l.captureLength, r.capture) << r.rate;
    }
    // prepare() takes them.
    FilterResponseProbe probe;
    EXPECT_FALSE(probe.prepared());
    probe.prepare(0.0);
    EXPECT_TRUE(probe.prepared());
    EXPECT_EQ(probe.sampleRate(), 96000.0);
    EXPECT_EQ(probe.windowBlocks(), 19);
    EXPECT_EQ(probe.minimumLength(), 19 * 512);
    EXPECT_EQ(probe.captureLength(), 16384);
}

TEST(FilterResponseProbe, GridRunsFrom20HzTo20kHzLogarithmically) {
    EXPECT_EQ(FilterResponseProbe::gridHz(0, 128), 20.0);
    EXPECT_EQ(FilterResponseProbe::gridHz(127, 128), 20000.0);
    EXPECT_NEAR(FilterResponseProbe::gridHz(1, 3), 632.4555320336759, 1e-9);  // 20 x sqrt(1000)
    for (const auto& [i, n] : {std::pair{5, 1}, {-1, 128}, {128, 128}, {0, 0}})
        EXPECT_EQ(FilterResponseProbe::gridHz(i, n), 0.0) << i << " of " << n;
}

TEST(FilterResponseProbe, RefusesBadRequestsWithAZeroedResult) {
    std::vector<float> db(600, kUnwrittenDb);
    const Result stale{31, 7, 1.0, 2.0, 3.0, 4.0};
    FilterResponseProbe& probe = probeAt(96000.0);
    for (const int n : {7, 513, 0, -1}) {
        Result r = stale;
        EXPECT_EQ(probe.measure(Config{}, db.data(), n, &r), 0) << n;
        EXPECT_EQ(r.flags, 0u);
        EXPECT_EQ(r.samples, 0);
        EXPECT_EQ(r.peakDb, 0.0);
        EXPECT_EQ(r.highEdgeHz, 0.0);
    }
    Result r = stale;
    EXPECT_EQ(probe.measure(Config{}, nullptr, 128, &r), 0);
    EXPECT_EQ(r.samples, 0);

    FilterResponseProbe unprepared;
    r = stale;
    EXPECT_EQ(unprepared.measure(Config{}, db.data(), 128, &r), 0);
    EXPECT_EQ(r.flags, 0u);
    EXPECT_TRUE(std::all_of(db.begin(), db.end(), [](float v) { return v == kUnwrittenDb; }));
}

TEST(FilterResponseProbe, LadderLowpassPeaksAtTheBottomWithOneCornerBelowCutoff) {
    std::vector<float> db(128);
    Result r;
    ASSERT_EQ(probeAt(96000.0).measure(modelConfig(Model::Ladder), db.data(), 128, &r), 128);
    EXPECT_EQ(r.flags, 0u);
    EXPECT_EQ(r.peakHz, 20.0);
    EXPECT_EQ(r.peakDb, double(db[0]));
    EXPECT_EQ(r.lowEdgeHz, 0.0);
    EXPECT_GT(r.highEdgeHz, 200.0);
    EXPECT_LT(r.highEdgeHz, 1000.0);
    EXPECT_GT(r.samples, 0);
    EXPECT_LT(r.samples, probeAt(96000.0).captureLength());  // decayed well before the end
}

TEST(FilterResponseProbe, SelfOscillatingLadderGivesNoCurve) {
    std::vector<float> db(128, kUnwrittenDb);
    Result r;
    EXPECT_EQ(probeAt(96000.0).measure(modelConfig(Model::Ladder, 1000.0, 4.2f), db.data(), 128, &r), 0);
    EXPECT_EQ(r.flags & 3u, 3u);  // not settled, self-oscillating
    EXPECT_GT(r.samples, 0);
    EXPECT_TRUE(std::all_of(db.begin(), db.end(), [](float v) { return v == kUnwrittenDb; }));
}

TEST(FilterResponseProbe, FlagsDescribeTheSetting) {
    constexpr auto kState = FilterResponseProbe::FR_STATE_DEPENDENT;
    constexpr auto kMulti = FilterResponseProbe::FR_MULTI_PEAK;
    struct Case {
        const char* name;
        Config config;
        std::uint32_t flags;
    };
    Config lpgLowpass = modelConfig(Model::LowpassGate);
    lpgLowpass.lpgMode = 2;
    Config lpgVca = modelConfig(Model::LowpassGate);
    lpgVca.lpgMode = 1;
    const Case cases[] = {
        {"ladder", modelConfig(Model::Ladder), 0},
        {"lpg", modelConfig(Model::LowpassGate), kState},  // always, even when the curve is fine
        {"lpg lowpass", lpgLowpass, kState},
        {"lpg vca", lpgVca, kState},
        {"resonant comb", modelConfig(Model::Comb, 1000.0, 3.0f), kMulti},  // a peak per harmonic
    };
    std::vector<float> db(128);
    for (const Case& c : cases) {
        Result r;
        EXPECT_EQ(probeAt(96000.0).measure(c.config, db.data(), 128, &r), 128) << c.name;
        EXPECT_EQ(r.flags, c.flags) << c.name;
    }
}

// Synthetic curves through describe(): corners interpolated in log frequency, peaks counted by
// their prominence.
TEST(FilterResponseProbe, DescribeFindsCornersAndProminentPeaks) {
    constexpr int n = 16;
    const auto f = [](double i) { return 20.0 * std::pow(1000.0, i / (n - 1)); };
    std::array<float, n> db{};

    // Falling 2 dB per point on either side of a peak at 6: the corners lie half way to the
    // second neighbours.
    for (int i = 0; i < n; ++i) db[i] = -2.0f * float(std::abs(i - 6));
    Result r;
    FilterResponseProbe::describe(db.data(), n, r);
    EXPECT_EQ(r.peakDb, 0.0);
    EXPECT_NEAR(r.peakHz, f(6), 1e-9);
    EXPECT_NEAR(r.lowEdgeHz, f(4.5), 1e-9);
    EXPECT_NEAR(r.highEdgeHz, f(7.5), 1e-9);
    EXPECT_EQ(r.flags, 0u);

    // Peaks of 0 dB at 4 and `second` at 7 over a valley `dip` at 5 and 6: the second peak's
    // prominence is second - dip (the walk to the left stops at the higher first peak).
    struct Case {
        float second, dip;
        bool multi;
    };
    for (const Case c : {Case{-1.0f, -4.0f, true}, Case{-1.0f, -3.0f, false}, Case{0.0f, -2.0f, true}}) {
        db.fill(-20.0f);
        db[4] = 0.0f;
        db[5] = c.dip;
        db[6] = c.dip;
        db[7] = c.second;
        Result m;
        FilterResponseProbe::describe(db.data(), n, m);
        EXPECT_EQ((m.flags & FilterResponseProbe::FR_MULTI_PEAK) != 0, c.multi) << c.second << " over " << c.dip;
        EXPECT_NEAR(m.peakHz, f(4), 1e-9);  // the first of the highest
    }
}

// A row of the agreement test: the probe's configuration and the same setting written straight
// into an independent bank.
struct Row {
    const char* name;
    Config config;
    void (*setup)(FilterBank&);  // selector fields beyond the defaults; null for none
};

Config withModel(Model m, float resonance, void (*edit)(Config&) = nullptr) {
    Config c = modelConfig(m, 1000.0, resonance);
    if (edit) edit(c);
    return c;
}

const Row kRows[] = {
    {"Ladder", withModel(Model::Ladder, 2.0f), nullptr},
    {"OnePole", withModel(Model::OnePole, 2.0f), nullptr},
    {"Diode", withModel(Model::DiodeLadder, 2.0f), nullptr},
    {"Svf", withModel(Model::SvfOta, 2.0f), nullptr},
    {"Comb", withModel(Model::Comb, 2.0f), nullptr},
    {"SallenKey", withModel(Model::SallenKey, 2.0f), nullptr},
    {"FifteenMode", withModel(Model::Xpander, 2.0f), nullptr},
    {"Cascade", withModel(Model::RolandOta, 2.0f), nullptr},
    {"Lpg", withModel(Model::LowpassGate, 2.0f), nullptr},
    {"Steiner", withModel(Model::SteinerParker, 2.0f), nullptr},
    {"Wasp", withModel(Model::WaspFilter, 2.0f), nullptr},
    {"Formant", withModel(Model::Formant, 2.0f), nullptr},
    {"Pro3", withModel(Model::Cem3320, 2.0f), nullptr},
    {"Pro2", withModel(Model::Ssm2040, 2.0f), nullptr},
    // Selector settings, each reaching its model through the probe's configuration.
    {"LadderHighpass12", withModel(Model::Ladder, 1.0f, [](Config& c) { c.poles = 2; c.highpass = true; }),
     [](FilterBank& b) {
         b.setPoles(2);
         b.setHighpass(true);
     }},
    {"LadderBandpass24", withModel(Model::Ladder, 1.0f, [](Config& c) { c.bandpass = true; }),
     [](FilterBank& b) { b.storage_->ladder.bandpass_ = true; }},
    {"SvfNotch", withModel(Model::SvfOta, 1.0f, [](Config& c) { c.morph = 1.0f; }),
     [](FilterBank& b) { b.storage_->svfOta.morph_ = 1.0f; }},
    {"SallenKeyHighpass", withModel(Model::SallenKey, 1.0f, [](Config& c) { c.skResponse = 1; }),
     [](FilterBank& b) { b.storage_->sallenKey.response_ = 1; }},
    {"FifteenModeBp", withModel(Model::Xpander, 1.0f, [](Config& c) { c.xpanderMode = 8; }),
     [](FilterBank& b) { b.storage_->xpander.mode_ = 8; }},
    {"LpgLowpass", withModel(Model::LowpassGate, 1.0f, [](Config& c) { c.lpgMode = 2; }),
     [](FilterBank& b) { b.storage_->lowpassGate.setMode(vn::LowpassGate::kLowpass); }},
    {"SteinerHighpassInput", withModel(Model::SteinerParker, 1.0f, [](Config& c) { c.input = 1.0f; }),
     [](FilterBank& b) { b.storage_->steinerParker.setInput(1.0f); }},
    {"WaspBandpass", withModel(Model::WaspFilter, 1.0f, [](Config& c) { c.waspResponse = 1; }),
     [](FilterBank& b) { b.storage_->waspFilter.setResponse(1); }},
    {"FormantVowel", withModel(Model::Formant, 1.0f, [](Config& c) { c.vowel = 0.6f; }),
     [](FilterBank& b) { b.storage_->formant.setVowel(0.6f); }},
    {"Pro3TwoPole", withModel(Model::Cem3320, 1.0f, [](Config& c) { c.cemSlope = 1; }),
     [](FilterBank& b) { b.storage_->cem3320.slope_ = 1; }},
};

class ProbeAgreement : public ::testing::TestWithParam<Row> {};

// The probe's curve against sines through an independently configured bank, at four grid points
// from about 115 Hz to 6 kHz around the 1 kHz cutoff.
TEST_P(ProbeAgreement, MatchesSineMeasurements) {
    const Row& row = GetParam();
    std::vector<float> db(kAgreementPoints);
    Result r;
    ASSERT_EQ(probeAt(kAgreementRate).measure(row.config, db.data(), kAgreementPoints, &r), kAgreementPoints)
        << "flags " << r.flags;

    FilterBank bank;
    bank.prepare(vn::Context{kAgreementRate, 1, 2});
    bank.setModel(static_cast<Model>(row.config.model));
    bank.setCutoff(row.config.cutoff);
    bank.setResonance(row.config.resonance);
    bank.setDrive(row.config.drive);
    if (row.setup) row.setup(bank);

    for (const int k : {16, 28, 40, 52}) {
        const double hz = FilterResponseProbe::gridHz(k, kAgreementPoints);
        const double sine = vn::test::sineFitGainDb(bank, kAgreementRate, hz, kSineAmplitude, kSineSettle, kSineLength);
        EXPECT_NEAR(db[static_cast<std::size_t>(k)], sine, kAgreementDb) << hz << " Hz";
    }
}

// A measurement starts from reset models configured afresh: the same settings give the same curve,
// bit for bit, whatever was measured before.
TEST(FilterResponseProbe, MeasurementsDoNotDependOnEarlierOnes) {
    constexpr int n = 32;
    FilterResponseProbe& probe = probeAt(kAgreementRate);
    std::vector<std::vector<float>> forward;
    for (const Row& row : kRows) {
        forward.emplace_back(n);
        ASSERT_EQ(probe.measure(row.config, forward.back().data(), n, nullptr), n) << row.name;
    }
    for (std::size_t i = std::size(kRows); i-- > 0;) {
        std::vector<float> again(n);
        ASSERT_EQ(probe.measure(kRows[i].config, again.data(), n, nullptr), n);
        EXPECT_EQ(again, forward[i]) << kRows[i].name;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryModel, ProbeAgreement, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

}  // namespace
