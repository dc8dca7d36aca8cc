#pragma once
// The pedal circuits' hyperbolic and exponential functions, read from process-wide tables built once
// when the program loads. The circuits call these many times per sub-sample inside Newton
// iterations, so the maths library stays out of their loops; each lookup has a fixed rule for small
// arguments (a short series), the table range (interpolation) and beyond it (a continuation).
//
// Threads: the tables are filled by guarded static initialisation before any engine exists and only
// read afterwards; any thread may call the lookups.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "fast_math.h"

namespace vn {

namespace stomp_detail {

inline constexpr int kTableSteps = 1024;  // entries per unit of argument
inline constexpr int kSatEntries = 20481;  // x = 0 .. 20
inline constexpr int kExpEntries = 57345;  // x = -32 .. 24
inline constexpr double kLn2 = 0.6931471805599453;

struct SatEntry {
    double tanh;
    double logCosh;
};
struct DiodeEntry {
    double sinh;
    double cosh;
    double coshM1;
};
struct SinhCosh {
    double sinh;
    double cosh;
};

struct SatTable {
    std::array<SatEntry, kSatEntries> e;
    SatTable() {
        for (int i = 0; i < kSatEntries; ++i) {
            const double x = double(i) / kTableSteps;
            // ln cosh in a form that neither overflows nor cancels at the top of the range.
            e[std::size_t(i)] = {std::tanh(x), std::log1p(std::exp(-2.0 * x)) + x - kLn2};
        }
    }
};

// tanh per table interval as its Hermite cubic in the fraction (the same cubic tableTanh used to
// form from the table's values and slopes on every call), so a lookup's chain starts its
// polynomial as soon as the row is read.
struct TanhCubicTable {
    std::array<fast_math::CubicSegment, kSatEntries - 1> e;
    explicit TanhCubicTable(const SatTable& sat) {
        constexpr double h = 1.0 / kTableSteps;
        for (int i = 0; i < kSatEntries - 1; ++i) {
            const double y0 = sat.e[std::size_t(i)].tanh, y1 = sat.e[std::size_t(i) + 1].tanh;
            e[std::size_t(i)] = fast_math::CubicSegment::hermite(y0, h * (1.0 - y0 * y0), y1, h * (1.0 - y1 * y1));
        }
    }
};

// ln cosh per interval likewise, its slopes being tanh.
struct LogCoshCubicTable {
    std::array<fast_math::CubicSegment, kSatEntries - 1> e;
    explicit LogCoshCubicTable(const SatTable& sat) {
        constexpr double h = 1.0 / kTableSteps;
        for (int i = 0; i < kSatEntries - 1; ++i) {
            const SatEntry& e0 = sat.e[std::size_t(i)];
            const SatEntry& e1 = sat.e[std::size_t(i) + 1];
            e[std::size_t(i)] = fast_math::CubicSegment::hermite(e0.logCosh, h * e0.tanh, e1.logCosh, h * e1.tanh);
        }
    }
};

struct DiodeTable {
    std::array<DiodeEntry, kSatEntries> e;
    DiodeTable() {
        for (int i = 0; i < kSatEntries - 1; ++i) {
            const double x = double(i) / kTableSteps;
            const double s = std::sinh(0.5 * x);
            e[std::size_t(i)] = {std::sinh(x), std::cosh(x), 2.0 * s * s};
        }
        e[kSatEntries - 1] = {242582597.70489514, 242582597.70489514, 242582596.70489514};
    }
};

struct ExpTable {
    std::array<double, kExpEntries> e;
    ExpTable() {
        for (int i = 0; i < kExpEntries - 1; ++i) e[std::size_t(i)] = std::exp(double(i) / kTableSteps - 32.0);
        e[kExpEntries - 1] = 26489122129.84347;
    }
};

}  // namespace stomp_detail

// The pedal inherits these, so the circuits reach them as its own members.
struct StompTables {
    inline static const stomp_detail::SatTable kSatTable{};
    inline static const stomp_detail::TanhCubicTable kTanhCubicTable{kSatTable};
    inline static const stomp_detail::LogCoshCubicTable kLogCoshCubicTable{kSatTable};
    inline static const stomp_detail::DiodeTable kDiodeTable{};
    inline static const stomp_detail::ExpTable kFaceExpTable{};
    static constexpr double kFaceExpJoin = 26489122129.84347;  // exp(24), where the exponential leaves its table

    static double tableTanh(double u) {
        const double a = std::fabs(u);
        if (a < 0.0625) {
            const double u2 = u * u;
            return u * (1.0 - u2 * (0.3333333333333333 -
                                    u2 * (0.13333333333333333 - u2 * (0.05396825396825397 - u2 * 0.021869488536155203))));
        }
        if (a >= 20.0) return u >= 0.0 ? 1.0 : -1.0;
        const double p = a * stomp_detail::kTableSteps;
        const int i = int(p);
        const double y = kTanhCubicTable.e[std::size_t(i)].at(p - i);
        return u >= 0.0 ? y : -y;
    }

    static double tableLogCosh(double u) {
        const double a = std::fabs(u);
        if (a < 0.0625) {
            const double u2 = u * u;
            return u2 * (0.5 - u2 * (0.08333333333333333 -
                                     u2 * (0.022222222222222223 - u2 * (0.006746031746031746 - u2 * 0.0021869488536155205))));
        }
        if (a >= 20.0) return a - stomp_detail::kLn2;
        const double p = a * stomp_detail::kTableSteps;
        const int i = int(p);
        return kLogCoshCubicTable.e[std::size_t(i)].at(p - i);
    }

