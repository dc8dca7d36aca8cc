#pragma once
// A virtual-analogue oscillator for the oscillator tests: `wave` at hz, prepared at rate fs.

#include "osc_va.h"

namespace vn::test {

inline OscVA makeOsc(double fs, int wave, double hz) {
    OscVA o;
    o.wave_ = wave;
    o.hz_ = hz;
    Context ctx;
    ctx.rate = fs;
    o.prepare(ctx);
    return o;
}

}  // namespace vn::test
