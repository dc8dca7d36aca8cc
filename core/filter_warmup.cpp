// The filter tables' warm-up: which models hold per-rate tables, and the helpers that build them.

#include "filter_warmup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "filter_bank.h"

namespace vn {

namespace {

constexpr int kMaxHelpers = 4;

// The models that read per-rate tables, the costliest first so that no helper starts a long build
// last. A model missing here still has its tables built, by the voices' own preparation.
constexpr std::array<FilterBank::Model, 8> kTableModels = {
    FilterBank::Model::DiodeLadder, FilterBank::Model::Comb,     FilterBank::Model::LowpassGate,
    FilterBank::Model::Cem3320,     FilterBank::Model::RolandOta, FilterBank::Model::Ssm2040,
    FilterBank::Model::SallenKey,   FilterBank::Model::SvfOta,
};
constexpr int kJobsPerRate = static_cast<int>(kTableModels.size());

// Rates a warm-up has taken: its helpers built them, or the caller's thread did.
std::mutex gTakenMutex;
std::vector<double> gTaken;

bool take(double rate) {
    std::lock_guard<std::mutex> lock(gTakenMutex);
    if (std::find(gTaken.begin(), gTaken.end(), rate) != gTaken.end()) return false;
    gTaken.push_back(rate);
    return true;
}

}  // namespace

FilterTableWarmup::FilterTableWarmup(double rateA, double rateB) noexcept {
    try {
        for (const double r : {rateA, rateB})
            if (r > 0.0 && std::isfinite(r) && take(r))
                rates_[rateCount_++] = r;
        if (rateCount_ == 0) return;
        const int cores = static_cast<int>(std::thread::hardware_concurrency());
        const int helpers = std::clamp(cores - 1, 0, std::min(kMaxHelpers, rateCount_ * kJobsPerRate));
        threads_.reserve(static_cast<std::size_t>(helpers));
        for (int i = 0; i < helpers; ++i) threads_.emplace_back([this] { work(); });
    } catch (...) {
        // Out of memory or threads: the helpers that started go on, the rest is built by the caller.
    }
}

FilterTableWarmup::~FilterTableWarmup() {
    for (std::thread& t : threads_) t.join();
}

void FilterTableWarmup::work() noexcept {
    try {
        FilterBank bank;  // one model of each kind, prepared only for the jobs this helper takes
        const int jobs = rateCount_ * kJobsPerRate;
        for (int j = next_.fetch_add(1, std::memory_order_relaxed); j < jobs;
             j = next_.fetch_add(1, std::memory_order_relaxed)) {
            const auto model = static_cast<std::size_t>(kTableModels[static_cast<std::size_t>(j / rateCount_)]);
            bank.models_[model]->prepare(Context{rates_[j % rateCount_], 1});
        }
    } catch (...) {
        // A build that ran out of memory leaves no table: the caller's own lookup builds it again.
    }
}

}  // namespace vn
