#pragma once
// Four floats or two doubles in one SSE2 register, and unaligned loads and stores: the lanes the
// effects' sums and memories and the wavetable transform use (GCC's vector extension, so the
// compiler keeps the order of the operations).

#include <cstring>

namespace vn::lanes {

using Float4 = float __attribute__((vector_size(16)));

using Double2 = double __attribute__((vector_size(16)));

inline Float4 load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline Double2 load2(const double* p) {
    Double2 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store2(double* p, Double2 v) { std::memcpy(p, &v, sizeof v); }

}  // namespace vn::lanes
