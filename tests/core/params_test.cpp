// The parameter store and its JSON, on a store of hand-made rows.

#include "params.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace {

// Exercises the parameter store on small hand-made rows, so expected indices, counters and JSON
// text can be written out in full. Each test builds its own store, adds rows through this helper
// or a modified copy, then writes values or serialises them. The helper uses the id as the name
// too and leaves unit, choices and marks at their defaults, which is why the expected JSON shows
// an empty unit.
vn::ParamDef row(const char* id, float min, float max, float def) {
    vn::ParamDef d;
    d.id = id;
    d.name = id;
    d.min = min;
    d.max = max;
    d.def = def;
    return d;
}

// The swap has to come before the clamp: 10..0 becomes 0..10, and only then does 20 become 10.
// Adding a row is not a write, so the counters stay at 0.
TEST(Params, AddSwapsReversedRangeAndClampsTheDefault) {
    vn::Params p;
    const int i = p.add(row("a", 10.0f, 0.0f, 20.0f));
    EXPECT_EQ(i, 0);
    EXPECT_EQ(p.def(i).min, 0.0f);
    EXPECT_EQ(p.def(i).max, 10.0f);
    EXPECT_EQ(p.value(i), 10.0f);
    EXPECT_EQ(p.stamp(i), 0u);
    EXPECT_EQ(p.writeSeq(), 0u);
    EXPECT_EQ(p.valueGen(), 0u);
}

// An accepted write advances the stamp and writeSeq even if the value stays the same; valueGen
// moves only when the stored bits change. The four writes here therefore end at stamp 4 but
// valueGen 3.
TEST(Params, WritesStampAlwaysAndCountChangesByBitPattern) {
    vn::Params p;
    const int i = p.add(row("a", 0.0f, 1.0f, 0.0f));
    p.set(i, 0.0f);  // same value: stamped, no change
    EXPECT_EQ(p.stamp(i), 1u);
    EXPECT_EQ(p.writeSeq(), 1u);
    EXPECT_EQ(p.valueGen(), 0u);

    p.set(i, 2.0f);  // clamped to max
    EXPECT_EQ(p.value(i), 1.0f);
    EXPECT_EQ(p.valueGen(), 1u);
    p.set(i, -5.0f);  // clamped to min
    EXPECT_EQ(p.value(i), 0.0f);
    EXPECT_EQ(p.valueGen(), 2u);

    p.set(i, -0.0f);  // -0.0 over 0.0 is a different bit pattern
    EXPECT_EQ(p.valueGen(), 3u);
    // 0.0 and -0.0 compare equal, so only the sign bit shows that the new value was stored.
    EXPECT_TRUE(std::signbit(p.value(i)));
    EXPECT_EQ(p.stamp(i), 4u);
}

// Infinity is rejected, not clamped to 1. The default of 0.5 lies away from both limits, so a
// clamp would show.
TEST(Params, NonFiniteWritesLeaveEverythingUnchanged) {
    vn::Params p;
    const int i = p.add(row("a", 0.0f, 1.0f, 0.5f));
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        p.set(i, bad);
        EXPECT_EQ(p.value(i), 0.5f);
        EXPECT_EQ(p.stamp(i), 0u);
        EXPECT_EQ(p.writeSeq(), 0u);
        EXPECT_EQ(p.valueGen(), 0u);
    }
}

TEST(Params, OutOfRangeIndicesAreIgnored) {
    vn::Params p;
    p.add(row("a", 0.0f, 1.0f, 0.5f));
    p.set(-1, 1.0f);
    p.set(1, 1.0f);
    EXPECT_EQ(p.writeSeq(), 0u);
    EXPECT_EQ(p.value(-1), 0.0f);
    EXPECT_EQ(p.value(1), 0.0f);
    EXPECT_STREQ(p.def(1).id, "");
    EXPECT_EQ(p.indexOf("a"), 0);
    EXPECT_EQ(p.indexOf("b"), -1);
    EXPECT_EQ(p.indexOf(""), -1);
    EXPECT_EQ(p.indexOf(nullptr), -1);
}

