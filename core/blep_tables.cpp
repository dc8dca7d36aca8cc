#include "blep_tables.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <vector>

namespace vn::blep {
namespace {

constexpr double kBeta = 9.51;     // Kaiser window shape: about -95 dB side lobes over 32 samples
constexpr double kCutoff = 0.475;  // of Nyquist, i.e. 0.2375 of the sample rate, unit DC gain
constexpr int kPoints = kRows * kPhases + 1;  // 2049 kernel points, t = -16 .. +16
constexpr double kDt = 1.0 / kPhases;

// Written once per table inside the static initialisers; read by tests on any thread.
std::atomic<int> gBuildCount{0};

// p_i = sinc-kernel x window at t_i = i / 64 - 16; zero at both end points.
std::vector<double> kernel() {
    const double i0Beta = detail::besselI0(kBeta);
    std::vector<double> p(kPoints, 0.0);
    for (int i = 0; i < kPoints; ++i) {
        const double x = static_cast<double>(i) / kPhases - kHalfSpan;
        if (std::abs(x) >= kHalfSpan) continue;
        // h(x) = sin(0.475 pi x) / (pi x), h(0) = 0.475
        const double h = x == 0.0 ? kCutoff
                                  : std::sin(kCutoff * std::numbers::pi * x) / (std::numbers::pi * x);
        const double r = x / kHalfSpan;
        const double w = detail::besselI0(kBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0Beta;
        p[i] = h * w;
    }
    return p;
}

// Running trapezoid integral c_i of p, c_0 = 0.
std::vector<double> runningIntegral(const std::vector<double>& p) {
    std::vector<double> c(kPoints, 0.0);
    for (int i = 1; i < kPoints; ++i) c[i] = c[i - 1] + (p[i - 1] + p[i]) * 0.5 * kDt;
    return c;
}

double trapezoidTotal(const std::vector<double>& p) {
    double total = 0.0;
    for (int i = 1; i < kPoints; ++i) total += (p[i - 1] + p[i]) * 0.5 * kDt;
    return total;
}

}  // namespace

namespace detail {

double besselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k <= 63; ++k) {
        const double f = x / (2.0 * k);
        term *= f * f;
        sum += term;
        if (sum * 1e-18 > term) break;
    }
    return sum;
}

Table buildBlepTable() {
    const std::vector<double> p = kernel();
    const std::vector<double> c = runningIntegral(p);
    const double total = trapezoidTotal(p);  // close to 1; normalises the step to exactly 1
    Table t{};
    for (int r = 0; r < kRows; ++r) {
        const double u = r >= kHalfSpan ? 1.0 : 0.0;  // the ideal step starts at row 16
        for (int q = 0; q < kCols; ++q) t[r][q] = static_cast<float>(c[r * kPhases + q] / total - u);
    }
    return t;
}

Table buildBlampTable() {
    const std::vector<double> p = kernel();
    const std::vector<double> c = runningIntegral(p);
    const double total = trapezoidTotal(p);
    std::vector<double> e(kPoints, 0.0);
    for (int i = 1; i < kPoints; ++i) e[i] = e[i - 1] + (c[i - 1] + c[i]) * 0.5 * kDt;
    Table t{};
    for (int r = 0; r < kRows; ++r) {
        for (int q = 0; q < kCols; ++q) {
            const double ramp = std::max(0.0, (r - kHalfSpan) + static_cast<double>(q) / kPhases);
            t[r][q] = static_cast<float>(e[r * kPhases + q] / total - ramp);
        }
    }
    return t;
}

int sharedBuildCount() { return gBuildCount.load(std::memory_order_relaxed); }

}  // namespace detail

const Table& sharedBlepTable() {
    // Concurrent first callers wait for this one build; a build that throws is retried next call.
    static const Table table = [] {
        Table t = detail::buildBlepTable();
        gBuildCount.fetch_add(1, std::memory_order_relaxed);
        return t;
    }();
    return table;
}

const Table& sharedBlampTable() {
    static const Table table = [] {
        Table t = detail::buildBlampTable();
        gBuildCount.fetch_add(1, std::memory_order_relaxed);
        return t;
    }();
    return table;
}

}  // namespace vn::blep
