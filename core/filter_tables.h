#pragma once
// The process-wide cache of per-sample-rate filter tables. Each table kind (Table type) has its own
// list and mutex; a table is built once per exact rate, never changed, moved or freed until exit,
// so references handed out stay valid and readers take no lock.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace vn {

namespace filter_tables_detail {

template <typename Table>
struct Cache {
    struct Entry {
        explicit Entry(double r) : rate(r) {}
        double rate;
        std::unique_ptr<const Table> table;  // null until built
        bool building = false;               // a thread is building it outside the lock
    };
    std::mutex mutex;
    std::condition_variable built;  // an entry's build ended, with or without a table
    std::deque<Entry> entries;      // growing it at the end moves no entry
};

// One cache per table kind, whatever builder type looks it up.
template <typename Table>
Cache<Table>& cacheFor() {
    static Cache<Table> cache;  // thread-safe one-time initialisation; destroyed at exit
    return cache;
}

}  // namespace filter_tables_detail

// Returns the table of this kind for exactly `rate`, calling build(table, rate) on a zero-filled
// new table on a miss. The build runs outside the lock, so tables of other rates of the same kind
// can be built at the same time; a second thread missing the same rate waits for the first and
// then reuses its table. A throwing build leaves no table behind (the next miss builds again) and
// propagates. May allocate and block: prepare() or the message thread only.
template <typename Table, typename Build>
const Table& sharedFilterTables(double rate, Build&& build) {
    static_assert(std::is_trivially_default_constructible_v<Table>,
                  "tables are plain arrays, so value-initialisation zero-fills them");
    using Cache = filter_tables_detail::Cache<Table>;
    auto& cache = filter_tables_detail::cacheFor<Table>();
    std::unique_lock<std::mutex> lock(cache.mutex);
    typename Cache::Entry* entry = nullptr;
    for (auto& e : cache.entries)
        if (e.rate == rate) entry = &e;  // exact match: no tolerance on purpose
    if (entry == nullptr) entry = &cache.entries.emplace_back(rate);
    cache.built.wait(lock, [entry] { return !entry->building; });
    if (entry->table != nullptr) return *entry->table;
    entry->building = true;
    lock.unlock();

    std::unique_ptr<Table> table;
    try {
        table = std::make_unique<Table>();  // zero-filled
        std::forward<Build>(build)(*table, rate);
    } catch (...) {
        lock.lock();
        entry->building = false;
        lock.unlock();
        cache.built.notify_all();
        throw;
    }
    const Table& ref = *table;
    lock.lock();
    entry->table = std::move(table);
    entry->building = false;
    lock.unlock();
    cache.built.notify_all();
    return ref;
}

// A model's own view of the cache for the last two rates it was prepared at. The voice pool
// prepares every voice at both of its voice rates (oversampling factor 1 and 2) before it renders,
// so a render-quality change re-prepares the voices at a rate whose tables are already held: that
// returns them without the cache's lock, a build or an allocation.
template <typename Table>
class TwoRateTables {
public:
    // The table for exactly `rate`: the held one, else the cache's (May allocate and block:
    // prepare() or message thread only), which then replaces the less recent of the two.
    template <typename Build>
    const Table& get(double rate, Build&& build) {
        if (held_[0].table != nullptr && held_[0].rate == rate) return *held_[0].table;
        if (held_[1].table != nullptr && held_[1].rate == rate) {
            std::swap(held_[0], held_[1]);
            return *held_[0].table;
        }
        const Table& t = sharedFilterTables<Table>(rate, std::forward<Build>(build));
        held_[1] = held_[0];
        held_[0] = {rate, &t};
        return t;
    }

private:
    struct Held {
        double rate = 0.0;
        const Table* table = nullptr;  // owned by the cache, never freed
    };
    Held held_[2];  // the most recent first
};

// The all-zero table of a kind: what a model reads before its first prepare.
template <typename Table>
const Table& emptyFilterTable() {
    static const Table kEmpty{};
    return kEmpty;
}

}  // namespace vn
