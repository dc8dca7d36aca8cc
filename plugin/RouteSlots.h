#pragma once
// The processor's 64 modulation-route slots as the editor and the saved state see them. Writers:
// the editor's route messages and state restore; reader: the audio thread after the dirty flag.
// Each field is a relaxed atomic: a slot written while the audio thread reads it may be pushed
// half old, half new, but the writer then sets the dirty flag again and the next block pushes it
// whole.

#include <array>
#include <atomic>
#include <cstdint>

namespace velorin {

struct RouteSlot {
    bool enabled = false;
    std::int32_t source = 0;
    std::int32_t destination = 0;
    bool operator==(const RouteSlot&) const = default;
};

class RouteSlots {
public:
    static constexpr int kCount = 64;
    using Table = std::array<RouteSlot, kCount>;

    void set(int slot, const RouteSlot& r) noexcept {
        if (slot < 0 || slot >= kCount) return;
        Atomic& a = slots_[std::size_t(slot)];
        a.source.store(r.source, std::memory_order_relaxed);
        a.destination.store(r.destination, std::memory_order_relaxed);
        a.enabled.store(r.enabled, std::memory_order_relaxed);
    }
    RouteSlot get(int slot) const noexcept {
        if (slot < 0 || slot >= kCount) return {};
        const Atomic& a = slots_[std::size_t(slot)];
        return {a.enabled.load(std::memory_order_relaxed), a.source.load(std::memory_order_relaxed),
                a.destination.load(std::memory_order_relaxed)};
    }
    Table table() const noexcept {
        Table t;
        for (int s = 0; s < kCount; ++s) t[std::size_t(s)] = get(s);
        return t;
    }
    void assign(const Table& t) noexcept {
        for (int s = 0; s < kCount; ++s) set(s, t[std::size_t(s)]);
    }

private:
    struct Atomic {
        std::atomic<bool> enabled{false};
        std::atomic<std::int32_t> source{0};
        std::atomic<std::int32_t> destination{0};
    };
    std::array<Atomic, kCount> slots_{};
};

}  // namespace velorin
