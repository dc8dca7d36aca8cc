// The cabinet's microphone: the designed chain per type, position and distance (shelf, off-axis
// corner, trim, voicing), its installation with priming, and the per-sample stage.

#include "fx/cab_mic_design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "alloc_guard.h"
#include "cab_rig.h"
#include "fx/cab.h"
#include "test_constants.h"

namespace {

using namespace vn::cab_detail;
using Cab = vn::CabT<128>;

using vn::test::kRate;
constexpr double kDbTol = 0.02;

double magnitudeDb(const CabBiquad& q, double hz, double rate) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    const std::complex<double> z2 = z1 * z1;
    return 20.0 * std::log10(std::abs((q.b0 + q.b1 * z1 + q.b2 * z2) / (1.0 + q.a1 * z1 + q.a2 * z2)));
}

const CabBiquad* sectionInSlot(const MicChain& c, int slot) {
    for (int k = 0; k < c.count; ++k)
        if (c.slot[static_cast<std::size_t>(k)] == slot) return &c.sections[static_cast<std::size_t>(k)];
    return nullptr;
}

using vn::test::engagedCab;

TEST(CabMicDesign, DefaultsAreTheIdentity) {
    const MicChain c = makeMicChain(kMicStock, 0.0, 0.0, kRate);
    EXPECT_TRUE(c.identity);
    EXPECT_EQ(c.count, 0);
    EXPECT_EQ(c.gain, 1.0);
    auto cab = engagedCab();
    EXPECT_EQ(cab->micOn_, 0);
    EXPECT_EQ(cab->extrasOn_, 0);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(cab->closeSignal(0.25f), cab->processEngaged(0.25f) * cab->level_);
}

struct MicCase {
    const char* name;
    MicType type;
    double position, distance, rate;
    std::vector<int> slots;
    double shelfDb;        // the proximity shelf's bass gain; unused without slot 0
    double shelfCornerHz;  // where the shelf is half its gain
    double offAxisHz;      // the off-axis low-pass's -3 dB corner; unused without slot 1
    double trimDb;
};

// The shelf falls to -6.53 dB at a foot; its corner doubles for the ribbon's pure gradient. The
// off-axis corner follows the angle from the cone axis to the capsule.
const MicCase kMicCases[] = {
    {"StockFar", kMicStock, 0.0, 1.0, 48000.0, {0}, -6.53, 80.1, 0.0, 0.0},
    {"RibbonFar", kMicRibbon, 0.0, 1.0, 48000.0, {0, 2, 3, 4}, -6.53, 160.2, 0.0, 0.0},
    {"OffAxisNear", kMicStock, 4.0, 0.0, 48000.0, {1}, 0.0, 0.0, 3476.0, -1.0},
    {"OffAxisFar", kMicDynamic, 4.0, 1.0, 48000.0, {0, 1, 2, 3, 4}, -6.53, 80.1, 3476.0, -1.0},
    {"ConeEdgeNear", kMicStock, 3.0, 0.0, 48000.0, {1}, 0.0, 0.0, 3303.0, -3.0},
    {"ConeEdgeFar", kMicStock, 3.0, 1.0, 48000.0, {0, 1}, -6.53, 80.1, 9469.0, -3.0},
    {"CapEdgeFar48k", kMicStock, 1.0, 1.0, 48000.0, {0}, -6.53, 80.1, 0.0, -0.5},
    {"CapEdgeFar44k", kMicStock, 1.0, 1.0, 44100.0, {0}, -6.53, 80.1, 0.0, -0.5},
    {"Condenser", kMicCondenser, 0.0, 0.0, 48000.0, {2, 3}, 0.0, 0.0, 0.0, 0.0},
    {"ClampedOutOfRange", kMicStock, 9.0, 7.0, 48000.0, {0, 1}, -6.53, 80.1, 3476.0, -1.0},
};

class CabMicCases : public testing::TestWithParam<MicCase> {};

