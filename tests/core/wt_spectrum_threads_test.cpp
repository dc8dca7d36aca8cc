// The wavetable spectra through the flat interface on a second thread, which makes its own scratch.

#include "wt_spectrum.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "capi.h"

namespace {

using vn::wt::Partial;
using vn::wt::Shape;

std::vector<Partial> spectrum(Shape s) {
    std::vector<Partial> p(vn::wt::kSpectrumSize, Partial{9.0, 9.0});
    vn::wt::designSpectrum(s, p.data());
    return p;
}

// The same check runs on the calling thread and then on a new one, so the second run cannot lean
// on per-thread state left by the first.
TEST(WtSpectrumApi, CopiesEveryShapeInSinglePrecisionOnAnyThread) {
    auto check = [] {
        std::vector<float> a(1024), p(1024);
        for (int s = 0; s < 12; ++s) {
            ASSERT_EQ(vn_wt_spectrum(s, a.data(), p.data(), 1024), 1024);
            const auto ref = spectrum(static_cast<Shape>(s));
            for (int k = 0; k < 1024; ++k) {
                // Exact equality holds only if the interface rounds the double result once, rather
                // than computing in float.
                ASSERT_EQ(a[k], static_cast<float>(ref[k].amplitude)) << "shape " << s << " k " << k;
                ASSERT_EQ(p[k], static_cast<float>(ref[k].phase)) << "shape " << s << " k " << k;
            }
        }
    };
    check();
    std::thread t(check);
    // Joining before t is destroyed is required; destroying a joinable std::thread terminates the
    // process.
    t.join();
}

}  // namespace
