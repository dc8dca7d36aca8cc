#pragma once
// Counts heap allocations made on this thread while a guard is alive, for the real-time tests:
//   AllocGuard g; ...render...; EXPECT_EQ(g.count(), 0u);

#include <cstddef>

namespace vn::test {

class AllocGuard {
public:
    AllocGuard();
    ~AllocGuard();
    AllocGuard(const AllocGuard&) = delete;
    AllocGuard& operator=(const AllocGuard&) = delete;

    std::size_t count() const;

private:
    std::size_t start_;
    bool outer_;
};

}  // namespace vn::test
