// Filters and shapers: one bank per model at 96 kHz over a fixed 512-sample block, a bare one-pole
// as the baseline, the default voice's ladder per render quality, four ladders, CASCADEs or PRO 2s
// stepped together, and the waveshaper per quality.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

#include "fast_nonlinear_power.h"
#include "filter_adaa.h"
#include "filter_bank.h"
#include "filter_ladder.h"
#include "filter_one_pole.h"
#include "filter_roland_ota.h"
#include "filter_sallen_key.h"
#include "filter_ssm2040.h"
#include "filter_steiner_parker.h"
#include "filter_wasp.h"
#include "param_choices.h"
#include "shaper.h"

namespace {

constexpr int kBlock = 512;

std::array<float, kBlock> makeBlock() {
    std::array<float, kBlock> b{};
    unsigned seed = 2024u;
    for (float& v : b) {
        seed = seed * 1664525u + 1013904223u;
        v = 0.5f * float(int(seed >> 8) - (1 << 23)) / float(1 << 23);
    }
    return b;
}

vn::Context ctx96() {
    vn::Context c;
    c.rate = 96000.0;
    return c;
}

void BM_FilterBankTick(benchmark::State& state) {
    const auto block = makeBlock();
    vn::FilterBank bank;
    bank.prepare(ctx96());
    bank.setModel(vn::FilterBank::Model(state.range(0)));
    bank.setCutoff(1000.0);
    bank.setResonance(2.0f);
    bank.setDrive(2.0f);
    for (auto _ : state) {
        for (float x : block) {
            const float in[2] = {x, 0.0f};
            float y;
            bank.tick(in, &y);
            benchmark::DoNotOptimize(y);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.SetLabel(vn::param_choices::kFilterModel[std::size_t(state.range(0))]);
}
BENCHMARK(BM_FilterBankTick)->DenseRange(0, 13);

// One sample of an OTA model's saturator as its Newton solve uses it on a 440 Hz sine at 96 kHz:
// three tries about the same previous argument, by the library's quotient (0: F(p) once, exp and
// log1p each try) or about it by the series (1: tanh(p) carried from the sample before).
void BM_TanhAdaa(benchmark::State& state) {
    using namespace vn::adaa_detail;
    constexpr TanhCurve kCurve{0.68796, 1.0 / 0.68796, 0.4732889616};
    std::array<double, kBlock> sine{};
    for (int i = 0; i < kBlock; ++i) sine[std::size_t(i)] = 0.8 * std::sin(2.0 * 3.141592653589793 * 440.0 / 96000.0 * i);
    const bool about = state.range(0) != 0;
    for (auto _ : state) {
        double p = 0.0, T = 0.0, sum = 0.0;
        for (double v : sine) {
            if (about) {
                TanhAdaaAbout a(kCurve, p, T);
                for (double e : {0.001, -0.0003, 0.0})
                    sum += a.at(v + e).value;
                T = a.tanhAt(v, false);
            } else {
                const double fp = kCurve.F(p);
                for (double e : {0.001, -0.0003, 0.0})
                    sum += tanhAdaa(kCurve, v + e, p, fp).value;
            }
            p = v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.SetLabel(about ? "about: series" : "quotient");
}
BENCHMARK(BM_TanhAdaa)->Arg(0)->Arg(1);

// A chain of log cosh / tanh lookups, each argument waiting on the last result, as in the SVF's
// Newton solve: the table's Hermite weights (0) or the same cubics in powers of the position (1).
void BM_LogCoshTanhLookup(benchmark::State& state) {
    const vn::FastNonlinearTable table;
    const vn::FastNonlinearPowerTable power(table);
    const bool powers = state.range(0) != 0;
    for (auto _ : state) {
        double u = 0.3;
        for (int i = 0; i < kBlock; ++i) {
            double f, t;
            if (powers)
                power.logCoshTanh(u, f, t);
            else
                table.logCoshTanh(u, f, t);
            u = 0.9 * t - 0.25 * f + 0.01;
        }
        benchmark::DoNotOptimize(u);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.SetLabel(powers ? "powers" : "Hermite");
}
BENCHMARK(BM_LogCoshTanhLookup)->Arg(0)->Arg(1);

// The same for STEINER's diode pair on a 440 Hz sine of 6 V at 96 kHz: the quotient (A(p) once,
// two sinh each try) or about p by the series (DiodeAbout: one expm1 once).
void BM_DiodeAdaa(benchmark::State& state) {
    using namespace vn::steiner_detail;
    std::array<double, kBlock> sine{};
    for (int i = 0; i < kBlock; ++i) sine[std::size_t(i)] = 6.0 * std::sin(2.0 * 3.141592653589793 * 440.0 / 96000.0 * i);
    const bool about = state.range(0) != 0;
    for (auto _ : state) {
        double p = 0.0, sum = 0.0;
        for (double v : sine) {
            if (about) {
                DiodeAbout a(p);
                for (double e : {0.001, -0.0003, 0.0})
                    sum += a.at(v + e).value;
            } else {
                const double ap = diodeAnti(p);
                for (double e : {0.001, -0.0003, 0.0}) {
                    const double u = v + e;
                    sum += (diodeAnti(u) - ap) / (u - p) + diodeCurrent(u);
                }
            }
            p = v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.SetLabel(about ? "about: series" : "quotient");
}
BENCHMARK(BM_DiodeAdaa)->Arg(0)->Arg(1);

void BM_OnePoleBare(benchmark::State& state) {
    const auto block = makeBlock();
    vn::OnePole op;
    op.prepare(ctx96());
    op.setCutoff(1000.0);
    op.setDrive(2.0f);
    for (auto _ : state) {
        for (float x : block) {
            const float in[2] = {x, 0.0f};
            float y;
            op.tick(in, &y);
            benchmark::DoNotOptimize(y);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_OnePoleBare);

// The default voice's filter: LADDER at the default cutoff, resonance and drive, fed a band-limited
// 110 Hz saw while a falling envelope moves the cutoff offset on every sample. Argument: quality.
void BM_LadderVoice(benchmark::State& state) {
    constexpr int kLength = 4096;
    constexpr double kPi = 3.14159265358979323846;
    std::array<float, kLength> saw{}, offset{};
    for (int n = 0; n < kLength; ++n) {
        double v = 0.0;
        for (int h = 1; 110.0 * h < 20000.0; ++h) v += std::sin(2.0 * kPi * 110.0 * h * n / 96000.0) / h;
        saw[std::size_t(n)] = float(0.5 * v);
        offset[std::size_t(n)] = float(3.0 * std::exp(-n / 1500.0));
    }
    vn::FilterBank bank;
    bank.storage_->ladder.quality_ = int(state.range(0));
    bank.prepare(ctx96());
    bank.setCutoff(1200.0);
    bank.setResonance(0.6f);
    for (auto _ : state) {
        for (int n = 0; n < kLength; ++n) {
            const float in[2] = {saw[std::size_t(n)], offset[std::size_t(n)]};
            float y;
            bank.tick(in, &y);
            benchmark::DoNotOptimize(y);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLength);
}
BENCHMARK(BM_LadderVoice)->DenseRange(0, 4);

// Four voices' saws at their own pitches and a falling cutoff offset, stepped through four filters
// together by Filter::tickGroup. Items are filter steps.
template <typename Filter>
void runGroup(benchmark::State& state, Filter* const* group, bool lanes) {
    constexpr int kLength = 4096, kVoices = 4;
    constexpr double kPi = 3.14159265358979323846;
    static_assert(Filter::kLanes == kVoices);
    std::array<std::array<float, kLength>, kVoices> saw{};
    std::array<float, kLength> offset{};
    for (int n = 0; n < kLength; ++n) {
        for (int k = 0; k < kVoices; ++k) {
            const double f0 = 110.0 * std::pow(2.0, k / 3.0);
            double v = 0.0;
            for (int h = 1; f0 * h < 20000.0; ++h) v += std::sin(2.0 * kPi * f0 * h * n / 96000.0) / h;
            saw[std::size_t(k)][std::size_t(n)] = float(0.5 * v);
        }
        offset[std::size_t(n)] = float(3.0 * std::exp(-n / 1500.0));
    }
    for (auto _ : state) {
        for (int n = 0; n < kLength; ++n) {
            float in[kVoices][2], y[kVoices];
            const float* ins[kVoices];
            float* outs[kVoices];
            for (int k = 0; k < kVoices; ++k) {
                in[k][0] = saw[std::size_t(k)][std::size_t(n)];
                in[k][1] = offset[std::size_t(n)];
                ins[k] = in[k];
                outs[k] = &y[k];
            }
            Filter::tickGroup(group, ins, outs, kVoices, lanes);
            benchmark::DoNotOptimize(y);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLength * kVoices);
}

// Four voices' ladders as BM_LadderVoice's (STUDIO). Argument: 0 one after the other, 1 the Newton
// solves in vector lanes (where the processor has AVX2).
void BM_LadderGroup(benchmark::State& state) {
    std::array<vn::Ladder, vn::Ladder::kLanes> ladders;
    vn::Ladder* group[vn::Ladder::kLanes];
    for (std::size_t k = 0; k < ladders.size(); ++k) {
        vn::Ladder& l = ladders[k];
        l.setQuality(2);
        l.prepare(ctx96());
        l.setCutoff(1200.0);
        l.setResonance(0.6f);
        group[k] = &l;
    }
    runGroup(state, group, state.range(0) != 0);
}
BENCHMARK(BM_LadderGroup)->Arg(0)->Arg(1);

// Four voices' CASCADEs at a pad's setting (650 Hz, resonance 1.3). Argument as BM_LadderGroup's.
void BM_CascadeGroup(benchmark::State& state) {
    std::array<vn::RolandOta, vn::RolandOta::kLanes> filters;
    vn::RolandOta* group[vn::RolandOta::kLanes];
    for (std::size_t k = 0; k < filters.size(); ++k) {
        vn::RolandOta& f = filters[k];
        f.prepare(ctx96());
        f.setCutoff(650.0);
        f.setResonance(1.3f);
        group[k] = &f;
    }
    runGroup(state, group, state.range(0) != 0);
}
BENCHMARK(BM_CascadeGroup)->Arg(0)->Arg(1);

// Four voices' PRO 2s at a brass setting (700 Hz, resonance 0.8). Argument as BM_LadderGroup's.
void BM_Pro2Group(benchmark::State& state) {
    std::array<vn::Ssm2040, vn::Ssm2040::kLanes> filters;
    vn::Ssm2040* group[vn::Ssm2040::kLanes];
    for (std::size_t k = 0; k < filters.size(); ++k) {
        vn::Ssm2040& f = filters[k];
        f.prepare(ctx96());
        f.setCutoff(700.0);
        f.setResonance(0.8f);
        group[k] = &f;
    }
    runGroup(state, group, state.range(0) != 0);
}
BENCHMARK(BM_Pro2Group)->Arg(0)->Arg(1);

// Four voices' STEINERs fed at the high-pass input, driven (300 Hz, resonance 2, drive 4: the
// buffer mostly beyond its series). Argument as BM_LadderGroup's.
void BM_SteinerGroup(benchmark::State& state) {
    std::array<vn::SteinerParker, vn::SteinerParker::kLanes> filters;
    vn::SteinerParker* group[vn::SteinerParker::kLanes];
    for (std::size_t k = 0; k < filters.size(); ++k) {
        vn::SteinerParker& f = filters[k];
        f.prepare(ctx96());
        f.setCutoff(300.0);
        f.setResonance(2.0f);
        f.setDrive(4.0f);
        f.setInput(1.0f);
        group[k] = &f;
    }
    runGroup(state, group, state.range(0) != 0);
}
BENCHMARK(BM_SteinerGroup)->Arg(0)->Arg(1);

// Four voices' WASPs at a keys setting (band-pass, 1300 Hz, resonance 1.4). Argument as
// BM_LadderGroup's.
void BM_WaspGroup(benchmark::State& state) {
    std::array<vn::WaspFilter, vn::WaspFilter::kLanes> filters;
    vn::WaspFilter* group[vn::WaspFilter::kLanes];
    for (std::size_t k = 0; k < filters.size(); ++k) {
        vn::WaspFilter& f = filters[k];
        f.prepare(ctx96());
        f.setResponse(vn::WaspFilter::kBandpass);
        f.setCutoff(1300.0);
        f.setResonance(1.4f);
        group[k] = &f;
    }
    runGroup(state, group, state.range(0) != 0);
}
BENCHMARK(BM_WaspGroup)->Arg(0)->Arg(1);

// Four voices' SALLEN-Ks at a keys setting (VINTAGE LP 12, 2800 Hz, resonance 0.8). Argument as
// BM_LadderGroup's.
void BM_SallenKeyGroup(benchmark::State& state) {
    std::array<vn::SallenKey, vn::SallenKey::kLanes> filters;
    vn::SallenKey* group[vn::SallenKey::kLanes];
    for (std::size_t k = 0; k < filters.size(); ++k) {
        vn::SallenKey& f = filters[k];
        f.prepare(ctx96());
        f.setCutoff(2800.0);
        f.setResonance(0.8f);
        group[k] = &f;
    }
    runGroup(state, group, state.range(0) != 0);
}
BENCHMARK(BM_SallenKeyGroup)->Arg(0)->Arg(1);

// Four voices' SVFs at a pad's setting (band-pass, 900 Hz, resonance 2.5). Argument as
// BM_LadderGroup's.
void BM_SvfGroup(benchmark::State& state) {
    std::array<vn::SvfOta, vn::SvfOta::kLanes> filters;
    vn::SvfOta* group[vn::SvfOta::kLanes];
    for (std::size_t k = 0; k < filters.size(); ++k) {
        vn::SvfOta& f = filters[k];
        f.prepare(ctx96());
        f.setCutoff(900.0);
        f.setResonance(2.5f);
        f.morph_ = 0.5f;
        group[k] = &f;
    }
    runGroup(state, group, state.range(0) != 0);
}
BENCHMARK(BM_SvfGroup)->Arg(0)->Arg(1);

// Argument: quality * 4 + curve.
void BM_ShaperTick(benchmark::State& state) {
    const auto block = makeBlock();
    vn::Shaper s;
    s.setCurve(vn::Shaper::Curve(state.range(0) % 4));
    s.setDrive(8.0f);
    s.setMix(0.5f);
    s.setQuality(vn::RenderQuality(state.range(0) / 4));
    s.prepare(ctx96());
    for (auto _ : state) {
        for (float x : block) {
            float y;
            s.tick(&x, &y);
            benchmark::DoNotOptimize(y);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ShaperTick)
    ->Arg(2 * 4 + 0)
    ->Arg(2 * 4 + 1)
    ->Arg(2 * 4 + 2)
    ->Arg(2 * 4 + 3)
    ->Arg(4 * 4 + 0)
    ->Arg(4 * 4 + 1)
    ->Arg(4 * 4 + 2)
    ->Arg(4 * 4 + 3);

}  // namespace
