// Wavetable banks: zone plan, table contents, and the process-wide cache.

#include "wt_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using vn::wt::Bank;
using vn::wt::BankRef;

// One bank per rate for the whole file: a build costs hundreds of FFTs.
const Bank& bankAt(double rate) {
    static std::vector<std::unique_ptr<Bank>> banks;
    for (auto& b : banks)
        if (b->sampleRate() == rate) return *b;
    banks.push_back(std::make_unique<Bank>());
    banks.back()->prepare(rate);
    return *banks.back();
}

double rms(const float* t) {
    double s = 0.0;
    for (int n = 0; n < vn::wt::kTableSize; ++n) s += double(t[n]) * t[n];
    return std::sqrt(s / vn::wt::kTableSize);
}

TEST(WtBank, ZonePlanFollowsTheRate) {
    struct Case {
        double rate;
        int mips;
    };
    for (const Case c : {Case{44100.0, 36}, Case{48000.0, 37}}) {
        const Bank& b = bankAt(c.rate);
        ASSERT_TRUE(b.built());
        EXPECT_EQ(b.mipCount(), c.mips) << c.rate;
        EXPECT_EQ(b.harmonics(0), 1023u);
        EXPECT_EQ(b.harmonics(b.mipCount() - 1), 0u);
        EXPECT_EQ(b.zoneMip(0), 0);
        EXPECT_EQ(b.harmonics(b.zoneMip(47)), 0u);
        EXPECT_DOUBLE_EQ(b.zoneOffset(), 4.0 * std::log2(c.rate / vn::wt::kNote0Hz));
        for (int z = 1; z < vn::wt::kZoneCount; ++z) {
            EXPECT_LE(b.harmonics(b.zoneMip(z)), b.harmonics(b.zoneMip(z - 1)));
            // The zone's top partial stays below 0.2375 of the rate at the zone's top frequency.
            const double fTop = vn::wt::kNote0Hz * std::exp2((z + 1) / 4.0);
            const double h = b.harmonics(b.zoneMip(z));
            EXPECT_LE(h * fTop, 0.2375 * c.rate);
            if (h < 1023) {
                EXPECT_GT((h + 1) * fTop, 0.2375 * c.rate);
            }
        }
    }
}

TEST(WtBank, EveryTableWrapsAround) {
    const Bank& b = bankAt(48000.0);
    for (int s = 0; s < vn::wt::kStoredShapes; ++s)
        for (int m = 0; m < b.mipCount(); ++m) {
            const float* t = b.table(s, m);
            ASSERT_EQ(t[2048], t[0]) << s << " " << m;
        }
    const float* silent = b.table(0, b.mipCount() - 1);
    EXPECT_TRUE(std::all_of(silent, silent + 2049, [](float v) { return v == 0.0f; }));
}

