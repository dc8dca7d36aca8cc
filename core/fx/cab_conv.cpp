// The cabinet's convolution at run time: the partitioned engines, the switch between them and
// the built-in requests. [audio thread]

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "fft.h"
#include "fx/cab.h"

namespace vn {

template <int kBlock>
float CabT<kBlock>::ConvEngine::step(float x, Spectrum& scratch) {
    if (partitions == 0) return x;
    input[static_cast<std::size_t>(fill)] = x;
    if (++fill == kBlock) {
        fill = 0;
        pushBlockAndConvolve(scratch);
    }
    if (available < 1) {
        std::fprintf(stderr, "Cab: output ring underflow\n");
        std::abort();
    }
    const float y = ring[static_cast<std::size_t>(read)];
    read = read + 1 == kRingSize ? 0 : read + 1;
    --available;
    return y;
}

template <int kBlock>
void CabT<kBlock>::ConvEngine::pushBlockAndConvolve(Spectrum& scratch) {
    std::fill(scratch.begin(), scratch.end(), std::complex<double>{});
    for (int k = 0; k < kBlock; ++k) scratch[static_cast<std::size_t>(k)] = {static_cast<double>(input[static_cast<std::size_t>(k)]), 0.0};
    fft(scratch);
    std::copy(scratch.begin(), scratch.end(), delayLine[static_cast<std::size_t>(head)].begin());

    // The newest block meets partition 0. The input is real, so only the bins up to Nyquist are
    // summed and the rest mirrored; the products are written out, because std::complex's operator*
    // guards against infinities at a cost this loop does not need.
    constexpr int kHalf = kFftSize / 2;
    std::fill(scratch.begin(), scratch.end(), std::complex<double>{});
    for (int p = 0; p < partitions; ++p) {
        int slot = head - p;
        if (slot < 0) slot += partitions;
        const std::complex<double>* a = delayLine[static_cast<std::size_t>(slot)].data();
        const std::complex<double>* b = kernel[static_cast<std::size_t>(p)].data();
        for (int k = 0; k <= kHalf; ++k) {
            const double re = a[k].real() * b[k].real() - a[k].imag() * b[k].imag();
            const double im = a[k].real() * b[k].imag() + a[k].imag() * b[k].real();
            scratch[static_cast<std::size_t>(k)] += std::complex<double>(re, im);
        }
    }
    head = head + 1 == partitions ? 0 : head + 1;

    // Inverse by conjugation: conj(fft(conj(X))) / N; the mirrored half enters conjugated twice.
    for (int k = 0; k <= kHalf; ++k) scratch[static_cast<std::size_t>(k)] = std::conj(scratch[static_cast<std::size_t>(k)]);
    for (int k = kHalf + 1; k < kFftSize; ++k) scratch[static_cast<std::size_t>(k)] = std::conj(scratch[static_cast<std::size_t>(kFftSize - k)]);
    fft(scratch);
    constexpr double kScale = 1.0 / kFftSize;
    for (int k = 0; k < kBlock; ++k) {
        if (available >= kRingSize) {
            std::fprintf(stderr, "Cab: output ring overflow (count=%d cap=%d)\n", available + 1, kRingSize);
            std::abort();
        }
        const int at = (read + available) % kRingSize;
        ring[static_cast<std::size_t>(at)] = static_cast<float>(scratch[static_cast<std::size_t>(k)].real() * kScale) +
                                             overlap[static_cast<std::size_t>(k)];
        ++available;
    }
    for (int k = 0; k < kBlock; ++k) {
        overlap[static_cast<std::size_t>(k)] = static_cast<float>(scratch[static_cast<std::size_t>(kBlock + k)].real() * kScale);
    }
}

template <int kBlock>
void CabT<kBlock>::ConvEngine::reset() {
    input.fill(0.0f);
    overlap.fill(0.0f);
    fill = 0;
    // Only the slots the kernel reaches are ever read; a delay line left long by a long user
    // response is not swept on the audio thread.
    const std::size_t used = std::min(delayLine.size(), static_cast<std::size_t>(std::max(partitions, 0)));
    for (std::size_t p = 0; p < used; ++p) std::fill(delayLine[p].begin(), delayLine[p].end(), std::complex<double>{});
    head = 0;
    ring.fill(0.0f);
    read = 0;
    available = kBlock;
}

template <int kBlock>
float CabT<kBlock>::processEngaged(float x) {
    convolved_ = 1;
    if (requestDeferred_ != 0) tryAttachRequested();
    if (crossfading_ == 0 && switchPending_.load(std::memory_order_relaxed) == kSwitchPublished) {
        // Taking the switch (acquire) makes the stager's writes to the engine visible; a switch
        // withdrawn in the meantime is simply not taken.
        std::uint8_t expected = kSwitchPublished;
        if (switchPending_.compare_exchange_strong(expected, kSwitchFading, std::memory_order_acquire,
                                                   std::memory_order_relaxed)) {
            fadeFrom_ = activeEngine_;
            fadeTo_ = switchEngine_;
            fadeCount_ = kCrossfadeSamples;
            crossfading_ = 1;
        }
    }
    if (crossfading_ != 0) return crossfadeStep(x);
    return engines_[static_cast<std::size_t>(activeEngine_)].step(x, fftScratch_);
}

template <int kBlock>
float CabT<kBlock>::crossfadeStep(float x) {
    ConvEngine& from = engines_[static_cast<std::size_t>(fadeFrom_)];
    ConvEngine& to = engines_[static_cast<std::size_t>(fadeTo_)];
    float y = x;
    if (from.partitions != 0 && to.partitions != 0) {
        const double a = from.step(x, fftScratch_);
        const double b = to.step(x, fftScratch_);
        const double g = 1.0 - static_cast<double>(fadeCount_) / kCrossfadeSamples;
        y = static_cast<float>(b * g + a * (1.0 - g));
    }
    // Counted down with an empty engine too, so that the switch always ends.
    if (--fadeCount_ <= 0) finishSwitch();
    return y;
}

template <int kBlock>
void CabT<kBlock>::finishSwitch() {
    activeEngine_ = fadeTo_;
    switchEngine_ = -1;
    fadeCount_ = 0;
    crossfading_ = 0;
    switchPending_.store(kSwitchNone, std::memory_order_release);  // the old engine is idle now
}

template <int kBlock>
void CabT<kBlock>::settleSwitchIfUnheard() {
    if (convolved_ != 0) {
        convolved_ = 0;
        return;
    }
    if (requestDeferred_ != 0) tryAttachRequested();
    if (crossfading_ == 0) {
        std::uint8_t expected = kSwitchPublished;
        if (switchPending_.load(std::memory_order_relaxed) != kSwitchPublished ||
            !switchPending_.compare_exchange_strong(expected, kSwitchFading, std::memory_order_acquire,
                                                    std::memory_order_relaxed)) {
            return;
        }
        fadeFrom_ = activeEngine_;
        fadeTo_ = switchEngine_;
    }
    finishSwitch();  // nobody hears it: no crossfade needed
}

template <int kBlock>
void CabT<kBlock>::requestBuiltin(int index) {
    requestedBuiltin_.store(std::clamp(index, 0, kBuiltinCount - 1), std::memory_order_relaxed);
    requestDeferred_ = 1;
    tryAttachRequested();
}

template <int kBlock>
void CabT<kBlock>::tryAttachRequested() {
    if (requestedBuiltin_.load(std::memory_order_relaxed) < 0) {
        requestDeferred_ = 0;
        return;
    }
    if (crossfading_ != 0 || switchPending_.load(std::memory_order_acquire) != kSwitchNone) return;
    if (!tryLockStage()) return;
    // Tested again under the lock: a stager may have published its engine since the test above,
    // and that engine must not be overwritten.
    if (switchPending_.load(std::memory_order_acquire) == kSwitchNone) {
        const int index = requestedBuiltin_.load(std::memory_order_relaxed);  // a stager may have withdrawn it
        const int idle = 1 - activeEngine_;
        if (index >= 0 && attachBuiltinKernel(engines_[static_cast<std::size_t>(idle)], index)) {
            builtinIndex_.store(index, std::memory_order_relaxed);
            requestedBuiltin_.store(-1, std::memory_order_relaxed);
            switchEngine_ = idle;
            ++attachCount_;
            switchPending_.store(kSwitchPublished, std::memory_order_release);
            recomputeScale();
            recomputeGeometry();
        }
        requestDeferred_ = 0;
    }
    unlockStage();
}

template float CabT<128>::ConvEngine::step(float, Spectrum&);
template void CabT<128>::ConvEngine::pushBlockAndConvolve(Spectrum&);
template void CabT<128>::ConvEngine::reset();
template float CabT<128>::processEngaged(float);
template float CabT<128>::crossfadeStep(float);
template void CabT<128>::finishSwitch();
template void CabT<128>::settleSwitchIfUnheard();
template void CabT<128>::requestBuiltin(int);
template void CabT<128>::tryAttachRequested();

}  // namespace vn
