// Staging a user impulse response: built on the caller's thread into the cabinet's idle engine and
// handed to the audio thread as a pending switch. Allocates and may wait; never on the audio thread.

#include <algorithm>
#include <chrono>
#include <thread>

#include "fx/cab.h"

namespace vn {

namespace {

using Clock = std::chrono::steady_clock;

// Polls `ready` until it holds or `timeoutMs` passed (or the overall deadline): yields for the
// first 63 attempts, then sleeps 200 us per attempt.
template <typename Ready>
bool waitUntil(Ready ready, int timeoutMs, Clock::time_point deadline) {
    const Clock::time_point until = std::min(deadline, Clock::now() + std::chrono::milliseconds(timeoutMs));
    for (int attempt = 0; !ready(); ++attempt) {
        if (Clock::now() >= until) return false;
        if (attempt < 63) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    return true;
}

}  // namespace

template <int kBlock>
void CabT<kBlock>::buildEngine(ConvEngine& engine, const float* samples, int n) {
    engine.partitions = buildKernel(engine.kernel, samples, n);
    engine.builtin = nullptr;
    const auto lanes = static_cast<std::size_t>(engine.partitions) * kPartitionLanes;
    if (engine.delayLine.size() < lanes) engine.delayLine.resize(lanes);
    std::fill(engine.delayLine.begin(), engine.delayLine.end(), Lane{});
    engine.reset();
}

template <int kBlock>
bool CabT<kBlock>::stageIr(const float* samples, int n, int timeoutMs) {
    const int timeout = std::max(1, timeoutMs < 0 ? stageTimeoutMs() : timeoutMs);
    // Each wait has the timeout; all of them together at most twice it.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(2 * timeout);
    const auto nothingPending = [this] { return switchPending_.load(std::memory_order_acquire) == kSwitchNone; };
    for (;;) {
        if (!waitUntil(nothingPending, timeout, deadline)) return false;
        if (!waitUntil([this] { return tryLockStage(); }, timeout, deadline)) return false;
        // The audio thread may have attached a built-in between the two waits: never write an
        // engine while a switch is pending; let go of the lock and wait again.
        if (nothingPending()) break;
        unlockStage();
    }
    const int target = 1 - activeEngine_;
    buildEngine(engines_[static_cast<std::size_t>(target)], samples, n);
    stagedFromBuiltin_ = builtinIndex_.load(std::memory_order_relaxed);
    requestedBuiltin_.store(-1, std::memory_order_relaxed);  // a waiting built-in request is cancelled
    builtinIndex_.store(-1, std::memory_order_relaxed);
    switchEngine_ = target;
    stagedAttach_ = ++attachCount_;
    switchPending_.store(kSwitchPublished, std::memory_order_release);  // last: the engine is complete
    unlockStage();
    return true;
}

template <int kBlock>
bool CabT<kBlock>::unstage() {
    const int timeout = stageTimeoutMs();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(2 * timeout);
    for (;;) {
        if (!waitUntil([this] { return tryLockStage(); }, timeout, deadline)) return false;
        if (attachCount_ != stagedAttach_) {  // another response came since: it stands
            unlockStage();
            return true;
        }
        std::uint8_t state = kSwitchPublished;
        if (switchPending_.compare_exchange_strong(state, kSwitchNone, std::memory_order_acq_rel)) {
            // Withdrawn before its crossfade started: the audio thread never saw the engine.
            switchEngine_ = -1;
            builtinIndex_.store(stagedFromBuiltin_, std::memory_order_relaxed);
            unlockStage();
            return true;
        }
        if (state == kSwitchNone) {
            // The staged response plays; the previous one is still in the idle engine: fade back.
            const int idle = 1 - activeEngine_;
            engines_[static_cast<std::size_t>(idle)].reset();
            builtinIndex_.store(stagedFromBuiltin_, std::memory_order_relaxed);
            switchEngine_ = idle;
            stagedAttach_ = ++attachCount_;
            switchPending_.store(kSwitchPublished, std::memory_order_release);
            unlockStage();
            return true;
        }
        unlockStage();  // fading: wait for the end
        if (!waitUntil([this] { return switchPending_.load(std::memory_order_acquire) == kSwitchNone; }, timeout,
                       deadline)) {
            return false;
        }
    }
}

template void CabT<128>::buildEngine(ConvEngine&, const float*, int);
template bool CabT<128>::stageIr(const float*, int, int);
template bool CabT<128>::unstage();

}  // namespace vn