TEST_P(CabMicCases, ShelfCornerAndTrim) {
    const MicCase& m = GetParam();
    const MicChain c = makeMicChain(m.type, m.position, m.distance, m.rate);
    ASSERT_EQ(c.count, static_cast<int>(m.slots.size()));
    for (int k = 0; k < c.count; ++k) EXPECT_EQ(c.slot[static_cast<std::size_t>(k)], m.slots[static_cast<std::size_t>(k)]);
    EXPECT_FALSE(c.identity);
    EXPECT_NEAR(20.0 * std::log10(c.gain), m.trimDb, 1e-9);
    if (const CabBiquad* shelf = sectionInSlot(c, kMicSlotProximity)) {
        EXPECT_NEAR(magnitudeDb(*shelf, 0.0, m.rate), m.shelfDb, 0.005);
        EXPECT_NEAR(magnitudeDb(*shelf, m.shelfCornerHz, m.rate), m.shelfDb / 2.0, kDbTol);
    }
    if (const CabBiquad* lp = sectionInSlot(c, kMicSlotOffAxis)) {
        EXPECT_NEAR(magnitudeDb(*lp, m.offAxisHz, m.rate), 20.0 * std::log10(0.707), kDbTol);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CabMicCases, testing::ValuesIn(kMicCases),
                         [](const testing::TestParamInfo<MicCase>& i) { return std::string(i.param.name); });

TEST(CabMicDesign, VoicingRowsPerType) {
    // Condenser: high-pass at 41 Hz, then +4.2 dB above 5.6 kHz.
    const MicChain condenser = makeMicChain(kMicCondenser, 0.0, 0.0, kRate);
    EXPECT_NEAR(magnitudeDb(*sectionInSlot(condenser, 2), 41.0, kRate), 20.0 * std::log10(0.707), kDbTol);
    EXPECT_NEAR(magnitudeDb(*sectionInSlot(condenser, 3), 5600.0, kRate), 2.1, kDbTol);
    EXPECT_NEAR(magnitudeDb(*sectionInSlot(condenser, 3), 20000.0, kRate), 4.2, 0.1);
    // Dynamic: a 6 dB presence peak at 6 kHz; ribbon: +2.7 dB at 3.4 kHz.
    EXPECT_NEAR(magnitudeDb(*sectionInSlot(makeMicChain(kMicDynamic, 0.0, 0.0, kRate), 4), 6000.0, kRate), 6.0, 1e-9);
    EXPECT_NEAR(magnitudeDb(*sectionInSlot(makeMicChain(kMicRibbon, 0.0, 0.0, kRate), 4), 3400.0, kRate), 2.7, 1e-9);
    // A type outside the list gets no voicing.
    EXPECT_EQ(makeMicChain(static_cast<MicType>(7), 0.0, 0.0, kRate).count, 0);
}

TEST(CabMic, StageFollowsTheDesignedResponse) {
    auto cab = engagedCab();
    cab->micType_ = kMicRibbon;
    cab->micPosition_ = 4.0f;
    cab->micDistance_ = 1.0f;
    cab->recomputeMic();
    ASSERT_EQ(cab->micOn_, 1);
    ASSERT_EQ(cab->extrasOn_, 1);
    const MicChain c = makeMicChain(kMicRibbon, 4.0, 1.0, kRate);
    for (double hz : {100.0, 1000.0, 5000.0}) {
        double expectDb = 20.0 * std::log10(c.gain);
        for (int k = 0; k < c.count; ++k) expectDb += magnitudeDb(c.sections[static_cast<std::size_t>(k)], hz, kRate);
        double in = 0.0, out = 0.0;
        for (int n = 0; n < 9600; ++n) {
            const float x = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * n / kRate));
            const float y = cab->processMic(x);
            if (n >= 4800) {
                in += double(x) * x;
                out += double(y) * y;
            }
        }
        EXPECT_NEAR(10.0 * std::log10(out / in), expectDb, 0.05) << hz << " Hz";
    }
}

TEST(CabMic, DistanceChangePrimesOnlyTheNewSlot) {
    auto cab = engagedCab();
    cab->micType_ = kMicDynamic;
    cab->recomputeMic();
    for (int n = 0; n < 500; ++n) cab->processMic(0.3f + 0.1f * std::sin(0.05f * n));
    const Cab::MicSlot voicing = cab->micSlots_[3];
    ASSERT_EQ(cab->micSlotOn_[0], 0);

    cab->micDistance_ = 0.5f;
    cab->recomputeMic();
    ASSERT_EQ(cab->micSlotOn_[0], 1);
    // The running voicing rows keep their states; the shelf that came on starts as if the last
    // input had always passed it.
    EXPECT_EQ(cab->micSlots_[3].s1, voicing.s1);
    EXPECT_EQ(cab->micSlots_[3].s2, voicing.s2);
    const Cab::MicSlot& shelf = cab->micSlots_[0];
    const float c = cab->micLastInput_;
    EXPECT_FLOAT_EQ(shelf.s1, c * (shelf.b1 + shelf.b2 - shelf.a1 - shelf.a2));
    EXPECT_FLOAT_EQ(shelf.s2, c * (shelf.b2 - shelf.a2));

    // Back to the identity: the stage leaves and every state is zero; a new start is from rest.
    cab->micType_ = kMicStock;
    cab->micDistance_ = 0.0f;
    cab->recomputeMic();
    EXPECT_EQ(cab->micOn_, 0);
    EXPECT_EQ(cab->extrasOn_, 0);
    for (const Cab::MicSlot& m : cab->micSlots_) {
        EXPECT_EQ(m.s1, 0.0f);
        EXPECT_EQ(m.s2, 0.0f);
    }
}

TEST(CabMic, NonFiniteAndTinyOutputsAreZero) {
    auto cab = engagedCab();
    cab->micPosition_ = 4.0f;
    cab->recomputeMic();
    EXPECT_EQ(cab->processMic(1e-25f), 0.0f);
    cab->prepare(vn::test::contextAt(kRate));
    cab->micPosition_ = std::nanf("");
    cab->micDistance_ = -3.0f;
    cab->recomputeMic();  // NaN reads as Cap, a negative distance as the nearest
    EXPECT_EQ(cab->micOn_, 0);
}

TEST(CabMic, DesignAndStageAllocateNothing) {
    auto cab = engagedCab();
    vn::test::AllocGuard guard;
    for (int n = 0; n < 2000; ++n) {
        if (n % 100 == 0) {
            cab->micType_ = (n / 100) % 4;
            cab->micPosition_ = static_cast<float>(n % 5);
            cab->micDistance_ = static_cast<float>(n % 7) / 6.0f;
            cab->recomputeMic();
        }
        cab->process(0.1f * std::sin(0.01f * n));
    }
    EXPECT_EQ(guard.count(), 0u);
}

}  // namespace
