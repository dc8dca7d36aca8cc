#pragma once
// Counts heap allocations and frees made on this thread while a guard is alive, for the real-time
// tests:
//   AllocGuard g; ...render...; EXPECT_EQ(g.count(), 0u); EXPECT_EQ(g.frees(), 0u);

#include <cstddef>

namespace vn::test {

class AllocGuard {
public:
    AllocGuard();
    ~AllocGuard();
    AllocGuard(const AllocGuard&) = delete;
    AllocGuard& operator=(const AllocGuard&) = delete;

    std::size_t count() const;
    std::size_t frees() const;  // deletes of a non-null pointer

private:
    std::size_t start_;
    std::size_t freeStart_;
    bool outer_;
};

// Makes the nth heap allocation on this thread from now on (1 for the next one) throw
// std::bad_alloc, as an exhausted heap would, while the object lives; with `andLater`, every
// allocation after it too. Tests of what a failed allocation leaves behind.
class AllocFailure {
public:
    explicit AllocFailure(std::size_t nth, bool andLater = false);
    ~AllocFailure();
    AllocFailure(const AllocFailure&) = delete;
    AllocFailure& operator=(const AllocFailure&) = delete;

    bool fired() const;  // the failing allocation was reached
};

// Heap allocations made on this thread so far (counted whether or not a guard is alive).
std::size_t allocationsSoFar();

}  // namespace vn::test
