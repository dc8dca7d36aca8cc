/*
 * Replaces the global operator new and delete, so heap requests made through them go through one
 * counting allocator and one counting free. The tallies and the armed failure are thread-local, so
 * a guard or failure object acts only on the thread that uses it. AllocGuard subtracts a snapshot
 * from running totals, while AllocFailure sets a trip point that the allocator compares with its
 * lifetime count.
 */
#include "alloc_guard.h"

#include <cstdlib>
#include <new>

namespace {
thread_local std::size_t tAllocations = 0;
thread_local std::size_t tFrees = 0;
thread_local bool tCounting = false;
thread_local std::size_t tAllTime = 0;
thread_local std::size_t tFailAt = 0;  // 0: never; else the tAllTime value that throws
thread_local bool tFailLater = false;  // and every allocation after it
thread_local bool tFired = false;

void* countedAlloc(std::size_t n, std::size_t align) {
    if (tCounting) ++tAllocations;
    // The count rises before the test, so a request that throws is counted too. Zero needs its own
    // check, since every count is >= 0.
    if (++tAllTime >= tFailAt && tFailAt != 0) {
        if (!tFailLater) tFailAt = 0;
        tFired = true;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would be taken for an exhausted heap below.
    if (n == 0) n = 1;
    // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 = 128.
    void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) / align * align)
                                                : std::malloc(n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void countedFree(void* p) noexcept {
    if (tCounting && p != nullptr) ++tFrees;
    // free releases memory from both malloc and aligned_alloc, so the deletes can ignore size and
    // alignment.
    std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return countedAlloc(n, 0); }
void* operator new[](std::size_t n) { return countedAlloc(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return countedAlloc(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return countedAlloc(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return countedAlloc(n, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return countedAlloc(n, static_cast<std::size_t>(a));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept {
    return operator new(n, a, t);
}
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }
void operator delete(void* p, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { countedFree(p); }

namespace vn::test {

// outer_ is read before counting is switched on, so a nested guard finds it on and leaves it on
// when it ends.
AllocGuard::AllocGuard() : start_(tAllocations), freeStart_(tFrees), outer_(!tCounting) { tCounting = true; }

AllocGuard::~AllocGuard() {
    if (outer_) tCounting = false;
}

std::size_t AllocGuard::count() const { return tAllocations - start_; }

std::size_t AllocGuard::frees() const { return tFrees - freeStart_; }

AllocFailure::AllocFailure(std::size_t nth, bool andLater) {
    tFired = false;
    tFailLater = andLater;
    // With 10 allocations so far and nth 1, the trip point is 11, which the next request reaches.
    tFailAt = nth == 0 ? 0 : tAllTime + nth;
}

AllocFailure::~AllocFailure() { tFailAt = 0; }

bool AllocFailure::fired() const { return tFired; }

std::size_t allocationsSoFar() { return tAllTime; }

}  // namespace vn::test
