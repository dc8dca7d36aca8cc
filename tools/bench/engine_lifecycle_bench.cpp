// What one more instance costs: creating, preparing and destroying an engine through the flat
// interface. The first entry runs once and must stay first in this binary, so that it pays for
// everything built once per process; the later entries show what each further instance costs
// while another engine lives. "heap_mb" is what one engine holds on the heap after creation
// (counted by this binary's operator new), "ms" the wall time of one creation.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "capi.h"

namespace {

std::atomic<long long> gLiveBytes{0};

void* countedAlloc(std::size_t n, std::size_t align) {
    void* p = nullptr;
    if (align <= alignof(std::max_align_t)) {
        p = std::malloc(n == 0 ? 1 : n);
    } else if (posix_memalign(&p, align, n == 0 ? 1 : n) != 0) {
        p = nullptr;
    }
    if (p == nullptr) throw std::bad_alloc();
    gLiveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}

void countedFree(void* p) noexcept {
    if (p == nullptr) return;
    gLiveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

double liveMb() { return static_cast<double>(gLiveBytes.load()) / (1024.0 * 1024.0); }

constexpr double kRate = 48000.0;

// The very first engine of the process: pays for every table built once per rate.
void BM_EngineCreateFirst(benchmark::State& state) {
    for (auto _ : state) {
        const double before = liveMb();
        vn_handle h = vn_create(kRate);
        state.counters["heap_mb"] = liveMb() - before;
        vn_destroy(h);
    }
}
BENCHMARK(BM_EngineCreateFirst)->Iterations(1)->Unit(benchmark::kMillisecond);

// A further engine while one lives (a session loading its second track): create and destroy.
void BM_EngineCreateLater(benchmark::State& state) {
    vn_handle keep = vn_create(kRate);
    double held = 0.0;
    for (auto _ : state) {
        const double before = liveMb();
        vn_handle h = vn_create(kRate);
        held = liveMb() - before;
        vn_destroy(h);
    }
    state.counters["heap_mb"] = held;
    vn_destroy(keep);
}
BENCHMARK(BM_EngineCreateLater)->Unit(benchmark::kMillisecond);

// The plug-in's path for the first instance of a process, the tables aside: a short-lived
// unprepared engine for the registry, then the real one created at the host's rate, while another
// engine lives. Later instances read the registry the first one parsed: theirs is BM_EngineCreateLater.
void BM_PluginInstancePath(benchmark::State& state) {
    vn_handle keep = vn_create(kRate);
    for (auto _ : state) {
        vn_handle scratch = vn_create_unprepared();
        benchmark::DoNotOptimize(vn_params_json(scratch));
        vn_destroy(scratch);
        vn_handle h = vn_create(kRate);
        vn_destroy(h);
    }
    vn_destroy(keep);
}
BENCHMARK(BM_PluginInstancePath)->Unit(benchmark::kMillisecond);

// A live engine moved to another rate and back (a host changing its rate).
void BM_EnginePrepareRate(benchmark::State& state) {
    vn_handle h = vn_create(kRate);
    for (auto _ : state) {
        vn_prepare(h, 96000.0);
        vn_prepare(h, kRate);
    }
    vn_destroy(h);
}
BENCHMARK(BM_EnginePrepareRate)->Unit(benchmark::kMillisecond);

}  // namespace

void* operator new(std::size_t n) { return countedAlloc(n, 0); }
void* operator new[](std::size_t n) { return countedAlloc(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return countedAlloc(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return countedAlloc(n, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }
void operator delete(void* p, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { countedFree(p); }