TEST(WtBank, StoredShapesSkipThePulse) {
    const int expected[] = {0, -1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (int s = 0; s < 12; ++s) EXPECT_EQ(Bank::storedIndex(s), expected[s]) << s;
    EXPECT_EQ(Bank::storedIndex(12), -1);
    EXPECT_EQ(Bank::storedIndex(-1), -1);
}

// Theory: the full saw is a rising ramp from -1 to +1 with the Gibbs overshoot of a truncated
// Fourier series (about 9 % of the jump of 2); the triangle peaks at +1 a quarter cycle in.
TEST(WtBank, TablesAreTheWavesTheirSpectraDescribe) {
    const Bank& b = bankAt(48000.0);
    const float* saw = b.table(0, 0);
    for (int n : {256, 512, 1024, 1536, 1792}) EXPECT_NEAR(saw[n], 2.0 * n / 2048.0 - 1.0, 2e-3) << n;
    const auto [lo, hi] = std::minmax_element(saw, saw + 2048);
    EXPECT_NEAR(*lo, -1.179, 0.005);
    EXPECT_NEAR(*hi, 1.179, 0.005);
    EXPECT_NEAR(rms(saw), vn::wt::kSawRms, 2e-3);

    const float* tri = b.table(1, 0);
    EXPECT_NEAR(tri[512], 1.0, 1e-3);
    EXPECT_NEAR(tri[1536], -1.0, 1e-3);
    EXPECT_NEAR(tri[0], 0.0, 1e-6);

    const float* sine = b.table(2, b.mipCount() - 2);  // one harmonic is enough for SIN
    ASSERT_EQ(b.harmonics(b.mipCount() - 2), 1u);
    for (int n = 0; n < 2048; n += 128) EXPECT_NEAR(sine[n], std::sin(2.0 * M_PI * n / 2048.0), 1e-6);
}

// The designed shapes get the RMS of a +-1 saw at full bandwidth, unless the peak would pass 2.
TEST(WtBank, DesignedShapesAreLevelMatchedToTheSaw) {
    const Bank& b = bankAt(48000.0);
    for (int s = 4; s < 12; ++s) {
        const float* t = b.table(Bank::storedIndex(s), 0);
        const float peak = std::abs(*std::max_element(t, t + 2048, [](float x, float y) {
            return std::abs(x) < std::abs(y);
        }));
        const double r = rms(t);
        EXPECT_LE(peak, 2.0f + 1e-5f) << s;
        if (peak < 1.9999f)
            EXPECT_NEAR(r, vn::wt::kSawRms, 1e-5) << s;
        else
            EXPECT_LT(r, vn::wt::kSawRms) << s;
    }
}

TEST(WtBank, PreparingTheSameRateAgainBuildsNothing) {
    Bank b;
    EXPECT_TRUE(b.prepare(8000.0));
    const float first = b.table(0, 0)[100];
    EXPECT_FALSE(b.prepare(8000.0));
    EXPECT_TRUE(b.prepare(11025.0));
    EXPECT_EQ(b.sampleRate(), 11025.0);
    EXPECT_TRUE(b.prepare(8000.0));
    EXPECT_EQ(b.table(0, 0)[100], first);
    for (double bad : {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(b.prepare(bad));
        EXPECT_EQ(b.sampleRate(), 8000.0);
    }
}

TEST(WtBankCache, SharesOneBankPerRate) {
    const BankRef a = vn::wt::sharedBank(44100.0);
    const BankRef b = vn::wt::sharedBank(48000.0);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->sampleRate(), 44100.0);
    EXPECT_EQ(vn::wt::sharedBank(44100.0).get(), a.get());
    EXPECT_EQ(vn::wt::sharedBank(48000.0).get(), b.get());
    EXPECT_EQ(a.use_count(), 0);  // the cache keeps cached banks; a reference does not own them
    for (double bad : {0.0, -0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(vn::wt::sharedBank(bad)) << bad;
}

// Once all eight slots are taken, the holders of a further rate share one bank, which is freed
// with the last of them; the cached eight are unaffected.
TEST(WtBankCache, UncachedBanksBelongToTheirHolders) {
    std::vector<std::pair<double, const Bank*>> cached;
    BankRef extra;
    // Low rates keep these builds small; earlier tests in this process may hold slots already.
    for (int i = 0; i <= 8 && !extra; ++i) {
        BankRef r = vn::wt::sharedBank(2000.0 + i);
        ASSERT_TRUE(r && r->built());
        if (r.use_count() == 0)
            cached.emplace_back(2000.0 + i, r.get());
        else
            extra = r;
    }
    ASSERT_TRUE(extra) << "the cache holds more than eight rates";
    const double rate = extra->sampleRate();
    BankRef again = vn::wt::sharedBank(rate);
    EXPECT_EQ(again.get(), extra.get());

    std::weak_ptr<const Bank> watch = extra;
    extra.reset();
    EXPECT_FALSE(watch.expired());
    again.reset();
    EXPECT_TRUE(watch.expired());
    BankRef rebuilt = vn::wt::sharedBank(rate);
    ASSERT_TRUE(rebuilt && rebuilt->built());
    EXPECT_EQ(rebuilt->sampleRate(), rate);
    for (const auto& [r, b] : cached) EXPECT_EQ(vn::wt::sharedBank(r).get(), b);
}

}  // namespace
