// The filter-response probe: one measurement per model at 96 kHz with the usual 128 points (what
// one editor request costs), the capture length it took, and the Goertzel transform's share at
// the widest grid.

#include <benchmark/benchmark.h>

#include <vector>

#include "filter_response.h"
#include "param_choices.h"

namespace {

vn::FilterResponseProbe& probe96() {
    static vn::FilterResponseProbe probe;
    if (!probe.prepared()) probe.prepare(96000.0);
    return probe;
}

vn::FilterResponseProbe::Config configFor(int model) {
    vn::FilterResponseProbe::Config c;
    c.model = model;
    c.cutoff = 1000.0;
    c.resonance = 2.0f;
    return c;
}

void BM_FilterResponseMeasure(benchmark::State& state) {
    vn::FilterResponseProbe& probe = probe96();
    const auto cfg = configFor(static_cast<int>(state.range(0)));
    const int points = static_cast<int>(state.range(1));
    std::vector<float> db(static_cast<std::size_t>(points));
    vn::FilterResponseProbe::Result r;
    for (auto _ : state) {
        benchmark::DoNotOptimize(probe.measure(cfg, db.data(), points, &r));
        benchmark::ClobberMemory();
    }
    state.counters["samples"] = r.samples;
    state.SetLabel(vn::param_choices::kFilterModel[static_cast<std::size_t>(state.range(0))]);
}
BENCHMARK(BM_FilterResponseMeasure)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 13, 1), {128}})
    ->Args({0, 512})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
