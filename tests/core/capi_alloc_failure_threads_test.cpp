// Running out of memory in the flat interface's per-thread scratch: the call is refused, nothing
// is written, and the thread's next call works.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "alloc_guard.h"
#include "capi.h"

namespace {

using vn::test::AllocFailure;

// A thread's scratch spectrum is made on its first call: a thread of its own makes that call the
// first, whatever ran before it in this process.
TEST(CapiAllocFailure, WavetableSpectrumIsRefused) {
    std::vector<float> amplitudes(64, 7.0f), phases(64, 7.0f);
    int written = -1, again = -1;
    bool fired = false;
    float untouched = 0.0f;
    std::thread([&] {
        {
            AllocFailure fail(1);
            written = vn_wt_spectrum(0, amplitudes.data(), phases.data(), 64);
            fired = fail.fired();
        }
        untouched = amplitudes[1];
        again = vn_wt_spectrum(0, amplitudes.data(), phases.data(), 64);
    }).join();
    EXPECT_TRUE(fired);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(untouched, 7.0f);
    EXPECT_EQ(again, 64);
}

}  // namespace
