#pragma once
// The Context a test prepares a module with: the given rate, the other settings at their defaults.

#include "context.h"

namespace vn::test {

inline Context contextAt(double rate) {
    Context c;
    c.rate = rate;
    return c;
}

}  // namespace vn::test
