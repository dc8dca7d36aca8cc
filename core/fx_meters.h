#pragma once
// The effect meters: the chain meters its twelve slot boundaries (boundary p is the signal entering
// the slot at position p, boundary 11 the end of the chain), every slot's three characteristic
// values and the bus-A head, and publishes a snapshot once per meter window (1/60 s) through a
// three-slot exchange. Peak holds and over latches carry across windows. The engine interface
// expands the newest snapshot into the 1,198-float meter frame (writeFrame).
//
// Everything the frame shows travels in the snapshot, including the left equaliser's last 2048
// output samples and the left cabinet's curve, copied on the audio thread at the window's end: the
// reader computes the spectrum from that copy and never touches the effects while they run.
//
// Threads: the audio thread (and prepare, never concurrent with rendering) writes everything except
// the exchange's claim, which only the reader writes. enabled_ is written by the engine interface
// from any thread and read by the audio thread (relaxed: a change takes effect at a later sample).

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "context.h"
#include "three_slot.h"

namespace vn {

class FxMeters {
public:
    static constexpr int kSlots = 11;
    static constexpr int kBoundaries = 12;
    static constexpr int kColumns = 64;
    static constexpr int kAux = 3;
    static constexpr int kFeedbackSignals = 2;
    static constexpr int kSpectrumBands = 32;
    static constexpr int kCabBands = 32;
    static constexpr int kSpectrumSamples = 2048;

    // The frame.
    static constexpr int kHeaderSize = 18;
    static constexpr int kSlotStride = 20;
    static constexpr int kScopeOffset = kHeaderSize + kSlots * kSlotStride;
    static constexpr int kSpectrumOffset = kScopeOffset + kBoundaries * kColumns;
    static constexpr int kCabOffset = kSpectrumOffset + kSpectrumBands;
    static constexpr int kFeedbackScopeOffset = kCabOffset + kCabBands;
    static constexpr int kFrameSize = kFeedbackScopeOffset + kFeedbackSignals * kColumns;
    static_assert(kScopeOffset == 238 && kSpectrumOffset == 1006 && kCabOffset == 1038 &&
                  kFeedbackScopeOffset == 1070 && kFrameSize == 1198);

    static constexpr float kFloorDb = -120.0f;  // levels at or below 1e-6
    static constexpr float kOverDb = 0.0f;      // a peak of 1.0 or more is an over
    static constexpr float kScopeKnee = 0.5f;
    static constexpr float kSpectrumLoHz = 20.0f;
    static constexpr float kSpectrumHiHz = 20000.0f;
    static constexpr float kSpectrumFloorDb = -100.0f;

    // Append only: the kinds the page formats an aux value by.
    enum AuxKind : std::int32_t { kAuxNone = 0, kAuxLevel = 1, kAuxNormalised = 2, kAuxHz = 3, kAuxMs = 4, kAuxDb = 5 };

    // The slot order the position parameters' defaults give: wah, stomp, amp, cab, comp, eq, fat,
    // modulation, ensemble, tape, plate.
    static constexpr std::array<int, kSlots> kDefaultOrder = {5, 0, 1, 2, 3, 4, 6, 10, 7, 8, 9};

    // The frame's static description, by slot id; "" (kind 0) out of range.
    static const char* slotId(int slot);
    static const char* slotName(int slot);
    static const char* slotPositionParamId(int slot);
    static const char* auxLabel(int slot, int j);
    static int auxKind(int slot, int j);

    // A column's envelope: minimum code, maximum code.
    using ScopeColumns = std::array<std::array<std::int8_t, 2>, kColumns>;

    // Levels are linear; dB only in the frame.
    struct SlotRecord {
        std::int32_t position = 0;
        std::uint8_t bypassed = 0;
        std::uint8_t inputPair = 0;
        std::uint8_t outputPair = 0;
        std::uint8_t inputOver = 0;
        std::uint8_t outputOver = 0;
        std::array<float, 2> inputPeak{}, inputRms{}, inputHeld{};
        std::array<float, 2> outputPeak{}, outputRms{}, outputHeld{};
        std::array<float, kAux> aux{};
    };

