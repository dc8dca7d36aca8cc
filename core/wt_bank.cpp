// Wavetable bank build and the process-wide bank cache.

#include "wt_bank.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vn::wt {

namespace {

constexpr int kBuildHelpers = 3;  // threads besides the caller that build a bank's shapes

}  // namespace

int Bank::storedIndex(int shape) {
    if (shape < 0 || shape >= kShapeCount || shape == static_cast<int>(Shape::Pls)) return -1;
    return shape == 0 ? 0 : shape - 1;
}

bool Bank::prepare(double sampleRate) {
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) return false;
    if (built_ && sampleRate == sampleRate_) return false;
    built_ = false;
    sampleRate_ = sampleRate;
    zoneOffset_ = 4.0 * std::log2(sampleRate / kNote0Hz);
    planZones();

    tables_.assign(static_cast<std::size_t>(kStoredShapes) * mipCount_ * kTableStride, 0.0f);
    // Hundreds of FFTs, and the shapes are independent: a few helper threads share them out, each
    // with its own scratch, so every table comes out exactly as one thread would write it. The
    // first engine of a process waits for this. Whatever helper cannot start, this thread covers.
    const unsigned cores = std::thread::hardware_concurrency();
    const int helpers = std::clamp(static_cast<int>(cores) - 1, 0, kBuildHelpers);
    std::vector<std::unique_ptr<Scratch>> scratch;  // allocated here, so the helpers never allocate
    for (int i = 0; i <= helpers; ++i) scratch.push_back(std::make_unique<Scratch>());
    std::atomic<int> next{0};
    const auto work = [this, &next](Scratch* own) {
        for (int s = next.fetch_add(1, std::memory_order_relaxed); s < kShapeCount;
             s = next.fetch_add(1, std::memory_order_relaxed))
            if (storedIndex(s) >= 0) buildShape(s, *own);
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(helpers));
    for (int i = 1; i <= helpers; ++i) {
        try {
            threads.emplace_back(work, scratch[static_cast<std::size_t>(i)].get());
        } catch (const std::system_error&) {
            break;
        }
    }
    work(scratch[0].get());
    for (std::thread& t : threads) t.join();
    built_ = true;
    return true;
}

// Each zone gets the largest harmonic count whose top partial stays below 0.2375 of the rate at
// the zone's top frequency; zones with equal counts share one mip level.
void Bank::planZones() {
    harmonics_.clear();
    for (int z = 0; z < kZoneCount; ++z) {
        const double fTop = kNote0Hz * std::exp2((z + 1) / 4.0);
        const double h = std::clamp(std::floor(kHarmonicCeiling * sampleRate_ / fTop), 0.0,
                                    static_cast<double>(kMaxHarmonic));
        const auto H = static_cast<std::uint32_t>(h);
        const auto it = std::find(harmonics_.begin(), harmonics_.end(), H);
        if (it != harmonics_.end()) {
            zoneMip_[static_cast<std::size_t>(z)] = static_cast<std::uint32_t>(it - harmonics_.begin());
        } else {
            zoneMip_[static_cast<std::size_t>(z)] = static_cast<std::uint32_t>(harmonics_.size());
            harmonics_.push_back(H);
        }
    }
    mipCount_ = harmonics_.size();
}

struct Bank::Scratch {
    std::array<Partial, kSpectrumSize> partials{};
    std::array<double, kFftSize> re{};
    std::array<double, kFftSize> im{};

    // Fills the FFT buffers with partials 1..harmonics and transforms them into one cycle (in re).
    void synthesise(std::uint32_t harmonics) {
        re.fill(0.0);
        im.fill(0.0);
        for (std::uint32_t k = 1; k <= harmonics; ++k) {
            const double a = partials[k].amplitude;
            if (a == 0.0) continue;
            // Hermitian pair: bins k and N - k together give a sin(2 pi k n / N + p).
            const double half = 0.5 * a;
            const double sp = std::sin(partials[k].phase);
            const double cp = std::cos(partials[k].phase);
            re[k] = half * sp;
            im[k] = -half * cp;
            re[kFftSize - k] = half * sp;
            im[kFftSize - k] = half * cp;
        }
        inverseFft(re.data(), im.data());
    }