    // The diode table's row interpolated at |u|, sinh signed like u, for 0.0625 <= |u| <= 20: where
    // the diode solves spend nearly all their steps, so they test that range first.
    [[gnu::always_inline]] static stomp_detail::DiodeEntry diodeRow(double u) {
        return diodeRowAt(std::fabs(u) * stomp_detail::kTableSteps, u < 0.0);
    }
    // diodeRow at the table position p = |u| kTableSteps, sinh negated when negative.
    [[gnu::always_inline]] static stomp_detail::DiodeEntry diodeRowAt(double p, bool negative) {
        const int i = std::min(int(p), stomp_detail::kSatEntries - 2);
        const double t = p - i;
        const auto& e0 = kDiodeTable.e[std::size_t(i)];
        const auto& e1 = kDiodeTable.e[std::size_t(i) + 1];
        const double sh = e0.sinh + t * (e1.sinh - e0.sinh);
        return {negative ? -sh : sh, e0.cosh + t * (e1.cosh - e0.cosh), e0.coshM1 + t * (e1.coshM1 - e0.coshM1)};
    }

    static stomp_detail::SinhCosh tableSinhCosh(double u) {
        const double a = std::fabs(u);
        stomp_detail::SinhCosh r;
        if (a < 0.0625) {
            const double u2 = u * u;
            r.sinh = a * (1.0 + u2 / 6.0 * (1.0 + u2 / 20.0 * (1.0 + u2 / 42.0 * (1.0 + u2 / 72.0))));
            r.cosh = 1.0 + u2 / 2.0 * (1.0 + u2 / 12.0 * (1.0 + u2 / 30.0 * (1.0 + u2 / 56.0 * (1.0 + u2 / 90.0))));
        } else if (a <= 20.0) {
            const double p = a * stomp_detail::kTableSteps;
            const int i = std::min(int(p), stomp_detail::kSatEntries - 2);
            const double t = p - i;
            const auto& e0 = kDiodeTable.e[std::size_t(i)];
            const auto& e1 = kDiodeTable.e[std::size_t(i) + 1];
            r.sinh = e0.sinh + t * (e1.sinh - e0.sinh);
            r.cosh = e0.cosh + t * (e1.cosh - e0.cosh);
        } else {
            const auto& top = kDiodeTable.e[stomp_detail::kSatEntries - 1];
            r.sinh = top.sinh + top.cosh * (a - 20.0);
            r.cosh = top.cosh;
        }
        if (u < 0.0) r.sinh = -r.sinh;
        return r;
    }

    // cosh u - 1, the antiderivative of sinh; continues the antiderivative of the sinh extension.
    static double diodeC(double u) {
        const double a = std::fabs(u);
        if (a < 0.0625) {
            const double u2 = u * u;
            return u2 * (0.5 + u2 * (1.0 / 24.0 + u2 * (1.0 / 720.0 + u2 * (1.0 / 40320.0 + u2 / 3628800.0))));
        }
        if (a <= 20.0) {
            const double p = a * stomp_detail::kTableSteps;
            const int i = std::min(int(p), stomp_detail::kSatEntries - 2);
            const double t = p - i;
            const double c0 = kDiodeTable.e[std::size_t(i)].coshM1, c1 = kDiodeTable.e[std::size_t(i) + 1].coshM1;
            return c0 + t * (c1 - c0);
        }
        const auto& top = kDiodeTable.e[stomp_detail::kSatEntries - 1];
        const double d = a - 20.0;
        return top.coshM1 + top.sinh * d + 0.5 * top.cosh * d * d;
    }

    static double tableExp(double u) {
        if (u <= -32.0) return 0.0;
        if (u >= 24.0) return kFaceExpJoin * (1.0 + (u - 24.0));
        const double p = (u + 32.0) * stomp_detail::kTableSteps;
        const int i = std::min(int(p), stomp_detail::kExpEntries - 2);
        const double t = p - i;
        const double e0 = kFaceExpTable.e[std::size_t(i)], e1 = kFaceExpTable.e[std::size_t(i) + 1];
        return e0 + t * (e1 - e0);
    }

    // L tanh(x / L) averaged over the step from xPrev to x (first-order antiderivative form), so a
    // hard-driven limit aliases far less. The caller keeps xPrev.
    static double adaaScaledTanh(double x, double xPrev, double L) {
        const double d = x - xPrev;
        // The mean of L tanh can never leave [-L, L]; the clamp only catches the rounding of the
        // difference quotient far out on the curve.
        // L^2 / d is taken beside the table reads, so the result waits on them for two operations.
        if (std::fabs(d) > 1e-6) return std::clamp((tableLogCosh(x / L) - tableLogCosh(xPrev / L)) * (L * L / d), -L, L);
        return L * tableTanh(0.5 * (x + xPrev) / L);
    }

    // adaaScaledTanh for a caller that keeps ln cosh(xPrev / L) from its previous step in
    // logCoshPrev: the same value with one table read instead of two. logCoshPrev becomes
    // ln cosh(x / L); a caller whose kept xPrev is not x (a sanitised state) sets it to
    // ln cosh of what it kept.
    [[gnu::always_inline]] static double adaaScaledTanhKept(double x, double xPrev, double L, double& logCoshPrev) {
        const double fPrev = logCoshPrev;
        const double f = tableLogCosh(x / L);
        logCoshPrev = f;
        const double d = x - xPrev;
        if (std::fabs(d) > 1e-6) return std::clamp((f - fPrev) * (L * L / d), -L, L);
        return L * tableTanh(0.5 * (x + xPrev) / L);
    }
};

}  // namespace vn