    struct Snapshot {
        std::array<SlotRecord, kSlots> slots{};  // by slot id
        float sampleRate = 48000.0f;
        std::int32_t window = 800;
        std::uint32_t generation = 0;
        float headInPeak = 0.0f;
        float headOutPeak = 0.0f;
        std::array<ScopeColumns, kBoundaries> scope{};
        float feedbackInPeak = 0.0f;
        float feedbackOutPeak = 0.0f;
        std::array<ScopeColumns, kFeedbackSignals> feedbackScope{};
        std::uint8_t sleeping = 1;
        std::uint8_t enabled = 1;
        // What the reader derives the spectrum and the cabinet curve from.
        std::uint8_t eqBypassed = 1;
        std::array<float, kSpectrumSamples> eqOutput{};  // oldest first
        std::array<float, kCabBands> cabBandsDb{};
    };

    // Reads only the rate: window, hold and release; clears every accumulator and publishes a start
    // record at once. The staged equaliser and cabinet views are kept. [engine's prepare thread]
    void prepare(const Context& ctx);

    // Boundary metering by the walks, only while enabled. [audio thread]
    void meter(int b, float v) {
        const float a = std::fabs(v);
        if (a > peak_[b][0]) peak_[b][0] = a;
        sumSquares_[b][0] += v * v;
        widen(scopeMin_[column_][b], scopeMax_[column_][b], v, v);
    }
    void meterPair(int b, float l, float r) {
        const float al = std::fabs(l), ar = std::fabs(r);
        if (al > peak_[b][0]) peak_[b][0] = al;
        if (ar > peak_[b][1]) peak_[b][1] = ar;
        sumSquares_[b][0] += l * l;
        sumSquares_[b][1] += r * r;
        widen(scopeMin_[column_][b], scopeMax_[column_][b], l < r ? l : r, l < r ? r : l);
        pair_[b] = 1;
    }
    // meter() of one value, and meterPair() of one pair, at each boundary from `from` to before
    // `to`: where every slot between passes its signal. [audio thread]
    void meterSpan(int from, int to, float v) {
        const float a = std::fabs(v), square = v * v;
        auto& lo = scopeMin_[column_];
        auto& hi = scopeMax_[column_];
        for (int b = from; b < to; ++b) {
            if (a > peak_[b][0]) peak_[b][0] = a;
            sumSquares_[b][0] += square;
            widen(lo[b], hi[b], v, v);
        }
    }
    void meterPairSpan(int from, int to, float l, float r) {
        const float al = std::fabs(l), ar = std::fabs(r), sl = l * l, sr = r * r;
        const float vlo = l < r ? l : r, vhi = l < r ? r : l;
        auto& lo = scopeMin_[column_];
        auto& hi = scopeMax_[column_];
        for (int b = from; b < to; ++b) {
            if (al > peak_[b][0]) peak_[b][0] = al;
            if (ar > peak_[b][1]) peak_[b][1] = ar;
            sumSquares_[b][0] += sl;
            sumSquares_[b][1] += sr;
            widen(lo[b], hi[b], vlo, vhi);
            pair_[b] = 1;
        }
    }
    // The voices' feedback return into and out of its saturation stage, written by the voice loop
    // while enabled. [audio thread]
    void meterFeedback(float in, float out) {
        const float ai = std::fabs(in), ao = std::fabs(out);
        if (ai > feedbackPeak_[0]) feedbackPeak_[0] = ai;
        if (ao > feedbackPeak_[1]) feedbackPeak_[1] = ao;
        widen(feedbackMin_[column_][0], feedbackMax_[column_][0], in, in);
        widen(feedbackMin_[column_][1], feedbackMax_[column_][1], out, out);
    }

    // The per-sample clock: advances the scope column; true when this sample closes the window.
    // [audio thread]
    bool advanceClock(bool awake) {
        if (awake) sleeping_ = 0;
        columnAccumulator_ += kColumns;
        if (columnAccumulator_ >= window_) {
            columnAccumulator_ -= window_;
            if (column_ < kColumns - 1) ++column_;
        }
        return ++windowPosition_ >= window_;
    }

