// Running out of memory inside the flat interface: no exception reaches the caller, and what the
// failed call leaves behind is usable. The allocation counter fails allocations on demand.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "alloc_guard.h"
#include "capi.h"
#include "capi_instance.h"

namespace {

using vn::test::AllocFailure;
using vn::test::allocationsSoFar;

// Allocations a call makes when nothing fails.
template <typename Call>
std::size_t allocationsOf(Call&& call) {
    const std::size_t before = allocationsSoFar();
    call();
    return allocationsSoFar() - before;
}

// Failure points spread over a call that makes n allocations: the first, some inside and the last.
std::vector<std::size_t> failurePoints(std::size_t n) {
    std::vector<std::size_t> points;
    for (const std::size_t p : {std::size_t{1}, n / 7, n / 3, n / 2, n - n / 5, n})
        if (p >= 1 && (points.empty() || points.back() < p)) points.push_back(p);
    return points;
}

// A note through the engine into buffers made beforehand (a failing test must not allocate):
// the peak, or -1 for a sample that is not finite.
float notePeak(vn_handle h, std::vector<float>& l, std::vector<float>& r) {
    vn_note_on(h, 57, 1.0f);
    vn_render_stereo(h, l.data(), r.data(), static_cast<int>(l.size()));
    vn_note_off(h, 57);
    float peak = 0.0f;
    for (const float v : l) peak = std::isfinite(v) ? std::max(peak, std::fabs(v)) : -1.0f;
    return peak;
}

TEST(CapiAllocFailure, CreateReturnsNull) {
    vn_destroy(vn_create(48000.0));  // the tables and banks are built: the count below is a warm one
    const std::size_t n = allocationsOf([] { vn_destroy(vn_create(48000.0)); });
    ASSERT_GT(n, 10u);
    for (const std::size_t nth : failurePoints(n)) {
        bool fired = false;
        vn_handle h = nullptr;
        {
            AllocFailure fail(nth);
            h = vn_create(48000.0);
            fired = fail.fired();
        }
        EXPECT_TRUE(fired) << nth;
        EXPECT_EQ(h, nullptr) << "failing allocation " << nth << " of " << n;
        vn_destroy(h);
    }
    vn_handle h = vn_create(48000.0);
    ASSERT_NE(h, nullptr);
    std::vector<float> l(2048), r(2048);
    EXPECT_GT(notePeak(h, l, r), 0.01f);
    vn_destroy(h);
}

TEST(CapiAllocFailure, PrepareKeepsTheEngineAtItsPreviousRate) {
    vn_handle h = vn_create(44100.0);
    ASSERT_NE(h, nullptr);
    vn_prepare(h, 96000.0);  // builds what 96 and 192 kHz need, so that the count is a warm one
    vn_prepare(h, 44100.0);
    const std::size_t n = allocationsOf([&] { vn_prepare(h, 96000.0); });
    vn_prepare(h, 44100.0);
    const vn::Engine& e = *vn::capi_detail::engine(h);
    std::vector<float> l(2048), r(2048);
    for (const std::size_t nth : failurePoints(n)) {
        bool fired = false;
        {
            AllocFailure fail(nth);
            vn_prepare(h, 96000.0);
            fired = fail.fired();
        }
        EXPECT_TRUE(fired) << nth;
        EXPECT_TRUE(e.prepared()) << nth;
        EXPECT_EQ(e.clockRate(), 44100.0) << nth;
        EXPECT_GT(notePeak(h, l, r), 0.01f) << "failing allocation " << nth << " of " << n;
    }
    vn_destroy(h);
}

TEST(CapiAllocFailure, PrepareThatCannotRecoverLeavesTheEngineSilentUntilTheNextOne) {
    vn_handle h = vn_create(48000.0);
    ASSERT_NE(h, nullptr);
    std::vector<float> l(2048), r(2048);
    bool fired = false;
    float silentPeak = 1.0f;
    int voices = -1;
    {
        AllocFailure fail(1, true);  // nothing can be allocated any more
        vn_prepare(h, 96000.0);
        fired = fail.fired();
        silentPeak = notePeak(h, l, r);  // notes and renders neither allocate nor fail
        voices = vn_active_voices(h);
    }
    EXPECT_TRUE(fired);
    EXPECT_EQ(silentPeak, 0.0f);
    EXPECT_EQ(voices, 0);
    vn_prepare(h, 96000.0);
    EXPECT_GT(notePeak(h, l, r), 0.01f);
    vn_destroy(h);
}

TEST(CapiAllocFailure, ParamsJsonFallsBackToTheNeutralText) {
    vn_handle h = vn_create(48000.0);
    ASSERT_NE(h, nullptr);
    const char* json = nullptr;
    bool fired = false;
    {
        AllocFailure fail(1);
        json = vn_params_json(h);
        fired = fail.fired();
    }
    EXPECT_TRUE(fired);
    EXPECT_STREQ(json, "[]");
    EXPECT_GT(std::strlen(vn_params_json(h)), 1000u);
    vn_destroy(h);
}

}  // namespace
