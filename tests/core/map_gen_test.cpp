// The mapping generator: per-note values (INCR, KEY) and the continuous lookup (QUANT, SMOOTH).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "map_gen.h"
#include "tuning.h"

namespace {

vn::MapGen rampOf(std::int32_t steps, std::uint16_t mode) {
    vn::MapGen g;
    g.steps = steps;
    g.mode = mode;
    for (int i = 0; i < vn::MapGen::kMaxSteps; ++i) g.values[i] = static_cast<float>(i) / 8.0f;
    return g;
}

TEST(MapGen, IncrWalksTheTableAndWraps) {
    vn::MapGen g = rampOf(3, vn::MapGen::kIncr);
    const float expected[] = {0.0f, 0.125f, 0.25f, 0.0f, 0.125f};
    for (float e : expected) EXPECT_EQ(g.noteValue(60, -9.0f), e);
    // A position left beyond a shortened table starts again inside it.
    g.next = 100;
    EXPECT_EQ(g.noteValue(60, 0.0f), g.values[100 % 3]);
    EXPECT_EQ(g.next, 2);
}

TEST(MapGen, KeyIndexesByNoteAndContinuousModesKeepTheNoteValue) {
    vn::MapGen g = rampOf(8, vn::MapGen::kKey);
    EXPECT_EQ(g.noteValue(69, 0.0f), g.values[69 % 8]);
    EXPECT_EQ(g.noteValue(-1, 0.5f), 0.0f);
    EXPECT_EQ(g.next, 0);  // KEY leaves the shared position alone
    g.mode = vn::MapGen::kSmooth;
    EXPECT_EQ(g.noteValue(69, 0.5f), 0.5f);
}

TEST(MapGen, ContinuousLookup) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::uint16_t mode;
        std::int32_t steps;
        float x;
        float expected;
    };
    const Case cases[] = {
        {vn::MapGen::kQuant, 8, 1.0f, 7.0f / 8.0f},    // exactly 1 reads the eighth value
        {vn::MapGen::kQuant, 8, nan, 0.0f},            // NaN reads the first
        {vn::MapGen::kQuant, 8, 0.49f, 3.0f / 8.0f},
        {vn::MapGen::kQuant, 8, -3.0f, 0.0f},
        {vn::MapGen::kSmooth, 8, 0.5f, 3.5f / 8.0f},   // halfway along the seven gaps
        {vn::MapGen::kSmooth, 8, 1.0f, 7.0f / 8.0f},
        {vn::MapGen::kSmooth, 2, 0.25f, 0.25f / 8.0f},
        {vn::MapGen::kQuant, 1000, 1.0f, 127.0f / 8.0f},  // a step count beyond 128 reads as 128
        {vn::MapGen::kSmooth, 0, 1.0f, 1.0f / 8.0f},      // below 2 reads as 2
    };
    for (const Case& c : cases) {
        const vn::MapGen g = rampOf(c.steps, c.mode);
        EXPECT_FLOAT_EQ(g.lookup(c.x), c.expected) << "mode " << c.mode << " steps " << c.steps << " x " << c.x;
    }
}

TEST(TuningTable, AFreshTableIsNotUsable) {
    vn::TuningTable t;
    EXPECT_TRUE(t.empty);
    EXPECT_FALSE(t.valid);
    EXPECT_FALSE(t.usable());
    t.empty = false;
    t.valid = true;
    EXPECT_TRUE(t.usable());
}

}  // namespace
