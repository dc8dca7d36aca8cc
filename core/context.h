#pragma once
// The settings every signal module, filter model and effect is prepared with.

#include <cstdint>

namespace vn {

// Append only: the values are stored in states and patches.
enum class RenderQuality : std::uint8_t {
    Eco = 0,
    StudioLite = 1,
    Studio = 2,
    MasterLite = 3,
    Master = 4,
};

struct Context {
    double rate = 96000.0;      // the rate the receiver runs at (host rate x factor inside the voice loop)
    std::int32_t factor = 2;    // oversampling factor of the voice loop, 1 or 2
    std::uint8_t quality = 2;   // a RenderQuality value
};

}  // namespace vn
