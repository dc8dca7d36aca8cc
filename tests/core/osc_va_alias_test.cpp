// Aliasing of the virtual-analogue oscillator, measured: a high note rendered over a whole number
// of cycles, its spectrum split into the harmonic bins and everything else. A naive wave folds
// its harmonics above Nyquist back between the harmonics; the band-limited one must not.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "dft.h"
#include "osc_va.h"
#include "test_constants.h"

namespace {

using vn::OscVA;

using vn::test::kRate;
constexpr int kLength = 4800;  // 10 Hz bins: a note on a multiple of 10 Hz fits whole cycles
constexpr int kWarmUp = 64;    // past the ring's latency and the first corrections

// A high note: the naive saw folds about 11 % of its energy back between the harmonics.
constexpr double kHighHz = 5000.0;
// Curved waves (curvature, the phase-distorted sine) carry partials above Nyquist in their smooth
// segments, which no correction of jumps and kinks removes; they are measured a lower note.
constexpr double kCurvedHz = 1100.0;

// Share of the energy (DC excluded) that lies between the harmonics, in dB.
double inharmonicDb(const std::vector<double>& x, double hz) {
    const std::vector<double> p = vn::test::powerSpectrum(x);
    const auto step = static_cast<std::size_t>(std::lround(hz * kLength / kRate));
    double harmonic = 0.0, other = 0.0;
    for (std::size_t k = 1; k < p.size(); ++k) (k % step == 0 ? harmonic : other) += p[k];
    return 10.0 * std::log10(other / (harmonic + other));
}

struct Case {
    const char* name;
    double hz;
    std::function<void(OscVA&)> setUp;
    // The naive wave at the phase the oscillator starts a sample with.
    std::function<double(const OscVA&, double)> naive;
    double syncRatio = 0.0;  // slave to master frequency under hard sync; 0: no sync
};

double saw(double t) { return 2.0 * t - 1.0; }
double tri(double t) { return 1.0 - 4.0 * std::abs(t - 0.5); }
double wrap(double t) { return t < 0.0 ? t + 1.0 : t; }

struct Rendered {
    std::vector<double> bandLimited, naive;
};

Rendered render(const Case& c) {
    vn::Context ctx;
    ctx.rate = kRate;
    OscVA osc;
    osc.hz_ = c.hz;
    c.setUp(osc);
    osc.prepare(ctx);
    OscVA master;  // a plain saw at the note, whose wraps hard-sync the oscillator
    master.hz_ = c.hz;
    master.prepare(ctx);
    if (c.syncRatio > 0.0) {
        osc.hz_ = c.hz * c.syncRatio;
        osc.setSyncMode(OscVA::kSyncHard);
    }

    Rendered r;
    std::vector<double> naive;
    for (int n = 0; n < kWarmUp + kLength + OscVA::kLatency; ++n) {
        master.syncOut_ = 0.0;
        master.generate(0.0f, 0.0f);
        const float sync = c.syncRatio > 0.0 ? static_cast<float>(master.syncOut_) : 0.0f;
        naive.push_back(c.naive(osc, osc.phase_));
        const float y = osc.generate(0.0f, sync);
        if (n >= kWarmUp + OscVA::kLatency) r.bandLimited.push_back(y);
    }
    r.naive.assign(naive.begin() + kWarmUp, naive.begin() + kWarmUp + kLength);
    return r;
}

class OscVAAliasing : public testing::TestWithParam<Case> {};

// At 5 kHz the naive waves fold between -9 dB (saw, pulse) and -26 dB (triangle) of their
// energy between the harmonics. The band-limited ones must do at least 40 dB better than their
// naive wave and stay below -85 dB outright. The residual tables themselves reach about -95 dB
// here (their 1/64-sample interpolation), so -85 dB leaves margin, while one missing, misplaced
// or mis-scaled correction per cycle costs tens of dB and fails both bounds.
TEST_P(OscVAAliasing, EnergyBetweenHarmonicsFarBelowNaive) {
    const Case& c = GetParam();
    const Rendered r = render(c);
    const double bandLimited = inharmonicDb(r.bandLimited, c.hz);
    const double naive = inharmonicDb(r.naive, c.hz);
    EXPECT_LT(bandLimited, naive - 40.0) << "naive " << naive << " dB";
    EXPECT_LT(bandLimited, -85.0);
}

const Case kCases[] = {
    {"saw", kHighHz, [](OscVA& o) { o.wave_ = OscVA::kSaw; }, [](const OscVA&, double t) { return saw(t); }},
    {"pulse", kHighHz, [](OscVA& o) { o.wave_ = OscVA::kPls; o.pw_ = 0.3f; }, [](const OscVA&, double t) { return t < 0.3 ? 1.0 : -1.0; }},
    {"triangle", kHighHz, [](OscVA& o) { o.wave_ = OscVA::kTri; }, [](const OscVA&, double t) { return tri(t); }},
    {"saw hard sync", kHighHz, [](OscVA& o) { o.wave_ = OscVA::kSaw; }, [](const OscVA&, double t) { return saw(t); }, 1.37},
    {"triangle hard sync", kHighHz, [](OscVA& o) { o.wave_ = OscVA::kTri; }, [](const OscVA&, double t) { return tri(t); }, 1.37},
    {"pulse hard sync", kHighHz, [](OscVA& o) { o.wave_ = OscVA::kPls; o.pw_ = 0.3f; }, [](const OscVA&, double t) { return t < 0.3 ? 1.0 : -1.0; }, 1.37},
    // Syncs just after the slave's own wrap: both events inside one sample.
    {"saw hard sync wrap", kHighHz, [](OscVA& o) { o.wave_ = OscVA::kSaw; }, [](const OscVA&, double t) { return saw(t); }, 2.03},
    {"core triangle", kCurvedHz, [](OscVA& o) { o.wave_ = OscVA::kTri; o.core_ = OscVA::kTriangleCore; o.curve_ = 0.6f; },
     [](const OscVA& o, double t) { return o.triCoreAt(t); }},
    {"core saw", kHighHz, [](OscVA& o) { o.wave_ = OscVA::kSaw; o.core_ = OscVA::kTriangleCore; },
     [](const OscVA& o, double t) { return o.triCoreAt(t); }},
    {"core pulse", kHighHz, [](OscVA& o) { o.wave_ = OscVA::kPls; o.core_ = OscVA::kTriangleCore; o.pw_ = 0.3f; },
     [](const OscVA& o, double t) { return o.triCoreAt(t); }},
    {"finite-reset saw", kHighHz, [](OscVA& o) { o.wave_ = OscVA::kSaw; o.resetUs_ = 30.0; },
     [](const OscVA&, double t) { const double e = 1.0 - 0.15; return t < e ? 2.0 * t / e - 1.0 : 1.0 - 2.0 * (t - e) / 0.15; }},
    {"curved saw", kCurvedHz, [](OscVA& o) { o.wave_ = OscVA::kSaw; o.curve_ = 0.8f; },
     [](const OscVA&, double t) { return vn::osc_va_detail::curvedRise(t, 1.36); }},
    {"pw saw diff", kHighHz, [](OscVA& o) { o.wave_ = OscVA::kSaw; o.pwDepth_ = 0.8f; o.pw_ = 0.3f; },
     [](const OscVA&, double t) { return saw(t) - 0.8 * saw(wrap(t - 0.3)); }},
    {"pw triangle sum", kHighHz, [](OscVA& o) { o.wave_ = OscVA::kTri; o.pwDepth_ = 0.6f; o.pw_ = 0.3f; o.pwMode_ = OscVA::kPwSum; },
     [](const OscVA&, double t) { return tri(t) + 0.6 * tri(wrap(t - 0.3)); }},
    {"pw sine", kCurvedHz, [](OscVA& o) { o.wave_ = OscVA::kSin; o.pwDepth_ = 1.0f; o.pw_ = 0.25f; },
     [](const OscVA&, double t) { return std::sin(2.0 * std::numbers::pi * (t < 0.25 ? 2.0 * t : 0.5 + (t - 0.25) * 2.0 / 3.0)); }},
};

INSTANTIATE_TEST_SUITE_P(Waves, OscVAAliasing, testing::ValuesIn(kCases), [](const testing::TestParamInfo<Case>& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (ch == ' ' || ch == '-') ch = '_';
    return name;
});

}  // namespace
