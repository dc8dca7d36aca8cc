#pragma once
// The first preparation at a voice rate builds every filter model's per-rate tables, a few hundred
// million instructions. A warm-up hands them to helper threads, one model and rate at a time,
// while the caller goes on preparing (the wavetable banks first); the voices' own lookups then find
// the tables built, wait for one under way, or build one no helper has reached. The tables are the
// same bits whichever thread builds them.

#include <atomic>
#include <thread>
#include <vector>

namespace vn {

class FilterTableWarmup {
public:
    // Starts helpers for whichever of the two voice rates no warm-up of this process has taken yet;
    // none once they have been. Never throws: what it cannot start, the caller's thread builds.
    // Prepare only.
    FilterTableWarmup(double rateA, double rateB) noexcept;
    ~FilterTableWarmup();  // waits for the helpers
    FilterTableWarmup(const FilterTableWarmup&) = delete;
    FilterTableWarmup& operator=(const FilterTableWarmup&) = delete;

    int helpers() const { return static_cast<int>(threads_.size()); }

private:
    void work() noexcept;

    double rates_[2] = {0.0, 0.0};
    int rateCount_ = 0;
    std::atomic<int> next_{0};  // the next job: a model and a rate
    std::vector<std::thread> threads_;
};

}  // namespace vn
