// The saturating curves of the implicit filter models and the anti-aliasing that wraps them: each
// curve's antiderivative and slope against its value, its limits, and the ADAA slope against the
// ADAA value in both branches (the Newton Jacobians are built from it).

#include "filter_adaa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "filter_cem3320.h"
#include "filter_roland_ota.h"
#include "filter_sallen_key.h"
#include "filter_ssm2040.h"
#include "test_context.h"

namespace {

using namespace vn::adaa_detail;

struct CurveRow {
    const char* name;
    std::function<double(double)> f, df, F;
    std::vector<double> breaks;  // where the segments meet
    double top, bottom;          // f far above and far below (NaN: approached, not reached)
    double span;                 // probes run over +-span
};

template <typename Curve>
CurveRow rowOf(const char* name, const Curve& c, std::vector<double> breaks, double top, double bottom, double span) {
    return {name,
            [c](double v) { return c.f(v); },
            [c](double v) { return c.df(v); },
            [c](double v) { return c.F(v); },
            std::move(breaks),
            top,
            bottom,
            span};
}

std::vector<CurveRow> curves() {
    const double nan = std::nan("");
    return {
        rowOf("PRO 3 cell", vn::Cem3320::kCellClip, {0.8976190580952382, 1.1976190580952382, -0.85, -1.15},
              1.0476190580952383, -1.0, 2.0),
        rowOf("PRO 3 buffer", vn::Cem3320::kBufferClip, {1.08, 1.32, -1.08, -1.32}, 1.2, -1.2, 2.0),
        rowOf("PRO 2 buffer", vn::Ssm2040::kBufferClip, {0.1, 0.5000000000000001, -0.18, -0.22000000000000003},
              0.30000000000000004, -0.2, 1.0),
        rowOf("PRO 2 output", vn::Ssm2040::kOutputClip, {2.25, 3.75, -2.25, -3.75}, 3.0, -3.0, 6.0),
        rowOf("PRO 2 feedback", vn::Ssm2040::kFeedbackClip, {0.44999999999999996, 0.75, -0.44999999999999996, -0.75},
              0.6, -0.6, 1.5),
        rowOf("PRO 2 state", vn::Ssm2040::kStateClip, {0.4, -0.4}, 0.4, -0.4, 1.0),
        rowOf("SALLEN-K late output", vn::SallenKey::kLateOutput, {2.0, -2.0}, nan, nan, 6.0),
        rowOf("SALLEN-K vintage output", vn::SallenKey::kVintageOutput, {}, nan, nan, 12.0),
        rowOf("SALLEN-K late feedback", vn::SallenKey::kLateFeedback, {}, nan, nan, 3.0),
    };
}

bool nearBreak(const CurveRow& c, double v, double h) {
    for (double b : c.breaks)
        if (std::fabs(v - b) < 2.0 * h) return true;
    return false;
}

TEST(FilterCurves, AntiderivativeSlopeAndContinuity) {
    constexpr double h = 1e-6;
    for (const CurveRow& c : curves()) {
        for (int i = -400; i <= 400; ++i) {
            const double v = c.span * double(i) / 400.0 + 1e-4;  // off the break points
            const double scale = std::fmax(1.0, std::fabs(c.f(v)));
            EXPECT_NEAR((c.F(v + h) - c.F(v - h)) / (2.0 * h), c.f(v), 1e-6 * scale) << c.name << " F' at " << v;
            if (!nearBreak(c, v, h)) {
                EXPECT_NEAR((c.f(v + h) - c.f(v - h)) / (2.0 * h), c.df(v), 1e-5 * scale) << c.name << " f' at " << v;
            }
        }
        for (double b : c.breaks) {
            EXPECT_NEAR(c.f(b - 1e-12), c.f(b + 1e-12), 1e-9) << c.name << " f at " << b;
            EXPECT_NEAR(c.F(b - 1e-12), c.F(b + 1e-12), 1e-9) << c.name << " F at " << b;
        }
        if (!std::isnan(c.top)) {
            EXPECT_EQ(c.f(10.0 * c.span), c.top) << c.name;
            EXPECT_EQ(c.f(-10.0 * c.span), c.bottom) << c.name;
        }
    }
    // Just past each knee's end the clip sits exactly on its limit.
    EXPECT_EQ(vn::Cem3320::kCellClip.f(1.1976190580952383), 1.0476190580952383);
    EXPECT_EQ(vn::Cem3320::kCellClip.f(-1.1500000000000001), -1.0);
    // The late soft clip passes up to 2 and only approaches 3.
    EXPECT_EQ(vn::SallenKey::kLateOutput.f(2.0), 2.0);
    EXPECT_LT(vn::SallenKey::kLateOutput.f(8.0), 3.0);
}

// The deviation forms are the curve less the identity, and exactly 0 in the linear range.
TEST(FilterCurves, DeviationFormsAreExactInTheLinearRange) {
    const KneeClip clips[] = {vn::Cem3320::kBufferClip, vn::Ssm2040::kBufferClip, vn::Ssm2040::kOutputClip,
                              vn::Ssm2040::kStateClip};
    for (const KneeClip& c : clips) {
        for (int i = -200; i <= 200; ++i) {
            const double v = 5.0 * double(i) / 200.0;
            EXPECT_NEAR(c.dev(v), c.f(v) - v, 1e-12) << v;
            EXPECT_NEAR(c.devF(v), c.F(v) - 0.5 * v * v, 1e-9) << v;
        }
        EXPECT_EQ(c.dev(0.01), 0.0);
        EXPECT_EQ(c.devF(-0.01), 0.0);
        // A small step through the linear range comes out as the identity, with slope 1.
        const ValueSlope t = clipDevAdaa(c, 0.05, 0.02, c.devF(0.02));
        EXPECT_EQ(t.value, 0.05);
        EXPECT_EQ(t.slope, 1.0);
    }
}

// The Newton Jacobians use the ADAA slope as the derivative of the ADAA value with respect to the new
// argument, in the far branch and in the near-equal one (f'(m) / 2 there, m the midpoint).
TEST(FilterCurves, AdaaSlopeIsTheDerivativeOfTheAdaaValue) {
    struct Case {
        const char* name;
        std::function<ValueSlope(double v, double p)> adaa;
    };
    const KneeClip& cell = vn::Cem3320::kCellClip;
    const KneeClip& buffer = vn::Ssm2040::kBufferClip;
    const TanhCurve& vintage = vn::SallenKey::kVintageOutput;
    const TanhCurve cascadeStage{1.25, 0.8, 1.5625};
    const vn::SallenKey::SoftClip& soft = vn::SallenKey::kLateOutput;
    const Case cases[] = {
        {"tanh 72/3", [&](double v, double p) { return tanhAdaa(vintage, v, p, vintage.F(p)); }},
        {"tanh 1.25", [&](double v, double p) { return tanhAdaa(cascadeStage, v, p, cascadeStage.F(p)); }},
        {"cell clip", [&](double v, double p) { return curveAdaa(cell, v, p, cell.F(p)); }},
        {"soft clip", [&](double v, double p) { return curveAdaa(soft, v, p, soft.F(p)); }},
        {"buffer deviation", [&](double v, double p) { return clipDevAdaa(buffer, v, p, buffer.devF(p)); }},
    };
    for (const Case& c : cases) {
        for (double v : {-2.3, -0.9, -0.19, 0.05, 0.3, 0.95, 1.1, 2.6}) {
            // Far branch: the previous argument 0.2 away; near branch: 4e-7 away (steps of 1e-8
            // stay inside it).
            for (double gap : {0.2, 4e-7}) {
                const double p = v - gap, h = gap > 1e-3 ? 1e-6 : 1e-8;
                const double fd = (c.adaa(v + h, p).value - c.adaa(v - h, p).value) / (2.0 * h);
                EXPECT_NEAR(c.adaa(v, p).slope, fd, 2e-4 * std::fmax(1.0, std::fabs(fd)))
                    << c.name << " at " << v << ", gap " << gap;
            }
        }
    }
}

}  // namespace

