/*
 * Checks small per-sample nodes by calling tick on hand-made inputs: a gain, a six-input sum, a
 * selectable depth, a tap that keeps its last input, and a source that reads through a pointer.
 * Settings are written straight to the fields, with no prepare call.
 */
#include "small_nodes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

TEST(SmallNodesTest, ArithmeticNodes) {
    const float in[6] = {1.0f, 2.0f, 4.0f, 8.0f, 16.0f, 32.0f};
    float out = 0.0f;

    vn::Scale scale;
    scale.gain_ = -0.5f;
    scale.tick(in, &out);
    EXPECT_EQ(out, -0.5f);

    vn::Sum sum;
    sum.tick(in, &out);
    // The inputs are distinct powers of two, so a missing or doubled one would change the total in
    // a recognisable way.
    EXPECT_EQ(out, 63.0f);

    vn::EnvCutoffDepth depth;
    depth.depth_ = 3.0f;
    depth.tick(in, &out);
    EXPECT_EQ(out, 3.0f);  // select 0 reads the envelope
    depth.select_ = 1;
    depth.tick(in, &out);
    EXPECT_EQ(out, 6.0f);  // select 1 reads the envelope-jack source
}

// Inputs marked silent read +0 (their producer sleeps): the shorter sums give the full sums' bits,
// signed zeros included; a live input that reads +0 still counts.
TEST(SmallNodesTest, SumsLeaveOutSilentInputsWithTheSameBits) {
    struct Case {
        const char* name;
        std::uint8_t silent;
        float in[6];
    };
    // Bit i of the mask marks input i as silent, so 0b111101 leaves only input 1 live. A lone -0
    // is the delicate case: the full sum adds +0 to it and gives +0, so the shorter sum must not
    // return the -0 unchanged.
    const Case cases[] = {
        {"the envelope depth alone", 0b111101, {0.0f, -0.75f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {"a depth of -0", 0b111101, {0.0f, -0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {"depth and key tracking", 0b101101, {0.0f, 1.5f, 0.0f, 0.0f, -1.5f, 0.0f}},
        {"-0 and -0", 0b101101, {0.0f, -0.0f, 0.0f, 0.0f, -0.0f, 0.0f}},
        {"input 0 live: the full sum", 0b111100, {-0.0f, -0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {"nothing silent", 0, {0.25f, 1e-8f, -3.0f, 2.0f, 0.5f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vn::Sum full, shorter;
        shorter.setSilentInputs(c.silent);
        float a = 1.0f, b = 1.0f;
        full.tick(c.in, &a);
        shorter.tick(c.in, &b);
        // Compares bits because == treats +0 and -0 as equal.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b));
    }
}

TEST(SmallNodesTest, TapRemembersItsLastInputUntilReset) {
    vn::Tap tap;
    float out = 0.0f;
    const float x = 0.3f;
    tap.tick(&x, &out);
    EXPECT_EQ(out, 0.3f);
    EXPECT_EQ(tap.value_, 0.3f);
    tap.reset();
    EXPECT_EQ(tap.value_, 0.0f);
    const float y = -0.6f;
    tap.tick(&y, &out);
    EXPECT_EQ(out, -0.6f);
}

TEST(SmallNodesTest, ExternalInputReadsThroughItsPointerEverySample) {
    vn::ExtInputSource ext;
    float out = 1.0f;
    for (int i = 0; i < 3; ++i) {
        ext.tick(nullptr, &out);
        EXPECT_EQ(out, 0.0f);  // left at the silence constant
    }
    EXPECT_EQ(ext.source_, &vn::ExtInputSource::kSilence);
    float sample = 0.25f;
    // The node keeps the address, not the value, so the variable must outlive the ticks that read
    // it. The later write to it shows up without touching the node again.
    ext.source_ = &sample;
    ext.tick(nullptr, &out);
    EXPECT_EQ(out, 0.25f);
    sample = -0.5f;
    ext.tick(nullptr, &out);
    EXPECT_EQ(out, -0.5f);
}

}  // namespace
