#pragma once
// The cabinet the cabinet benchmarks run: prepared at 48 kHz (heap-held: its kernels are large) and
// engaged.

#include <memory>

#include "context.h"
#include "fx/cab.h"

namespace vn::bench {

inline std::unique_ptr<CabT<128>> engagedCab() {
    auto cab = std::make_unique<CabT<128>>();
    Context ctx;
    ctx.rate = 48000.0;
    cab->prepare(ctx);
    cab->bypass_ = 0;
    return cab;
}

}  // namespace vn::bench