// The series form of tanh's anti-aliasing against a cancellation-free long-double reference:
// log cosh(p + d) - log cosh p = log1p(E (E + T (2 + E)) / (2 (1 + E))), E = expm1(d), T = tanh p.
// The value is exact to double precision; the slope, one term shorter, only steers Newton (5e-14).
TEST(TanhSeries, MatchesTheQuotientToDoublePrecision) {
    constexpr double kValueTol = 4e-16, kSlopeTol = 5e-14, kTanhTol = 1e-15;
    const double ps[] = {0.0, 0.1, -0.5, 1.0, -2.0, 5.0, -19.0, 40.0};
    const double r = TanhSeries::kReach;
    const double ds[] = {0.0, 1e-12, -1e-6, 1e-3, -0.01, 0.03, r, -r};
    for (double p : ps) {
        const TanhSeries s(std::tanh(p));
        const long double T = tanhl(p);
        for (double d : ds) {
            const ValueSlope a = s.at(d);
            long double v, slope;
            if (d == 0.0) {
                v = T;
                slope = 0.5L * (1.0L - T * T);
            } else {
                const long double E = expm1l(d);
                const long double dF = log1pl(E * (E + T * (2.0L + E)) / (2.0L * (1.0L + E)));
                v = dF / d;
                slope = (tanhl(p + static_cast<long double>(d)) * d - dF) / (static_cast<long double>(d) * d);
            }
            EXPECT_NEAR(a.value, static_cast<double>(v), kValueTol) << p << " + " << d;
            if (std::fabs(d) >= 1e-3) {  // below, the long-double slope itself loses digits
                EXPECT_NEAR(a.slope, static_cast<double>(slope), kSlopeTol) << p << " + " << d;
            }
            EXPECT_NEAR(TanhSeries::tanhAfter(d, a), static_cast<double>(tanhl(p + static_cast<long double>(d))),
                        kTanhTol)
                << p << " + " << d;
        }
    }
}

