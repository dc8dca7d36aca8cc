/*
 * Simulates a loudspeaker cabinet by partitioned convolution with an impulse response, followed by
 * optional body, microphone and room stages. The built-in responses are cut into blocks,
 * transformed and measured once into a set obtained by sample rate, and the engines only point
 * into it. prepare has to run first, since it fetches that set, sizes the delay lines and attaches
 * kernel 0. Each sample then passes the convolution, the optional close stages, the level, the
 * room and the meter. responseDb computes the matching curve from the stages' coefficients,
 * without running audio through them.
 */
#include "fx/cab.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>

#include "fft.h"
#include "rate_shared.h"

namespace vn {

namespace {

// Grows a kernel or delay line to at least `lanes` lanes (the new ones zero).
template <class Lanes>
void growLanes(Lanes& v, std::size_t lanes) {
    // Lanes are only ever added. A line that is already long enough keeps its old contents, so
    // clearing it is left to the caller, as attachBuiltinKernel does with the engine's reset.
    if (v.size() < lanes) v.resize(lanes);
}

}  // namespace

template <int kBlock>
const typename CabT<kBlock>::Builtins CabT<kBlock>::kNoBuiltins{};

// Every response is built with the same length n, which is why one partition count can stand for
// all kernels. The bands are measured on the unscaled response, whereas buildKernel scales its own
// copy by the measured peak.
template <int kBlock>
void CabT<kBlock>::buildBuiltins(Builtins& b, double rate) {
    const int n = cab_detail::builtinIrLength(rate);
    for (int k = 0; k < kBuiltinCount; ++k) {
        const std::vector<float> ir = k == 0 ? cab_detail::buildSynthCabinetIr(rate, n)
                                             : cab_detail::buildCabinetIr(cab_detail::builtinCabinetSpec(k), rate, n);
        b.partitions = buildKernel(b.kernels[static_cast<std::size_t>(k)], ir.data(), n);
        measureResponseBands(ir, rate, b.responseBands[static_cast<std::size_t>(k)].data());
    }
}

template <int kBlock>
const typename CabT<kBlock>::Builtins& CabT<kBlock>::sharedBuiltins(double rate) {
    return sharedPerRate<Builtins>(rate, &CabT<kBlock>::buildBuiltins);
}

template <int kBlock>
CabT<kBlock>::CabT() = default;

template <int kBlock>
void CabT<kBlock>::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    builtins_ = &sharedBuiltins(ctx.rate);
    for (ConvEngine& e : engines_) {
        // The delay line has to grow before the attach, because attachBuiltinKernel refuses an
        // engine whose line is shorter than the kernel.
        growLanes(e.delayLine, static_cast<std::size_t>(builtins_->partitions) * kPartitionLanes);
        if (!attachBuiltinKernel(e, 0)) {
            std::fprintf(stderr, "Cab::prepare: could not attach the default built-in kernel (P=%d)\n",
                         builtins_->partitions);
            std::abort();
        }
    }
    activeEngine_ = 0;
    switchPending_.store(kSwitchNone, std::memory_order_relaxed);
    switchEngine_ = -1;
    builtinIndex_.store(0, std::memory_order_relaxed);
    requestedBuiltin_.store(-1, std::memory_order_relaxed);
    stageLock_.store(0, std::memory_order_relaxed);
    requestDeferred_ = crossfading_ = convolved_ = 0;
    fadeCount_ = 0;
    // Starts bypassed: until this is cleared, process returns its input untouched and advances
    // neither the convolution nor the meter.
    bypass_ = 1;
    // One-pole coefficient with a time constant of 4 ms: at 48 kHz that is 192 samples and a
    // coefficient of about 0.0052.
    glideCoef_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.004 * ctx.rate)));
    prepareBodyStages();
    prepareMic();
    meterLowCoef_ = static_cast<float>(1.0 - std::exp(-942.4777960769379 / ctx.rate));  // 150 Hz
    meterLowState_ = meterPeak_ = 0.0f;
    meterSumSq_ = 0.0;
    meterCount_ = 0;
    prepareRoom();
    roomOn_ = roomPrimed_ = 0;
    recomputeAir();  // restarts the room when its amount is above 0; refreshes extrasOn_
}

template <int kBlock>
float CabT<kBlock>::process(float x) {
    if (bypass_ != 0) return x;
    float y = closeSignal(x);
    // The room is fed with the close signal after its level, so level_ scales the room sound as
    // well. The meter then sees the sum of both.
    if (extrasOn_ != 0 && roomRuns()) y = y * roomCloseGain_ + processRoom(y);
    meterLowBand(y);
    return y;
}

template <int kBlock>
float CabT<kBlock>::closeSignal(float x) {
    float c = processEngaged(x);
    if (extrasOn_ != 0) {
        if (scaleOn_ != 0) c = processScale(c);
        if (geometryOn_ != 0) c = processGeometry(c);
        if (micOn_ != 0) c = processMic(c);
    }
    return c * level_;
}

