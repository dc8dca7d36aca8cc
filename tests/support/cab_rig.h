#pragma once
// A cabinet for the tests: prepared at a rate (heap-held: its kernels are large) and engaged. The
// stage tests empty its heard convolution engine, so that the stages after it see their input
// unchanged.

#include <memory>

#include "fx/cab.h"
#include "test_context.h"

namespace vn::test {

inline std::unique_ptr<CabT<128>> engagedCab(double rate = 48000.0, bool convolving = false) {
    auto cab = std::make_unique<CabT<128>>();
    cab->prepare(contextAt(rate));
    cab->bypass_ = 0;
    if (!convolving) cab->engines_[static_cast<std::size_t>(cab->activeEngine_)].partitions = 0;
    return cab;
}

}  // namespace vn::test