    // advanceClock(false) for up to n samples in one go, ending at the sample that closes the
    // window: returns the samples taken, and closed says whether the last of them closed it (the
    // caller then publishes). [audio thread]
    int advanceClockSleeping(int n, bool& closed) {
        const std::int32_t toClose = std::max(1, window_ - windowPosition_);
        const std::int32_t k = std::min(n, toClose);
        closed = k == toClose;
        if (kColumns <= window_) {
            // Each sample then moves the column at most once, and the accumulator stays below the
            // window: the moves of k samples are whole windows in the sum.
            const std::int64_t sum = columnAccumulator_ + std::int64_t{kColumns} * k;
            const auto moves = static_cast<std::int32_t>(std::min<std::int64_t>(sum / window_, kColumns));
            columnAccumulator_ = static_cast<std::int32_t>(sum % window_);
            column_ = std::min(column_ + moves, kColumns - 1);
            windowPosition_ += k;
        } else {
            for (std::int32_t i = 0; i < k; ++i) advanceClock(false);
        }
        return k;
    }

    // The record under construction: the chain's telemetry stages the slots' aux values, the head
    // peaks and the equaliser and cabinet views into it before publish. [audio thread]
    Snapshot& staged() { return pending_; }

    // Closes a window: holds, overs and codes, the record handed over, the accumulators cleared.
    // order is the chain's walk order, bit s of bypassMask slot s's bypass state. [audio thread]
    void publish(const int* order, unsigned bypassMask);

    // Copies the newest snapshot. [reader thread, one at a time]
    void read(Snapshot& out) { exchange_.read(out); }
    // The frame of kFrameSize floats from a snapshot, with the spectrum computed here. [reader thread]
    static void writeFrame(const Snapshot& s, float* out);

    bool enabled() const { return enabled_.load(std::memory_order_relaxed) != 0; }
    void setEnabled(bool on) { enabled_.store(on ? 1 : 0, std::memory_order_relaxed); }

    // Scope companding with knee 0.5: a value to a code in -127..127 (not finite: 0), and the
    // reader's inverse (|code| 127: +-1e6).
    static std::int8_t encodeScope(float v);
    static float decodeScope(std::int8_t code);

    std::int32_t window() const { return window_; }
    std::uint32_t generation() const { return generation_; }

private:
    static void widen(float& lo, float& hi, float vlo, float vhi) {
        if (vlo < lo) lo = vlo;
        if (vhi > hi) hi = vhi;
    }
    void clearWindow();

    // Accumulators of the current window.
    std::array<std::array<float, 2>, kBoundaries> peak_{};
    std::array<std::array<float, 2>, kBoundaries> sumSquares_{};
    std::array<std::uint8_t, kBoundaries> pair_{};
    std::array<std::array<float, kBoundaries>, kColumns> scopeMin_{};  // [column][boundary]
    std::array<std::array<float, kBoundaries>, kColumns> scopeMax_{};
    std::array<float, kFeedbackSignals> feedbackPeak_{};
    std::array<std::array<float, kFeedbackSignals>, kColumns> feedbackMin_{};
    std::array<std::array<float, kFeedbackSignals>, kColumns> feedbackMax_{};
    std::int32_t column_ = 0;
    std::int32_t columnAccumulator_ = 0;
    std::int32_t windowPosition_ = 0;
    std::uint8_t sleeping_ = 1;

    // Carried across windows.
    std::array<std::array<float, 2>, kBoundaries> held_{};
    std::array<std::array<std::int32_t, 2>, kBoundaries> holdCount_{};
    std::array<std::array<std::int32_t, 2>, kBoundaries> overCount_{};

    float sampleRate_ = 48000.0f;
    std::int32_t window_ = 800;
    std::int32_t holdWindows_ = 90;
    std::int32_t overWindows_ = 90;
    float holdRelease_ = 0.9623f;
    std::uint32_t generation_ = 0;

    std::atomic<std::uint8_t> enabled_{1};  // written: any thread (engine interface); read: audio thread
    Snapshot pending_{};
    ThreeSlotExchange<Snapshot> exchange_;
};

}  // namespace vn
