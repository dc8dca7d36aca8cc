#pragma once
// Modulation sources and destinations with their tables: the depth scale of every destination and
// the mask of the destinations the effects chain applies once per block.

#include <array>
#include <cstddef>
#include <cstdint>

#include "mod_dest_rows.h"
#include "mod_destinations.h"
#include "mod_sources.h"

namespace vn {

namespace mod_routing_detail {

constexpr std::array<float, kModDestCount> scalesOf(const std::array<ModDestInfo, kModDestCount>& rows) {
    std::array<float, kModDestCount> k{};
    for (std::size_t d = 0; d < rows.size(); ++d) k[d] = rows[d].k;
    return k;
}

}  // namespace mod_routing_detail

// The depth scale k of each destination; a route's scaled depth is its depth times k.
inline constexpr std::array<float, kModDestCount> kModDestScaleK = mod_routing_detail::scalesOf(kModDestInfo);

// Bit d of word d / 64 marks block-rate destination d: 42..59, 76..152, 191..193, 195..203 and
// 209..211 (110 in all). Every other destination is applied in the voices.
inline constexpr std::array<std::uint64_t, 4> kGlobalDestMask = {
    0x0ffffc0000000000ull, 0xfffffffffffff000ull, 0x8000000001ffffffull, 0x00000000000e0ffbull};

// Whether destination d (any number) is one of the block-rate destinations.
constexpr bool isBlockRateDest(std::uint32_t d) {
    return d < kModDestCount && ((kGlobalDestMask[d >> 6] >> (d & 63)) & 1u) != 0;
}

// The lowest block-rate destination: the modulated flags of the block-rate pass start there.
inline constexpr std::uint16_t kFirstBlockRateDest = toIndex(ModDestination::StompDrive);
static_assert([] {
    for (std::uint32_t d = 0; d < kFirstBlockRateDest; ++d)
        if (isBlockRateDest(d)) return false;
    return isBlockRateDest(kFirstBlockRateDest);
}());

static_assert(std::size(kModDestScaleK) == 216);
static_assert(std::size(kModDestInfo) == 216);
static_assert(kModSourceCount == 50);

// Whether the route operations accept a route with these numbers (retired and unknown ones are refused).
constexpr bool isAcceptedModSource(std::uint16_t source) {
    return source < kModSourceCount && source != toIndex(ModSource::Ramp2);
}
constexpr bool isAcceptedModDest(std::uint16_t destination) {
    return destination < kModDestCount && kModDestInfo[destination].rate != ModDestRate::Retired;
}

}  // namespace vn
