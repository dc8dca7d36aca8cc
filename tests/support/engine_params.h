#pragma once
// Engine tests that write parameters by id and let the catch-up carry them into the voices.

#include <gtest/gtest.h>

#include <memory>

#include "engine.h"

namespace vn::test {

// An engine with its 64 voices prepared at `rate`.
inline std::unique_ptr<Engine> preparedEngine(double rate = 48000.0) {
    auto e = std::make_unique<Engine>();
    e->prepare(rate);
    return e;
}

// The deferred write of a parameter by id; a test naming an unknown id fails.
inline void setParam(Engine& e, const char* id, float value) {
    const std::int32_t i = e.params().indexOf(id);
    ASSERT_GE(i, 0) << "no parameter " << id;
    e.params().set(i, value);
}

// Writes and catches up, as the next render or note-on would.
inline void apply(Engine& e, const char* id, float value) {
    setParam(e, id, value);
    e.catchUpParams();
}

}  // namespace vn::test
