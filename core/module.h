#pragma once
// The common base of every voice-graph node and every filter model.

#include "context.h"

namespace vn {

// The virtual slots keep this order: destructor, prepare, reset, numIns, numOuts, tick.
// Settings are written into each module's own fields by its owner; the graph only calls these.
class Module {
public:
    virtual ~Module() = default;
    virtual void prepare(const Context& ctx) { (void)ctx; }
    virtual void reset() {}
    virtual int numIns() const = 0;
    virtual int numOuts() const = 0;
    // One sample. Reads numIns() floats from `in` (never more than kMaxInputs) and writes every
    // output. [audio thread] Never allocates, locks or blocks.
    virtual void tick(const float* in, float* out) = 0;

    static constexpr int kMaxInputs = 16;
};

}  // namespace vn
