#pragma once
// The route pool: at most 64 modulation routes, the per-voice ones first and the block-rate ones
// (the effects chain's destinations) after them, with the sets and the destination list the voices
// and the block-rate averaging read. It changes only between render calls, on the thread that
// drives the engine; the voices read it on that same thread, so nothing is locked. Nothing here
// allocates.

#include <array>
#include <cstddef>
#include <cstdint>

#include "mod_routing.h"

namespace vn {

// A set of the numbers 0..511; testing a larger number yields false and setting one does nothing.
class BitSet512 {
public:
    bool test(std::uint32_t n) const { return n < 512 && ((words_[n >> 6] >> (n & 63)) & 1u) != 0; }
    void set(std::uint32_t n) {
        if (n < 512) words_[n >> 6] |= std::uint64_t{1} << (n & 63);
    }
    void clear() { words_.fill(0); }
    std::uint64_t word(std::size_t i) const { return i < words_.size() ? words_[i] : 0; }
    void setWord(std::size_t i, std::uint64_t w) {
        if (i < words_.size()) words_[i] = w;
    }
    bool operator==(const BitSet512&) const = default;

private:
    std::array<std::uint64_t, 8> words_{};
};

class ModMatrix {
public:
    static constexpr std::int32_t kMaxRoutes = 64;

    struct Route {
        std::uint16_t source = 0;       // a ModSource number
        std::uint16_t destination = 0;  // a ModDestination number
        float depth = 0.0f;             // the slot's depth, -15..15; never non-finite
        float scaledDepth = 0.0f;       // depth x k of the destination
        std::uint32_t id = 0;           // unique for the engine's life; 0 is never a route id
        bool operator==(const Route&) const = default;
    };

    // The scale table gives k per destination; where it is absent or too short, k counts as 1.
    explicit ModMatrix(const float* scale = kModDestScaleK.data(), std::size_t scaleCount = kModDestScaleK.size());

    // Reloads the block-rate destinations from kGlobalDestMask and rebuilds. Routes survive.
    void reloadGlobalDests();

    // Re-derives the per-voice/block-rate split (stable), the two source sets and the distinct
    // destination list after the routes changed.
    void rebuild();

    // Appends a route with the next id and rebuilds. A non-finite depth is stored as 0.
    // Returns the id, or 0 (nothing appended, no id used) when the pool is full.
    std::uint32_t place(std::uint16_t source, std::uint16_t destination, float depth);

    // Removes the live route with this id: the last route moves into its place, then the pool is
    // rebuilt. False, with nothing changed, when no live route has the id.
    bool remove(std::uint32_t id);

    // Sets a live route's depth (non-finite as 0) and scaled depth; false when no live route has the id.
    bool setDepth(std::uint32_t id, float depth);

    // Pool index of the live route with this id, or -1. Id 0 is never found.
    std::int32_t find(std::uint32_t id) const;

    // k of a destination, 1 where the scale table does not reach it.
    float scaleOf(std::uint16_t destination) const {
        return scale_ != nullptr && destination < scaleCount_ ? scale_[destination] : 1.0f;
    }

    const Route* routes() const { return routes_.data(); }
    const Route& route(std::int32_t i) const { return routes_[static_cast<std::size_t>(i)]; }
    std::int32_t count() const { return count_; }
    std::int32_t perVoiceCount() const { return perVoiceCount_; }
    const BitSet512& globalDests() const { return globalDests_; }
    const BitSet512& perVoiceSources() const { return perVoiceSources_; }
    const BitSet512& globalSources() const { return globalSources_; }
    std::uint32_t nextRouteId() const { return nextRouteId_; }
    const std::uint16_t* distinctDests() const { return distinctDests_.data(); }
    std::int32_t distinctCount() const { return distinctCount_; }
    std::int32_t perVoiceDistinctCount() const { return perVoiceDistinctCount_; }
    // Whether a live route targets the destination (any number).
    bool targets(std::uint32_t destination) const {
        for (std::int32_t i = 0; i < distinctCount_; ++i)
            if (distinctDests_[static_cast<std::size_t>(i)] == destination) return true;
        return false;
    }
    const float* scale() const { return scale_; }
    std::size_t scaleCount() const { return scaleCount_; }

private:
    bool isPerVoice(const Route& r) const { return !globalDests_.test(r.destination); }
    std::uint32_t takeRouteId();
    void appendDistinct(std::uint16_t destination);

    const float* scale_;
    std::size_t scaleCount_;
    std::array<Route, kMaxRoutes> routes_{};  // entries 0 .. count_-1 are live
    std::int32_t count_ = 0;
    std::int32_t perVoiceCount_ = 0;
    BitSet512 globalDests_;
    BitSet512 perVoiceSources_;
    BitSet512 globalSources_;
    std::uint32_t nextRouteId_ = 1;
    std::array<std::uint16_t, kMaxRoutes> distinctDests_{};
    std::int32_t distinctCount_ = 0;
    std::int32_t perVoiceDistinctCount_ = 0;
};

}  // namespace vn
