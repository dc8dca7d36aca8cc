#pragma once
// Reads from circular delay memories, `delay` samples behind `write` (fractional: linear between the
// floor and the next sample), wrapped into the memory.
//
// The engine's memories hold Samples: floats in the default build (half the memory; the rounding
// stays far below hearing) and doubles in the exact-math build that writes the reference renders,
// where every read is what a plain double memory gives. The large ones are Rings: frames of one or
// more lanes (a stereo pair, or the early field's plain and dark pairs) read at one position, with a
// guard frame after the last that repeats the first, so the two frames of a read are always adjacent.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "fast_math.h"

namespace aurelis {

using Sample = std::conditional_t<vn::fast_math::kExact, double, float>;

template <int Lanes, class T = Sample>
struct Ring {
    T* data = nullptr;        // (length + 1) frames, held by the ring's owner
    std::int32_t length = 0;  // frames, without the guard

    static constexpr std::size_t bytesFor(std::int32_t frames) {
        return static_cast<std::size_t>(frames + 1) * Lanes * sizeof(T);
    }
    void attach(T* memory, std::int32_t frames) {
        data = memory;
        length = frames;
    }
    // Zero bits are 0.0 whatever type the memory held before.
    void clear() {
        if (data != nullptr) std::memset(static_cast<void*>(data), 0, bytesFor(length));
    }
    const T* frame(std::int32_t i) const { return data + static_cast<std::size_t>(i) * Lanes; }
    void write(std::int32_t at, const double (&v)[Lanes]) {
        T* f = data + static_cast<std::size_t>(at) * Lanes;
        for (int k = 0; k < Lanes; ++k) f[k] = static_cast<T>(v[k]);
        if (at == 0)
            for (int k = 0; k < Lanes; ++k) f[static_cast<std::size_t>(length) * Lanes + k] = f[k];
    }
    void write(std::int32_t at, double v) requires(Lanes == 1) {
        const double one[1] = {v};
        write(at, one);
    }
};

// A ring with memory of its own.
template <int Lanes, class T = Sample>
struct OwnedRing : Ring<Lanes, T> {
    std::vector<T> memory;

    OwnedRing() = default;
    OwnedRing(const OwnedRing&) = delete;
    OwnedRing& operator=(const OwnedRing&) = delete;
    void allocate(std::int32_t frames) {
        memory.assign(static_cast<std::size_t>(frames + 1) * Lanes, T(0));
        this->attach(memory.data(), frames);
    }
};

// Every lane at one read position, in double.
template <int Lanes, class T>
inline void readBack(const Ring<Lanes, T>& ring, std::int32_t write, double delay, double (&out)[Lanes]) {
    const std::int32_t len = ring.length;
    double pos = write - delay;
    while (pos < 0.0) pos += len;
    // pos is not negative here, so truncation is the floor.
    auto i = static_cast<std::int32_t>(pos);
    const double whole = i;
    if (i >= len) i -= len;  // a delay below half an ulp of the length rounds pos up to it
    const T* a = ring.frame(i);
    const T* b = a + Lanes;
    const double frac = pos - whole;
    for (int k = 0; k < Lanes; ++k) {
        const double x = a[k];
        out[k] = x + (static_cast<double>(b[k]) - x) * frac;
    }
}

template <class T>
inline double readBack(const Ring<1, T>& ring, std::int32_t write, double delay) {
    double v[1];
    readBack(ring, write, delay, v);
    return v[0];
}

template <class T>
inline double readBack(const std::vector<T>& buf, std::int32_t write, double delay) {
    const auto len = static_cast<std::int32_t>(buf.size());
    double pos = write - delay;
    while (pos < 0.0) pos += len;
    const auto i = static_cast<std::int32_t>(pos);  // the floor of a position not below 0
    const double whole = i;
    const std::int32_t i0 = i >= len ? i - len : i;
    const std::int32_t i1 = i0 + 1 == len ? 0 : i0 + 1;
    const double a = buf[static_cast<std::size_t>(i0)];
    return a + (static_cast<double>(buf[static_cast<std::size_t>(i1)]) - a) * (pos - whole);
}

inline void advance(std::int32_t& index, std::int32_t length) {
    if (++index >= length) index = 0;
}

}  // namespace aurelis
