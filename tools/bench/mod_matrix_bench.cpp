// The route pool: rebuilding a full pool, and the remove-and-append a slot change does to it.

#include <benchmark/benchmark.h>

#include "mod_matrix.h"

namespace {

// 64 routes, per-voice and block-rate destinations interleaved so the first rebuild must shift.
vn::ModMatrix fullPool() {
    vn::ModMatrix m;
    for (int i = 0; i < vn::ModMatrix::kMaxRoutes; ++i) {
        const auto dest = static_cast<std::uint16_t>(i % 2 == 0 ? i / 2 : 42 + i / 2);
        m.place(static_cast<std::uint16_t>(i % 50), dest, 1.0f);
    }
    return m;
}

void BM_ModMatrixRebuildFull(benchmark::State& state) {
    vn::ModMatrix m = fullPool();
    for (auto _ : state) {
        m.rebuild();
        benchmark::DoNotOptimize(m.distinctCount());
    }
}
BENCHMARK(BM_ModMatrixRebuildFull);

// What a slot change costs the pool: remove the front route (the last one fills the hole and the
// rebuild shifts the per-voice routes back in front), then append a replacement; two rebuilds.
void BM_ModMatrixReplaceInFullPool(benchmark::State& state) {
    vn::ModMatrix m = fullPool();
    for (auto _ : state) {
        const vn::ModMatrix::Route r = m.route(0);
        m.remove(r.id);
        benchmark::DoNotOptimize(m.place(r.source, r.destination, r.depth));
    }
}
BENCHMARK(BM_ModMatrixReplaceInFullPool);

}  // namespace