TEST(ParamsJson, EmptyStoreAndSeparators) {
    vn::Params p;
    EXPECT_EQ(p.toJson(), "[]");
    p.add(row("a", 0.0f, 1.0f, 0.15f));
    p.add(row("b", -3.0f, 32.0f, 1e-5f));
    // Nine significant digits are enough to restore a float exactly, which is why 0.15f prints as
    // 0.150000006.
    EXPECT_EQ(p.toJson(),
              "[{\"id\":\"a\",\"name\":\"a\",\"min\":0,\"max\":1,\"def\":0.150000006,\"value\":0.150000006,"
              "\"unit\":\"\"},{\"id\":\"b\",\"name\":\"b\",\"min\":-3,\"max\":32,\"def\":9.99999975e-06,"
              "\"value\":9.99999975e-06,\"unit\":\"\"}]");
}

TEST(ParamsJson, ListsAppearOnlyWithLabelsAndAreEscaped) {
    static const char* const kLabels[] = {"say \"hi\"", "a\tb", "back\\slash", "cr\r", "\xc3\xa9"};
    vn::Params p;
    vn::ParamDef withList = row("c", 0.0f, 4.0f, 0.0f);
    withList.choices = kLabels;
    withList.choiceCount = 5;
    p.add(withList);
    vn::ParamDef countWithoutList = row("d", 0.0f, 1.0f, 0.0f);
    countWithoutList.choiceCount = 2;
    p.add(countWithoutList);
    vn::ParamDef listWithoutCount = row("e", 0.0f, 1.0f, 0.0f);
    listWithoutCount.marks = kLabels;
    p.add(listWithoutCount);

    EXPECT_EQ(p.toJson(),
              "[{\"id\":\"c\",\"name\":\"c\",\"min\":0,\"max\":4,\"def\":0,\"value\":0,\"unit\":\"\","
              "\"choices\":[\"say \\\"hi\\\"\",\"a\\tb\",\"back\\\\slash\",\"cr\\u000d\",\"\xc3\xa9\"]},"
              "{\"id\":\"d\",\"name\":\"d\",\"min\":0,\"max\":1,\"def\":0,\"value\":0,\"unit\":\"\"},"
              "{\"id\":\"e\",\"name\":\"e\",\"min\":0,\"max\":1,\"def\":0,\"value\":0,\"unit\":\"\"}]");
}

// A row whose head is too long is left out whole, and the next one must then open the array
// without a leading comma.
TEST(ParamsJson, RowHeadsThatDoNotFitAreSkippedWithoutBreakingSeparators) {
    static const std::string longName(600, 'n');
    vn::Params p;
    vn::ParamDef tooLong = row("x", 0.0f, 1.0f, 0.0f);
    tooLong.name = longName.c_str();
    p.add(tooLong);
    p.add(row("y", 0.0f, 1.0f, 0.0f));
    EXPECT_EQ(p.toJson(), "[{\"id\":\"y\",\"name\":\"y\",\"min\":0,\"max\":1,\"def\":0,\"value\":0,\"unit\":\"\"}]");
}

TEST(ParamsJson, NumbersIgnoreTheProcessLocale) {
    vn::Params p;
    p.add(row("a", 0.0f, 1.0f, 0.15f));
    const std::string expected = p.toJson();
    const char* chosen = nullptr;
    // setlocale returns null for a locale that is not installed, so the first available name is
    // taken.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    const std::string underLocale = p.toJson();
    // The locale is process-wide, so it is put back before the checks and later tests do not
    // inherit it.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(underLocale, expected) << (chosen ? chosen : "no other locale installed");
    EXPECT_NE(expected.find("0.150000006"), std::string::npos);
}

}  // namespace