// Gives the longest kernel that may still sound: the active one, both sides of a running
// crossfade, or the one waiting in a pending switch. switchPending_ is loaded with acquire before
// switchEngine_ is read, and that order must stay, so the index is not read ahead of the flag that
// announces it.
template <int kBlock>
int CabT<kBlock>::ringingPartitions() const {
    int p = engines_[static_cast<std::size_t>(activeEngine_)].partitions;
    if (crossfading_ != 0) {
        p = std::max({p, engines_[static_cast<std::size_t>(fadeFrom_)].partitions,
                      engines_[static_cast<std::size_t>(fadeTo_)].partitions});
    } else if (switchPending_.load(std::memory_order_acquire) != kSwitchNone && switchEngine_ >= 0) {
        p = std::max(p, engines_[static_cast<std::size_t>(switchEngine_)].partitions);
    }
    return std::max(p, 0);
}

// Takes the largest of the three guards, not their sum. Ten ringing partitions of 128 samples give
// 1280 + 128 = 1408 for the convolution part.
template <int kBlock>
int CabT<kBlock>::tailGuardSamples() const {
    return std::max({kBlock * ringingPartitions() + kBlock, bodyTailGuardSamples(), roomTailGuardSamples()});
}

template <int kBlock>
bool CabT<kBlock>::attachBuiltinKernel(ConvEngine& engine, int i) {
    const Kernel& source = builtins_->kernels[static_cast<std::size_t>(std::clamp(i, 0, kBuiltinCount - 1))];
    const int p = builtins_->partitions;
    const auto lanes = static_cast<std::size_t>(std::max(p, 0)) * kPartitionLanes;
    // All checks come before the first write, so a refused attach leaves the engine as it was.
    if (p <= 0 || source.size() < lanes || engine.delayLine.size() < lanes) return false;
    // The engine borrows this pointer and owns no copy, so the shared set must outlive it and its
    // kernels must not be resized while attached.
    engine.builtin = source.data();
    engine.partitions = p;
    engine.reset();
    return true;
}

// Cuts the response into blocks, pads each with zeros to the transform size and stores its
// spectrum. 300 samples give (300 + 127) / 128 = 3 partitions, the last holding 44 samples. A null
// or empty response gives one silent partition, so the count is never 0.
template <int kBlock>
int CabT<kBlock>::buildKernel(Kernel& kernel, const float* ir, int n) {
    if (n > kMaxIrSamples) {
        std::fprintf(stderr, "Cab: IR truncated from %d to %d samples (kMaxIrSamples)\n", n, kMaxIrSamples);
        n = kMaxIrSamples;
    }
    if (n < 0 || ir == nullptr) n = 0;
    const int p = n == 0 ? 1 : (n + kBlock - 1) / kBlock;
    growLanes(kernel, static_cast<std::size_t>(p) * kPartitionLanes);
    const double peak = cab_detail::measurePeakMagnitude(ir, n);
    // The response is scaled by the inverse of its measured peak magnitude; one that is
    // practically silent keeps gain 1 instead of being blown up.
    const double g = peak > 1e-30 ? 1.0 / peak : 1.0;
    std::vector<std::complex<double>> s(static_cast<std::size_t>(kFftSize));
    for (int part = 0; part < p; ++part) {
        std::fill(s.begin(), s.end(), std::complex<double>{});
        for (int k = 0; k < kBlock; ++k) {
            const int i = part * kBlock + k;
            if (i < n) s[static_cast<std::size_t>(k)] = {static_cast<double>(ir[i]) * g, 0.0};
        }
        fft(s);
        Lane* out = kernel.data() + static_cast<std::size_t>(part) * kPartitionLanes;
        // A real signal's upper bins mirror the lower ones, so bins 0 to kBlock are enough. Real
        // parts fill the first kHalfLanes lanes and imaginary parts the next; places beyond bin
        // kBlock are zeroed to complete the last lane.
        for (int k = 0; k < kHalfLanes * kLaneValues; ++k) {
            const std::complex<double> v = k <= kBlock ? s[static_cast<std::size_t>(k)] : std::complex<double>{};
            out[k / kLaneValues][k % kLaneValues] = v.real();
            out[kHalfLanes + k / kLaneValues][k % kLaneValues] = v.imag();
        }
    }
    return p;
}