// tanhAdaa about one previous argument, on a scaled curve (the CEM3320's feedback): within the
// series' reach the value to double precision and the slope to Newton's needs, against long double;
// beyond it, and in the exact-math build everywhere, the library quotient itself.
TEST(TanhAdaaAbout, MatchesTheScaledQuotient) {
    constexpr TanhCurve kCurve{0.68796, 1.0 / 0.68796, 0.4732889616};
    constexpr double kValueTol = 1e-15, kSlopeTol = 1e-13;
    const double r = TanhSeries::kReach / kCurve.inv;  // the reach in the curve's own argument
    const double ps[] = {0.0, 0.07, -0.4, 0.68796, -1.5, 3.0, -13.0, 28.0};
    const double ds[] = {0.0, 1e-13, -1e-6, 1.0000001e-6, 2e-4, -0.01, 0.99 * r, -0.99 * r, 1.01 * r, -0.5, 4.0};
    for (double p : ps) {
        TanhAdaaAbout about(kCurve, p, std::tanh(p * kCurve.inv));
        const double fp = kCurve.F(p);
        const long double pu = static_cast<long double>(p) * kCurve.inv;
        for (double d : ds) {
            const double v = p + d;
            const ValueSlope a = about.at(v);
            const ValueSlope q = tanhAdaa(kCurve, v, p, fp);
            if (vn::fast_math::kExact || std::fabs(d) > r) {
                EXPECT_EQ(a.value, q.value) << p << " + " << d;
                EXPECT_EQ(a.slope, q.slope) << p << " + " << d;
                continue;
            }
            const long double du = static_cast<long double>(v - p) * kCurve.inv;
            const long double T = tanhl(pu);
            long double value = kCurve.amp * T, slope = 0.5L * kCurve.amp * kCurve.inv * (1.0L - T * T);
            if (du != 0.0L) {
                const long double E = expm1l(du);
                const long double dL = log1pl(E * (E + T * (2.0L + E)) / (2.0L * (1.0L + E)));
                value = kCurve.amp * dL / du;
                slope = kCurve.amp * kCurve.inv * (tanhl(pu + du) * du - dL) / (du * du);
            }
            EXPECT_NEAR(a.value, static_cast<double>(value), kValueTol) << p << " + " << d;
            if (std::fabs(d) >= 1e-3 || d == 0.0) {  // below, the long-double slope itself loses digits
                EXPECT_NEAR(a.slope, static_cast<double>(slope), kSlopeTol) << p << " + " << d;
            }
            // The library's quotient is the series' less precise twin: it loses the rounding of F(p)
            // over |d| to cancellation.
            if (d != 0.0) {
                EXPECT_NEAR(a.value, q.value, 4e-16 * (1.0 + std::fabs(fp)) / std::fabs(d) + kValueTol) << p << " + " << d;
            }
        }
    }
}

