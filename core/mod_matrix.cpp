#include "mod_matrix.h"

#include <cmath>

namespace vn {

ModMatrix::ModMatrix(const float* scale, std::size_t scaleCount) : scale_(scale), scaleCount_(scaleCount) {
    reloadGlobalDests();
}

void ModMatrix::reloadGlobalDests() {
    globalDests_.clear();
    for (std::size_t w = 0; w < kGlobalDestMask.size(); ++w) globalDests_.setWord(w, kGlobalDestMask[w]);
    rebuild();
}

void ModMatrix::rebuild() {
    // Stable partition by shifting: per-voice routes move to the front, each class keeps its order.
    std::int32_t pv = 0;
    for (std::int32_t i = 0; i < count_; ++i) {
        if (!isPerVoice(routes_[static_cast<std::size_t>(i)])) continue;
        if (i != pv) {
            const Route r = routes_[static_cast<std::size_t>(i)];
            for (std::int32_t j = i; j > pv; --j)
                routes_[static_cast<std::size_t>(j)] = routes_[static_cast<std::size_t>(j - 1)];
            routes_[static_cast<std::size_t>(pv)] = r;
        }
        ++pv;
    }
    perVoiceCount_ = pv;

    perVoiceSources_.clear();
    globalSources_.clear();
    for (std::int32_t i = 0; i < count_; ++i) {
        const Route& r = routes_[static_cast<std::size_t>(i)];
        (i < perVoiceCount_ ? perVoiceSources_ : globalSources_).set(r.source);
    }

    distinctCount_ = 0;
    for (std::int32_t i = 0; i < perVoiceCount_; ++i) appendDistinct(routes_[static_cast<std::size_t>(i)].destination);
    perVoiceDistinctCount_ = distinctCount_;
    for (std::int32_t i = perVoiceCount_; i < count_; ++i)
        appendDistinct(routes_[static_cast<std::size_t>(i)].destination);
}

void ModMatrix::appendDistinct(std::uint16_t destination) {
    for (std::int32_t j = 0; j < distinctCount_; ++j)
        if (distinctDests_[static_cast<std::size_t>(j)] == destination) return;
    distinctDests_[static_cast<std::size_t>(distinctCount_++)] = destination;
}

std::uint32_t ModMatrix::takeRouteId() {
    // Ids are never reused. After 2^32 placements the counter wraps; it then skips 0 and any id
    // that is still live, so ids stay unique among the live routes.
    std::uint32_t id = nextRouteId_++;
    while (id == 0 || find(id) >= 0) id = nextRouteId_++;
    return id;
}

std::uint32_t ModMatrix::place(std::uint16_t source, std::uint16_t destination, float depth) {
    if (count_ >= kMaxRoutes) return 0;
    if (!std::isfinite(depth)) depth = 0.0f;
    Route& r = routes_[static_cast<std::size_t>(count_)];
    r.source = source;
    r.destination = destination;
    r.depth = depth;
    r.scaledDepth = depth * scaleOf(destination);
    r.id = takeRouteId();
    ++count_;
    const std::uint32_t id = r.id;  // r may move in the rebuild
    rebuild();
    return id;
}

bool ModMatrix::remove(std::uint32_t id) {
    const std::int32_t i = find(id);
    if (i < 0) return false;
    // Not order-preserving: the last route fills the hole and the rebuild restores the split.
    const auto last = static_cast<std::size_t>(count_ - 1);
    routes_[static_cast<std::size_t>(i)] = routes_[last];
    routes_[last] = Route{};
    --count_;
    rebuild();
    return true;
}

bool ModMatrix::setDepth(std::uint32_t id, float depth) {
    const std::int32_t i = find(id);
    if (i < 0) return false;
    if (!std::isfinite(depth)) depth = 0.0f;
    Route& r = routes_[static_cast<std::size_t>(i)];
    r.depth = depth;
    r.scaledDepth = depth * scaleOf(r.destination);
    return true;
}

std::int32_t ModMatrix::find(std::uint32_t id) const {
    if (id == 0) return -1;
    for (std::int32_t i = 0; i < count_; ++i)
        if (routes_[static_cast<std::size_t>(i)].id == id) return i;
    return -1;
}

}  // namespace vn
