// The shared approximations against the library calls they replace, over a fixed block of 512
// arguments: the sine of the LFOs, LADDER's warped stage gain and the series form of tanh's
// anti-aliasing.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

#include "cpu_features.h"
#include "fast_math.h"
#include "fast_math_log.h"
#include "filter_adaa.h"
#include "log1p_lanes.h"
#include "ladder_warp.h"

namespace {

constexpr int kBlock = 512;

// Arguments spread over [lo, hi), in a fixed shuffled order.
std::array<double, kBlock> makeArgs(double lo, double hi) {
    std::array<double, kBlock> a{};
    unsigned seed = 2024u;
    for (double& v : a) {
        seed = seed * 1664525u + 1013904223u;
        v = lo + (hi - lo) * double(seed >> 8) / double(1u << 24);
    }
    return a;
}

void BM_Sin2PiLibrary(benchmark::State& state) {
    const auto x = makeArgs(0.0, 1.0);
    for (auto _ : state)
        for (double v : x) benchmark::DoNotOptimize(std::sin(6.283185307179586 * v));
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Sin2PiLibrary);

void BM_Sin2Pi(benchmark::State& state) {
    const auto x = makeArgs(0.0, 1.0);
    for (auto _ : state)
        for (double v : x) benchmark::DoNotOptimize(vn::fast_math::sin2Pi(v));
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Sin2Pi);

// A formant band's prewarp, f / rate over 20 Hz .. 0.45 of the rate.
void BM_TanPiLibrary(benchmark::State& state) {
    const auto u = makeArgs(20.0 / 96000.0, 0.45);
    for (auto _ : state)
        for (double v : u) benchmark::DoNotOptimize(std::tan(3.141592653589793 * v));
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_TanPiLibrary);

void BM_TanPi(benchmark::State& state) {
    const auto u = makeArgs(20.0 / 96000.0, 0.45);
    for (auto _ : state)
        for (double v : u) benchmark::DoNotOptimize(vn::fast_math::tanPi(v));
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_TanPi);

// A one-pole's gain from its prewarp: the library's tan and the quotient, and tanPiGain's one division.
void BM_TanPiGainLibrary(benchmark::State& state) {
    const auto u = makeArgs(20.0 / 96000.0, 0.45);
    for (auto _ : state)
        for (double v : u) {
            const double g = std::tan(3.141592653589793 * v);
            benchmark::DoNotOptimize(g / (1.0 + g));
        }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_TanPiGainLibrary);

void BM_TanPiGain(benchmark::State& state) {
    const auto u = makeArgs(20.0 / 96000.0, 0.45);
    for (auto _ : state)
        for (double v : u) benchmark::DoNotOptimize(vn::fast_math::tanPiGain(v));
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_TanPiGain);

// The tube shaper's and the filters' log1p, over a driven curve's arguments.
void BM_Log1pLibrary(benchmark::State& state) {
    const auto u = makeArgs(0.0, 8.0);
    for (auto _ : state)
        for (double v : u) benchmark::DoNotOptimize(std::log1p(v));
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Log1pLibrary);

void BM_Log1p(benchmark::State& state) {
    const auto u = makeArgs(0.0, 8.0);
    for (auto _ : state)
        for (double v : u) benchmark::DoNotOptimize(vn::fast_math::log1p(v));
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Log1p);

// The shaper's own log1p (no library call), one at a time and four in AVX2 lanes.
void BM_Log1pPoly(benchmark::State& state) {
    const auto u = makeArgs(0.0, 8.0);
    for (auto _ : state)
        for (double v : u) benchmark::DoNotOptimize(vn::fast_math::log1pPoly(v));
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Log1pPoly);

#if VN_AVX_LANES
VN_AVX2 void log1pLanesOver(const std::array<double, kBlock>& u) {
    for (int i = 0; i < kBlock; i += 4) {
        vn::lanes::V4 r = vn::lanes::log1pOf(vn::lanes::V4{u[i], u[i + 1], u[i + 2], u[i + 3]});
        benchmark::DoNotOptimize(r);
    }
}

void BM_Log1pLanes(benchmark::State& state) {
    if (!vn::cpu::kHasAvx2) {
        state.SkipWithError("no AVX2");
        return;
    }
    const auto u = makeArgs(0.0, 8.0);
    for (auto _ : state) log1pLanesOver(u);
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Log1pLanes);
#endif

// STEINER's diode pairs' expm1 of |0.75 p|, over the knee's range.
void BM_Expm1Library(benchmark::State& state) {
    const auto u = makeArgs(0.0, 6.0);
    for (auto _ : state)
        for (double v : u) benchmark::DoNotOptimize(std::expm1(v));
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Expm1Library);

void BM_Expm1(benchmark::State& state) {
    const auto u = makeArgs(0.0, 6.0);
    for (auto _ : state)
        for (double v : u) benchmark::DoNotOptimize(vn::fast_math::expm1(v));
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Expm1);

// fc over the audible range at 96 kHz, as log2(fc / R) for the table.
void BM_WarpGainLibrary(benchmark::State& state) {
    const auto l = makeArgs(std::log2(20.0 / 96000.0), std::log2(0.4));
    for (auto _ : state)
        for (double v : l)
            benchmark::DoNotOptimize(vn::ladder_detail::warpedStageGain(std::exp2(v) * 96000.0, 96000.0));
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_WarpGainLibrary);

void BM_WarpGainTable(benchmark::State& state) {
    const auto l = makeArgs(std::log2(20.0 / 96000.0), std::log2(0.4));
    const auto& table = vn::ladder_detail::WarpGainTable::instance();
    for (auto _ : state)
        for (double v : l) benchmark::DoNotOptimize(table.gain(v));
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_WarpGainTable);

// One anti-aliased tanh step of |d| <= 0.05 from a previous argument p: the quotient of library
// log cosh values against the series (its coefficients included, as a sample pays for them once).
void BM_TanhAdaaQuotient(benchmark::State& state) {
    const auto p = makeArgs(-3.0, 3.0);
    const auto d = makeArgs(-0.05, 0.05);
    auto logCosh = [](double u) {
        return std::fabs(u) + std::log1p(std::exp(-2.0 * std::fabs(u))) - 0.6931471805599453;
    };
    for (auto _ : state)
        for (int i = 0; i < kBlock; ++i) {
            const double u = p[i] + d[i];
            benchmark::DoNotOptimize((logCosh(u) - logCosh(p[i])) / d[i]);
            benchmark::DoNotOptimize(std::tanh(u));
        }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_TanhAdaaQuotient);

void BM_TanhAdaaSeries(benchmark::State& state) {
    auto T = makeArgs(-3.0, 3.0);
    for (double& t : T) t = std::tanh(t);  // carried from sample to sample, not recomputed
    const auto d = makeArgs(-0.05, 0.05);
    for (auto _ : state)
        for (int i = 0; i < kBlock; ++i) {
            const vn::adaa_detail::TanhSeries s(T[i]);
            const vn::adaa_detail::ValueSlope a = s.at(d[i]);
            benchmark::DoNotOptimize(a.value);
            benchmark::DoNotOptimize(vn::adaa_detail::TanhSeries::tanhAfter(d[i], a));
        }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_TanhAdaaSeries);

}  // namespace