// The shorter series within their reach: the value and tanh(p + d) to double rounding (six and
// seven terms) or within the whole series' precision (nine), against long double; the slope within
// the first dropped term of the whole series'.
TEST(TanhSeries, ShorterSeriesKeepPrecisionWithinTheirReach) {
    struct Tier {
        const char* name;
        ValueSlope (*at)(double, double);
        double reach, valueTol, slopeTol, tanhTol;
    };
    const Tier tiers[] = {
        {"short", &TanhSeries::shortAt, TanhSeries::kShortReach, 3e-16, 2e-15, 5e-16},
        {"middle", &TanhSeries::midAt, TanhSeries::kMidReach, 3e-16, 2e-14, 5e-16},
        {"long", &TanhSeries::longAt, TanhSeries::kLongReach, 3e-16, 3e-14, 8e-16},
    };
    for (const Tier& tier : tiers) {
        const double r = tier.reach;
        const double ds[] = {0.0, 1e-12, -1e-6, 2.44e-4, -5e-4, 1e-3, 0.6 * r, -0.8 * r, r, -r};
        // T over its whole range in steps of 1/64 as well, where each dropped term peaks.
        std::vector<double> ps = {0.0, 0.1, -0.5, 0.66, 1.0, -2.0, 5.0, -19.0, 40.0};
        for (int i = -63; i <= 63; ++i) ps.push_back(double(atanhl(i / 64.0L)));
        for (double p : ps) {
            const double T = std::tanh(p);
            const long double TL = tanhl(p);
            for (double d : ds) {
                const ValueSlope a = tier.at(T, d);
                const ValueSlope full = TanhSeries(T).at(d);
                long double v = TL;
                if (d != 0.0) {
                    const long double E = expm1l(d);
                    v = log1pl(E * (E + TL * (2.0L + E)) / (2.0L * (1.0L + E))) / d;
                }
                EXPECT_NEAR(a.value, static_cast<double>(v), tier.valueTol) << tier.name << " " << p << " + " << d;
                EXPECT_NEAR(a.slope, full.slope, tier.slopeTol) << tier.name << " " << p << " + " << d;
                EXPECT_NEAR(TanhSeries::tanhAfter(d, a),
                            static_cast<double>(tanhl(p + static_cast<long double>(d))), tier.tanhTol)
                    << tier.name << " " << p << " + " << d;
            }
        }
    }
}

// tanh one small step on from a known tanh, against long double: Taylor to e^4, so within
// 0.134 |e|^5 plus rounding (the ladder carries it from sample to sample); to e^2 for tiny steps.
TEST(TanhSeries, TanhStepIsExactToFourthOrder) {
    for (double x : {0.0, 0.2, -0.9, 1.7, -4.0, 12.0})
        for (double e : {0.0, 1e-12, 1e-9, -0x1p-20, -3e-6, 1e-4, -2.44e-4, 1e-3, -4e-3}) {
            const double want = double(tanhl(static_cast<long double>(x) + e));
            EXPECT_NEAR(TanhSeries::tanhStep(std::tanh(x), e), want, 0.134 * std::pow(std::fabs(e), 5) + 4e-16)
                << x << " + " << e;
            if (std::fabs(e) <= TanhSeries::kNudgeReach) {
                EXPECT_NEAR(TanhSeries::tanhNudge(std::tanh(x), e), want, std::pow(std::fabs(e), 3) / 3.0 + 4e-16)
                    << x << " + " << e;
            }
        }
}