template <int kBlock>
void CabT<kBlock>::measureResponseBands(const std::vector<float>& ir, double rate, float* out) {
    std::fill(out, out + kResponseBands, 0.0f);
    if (ir.empty()) return;
    std::size_t f = 1;
    while (f < 2 * ir.size()) f <<= 1;
    std::vector<std::complex<double>> x(f);
    for (std::size_t i = 0; i < ir.size(); ++i) x[i] = {static_cast<double>(ir[i]), 0.0};
    fft(x);
    const double df = rate / static_cast<double>(f);
    const long half = static_cast<long>(f / 2);
    for (int b = 0; b < kResponseBands; ++b) {
        const double lo = 20.0 * std::pow(1000.0, b / double(kResponseBands));
        const double hi = 20.0 * std::pow(1000.0, (b + 1) / double(kResponseBands));
        // Bin 0 is left out so that DC does not count. A low band narrower than one bin still gets
        // one through k0 + 1, while a band wholly above half the rate gets none and keeps the
        // floor of -240 dB.
        const long k0 = std::max(1L, static_cast<long>(std::floor(lo / df)));
        const long k1 = std::min(half, std::max(static_cast<long>(std::ceil(hi / df)), k0 + 1));
        double power = 1e-24;
        if (k1 > k0) {
            double sum = 0.0;
            for (long k = k0; k < k1; ++k) sum += std::norm(x[static_cast<std::size_t>(k)]);
            power = sum / static_cast<double>(k1 - k0);
        }
        out[b] = static_cast<float>(10.0 * std::log10(std::max(power, 1e-24)));
    }
}

namespace {

// |H(e^jw)| of a one-pole low-pass y += (x - y) a.
double onePoleLowPassMagnitude(double a, std::complex<double> z1) {
    return std::abs(a / (1.0 - (1.0 - a) * z1));
}

}  // namespace

// Adds up the stages' magnitudes in dB for each band. Although const, it refills cached band
// frequencies when the rate changes, so two threads must not call it at once.
template <int kBlock>
void CabT<kBlock>::responseDb(float* out, int n) const {
    if (out == nullptr || n < 1) return;
    const int m = std::min(n, kResponseBands);
    const double rate = sampleRate_ > 0.0 ? sampleRate_ : 48000.0;
    const int index = builtinIndex_.load(std::memory_order_relaxed);
    if (responseRate_ != rate) {
        for (int b = 0; b < kResponseBands; ++b) {
            const auto k = static_cast<std::size_t>(b);
            responseFc_[k] = 20.0 * std::pow(1000.0, (b + 0.5) / kResponseBands);
            responseW_[k] = 2.0 * 3.141592653589793 * responseFc_[k] / rate;
            responseZ1_[k] = std::polar(1.0, -responseW_[k]);
        }
        responseRate_ = rate;
    }
    double sum = 0.0;
    int counted = 0;
    for (int b = 0; b < m; ++b) {
        const auto k = static_cast<std::size_t>(b);
        const double fc = responseFc_[k];
        const double w = responseW_[k];
        const std::complex<double> z1 = responseZ1_[k];
        // A user impulse response is drawn flat.
        double level = index >= 0 && index < kBuiltinCount
                           ? builtins_->responseBands[static_cast<std::size_t>(index)][static_cast<std::size_t>(b)]
                           : 0.0;
        level += 20.0 * std::log10(std::max(1e-6, scaleMagnitude(w)));
        level += 20.0 * std::log10(std::max(1e-6, geometryMagnitude(w)));
        if (micOn_ != 0) {
            double g = micGain_;
            for (std::size_t s = 0; s < micSlots_.size(); ++s) {
                if (micSlotOn_[s] == 0) continue;
                const MicSlot& k = micSlots_[s];
                // Magnitude of one biquad at this band, numerator over denominator, multiplied
                // into the gain of the slots before it. The k here is the slot and hides the band
                // index outside.
                g *= std::abs(double(k.b0) + double(k.b1) * z1 + double(k.b2) * z1 * z1) /
                     std::max(1e-12, std::abs(1.0 + double(k.a1) * z1 + double(k.a2) * z1 * z1));
            }
            level += 20.0 * std::log10(std::max(1e-6, g));
        }
        if (roomOn_ != 0 && roomWetGain_ != 0.0f) {
            // The room's 4.5 kHz damping times its 140 Hz low cut (the input less a one-pole low-pass).
            const double a = roomLowCoef_;
            const double lowCut = std::abs(1.0 - a / (1.0 - (1.0 - a) * z1));
            const double h = onePoleLowPassMagnitude(roomDampCoef_, z1) * lowCut;
            const double c = roomCloseGain_;
            const double wet = 0.598 * roomWetGain_;
            // Close and room sound are added as powers, ignoring phase: equal parts of 1 and 1
            // raise the level by about 3 dB.
            level += 10.0 * std::log10(std::max(1e-12, c * c + wet * wet * h * h));
        }
        out[b] = static_cast<float>(level);
        if (fc >= 250.0 && fc <= 2500.0) {
            sum += level;
            ++counted;
        }
    }
    // Subtracting the mean of the bands from 250 to 2500 Hz centres the curve, so it shows shape
    // and not loudness. When n is too small to reach that range, nothing is subtracted.
    const float mean = counted > 0 ? static_cast<float>(sum / counted) : 0.0f;
    for (int b = 0; b < m; ++b) out[b] -= mean;
    std::fill(out + m, out + n, 0.0f);
}

// The member templates are defined in this source file, so another block size needs its own
// instantiation here to link.
template class CabT<128>;

}  // namespace vn
