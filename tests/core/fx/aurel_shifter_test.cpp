// The shimmer's pitch shifter: a shifter that only passed its input along (the shimmer at no
// feedback) continues exactly as one that processed every sample, its draws from the shared
// generator included.

#include "fx/aurel_shifter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace aurelis {
namespace {

TEST(AurelShifter, PassingKeepsTheGrainsAndTheDrawsOfProcessing) {
    constexpr double kRate = 48000.0;
    for (const double ratio : {2.0, 0.5, 1.5}) {
        Random ra{0x41555253u}, rb{0x41555253u};
        PitchShifter a(kRate, ra), b(kRate, rb);
        a.ratio = b.ratio = ratio;
        const auto x = [](int i) { return 0.3 * std::sin(0.003 * i) + 0.1 * std::sin(0.17 * i); };
        const int passed = 3 * a.window;  // several grain wraps, each drawing an offset
        for (int i = 0; i < passed; ++i) {
            a.process(x(i));
            b.pass(x(i));
        }
        EXPECT_EQ(ra.state, rb.state) << ratio;
        for (int i = passed; i < passed + a.window; ++i) ASSERT_EQ(a.process(x(i)), b.process(x(i))) << ratio << " " << i;
    }
}

}  // namespace
}  // namespace aurelis
