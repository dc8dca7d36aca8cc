// The processor follows an MTS-ESP master through the client a host's instance uses, which finds
// the stand-in library through the setting and opens it at run time.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dft.h"
#include "fake_mts_library.h"
#include "processor_host.h"

namespace {

using velorin::test::equalSteps;
using velorin::test::Event;
using velorin::test::FakeMtsLibrary;
using velorin::test::runBlock;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kNote = 76;  // seven steps above 69: 700, 442 and 271 cents in 12, 19 and 31 steps

// The first output channel of `count` blocks.
std::vector<float> render(VelorinAudioProcessor& p, int count, const std::vector<Event>& first = {}) {
    std::vector<float> out;
    for (int b = 0; b < count; ++b) {
        const auto channels = runBlock(p, kBlock, b == 0 ? first : std::vector<Event>{});
        out.insert(out.end(), channels[0].begin(), channels[0].end());
    }
    return out;
}

double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

// The held note's pitch over the next 32 blocks, in cents from `expected`.
double heldCentsFrom(VelorinAudioProcessor& p, double expected) {
    return cents(vn::test::toneHz(render(p, 32), kRate, 0, expected), expected);
}

TEST(ProcessorMtsLibrary, AHeldNoteFollowsTheMastersTableWithin16BlocksAndReturnsWhenItGoes) {
    FakeMtsLibrary::chooseForThisProcess();
    FakeMtsLibrary fake;
    ASSERT_TRUE(fake.ok());
    const auto tet12 = equalSteps(12), tet19 = equalSteps(19), tet31 = equalSteps(31);
    fake.setMaster(false);
    fake.setTable(tet19);
    constexpr double kCentsTol = 1.0;
    {
        VelorinAudioProcessor p;
        EXPECT_EQ(fake.clients(), 1);
        p.prepareToPlay(kRate, kBlock);
        render(p, 16, {{0, {0x90, kNote, 100}}});
        EXPECT_NEAR(heldCentsFrom(p, tet12[kNote]), 0.0, kCentsTol);

        fake.setMaster(true);
        render(p, 16);
        EXPECT_NEAR(heldCentsFrom(p, tet19[kNote]), 0.0, kCentsTol);

        fake.setTable(tet31);
        render(p, 16);
        EXPECT_NEAR(heldCentsFrom(p, tet31[kNote]), 0.0, kCentsTol);

        fake.setMaster(false);
        render(p, 16);
        EXPECT_NEAR(heldCentsFrom(p, tet12[kNote]), 0.0, kCentsTol);
    }
    EXPECT_EQ(fake.clients(), 0);
}

}  // namespace