    // Gain that gives the full-spectrum cycle the RMS of a +-1 saw, unless its peak would pass 2.
    float levelGain() {
        synthesise(kMaxHarmonic);
        double sumSq = 0.0;
        double peak = 0.0;
        for (int n = 0; n < kFftSize; ++n) {
            sumSq += re[n] * re[n];
            peak = std::max(peak, std::abs(re[n]));
        }
        const double ms = sumSq / kFftSize;
        double g = 1.0;
        if (ms != 0.0 && peak > 0.0) {
            g = kSawRms / std::sqrt(ms);
            if (peak * g > 2.0) g = 2.0 / peak;
        }
        return static_cast<float>(g);
    }
};

void Bank::buildShape(int s, Scratch& scratch) {
    const int stored = storedIndex(s);
    designSpectrum(static_cast<Shape>(s), scratch.partials.data());
    // SAW, TRI and SIN keep their natural level; the designed shapes are matched to the saw.
    const float g = s >= static_cast<int>(Shape::Formant) ? scratch.levelGain() : 1.0f;
    for (std::size_t m = 0; m < mipCount_; ++m) {
        scratch.synthesise(harmonics_[m]);
        float* t = tables_.data() + (static_cast<std::size_t>(stored) * mipCount_ + m) * kTableStride;
        for (int n = 0; n < kTableSize; ++n) t[n] = static_cast<float>(scratch.re[n]) * g;
        t[kTableSize] = t[0];
    }
}

namespace {

constexpr int kCacheSlots = 8;

// A rate of 0 marks an empty slot. The builder (under the mutex) stores the bank, then publishes
// the rate with release; any thread's unlocked scan acquires the rate before it reads the bank.
struct CacheSlot {
    std::atomic<const Bank*> bank{nullptr};
    std::atomic<double> rate{0.0};
};

CacheSlot gSlots[kCacheSlots];
std::mutex gBuildMutex;

// Banks of further rates, once the cache is full: shared by every holder of the same rate and
// freed with the last one. Guarded by gBuildMutex.
struct UncachedBank {
    double rate;
    std::weak_ptr<const Bank> bank;
};
std::vector<UncachedBank> gUncached;
static_assert(std::atomic<double>::is_always_lock_free);

// Non-owning reference: the aliasing constructor with an empty owner allocates nothing.
BankRef cachedRef(const Bank* b) { return BankRef(BankRef{}, b); }

const Bank* scan(double sampleRate) {
    for (auto& slot : gSlots)
        if (slot.rate.load(std::memory_order_acquire) == sampleRate)
            return slot.bank.load(std::memory_order_relaxed);
    return nullptr;
}

}  // namespace

BankRef sharedBank(double sampleRate) {
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) return {};
    if (const Bank* b = scan(sampleRate)) return cachedRef(b);

    std::lock_guard<std::mutex> lock(gBuildMutex);
    if (const Bank* b = scan(sampleRate)) return cachedRef(b);
    std::erase_if(gUncached, [](const UncachedBank& u) { return u.bank.expired(); });
    for (const UncachedBank& u : gUncached)
        if (u.rate == sampleRate)
            if (BankRef held = u.bank.lock()) return held;

    auto bank = std::make_unique<Bank>();
    bank->prepare(sampleRate);
    for (auto& slot : gSlots) {
        if (slot.rate.load(std::memory_order_relaxed) != 0.0) continue;
        const Bank* b = bank.release();  // cached banks live for the process
        slot.bank.store(b, std::memory_order_relaxed);
        slot.rate.store(sampleRate, std::memory_order_release);
        return cachedRef(b);
    }
    // Every slot is taken: the holders of this rate share the bank, and the last one frees it.
    BankRef owned(std::move(bank));
    gUncached.push_back({sampleRate, owned});
    return owned;
}

}  // namespace vn::wt
