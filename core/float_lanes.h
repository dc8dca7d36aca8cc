#pragma once
// Four floats in one SSE2 register, and an unaligned load into one: the lanes the effects' sums
// and memories use (GCC's vector extension, so the compiler keeps the order of the operations).

#include <cstring>

namespace vn::lanes {

using Float4 = float __attribute__((vector_size(16)));

inline Float4 load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace vn::lanes
