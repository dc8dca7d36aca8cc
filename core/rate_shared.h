#pragma once
// The process-wide cache of read-only data that depends on the sample rate alone and is the same
// for every engine (the cabinet's built-in spectra, its room design). Each kind (Data type) has
// its own list and mutex; an entry is built once per exact rate and never changed or freed until
// exit, so the references handed out stay valid and readers (the audio thread among them) take no
// lock.

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vn {

namespace rate_shared_detail {

template <typename Data>
struct Cache {
    struct Entry {
        double rate;
        std::unique_ptr<const Data> data;  // growing the list moves the pointer, never the data
    };
    std::mutex mutex;
    std::vector<Entry> entries;
};

template <typename Data>
Cache<Data>& cacheFor() {
    static Cache<Data> cache;  // thread-safe one-time initialisation; destroyed at exit
    return cache;
}

}  // namespace rate_shared_detail

// The data of this kind for exactly `rate`, calling build(data, rate) on a default-constructed new
// one on a miss. The lock is held through the build, so a second engine missing the same rate waits
// and then reuses the result. A throwing build leaves the cache unchanged and propagates.
// May allocate and block: prepare only.
template <typename Data, typename Build>
const Data& sharedPerRate(double rate, Build&& build) {
    auto& cache = rate_shared_detail::cacheFor<Data>();
    std::lock_guard<std::mutex> lock(cache.mutex);
    for (const auto& e : cache.entries)
        if (e.rate == rate) return *e.data;  // exact match: no tolerance on purpose
    auto data = std::make_unique<Data>();
    std::forward<Build>(build)(*data, rate);
    const Data& ref = *data;
    cache.entries.push_back({rate, std::move(data)});
    return ref;
}

}  // namespace vn
