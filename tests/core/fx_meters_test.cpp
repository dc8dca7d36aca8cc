// The meter windows, holds and overs per rate, the scope companding, and the frame the engine
// interface builds from a snapshot: its shape, dB floor, scope packing, spectrum and cabinet bands.

#include "fx_meters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "test_context.h"

namespace vn {
namespace {

using Snapshot = FxMeters::Snapshot;

// Runs the clock to the end of the current window and publishes it in the default order.
void closeWindow(FxMeters& m, bool awake = true, unsigned mask = 0) {
    // advanceClock returns true on the sample that completes a window, so the empty loop steps to
    // exactly that point. Publishing has to follow, since read only sees what publish has put out.
    while (!m.advanceClock(awake)) {
    }
    m.publish(FxMeters::kDefaultOrder.data(), mask);
}

Snapshot latest(FxMeters& m) {
    Snapshot s;
    m.read(s);
    return s;
}

// Slot 5 (wah) is first in the default order: its input is boundary 0, its output boundary 1.
const FxMeters::SlotRecord& wah(const Snapshot& s) { return s.slots[5]; }

TEST(FxMeters, PrepareSetsTheWindowAndPublishesAStartRecord) {
    struct Row {
        double rate;
        int window;
    };
    // Each window is a sixtieth of a second: 48000 / 60 = 800, 44100 / 60 = 735 and 96000 / 60 =
    // 1600 samples. The window counts in the tests below rest on this.
    for (const Row row : {Row{48000.0, 800}, Row{44100.0, 735}, Row{96000.0, 1600}}) {
        FxMeters m;
        m.prepare(test::contextAt(row.rate));
        EXPECT_EQ(m.window(), row.window);
        const Snapshot s = latest(m);
        EXPECT_EQ(s.window, row.window);
        // Prepare alone leaves a readable record, marked as sleeping with generation 0, so a
        // reader that polls before the first window gets valid slot positions. The first closed
        // window then counts as 1.
        EXPECT_EQ(s.generation, 0u);
        EXPECT_EQ(s.sleeping, 1);
        EXPECT_EQ(s.sampleRate, static_cast<float>(row.rate));
        for (int p = 0; p < FxMeters::kSlots; ++p)
            EXPECT_EQ(s.slots[static_cast<std::size_t>(FxMeters::kDefaultOrder[static_cast<std::size_t>(p)])].position, p);
        closeWindow(m);
        EXPECT_EQ(latest(m).generation, 1u);
    }
}

TEST(FxMeters, PeakIsHeldFor90WindowsThenFalls20DbPerSecond) {
    FxMeters m;
    m.prepare(test::contextAt(48000.0));
    m.meter(0, -0.5f);
    closeWindow(m);
    EXPECT_FLOAT_EQ(wah(latest(m)).inputPeak[0], 0.5f);
    // Nothing is metered in these windows, so the window peak drops to 0 while the held peak
    // stays. At 60 windows a second the hold lasts 1.5 s.
    for (int w = 0; w < 90; ++w) closeWindow(m);
    Snapshot s = latest(m);
    EXPECT_EQ(s.slots[5].inputPeak[0], 0.0f);
    EXPECT_FLOAT_EQ(s.slots[5].inputHeld[0], 0.5f);  // still held after 90 more windows
    for (int w = 0; w < 60; ++w) closeWindow(m);     // one second of falling
    // A third of a dB per window over 60 windows makes 20 dB, so the held value goes from 0.5 to
    // about 0.05.
    EXPECT_NEAR(20.0 * std::log10(wah(latest(m)).inputHeld[0] / 0.5), -20.0, 0.01);
}

TEST(FxMeters, OverStaysFlaggedFor90Windows) {
    FxMeters m;
    m.prepare(test::contextAt(48000.0));
    // Neighbouring slots share a boundary, so this one sample must flag the output of slot 5 and
    // the input of slot 0, but not the input of slot 5. Full scale itself already counts as an
    // over.
    m.meter(1, 1.0f);  // the wah's output, the stomp's input
    closeWindow(m);
    EXPECT_EQ(wah(latest(m)).outputOver, 1);
    EXPECT_EQ(latest(m).slots[0].inputOver, 1);
    EXPECT_EQ(wah(latest(m)).inputOver, 0);
    // The count starts at 1 because the window that took the over is the first of the 90. After 89
    // more the flag still stands, and the next one clears it.
    for (int w = 1; w < 90; ++w) closeWindow(m);
    EXPECT_EQ(wah(latest(m)).outputOver, 1);
    closeWindow(m);
    EXPECT_EQ(wah(latest(m)).outputOver, 0);
}

TEST(FxMeters, MonoBoundaryShowsTheSameOnBothChannelsAndAPairItsOwn) {
    FxMeters m;
    m.prepare(test::contextAt(48000.0));
    // 800 samples are exactly one window at 48 kHz, so the last pass ends it and the result of
    // advanceClock can be ignored. Every sample is metered, unlike in closeWindow, because the RMS
    // equals the constant level only when no sample of the window is missing.
    for (int i = 0; i < 800; ++i) {
        m.meter(0, 0.5f);
        m.meterPair(1, 0.25f, -0.125f);
        m.advanceClock(true);
    }
    // Bit 5 of the mask marks slot 5 as bypassed. Its levels are still published.
    m.publish(FxMeters::kDefaultOrder.data(), 1u << 5);
    const Snapshot s = latest(m);
    const FxMeters::SlotRecord& r = wah(s);
    EXPECT_EQ(r.inputPeak[0], r.inputPeak[1]);
    EXPECT_EQ(r.inputHeld[0], r.inputHeld[1]);
    EXPECT_NEAR(r.inputRms[1], 0.5f, 1e-6f);
    EXPECT_EQ(r.inputPair, 0);
    EXPECT_EQ(r.outputPair, 1);
    EXPECT_FLOAT_EQ(r.outputPeak[0], 0.25f);
    EXPECT_FLOAT_EQ(r.outputPeak[1], 0.125f);
    EXPECT_NEAR(r.outputRms[1], 0.125f, 1e-6f);
    EXPECT_EQ(r.bypassed, 1);
    EXPECT_EQ(s.sleeping, 0);
}

TEST(FxMeters, ASleepingWindowPublishesSilenceWhileHeldPeaksFall) {
    FxMeters m;
    m.prepare(test::contextAt(48000.0));
    m.meter(3, 0.8f);
    m.meterFeedback(0.3f, -0.2f);
    closeWindow(m);
    EXPECT_EQ(latest(m).sleeping, 0);
    EXPECT_FLOAT_EQ(latest(m).feedbackOutPeak, 0.2f);
    // The hold takes about 90 of these windows and the other 30 or so fall by roughly 10 dB, which
    // brings 0.8 to about 0.25. The bounds below only ask that the fall has begun and not reached
    // 0.
    for (int w = 0; w < 120; ++w) closeWindow(m, false);
    const Snapshot s = latest(m);
    EXPECT_EQ(s.sleeping, 1);
    EXPECT_EQ(s.feedbackInPeak, 0.0f);
    const FxMeters::SlotRecord& slot = s.slots[2];  // the cabinet is fourth: its input is boundary 3
    EXPECT_EQ(slot.inputPeak[0], 0.0f);
    EXPECT_EQ(slot.inputRms[0], 0.0f);
    EXPECT_GT(slot.inputHeld[0], 0.0f);
    EXPECT_LT(slot.inputHeld[0], 0.8f);
    for (const auto& boundary : s.scope)
        for (const auto& column : boundary) EXPECT_EQ(column, (std::array<std::int8_t, 2>{0, 0}));
}

TEST(FxMeters, DisabledMetersPublishZerosButKeepTheClock) {
    FxMeters m;
    m.prepare(test::contextAt(48000.0));
    m.meter(0, 0.5f);
    closeWindow(m);
    m.setEnabled(false);
    m.meter(0, 0.9f);  // a walk would not meter while disabled; publication ignores it anyway
    // Staged values are dropped too: the published aux must come out as zeros.
    m.staged().slots[5].aux = {1.0f, 2.0f, 3.0f};
    closeWindow(m);
    const Snapshot s = latest(m);
    EXPECT_EQ(s.enabled, 0);
    EXPECT_EQ(s.generation, 2u);
    EXPECT_EQ(wah(s).inputPeak[0], 0.0f);
    // The earlier peak is still held, and the 0.9 metered while disabled has not replaced it.
    EXPECT_FLOAT_EQ(wah(s).inputHeld[0], 0.5f);
    EXPECT_EQ(wah(s).aux, (std::array<float, 3>{}));
}

TEST(FxMeters, ScopeCompandingAndItsInverse) {
    EXPECT_EQ(FxMeters::encodeScope(0.0f), 0);
    EXPECT_EQ(FxMeters::encodeScope(0.5f), 64);  // 63.5 rounds away from 0
    EXPECT_EQ(FxMeters::encodeScope(-0.5f), -64);
    // Large finite values saturate at the top code, but infinity and NaN encode as 0, the same as
    // silence.
    EXPECT_EQ(FxMeters::encodeScope(1e9f), 127);
    EXPECT_EQ(FxMeters::encodeScope(std::nanf("")), 0);
    EXPECT_EQ(FxMeters::encodeScope(INFINITY), 0);
    // The end codes decode to a finite 1e6, so a round trip is not exact there: 1e9 goes to 127
    // and returns as 1e6.
    EXPECT_EQ(FxMeters::decodeScope(127), 1e6f);
    EXPECT_EQ(FxMeters::decodeScope(-127), -1e6f);
    EXPECT_EQ(FxMeters::decodeScope(0), 0.0f);
    EXPECT_NEAR(FxMeters::decodeScope(64), 0.51, 0.005);
}

TEST(FxMeters, FrameHasItsShapeFloorsAndPacking) {
    Snapshot s;
    s.sampleRate = 44100.0f;
    s.window = 735;
    // The frame carries the generation modulo 2^24, the range in which a float holds every
    // integer, so this value must appear as 5 in the header.
    s.generation = (1u << 24) + 5u;
    s.sleeping = 0;
    s.headInPeak = 1.0f;
    s.headOutPeak = 1e-6f;  // at the floor
    FxMeters::SlotRecord& comp = s.slots[3];
    comp.position = 4;
    comp.bypassed = 1;
    comp.inputPair = 1;
    comp.outputPair = 1;
    comp.outputOver = 1;
    comp.inputPeak = {0.5f, 0.25f};
    comp.aux = {-6.0f, -20.0f, 0.0f};  // kind 5: already dB
    s.slots[4].aux = {0.1f, 1.0f, 0.0f};  // kind 1: converted
    s.scope[2][7] = {-1, 3};
    s.feedbackScope[1][63] = {-127, 127};
    for (int k = 0; k < FxMeters::kCabBands; ++k) s.cabBandsDb[static_cast<std::size_t>(k)] = static_cast<float>(k) - 3.0f;

    // The filler differs from every expected value, so a checked entry that writeFrame failed to
    // write shows up.
    std::vector<float> f(FxMeters::kFrameSize, 12345.0f);
    FxMeters::writeFrame(s, f.data());
    const std::vector<float> header = {18, 20, 11, 44100, 735, 5, 0, 1, 0, -120, 12, 64, 0.5f, 32, 32, -120, -120, 2};
    for (std::size_t i = 0; i < header.size(); ++i) EXPECT_EQ(f[i], header[i]) << i;

    // Slot records follow the 18 header entries, 20 floats each, ordered by slot index and not by
    // position: slot 3 starts at 78 although its position is 4.
    const float* c = f.data() + 18 + 20 * 3;
    EXPECT_EQ(c[0], 4.0f);
    EXPECT_EQ(c[1], 1.0f);
    EXPECT_EQ(c[2], 3.0f);  // both pair bits
    EXPECT_NEAR(c[3], -6.0206f, 1e-3f);
    EXPECT_NEAR(c[4], -12.0412f, 1e-3f);
    EXPECT_EQ(c[5], -120.0f);
    EXPECT_EQ(c[9], 0.0f);
    EXPECT_EQ(c[16], 1.0f);
    EXPECT_EQ(c[17], -6.0f);
    EXPECT_EQ(c[18], -20.0f);
    const float* eq = f.data() + 18 + 20 * 4;
    // As linear values these convert to dB: 0.1 gives -20, 1 gives 0, and 0 stops at the -120
    // floor. The compressor's -6 and -20 above pass through unchanged.
    EXPECT_NEAR(eq[17], -20.0f, 1e-4f);
    EXPECT_EQ(eq[18], 0.0f);
    EXPECT_EQ(eq[19], -120.0f);

    // The scope starts at 18 + 11 * 20 = 238, with 64 columns per boundary. Both codes of a column
    // share one float, each shifted by 128 to be positive: {-1, 3} becomes 131 * 256 + 127 =
    // 33663, which a float holds exactly.
    EXPECT_EQ(f[238 + 64 * 2 + 7], (3.0f + 128.0f) * 256.0f + 127.0f);
    EXPECT_EQ(f[238], 128.0f * 256.0f + 128.0f);  // an empty column
    EXPECT_EQ(f[1070 + 64 + 63], 255.0f * 256.0f + 1.0f);
    for (int k = 0; k < 32; ++k) {
        // The spectrum's floor is -100, not the -120 used for the levels.
        EXPECT_EQ(f[static_cast<std::size_t>(1006 + k)], -100.0f);  // equaliser bypassed
        EXPECT_EQ(f[static_cast<std::size_t>(1038 + k)], static_cast<float>(k) - 3.0f);
    }
    EXPECT_EQ(18 + 11 * 20 + 12 * 64 + 32 + 32 + 2 * 64, FxMeters::kFrameSize);
}

TEST(FxMeters, SpectrumOfAFullScaleSineReadsAbout0DbInItsBand) {
    Snapshot s;
    s.sampleRate = 48000.0f;
    s.eqBypassed = 0;
    // Bins of a 2048-point transform at 48 kHz lie 23.4375 Hz apart, and this is bin 43. A sine
    // between two bins would read lower and could miss the 0.05 dB tolerance.
    const double hz = 43.0 * 48000.0 / 2048.0;  // on a bin: 1007.8 Hz
    for (int n = 0; n < FxMeters::kSpectrumSamples; ++n)
        s.eqOutput[static_cast<std::size_t>(n)] = static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * n / 48000.0));
    std::vector<float> f(FxMeters::kFrameSize);
    FxMeters::writeFrame(s, f.data());
    const float* bands = f.data() + FxMeters::kSpectrumOffset;
    // The 32 bands divide 20 Hz to 20 kHz, a ratio of 1000, evenly in logarithm: 1007.8 Hz gives
    // 18.16, so band 18.
    const int band = static_cast<int>(32.0 * std::log(hz / 20.0) / std::log(1000.0));
    EXPECT_NEAR(bands[band], 0.0f, 0.05f);
    EXPECT_LT(bands[band + 8], -60.0f);
    EXPECT_EQ(bands[0], -100.0f);  // 20 Hz: far below the sine's skirt
}

