// The eleven built-in scales: their names follow the tuning_scale list, each resolves around middle
// C with its own intervals and period, and a bad row is refused with its message.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "param_choices.h"
#include "tuning_builtin.h"
#include "test_constants.h"

namespace {

namespace bs = vn::builtin_scales;

using vn::test::kMiddleC;
// Cents from the texts carry five decimals: a few parts in 10^9 of a frequency.
constexpr double kBuiltinRel = 1e-8;

TEST(BuiltinScales, NamesFollowTheScaleList) {
    for (int i = 0; i < bs::kCount; ++i)
        EXPECT_STREQ(bs::kEntries[i].name, vn::param_choices::kTuningScale[static_cast<std::size_t>(i) + 1]) << i;
    EXPECT_EQ(bs::kEntries[bs::kCount].name, nullptr);
    EXPECT_EQ(bs::kEntries[bs::kCount].scala, nullptr);
}

TEST(BuiltinScales, EachResolvesWithItsIntervalsAndPeriod) {
    struct Case {
        int index;
        int note;
        double ratio;  // to middle C
    };
    const Case cases[] = {
        {0, 67, 1.5},  // JUST
        {0, 72, 2.0},
        {0, 63, 6.0 / 5.0},
        {1, 66, 729.0 / 512.0},  // PYTHAG
        {1, 68, 6561.0 / 4096.0},
        {2, 64, 5.0 / 4.0},  // MEANTONE
        {2, 67, std::exp2(696.57843 / 1200.0)},
        {3, 61, 256.0 / 243.0},  // WERCK 3
        {3, 67, std::exp2(696.09 / 1200.0)},
        {4, 61, 135.0 / 128.0},  // KIRN 3
        {4, 68, 405.0 / 256.0},
        {5, 61, std::exp2(1.0 / 19.0)},  // 19-EDO
        {5, 79, 2.0},
        {6, 61, std::exp2(1.0 / 24.0)},  // 24-EDO
        {7, 91, 2.0},                    // 31-EDO
        {7, 59, std::exp2(-1.0 / 31.0)},
        {8, 73, 3.0},  // BOHLEN-P repeats at the tritave
        {8, 61, 27.0 / 25.0},
        {8, 47, 1.0 / 3.0},
        {9, 61, 8.0 / 7.0},  // SLENDRO
        {9, 65, 2.0},
        {10, 63, 21.0 / 16.0},  // PELOG
        {10, 67, 2.0},
    };
    for (const Case& c : cases) {
        vn::TuningTable t;
        vn::ScalaParseResult r;
        ASSERT_TRUE(bs::resolveBuiltin(c.index, t, r)) << c.index << ": " << r.error;
        EXPECT_TRUE(t.usable());
        EXPECT_NEAR(t.hz[60], kMiddleC, kMiddleC * 1e-12) << bs::kEntries[c.index].name;
        EXPECT_NEAR(t.hz[c.note], kMiddleC * c.ratio, kMiddleC * c.ratio * kBuiltinRel)
            << bs::kEntries[c.index].name << ", note " << c.note;
    }
    vn::TuningTable just;
    vn::ScalaParseResult r;
    ASSERT_TRUE(bs::resolveBuiltin(0, just, r));
    EXPECT_NEAR(just.hz[67], 392.4383479508979, 392.4383479508979 * 1e-12);
}

TEST(BuiltinScales, BadRowsAreRefusedAndLeaveTheTable) {
    struct Case {
        int index;  // -1: the row below
        bs::Entry entry;
        const char* message;
    };
    const Case cases[] = {
        {-1, {"X", nullptr, 0}, "bad equal division"},
        {-1, {"X", nullptr, 1025}, "bad equal division"},
        {-1, {"X", "! only a comment\n", 0}, "no description line"},
        {11, {}, "no such built-in scale"},
        {-2, {}, "no such built-in scale"},
    };
    for (const Case& c : cases) {
        vn::TuningTable t;
        t.hz[0] = 7.0;
        vn::ScalaParseResult r;
        const bool ok = c.index == -1 ? bs::resolveEntry(c.entry, t, r) : bs::resolveBuiltin(c.index, t, r);
        EXPECT_FALSE(ok);
        EXPECT_STREQ(r.error, c.message);
        EXPECT_EQ(t.hz[0], 7.0);
        EXPECT_FALSE(t.valid);
    }
    // 1024 divisions is the largest allowed.
    vn::TuningTable t;
    vn::ScalaParseResult r;
    EXPECT_TRUE(bs::resolveEntry({"X", nullptr, 1024}, t, r)) << r.error;
    EXPECT_NEAR(t.hz[61], kMiddleC * std::exp2(1.0 / 1024.0), kMiddleC * 1e-12);
}

}  // namespace
