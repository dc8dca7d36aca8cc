// The half-band designs, which the process computes once per tap count and parameters, asked for
// by several threads at once: every thread gets the design itself.

#include "kaiser.h"

#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <thread>
#include <vector>

namespace {

TEST(KaiserThreads, ConcurrentFirstRequestsGetTheDesign) {
    constexpr int kThreads = 6;
    // Parameters no other code asks for, so that these requests are the first ones.
    const double fc[3] = {0.21, 0.22, 0.23};
    std::latch start(kThreads);
    std::vector<std::array<std::array<float, 15>, 3>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int k = 0; k < 3; ++k) got[t][k] = vn::designHb<15>(fc[(k + t) % 3], 7.0);
        });
    }
    for (auto& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(got[t][k], vn::kaiser_detail::computeHb<15>(fc[(k + t) % 3], 7.0)) << t << " " << k;
}

}  // namespace
