/*
 * Runs the amplifier on single samples under its linear and exponential laws and checks the cached
 * flag that selects the plain multiply. Settings are written directly into the fields, so
 * refreshPlain() has to follow them before tick().
 */
#include "vca.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct VcaCase {
    const char* name;
    int response;
    float offset, expRangeDb, cvFeed;
    float x, c;
    float expected;
};

TEST(VcaTest, LinearAndExponentialLaws) {
    // The gain is control plus offset, and a negative sum closes it: 2.0 * (0.25 + 0.25) = 1.0.
    // The exponential law falls by the range per unit below 1: (0.5 - 1) * 40 dB = -20 dB, a gain
    // of 0.1. The CV feed adds control * feed * 0.001.
    const VcaCase cases[] = {
        {"plain multiply", vn::Vca::kLinear, 0.0f, 32.0f, 0.0f, 0.5f, 0.8f, 0.4f},
        {"plain, negative control closes", vn::Vca::kLinear, 0.0f, 32.0f, 0.0f, 0.5f, -0.3f, 0.0f},
        {"linear with offset", vn::Vca::kLinear, 0.25f, 32.0f, 0.0f, 2.0f, 0.25f, 1.0f},
        {"linear with CV feed", vn::Vca::kLinear, 0.0f, 32.0f, 1.0f, 1.0f, 0.5f, 0.5f + 0.0005f},
        {"exp at unity, any range", vn::Vca::kExp, 0.5f, 97.0f, 0.0f, 0.7f, 0.5f, 0.7f},
        {"exp 20 dB below unity", vn::Vca::kExp, 0.0f, 40.0f, 0.0f, 1.0f, 0.5f, 0.1f},
        {"exp at zero: only the CV feed", vn::Vca::kExp, -0.5f, 32.0f, 2.0f, 1.0f, 0.5f, 0.5f * 0.002f},
        {"exp below zero stays closed", vn::Vca::kExp, -2.0f, 32.0f, 0.0f, 1.0f, 0.5f, 0.0f},
    };
    for (const VcaCase& t : cases) {
        vn::Vca vca;
        vca.response_ = t.response;
        vca.offset_ = t.offset;
        vca.expRangeDb_ = t.expRangeDb;
        vca.cvFeed_ = t.cvFeed;
        vca.refreshPlain();
        const float in[2] = {t.x, t.c};
        // Starts at a value no case expects, so an unwritten output fails.
        float out = -1.0f;
        vca.tick(in, &out);
        EXPECT_NEAR(out, t.expected, 1e-6f) << t.name;
    }
}

TEST(VcaTest, PlainFlagFollowsTheSettings) {
    vn::Vca vca;
    EXPECT_EQ(vca.plain_, 1);  // graph VCAs keep their defaults: a plain multiply
    vca.offset_ = 0.1f;
    vca.refreshPlain();
    EXPECT_EQ(vca.plain_, 0);
    vca.offset_ = 0.0f;
    vca.response_ = vn::Vca::kExp;
    vca.refreshPlain();
    EXPECT_EQ(vca.plain_, 0);
    vca.response_ = vn::Vca::kLinear;
    vca.refreshPlain();
    EXPECT_EQ(vca.plain_, 1);
}

}  // namespace
