// The built-in cabinets: description table and names, section lists, the cascade, the synthesised
// impulse responses (lengths, fade, the later drivers) and the peak measurement.

#include "fx/cab_builtin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "fft.h"

namespace {

using namespace vn::cab_detail;

// Checks the synthesised cabinets by building them from their parts and comparing the results with
// numbers worked out by hand. A table row becomes a section list, the list becomes a cascade of
// filters at a sample rate, and the cascade is run to give an impulse response. The tests follow
// that path, so a failure in an early one usually explains failures in later ones. The constants
// here are row numbers in the built-in table, so reordering that table breaks the tests that use
// them.
constexpr int kBig412 = 9;
constexpr int k2x10 = 2;

// Looks only at the first `count` entries, because the section array has a fixed size and what
// lies beyond the count is not part of the list.
int countType(const CabSectionList& list, int type) {
    int c = 0;
    for (int i = 0; i < list.count; ++i) c += list.sections[static_cast<std::size_t>(i)].type == type ? 1 : 0;
    return c;
}

// The chain is taken by value, so its filter states advance in a private copy. A single 1 followed
// by zeros makes the output the impulse response itself.
std::vector<double> impulse(CabChain chain, int n) {
    std::vector<double> h(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) h[static_cast<std::size_t>(i)] = chain.process(i == 0 ? 1.0 : 0.0);
    return h;
}

TEST(CabBuiltin, NamesAndTableRows) {
    // The position in this list is the built-in index. An index outside 0 to 9 gives an empty
    // string instead of being clamped, unlike the lookup of the specification further down.
    const char* names[] = {"SynthCabinet412", "SynthCombo112",      "SynthCabinet210",    "SynthBass410",
                           "SynthKeys115",    "SynthLoFi108",       "SynthOpenCombo110",  "SynthBassFridge810",
                           "SynthSub118",     "SynthCabinetBig412"};
    for (int i = 0; i < kBuiltinCount; ++i) EXPECT_STREQ(builtinIrName(i), names[i]);
    EXPECT_STREQ(builtinIrName(-1), "");
    EXPECT_STREQ(builtinIrName(10), "");

    struct Row {
        double cone, fs, q, vas, boxPeak, baffle, spacing;
        int enclosure, drivers;
    };
    // In the enclosure column 0 is sealed, 1 is ported and 2 is open back; the section tests below
    // depend on this. Spacing is filled in even for cabinets with one driver, where it adds no
    // further arrivals.
    const Row rows[] = {{12, 75, 0.45, 100, 120, 29.5, 14.75, 0, 4}, {12, 75, 0.45, 100, 110, 20, 14.75, 2, 1},
                        {10, 85, 0.5, 40, 165, 21, 10.5, 0, 2},      {10, 45, 0.35, 100, 70, 24, 12, 1, 4},
                        {15, 45, 0.4, 180, 95, 22, 14.75, 0, 1},     {8, 110, 0.65, 15, 260, 11, 14.75, 0, 1},
                        {10, 95, 0.6, 30, 190, 15, 14.75, 2, 1},     {10, 60, 0.7, 24, 105, 24, 11, 0, 4},
                        {18, 33, 0.38, 320, 62, 22, 14.75, 1, 1},    {12, 55, 0.6, 70, 85, 29.5, 14.75, 0, 4}};
    for (int i = 0; i < kBuiltinCount; ++i) {
        const CabinetSpec& s = builtinCabinetSpec(i);
        const Row& r = rows[i];
        EXPECT_EQ(s.coneDiameterIn, r.cone) << i;
        EXPECT_EQ(s.driverResonanceHz, r.fs) << i;
        EXPECT_EQ(s.driverQ, r.q) << i;
        EXPECT_EQ(s.complianceLitres, r.vas) << i;
        EXPECT_EQ(s.boxPeakHz, r.boxPeak) << i;
        EXPECT_EQ(s.baffleWidthIn, r.baffle) << i;
        EXPECT_EQ(s.driverSpacingIn, r.spacing) << i;
        EXPECT_EQ(s.enclosure, r.enclosure) << i;
        EXPECT_EQ(s.driverCount, r.drivers) << i;
    }
    // A few of the remaining columns, and the clamped index.
    EXPECT_EQ(builtinCabinetSpec(8).portTuningHz, 34.0);
    EXPECT_EQ(builtinCabinetSpec(6).openBackPathM, 0.42);
    EXPECT_EQ(builtinCabinetSpec(9).coneLowPassFactor, 1.4);
    EXPECT_EQ(builtinCabinetSpec(7).boxPeakGainDb, 5.0);
    EXPECT_EQ(builtinCabinetSpec(5).mode2GainDb, 7.0);
    EXPECT_EQ(builtinCabinetSpec(3).mode1GainDb, -1.0);
    // Comparing addresses shows that the lookup returns a reference into the table and clamps the
    // index: 42 lands on the last row and -3 on the first.
    EXPECT_EQ(&builtinCabinetSpec(42), &builtinCabinetSpec(9));
    EXPECT_EQ(&builtinCabinetSpec(-3), &builtinCabinetSpec(0));
}

TEST(CabBuiltin, SectionListsFollowTheEnclosureAndBaffle) {
    // 1X15: a sealed alignment at 45 sqrt(180/140 + 1) = 68.0 Hz, Q 0.605.
    const CabSectionList keys = cabinetSections(builtinCabinetSpec(4), 1.0, false);
    EXPECT_EQ(keys.sections[0].type, kHighPass2);
    EXPECT_NEAR(keys.sections[0].frequency, 68.04, 0.01);
    // The driver's own Q rises by the same factor as its resonance: sqrt(180/140 + 1) is 1.512,
    // and 0.4 x 1.512 = 0.605.
    EXPECT_NEAR(keys.sections[0].q, 0.605, 0.001);

    // The reference baffle gets no shelves; every other width gets the pair.
    EXPECT_EQ(countType(cabinetSections(builtinCabinetSpec(0), 1.0, false), kLowShelf), 0);
    EXPECT_EQ(countType(cabinetSections(builtinCabinetSpec(kBig412), 1.0, false), kLowShelf), 0);
    EXPECT_EQ(countType(cabinetSections(builtinCabinetSpec(k2x10), 1.0, false), kLowShelf), 2);

    // Ported: the Butterworth pair; open back: the driver high-pass and the path's one-pole.
    const CabSectionList sub = cabinetSections(builtinCabinetSpec(8), 1.0, false);
    EXPECT_EQ(sub.sections[0].frequency, 34.0);
    // A fourth-order Butterworth high-pass splits into two second-order sections with Q 0.541 and
    // 1.307. The sharper one is expected second, so the order in the list matters here.
    EXPECT_EQ(sub.sections[1].q, 1.3065629648763766);
    const CabSectionList open = cabinetSections(builtinCabinetSpec(6), 1.0, true);
    EXPECT_EQ(open.sections[1].type, kHighPass1);
    // The corner is the speed of sound over twice the open-back path: 343 / (2 x 0.42) = 408.3 Hz.
    EXPECT_NEAR(open.sections[1].frequency, 343.0 / 0.84, 1e-9);
    EXPECT_EQ(countType(open, kLowPass1), 1);  // the beaming ceiling

    // Every row stays inside the cascade, with and without the ceiling; a scale divides every
    // frequency.
    for (int i = 0; i < kBuiltinCount; ++i) {
        // The ceiling is switched on here because it adds a section, which makes this the longer
        // form of the list.
        const CabSectionList full = cabinetSections(builtinCabinetSpec(i), 1.0, true);
        EXPECT_LE(full.count, 10);
        // A scale of 2 stands for a cabinet twice as large, so its frequencies halve; the ported
        // 34 Hz section, for example, moves to 17 Hz.
        const CabSectionList big = cabinetSections(builtinCabinetSpec(i), 2.0, true);
        for (int k = 0; k < full.count; ++k) {
            EXPECT_DOUBLE_EQ(big.sections[static_cast<std::size_t>(k)].frequency,
                             full.sections[static_cast<std::size_t>(k)].frequency / 2.0);
        }
    }
}

TEST(CabBuiltin, SectionBiquadClampsTheFrequencyAndShapesTheGain) {
    // A cone low-pass scaled far up is built at 0.45 fs.
    const CabSection high{kLowPass2, 90000.0, 0.707, 0.0};
    // 0.45 x 48000 = 21600 Hz, below the Nyquist frequency of 24000. The coefficients must match
    // exactly, since after clamping both sections are built from the same numbers.
    const CabSection edge{kLowPass2, 0.45 * 48000.0, 0.707, 0.0};
    const CabBiquad a = sectionBiquad(high, 48000.0);
    const CabBiquad b = sectionBiquad(edge, 48000.0);
    EXPECT_EQ(a.b0, b.b0);
    EXPECT_EQ(a.a1, b.a1);
    EXPECT_EQ(a.a2, b.a2);

    // Magnitudes at the section frequency / at DC: a peak reaches its gain, a shelf its gain at DC.
    auto magnitude = [](const CabBiquad& q, double w) {
        // `z` here is the one-sample delay, z to the power -1, so it multiplies b1 and a1
        // directly. The denominator starts with 1 and adds the a terms, which fixes the sign
        // convention of the stored coefficients.
        const std::complex<double> z = std::polar(1.0, -w);
        return std::abs((q.b0 + q.b1 * z + q.b2 * z * z) / (1.0 + q.a1 * z + q.a2 * z * z));
    };
    const double fs = 48000.0;
    const CabBiquad peak = sectionBiquad({kPeak, 1000.0, 2.0, 6.0}, fs);
    EXPECT_NEAR(20.0 * std::log10(magnitude(peak, 2.0 * std::numbers::pi * 1000.0 / fs)), 6.0, 1e-9);
    const CabBiquad shelf = sectionBiquad({kLowShelf, 200.0, 0.707, -4.5}, fs);
    EXPECT_NEAR(20.0 * std::log10(magnitude(shelf, 0.0)), -4.5, 1e-9);
    const CabBiquad hp = sectionBiquad({kHighPass2, 100.0, 0.707, 0.0}, fs);
    // A high-pass must block DC fully and pass Nyquist at unity, so the two ends of the spectrum
    // check its numerator and its scaling together.
    EXPECT_NEAR(magnitude(hp, 0.0), 0.0, 1e-12);
    EXPECT_NEAR(magnitude(hp, std::numbers::pi), 1.0, 1e-12);
}

// EXPECT_DEATH runs the statement in a child process, so the abort doesn't end the test run. The
// suffix DeathTest on the suite name makes GoogleTest run this suite before the ordinary ones.
TEST(CabBuiltinDeathTest, AnOverfullCascadeAborts) {
    CabSectionList biquads;
    biquads.count = 11;
    // The list keeps its default section types, which count as biquads. The brackets are escaped
    // because the expected message is a regular expression.
    EXPECT_DEATH(chainFromSections(biquads, 48000.0), "Cab: cabinet chain biquad overflow \\(11\\)");
    CabSectionList onePoles;
    onePoles.count = 3;
    for (int i = 0; i < 3; ++i) onePoles.sections[static_cast<std::size_t>(i)].type = kLowPass1;
    EXPECT_DEATH(chainFromSections(onePoles, 48000.0), "Cab: cabinet chain one-pole overflow \\(3\\)");
}

TEST(CabBuiltin, LengthsPerRate) {
    EXPECT_EQ(builtinIrLength(48000.0), 4096);
    // The length keeps the duration of 4096 samples at 48 kHz: 4096 x 44100 / 48000 = 3763.2, so
    // 3763. At 1000 Hz the same rule would give 85, and the minimum of 128 applies instead.
    EXPECT_EQ(builtinIrLength(44100.0), 3763);
    EXPECT_EQ(builtinIrLength(96000.0), 8192);
    EXPECT_EQ(builtinIrLength(1000.0), 128);
    EXPECT_EQ(buildCabinetIr(builtinCabinetSpec(3), 44100.0, builtinIrLength(44100.0)).size(), 3763u);
    // A request for no samples still yields one, so callers get a response that is not empty.
    EXPECT_EQ(buildSynthCabinetIr(48000.0, 0).size(), 1u);
}

// The last tenth fades by a half-cosine: against a longer build, whose start is the same cascade
// unfaded, sample n - m + k carries (cos(pi k / m) + 1) / 2, the last one a little more than 0.
TEST(CabBuiltin, TheLastTenthFadesOut) {
    // `m` is the tenth that fades. The longer build has 2000 samples and starts its own fade at
    // 1800, so its first 1000 are unfaded and can serve as the reference.
    const int n = 1000, m = 100;
    const std::vector<float> shortSynth = buildSynthCabinetIr(48000.0, n);
    const std::vector<float> longSynth = buildSynthCabinetIr(48000.0, 2 * n);
    const std::vector<float> shortCab = buildCabinetIr(builtinCabinetSpec(3), 48000.0, n);
    const std::vector<float> longCab = buildCabinetIr(builtinCabinetSpec(3), 48000.0, 2 * n);
    for (int i = 0; i < n - m; ++i) {
        // Before the fade the samples must be identical, not just close: the length may affect
        // nothing but the fade.
        ASSERT_EQ(shortSynth[static_cast<std::size_t>(i)], longSynth[static_cast<std::size_t>(i)]) << i;
        ASSERT_EQ(shortCab[static_cast<std::size_t>(i)], longCab[static_cast<std::size_t>(i)]) << i;
    }
    for (int k = 0; k < m; ++k) {
        // The weight is 1 at k = 0, 0.5 at k = 50 and about 0.00025 at k = 99, so the fade
        // approaches zero but doesn't reach it.
        const double w = (std::cos(std::numbers::pi * k / m) + 1.0) / 2.0;
        const std::size_t i = static_cast<std::size_t>(n - m + k);
        EXPECT_NEAR(shortSynth[i], longSynth[i] * w, 1e-7 + 1e-6 * std::fabs(longSynth[i])) << k;
        EXPECT_NEAR(shortCab[i], longCab[i] * w, 1e-7 + 1e-6 * std::fabs(longCab[i])) << k;
    }
    // The unfaded sample is checked as well, because a zero there would make the faded one zero
    // whatever the weight.
    EXPECT_NE(longSynth[static_cast<std::size_t>(n - 1)], 0.0f);
    EXPECT_NE(shortSynth[static_cast<std::size_t>(n - 1)], 0.0f);
}

// BIG412's neighbours arrive 46 samples late at 0.1344 (two of them), the diagonal one 67 samples
// late at 0.0954, each through the cascade with the beaming ceiling; 2X10 adds one copy, a single
// driver none.
TEST(CabBuiltin, FurtherDriversArriveLaterAndSofter) {
    const double fs = 48000.0;
    // With 512 samples the fade starts at about sample 461, well after the arrivals examined here.
    const int n = 512;
    auto delayedPart = [&](int index) {
        // The specification is copied before its driver count is changed, so the shared table
        // stays as it is. Subtracting the one-driver build from the full one leaves only what the
        // further drivers add.
        CabinetSpec one = builtinCabinetSpec(index);
        one.driverCount = 1;
        const std::vector<float> all = buildCabinetIr(builtinCabinetSpec(index), fs, n);
        const std::vector<float> single = buildCabinetIr(one, fs, n);
        std::vector<double> d(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < d.size(); ++i) d[i] = double(all[i]) - double(single[i]);
        return d;
    };
    const std::vector<double> big = delayedPart(kBig412);
    const std::vector<double> beamed =
        impulse(chainFromSections(cabinetSections(builtinCabinetSpec(kBig412), 1.0, true), fs), n);
    for (int i = 0; i < 46; ++i) ASSERT_EQ(big[static_cast<std::size_t>(i)], 0.0) << i;
    for (int i = 46; i < 67; ++i) {
        // From 46 up to 66 only the two equally distant neighbours sound, so the difference is
        // twice their gain times the beamed cascade, shifted by 46 samples.
        EXPECT_NEAR(big[static_cast<std::size_t>(i)], 2 * 0.13436 * beamed[static_cast<std::size_t>(i - 46)], 2e-4) << i;
    }
    // At sample 67 the neighbours have reached their own sample 21 (67 - 46) and the diagonal
    // driver adds its first.
    EXPECT_NEAR(big[67], 2 * 0.13436 * beamed[21] + 0.09544 * beamed[0], 2e-4);

    const std::vector<double> twoTen = delayedPart(k2x10);
    int first = -1;
    for (int i = 0; i < n && first < 0; ++i) first = twoTen[static_cast<std::size_t>(i)] != 0.0 ? i : -1;
    // `x` is the sideways distance to the second driver and `r` the slanted path to the
    // microphone. The extra path over the direct one sets the delay, and the ratio of the two
    // distances sets the gain.
    const double x = 10.5 * kInch, r = std::sqrt(x * x + kMicDistance * kMicDistance);
    EXPECT_EQ(first, std::lround((r - kMicDistance) / kSpeedOfSound * fs));
    const double beamedFirst =
        impulse(chainFromSections(cabinetSections(builtinCabinetSpec(k2x10), 1.0, true), fs), 1)[0];
    EXPECT_NEAR(twoTen[static_cast<std::size_t>(first)], kMicDistance / r * beamedFirst, 1e-6);

    // These are the table rows with one driver. Both builds then have the same input, so the
    // difference has to be exactly zero.
    for (int single : {1, 4, 5, 6, 8}) {
        const std::vector<double> d = delayedPart(single);
        for (double v : d) ASSERT_EQ(v, 0.0) << single;
    }
}

TEST(CabBuiltin, PeakMagnitudeOfKnownResponses) {
    // Missing data and a length of 0 both read as a peak of 0 and not as an error.
    EXPECT_EQ(measurePeakMagnitude(nullptr, 4), 0.0);
    const float one = 1.0f;
    EXPECT_EQ(measurePeakMagnitude(&one, 0), 0.0);
    EXPECT_NEAR(measurePeakMagnitude(&one, 1), 1.0, 1e-12);
    // A pair of equal samples peaks at DC with 2; alternating signs peak at Nyquist.
    const float pair[] = {0.5f, 0.5f, 0.0f};
    // At DC the samples simply add: 0.5 + 0.5 + 0 = 1.
    EXPECT_NEAR(measurePeakMagnitude(pair, 3), 1.0, 1e-12);
    std::vector<float> alternating(100);
    for (int i = 0; i < 100; ++i) alternating[static_cast<std::size_t>(i)] = (i % 2 == 0) ? 0.25f : -0.25f;
    // At Nyquist the alternating signs cancel, so the 100 samples add up to 100 x 0.25 = 25.
    EXPECT_NEAR(measurePeakMagnitude(alternating.data(), 100), 25.0, 1e-9);
}

TEST(CabBuiltin, FftMatchesTheDefinition) {
    std::vector<std::complex<double>> v(16);
    for (int i = 0; i < 16; ++i) v[static_cast<std::size_t>(i)] = {std::sin(0.3 * i * i), std::cos(1.7 * i)};
    // The transform works in place, so the input is copied first for the direct sum.
    const std::vector<std::complex<double>> x = v;
    vn::fft(v);
    for (int k = 0; k < 16; ++k) {
        std::complex<double> sum = 0.0;
        // The negative exponent without a factor of 1/16 pins the convention: a forward transform
        // that isn't scaled. The complex input has no symmetry that could hide swapped bins.
        for (int i = 0; i < 16; ++i) sum += x[static_cast<std::size_t>(i)] * std::polar(1.0, -2.0 * std::numbers::pi * k * i / 16.0);
        EXPECT_NEAR(std::abs(v[static_cast<std::size_t>(k)] - sum), 0.0, 1e-12) << k;
    }
    std::vector<std::complex<double>> one{{3.0, 1.0}};
    vn::fft(one);
    EXPECT_EQ(one[0], std::complex<double>(3.0, 1.0));
}

}  // namespace