// The tanh a solve keeps for the next sample's series: from the last try the series served, stepped
// to the kept argument, against long double; from the library for a refresh, beyond the carry's
// reach, after a try beyond the series' reach, and for NaN.
TEST(TanhAdaaAbout, CarriesTanhOfTheKeptArgument) {
    constexpr TanhCurve kCurve{3.0, 1.0 / 3.0, 9.0};  // the Roland OTA's feedback
    const double carry = TanhAdaaAbout::kCarryReach / kCurve.inv;
    for (double p : {0.0, 0.4, -2.0, 7.5, -40.0})
        for (double d : {0.0, 1e-7, -0.02, 0.149, 0.2, std::nan("")})
            for (double e : {0.0, 1e-10, -0.5 * carry, carry, 1.5 * carry}) {
                TanhAdaaAbout about(kCurve, p, std::tanh(p * kCurve.inv));
                about.at(p + 3.0 * d);  // an earlier try
                about.at(p + d);
                const double kept = p + d + e;
                const double library = std::tanh(kept * kCurve.inv);
                if (vn::fast_math::kExact) {
                    EXPECT_EQ(about.tanhAt(kept, false), 0.0);
                    continue;
                }
                auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
                EXPECT_TRUE(same(about.tanhAt(kept, true), library)) << p << " + " << d << " + " << e;
                const bool carried = std::fabs(d * kCurve.inv) <= TanhSeries::kReach && std::fabs(e) <= carry;
                const double got = about.tanhAt(kept, false);
                if (!carried) {
                    EXPECT_TRUE(same(got, library)) << p << " + " << d << " + " << e;
                    continue;
                }
                EXPECT_NEAR(got, double(tanhl(static_cast<long double>(kept) * kCurve.inv)), 2e-15)
                    << p << " + " << d << " + " << e;
            }
}

// Each OTA model's carried tanh against the library's tanh of the argument it keeps, sample by
// sample through a loud swept sine that drives every nonlinearity into saturation and back: the
// roundings it gathers between refreshes stay far below what the output can show.
TEST(TanhAdaaAbout, ModelsCarryTheTanhOfTheirArguments) {
    struct Row {
        const char* name;
        std::function<std::vector<double>()> drift;  // the largest carried-tanh error of a run
    };
    auto run = [](auto& m, auto&& errors) {
        m.prepare(vn::test::contextAt(48000.0));
        m.setCutoff(900.0);
        m.setResonance(3.8f);
        m.setDrive(6.0f);
        std::vector<double> worst;
        double phase = 0.0;
        for (int i = 0; i < 6000; ++i) {
            phase += (40.0 + 2.0 * i) / 48000.0;
            const float in[2] = {float(1.5 * std::sin(6.283185307179586 * phase)), 0.0f};
            float y;
            m.tick(in, &y);
            const std::vector<double> e = errors(m);
            if (worst.empty()) worst.assign(e.size(), 0.0);
            for (std::size_t k = 0; k < e.size(); ++k) worst[k] = std::fmax(worst[k], e[k]);
        }
        return worst;
    };
    const Row rows[] = {
        {"CASCADE",
         [&] {
             vn::RolandOta m;
             return run(m, [](const vn::RolandOta& r) {
                 std::vector<double> e{std::fabs(r.tF_ - std::tanh(r.pF_ / 3.0))};
                 for (int j = 0; j < 4; ++j) e.push_back(std::fabs(r.t_[j] - std::tanh(r.p_[j] * 0.8)));
                 return e;
             });
         }},
        {"PRO 2",
         [&] {
             vn::Ssm2040 m;
             return run(m, [](const vn::Ssm2040& s) {
                 std::vector<double> e;
                 for (int j = 0; j < 4; ++j) e.push_back(std::fabs(s.cellTanh_[j] - std::tanh(s.cellIn_[j])));
                 return e;
             });
         }},
        {"PRO 3",
         [&] {
             vn::Cem3320 m;
             return run(m, [](const vn::Cem3320& c) {
                 return std::vector<double>{std::fabs(c.feedbackTanh_ - std::tanh(c.feedbackIn_ / 0.68796))};
             });
         }},
    };
    for (const Row& row : rows) {
        const std::vector<double> worst = row.drift();
        for (std::size_t k = 0; k < worst.size(); ++k) {
            if (vn::fast_math::kExact) continue;  // the exact-math build carries nothing
            EXPECT_LT(worst[k], 1e-13) << row.name << " nonlinearity " << k;
        }
    }
}
