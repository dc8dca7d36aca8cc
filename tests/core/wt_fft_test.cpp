// The wavetable FFT against a direct DFT.

#include "wt_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dsp_hash.h"

namespace {

constexpr int N = vn::wt::kFftSize;
constexpr double kTol = 1e-9;

double uniform(std::uint64_t i) { return static_cast<double>(vn::mix64(i) >> 11) * 0x1.0p-53 * 2.0 - 1.0; }

TEST(WtFft, MatchesADirectInverseDft) {
    std::vector<double> re(N), im(N);
    for (int k = 0; k < N; ++k) {
        re[k] = uniform(2 * k);
        im[k] = uniform(2 * k + 1);
    }
    const std::vector<double> xr = re, xi = im;
    vn::wt::inverseFft(re.data(), im.data());
    for (int n : {0, 1, 2, 3, 511, 1024, 1357, 2047}) {
        double sr = 0.0, si = 0.0;
        for (int k = 0; k < N; ++k) {
            // Exact angle reduction keeps the reference itself accurate.
            const double w = 2.0 * std::numbers::pi * static_cast<double>((static_cast<long>(k) * n) % N) / N;
            sr += xr[k] * std::cos(w) - xi[k] * std::sin(w);
            si += xr[k] * std::sin(w) + xi[k] * std::cos(w);
        }
        EXPECT_NEAR(re[n], sr, kTol) << n;
        EXPECT_NEAR(im[n], si, kTol) << n;
    }
}

// A Hermitian pair at bin k with (a/2 sin p, -a/2 cos p) becomes a real a sin(2 pi k n / N + p),
// and the transform is not divided by N.
TEST(WtFft, HermitianPairGivesARealSinusoid) {
    struct Case {
        int k;
        double a, p;
    };
    for (const Case c : {Case{1, 1.0, 0.0}, Case{7, 0.5, 1.3}, Case{1023, 2.0, std::numbers::pi}}) {
        std::vector<double> re(N, 0.0), im(N, 0.0);
        re[c.k] = re[N - c.k] = 0.5 * c.a * std::sin(c.p);
        im[c.k] = -0.5 * c.a * std::cos(c.p);
        im[N - c.k] = 0.5 * c.a * std::cos(c.p);
        vn::wt::inverseFft(re.data(), im.data());
        for (int n = 0; n < N; n += 37) {
            const double w = 2.0 * std::numbers::pi * static_cast<double>((static_cast<long>(c.k) * n) % N) / N;
            EXPECT_NEAR(re[n], c.a * std::sin(w + c.p), kTol) << c.k << " " << n;
            EXPECT_NEAR(im[n], 0.0, kTol);
        }
    }
    std::vector<double> re(N, 0.0), im(N, 0.0);
    re[0] = 1.0;
    vn::wt::inverseFft(re.data(), im.data());
    for (int n = 0; n < N; n += 101) EXPECT_EQ(re[n], 1.0);  // DC: every sample 1, not 1/N
}

}  // namespace
