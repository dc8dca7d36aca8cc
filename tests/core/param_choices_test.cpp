// The choice lists and the relations between them.

#include "param_choices.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace pc = vn::param_choices;

// Compares label lists that are built from one another, entry by entry and by text. A selection is
// stored as an index into its list, so a shifted label would change what a stored value means.
// Jack and clock lists put one entry of their own before the 50 modulation sources, hence source
// 17, "Noise", is jack 18.
TEST(ParamChoices, BuiltRelationsHoldLabelForLabel) {
    ASSERT_EQ(pc::kModSource.size(), 50u);
    ASSERT_EQ(pc::kJack.size(), 51u);
    ASSERT_EQ(pc::kShClock.size(), 51u);
    EXPECT_STREQ(pc::kJack[0], "OFF");
    EXPECT_STREQ(pc::kShClock[0], "INTERNAL");
    for (std::size_t i = 0; i < 50; ++i) {
        EXPECT_STREQ(pc::kJack[i + 1], pc::kModSource[i]);
        EXPECT_STREQ(pc::kShClock[i + 1], pc::kModSource[i]);
    }
    EXPECT_STREQ(pc::kJack[1], "LFO 1");
    EXPECT_STREQ(pc::kJack[50], "LFO 3");
    EXPECT_STREQ(pc::kJack[18], "Noise");
    EXPECT_STREQ(pc::kShClock[18], "Noise");

    ASSERT_EQ(pc::kQualityOverride.size(), pc::kRenderQuality.size() + 1);
    EXPECT_STREQ(pc::kQualityOverride[0], "FOLLOW");
    for (std::size_t i = 0; i < pc::kRenderQuality.size(); ++i)
        EXPECT_STREQ(pc::kQualityOverride[i + 1], pc::kRenderQuality[i]);

    // Three entries come before the filter models, so model 0, "LADDER", is entry 3, "SYN LADDER".
    ASSERT_EQ(pc::kWahModel.size(), 3 + pc::kFilterModel.size());
    for (std::size_t i = 0; i < pc::kFilterModel.size(); ++i)
        EXPECT_EQ(std::string(pc::kWahModel[3 + i]), std::string("SYN ") + pc::kFilterModel[i]);

    // Here the extra entry follows the curves, so a curve keeps the same index in both lists.
    ASSERT_EQ(pc::kFilterDriveChar.size(), pc::kShapeCurve.size() + 1);
    for (std::size_t i = 0; i < pc::kShapeCurve.size(); ++i)
        EXPECT_STREQ(pc::kFilterDriveChar[i], pc::kShapeCurve[i]);
    EXPECT_STREQ(pc::kFilterDriveChar[4], "CLEAN");

    for (int v = 1; v <= 16; ++v) EXPECT_EQ(std::to_string(v), pc::kArpSteps[v]);
    EXPECT_STREQ(pc::kArpSteps[0], "AUTO");
}

// Literal labels catch a change the relations would follow unnoticed, such as a reordered filter
// model list.
TEST(ParamChoices, SpotLabels) {
    EXPECT_STREQ(pc::kAudioSource[0], "NORM");
    EXPECT_STREQ(pc::kAudioSource[13], "NOISE");
    EXPECT_STREQ(pc::kWahModel[3], "SYN LADDER");
    EXPECT_STREQ(pc::kWahModel[16], "SYN PRO 2");
    EXPECT_STREQ(pc::kModFxStages[3], "12");
    EXPECT_STREQ(pc::kReverbModel[3], "AUREL");
    EXPECT_STREQ(pc::kStompVariant[1], "9 / RAM / CLASSIC / V4 / 34A / GE");
    EXPECT_STREQ(pc::kSolver[1], "STUDIO");
    EXPECT_EQ(pc::kSolver.size(), 4u);
    EXPECT_STREQ(pc::kModSource[13], "Ramp 2");
    EXPECT_STREQ(pc::kModSource[49], "LFO 3");
    EXPECT_STREQ(vn::kFxBusNames[1], "B");
    EXPECT_STREQ(vn::cab_detail::kMicPositionName[4], "Off-Axis");
}

}  // namespace