TEST(FxMeters, DescriptionRefusesOutOfRangeIndices) {
    EXPECT_STREQ(FxMeters::slotId(0), "stomp");
    EXPECT_STREQ(FxMeters::slotName(4), "EQ");
    EXPECT_STREQ(FxMeters::slotPositionParamId(7), "ens_pos");
    EXPECT_STREQ(FxMeters::slotId(10), "modulation");
    EXPECT_STREQ(FxMeters::auxLabel(3, 2), "max band GR");
    EXPECT_EQ(FxMeters::auxKind(5, 1), FxMeters::kAuxHz);
    // These lie just outside the valid slots 0 to 10. The text getters must return an empty
    // string, not null, which EXPECT_STREQ tells apart.
    for (const int bad : {-1, 11}) {
        EXPECT_STREQ(FxMeters::slotId(bad), "");
        EXPECT_STREQ(FxMeters::slotName(bad), "");
        EXPECT_STREQ(FxMeters::slotPositionParamId(bad), "");
        EXPECT_STREQ(FxMeters::auxLabel(bad, 0), "");
        EXPECT_EQ(FxMeters::auxKind(bad, 0), 0);
    }
    EXPECT_STREQ(FxMeters::auxLabel(0, 3), "");
    EXPECT_EQ(FxMeters::auxKind(0, -1), 0);
}

}  // namespace
}  // namespace vn
