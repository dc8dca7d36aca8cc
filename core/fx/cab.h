#pragma once
// The cabinet slot (slot 2 of the effects chain): a partitioned convolution with one of ten
// built-in cabinets or a staged impulse response, then body scaling, enclosure geometry, the
// microphone, the level and the room. The chain holds a left cabinet and its right twin, which is
// the room's second microphone (room channel 1).
//
// The convolution: two uniformly partitioned overlap-add engines (blocks of kBlock samples, FFTs
// of 2 kBlock points), one heard and one idle. A new response (a built-in attached on the audio
// thread, or a user response staged on another thread) goes into the idle engine, is published
// as a pending switch, and is crossfaded in over kCrossfadeSamples. The output lags the input by
// kBlock samples.
//
// What the chain uses: prepare, then setAirChannel(1) on the twin; process; on a mono bus with the
// room on, closeSignal, processRoom and roomCloseGain_ through its own room forms; meterLowBand;
// advanceRoomDriftSilent on sleeping samples; engaged, roomRuns, restConditionsHold, switchWaiting
// and tailGuardSamples in the sleep tests; the meter fields; responseDb once per meter window.
//
// Threads: audio thread only, except stageIr, unstage, the staging timeout and the built-in
// index, which any one thread may use while the audio thread renders. The idle engine is handed
// over under stageLock_ (a byte the audio thread only ever tries once) and published through
// switchPending_: the writer stores it with release after the engine is complete, the audio
// thread reads it with acquire before it touches that engine.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "context.h"
#include "fft_split.h"
#include "fx/cab_builtin.h"
#include "fx/cab_room_design.h"

namespace vn {

namespace cab_detail {
// An atomic that stays with its cabinet: a cabinet copied as a second voice takes none of the
// original's staging state.
template <class T>
struct OwnAtomic : std::atomic<T> {
    using std::atomic<T>::atomic;
    using std::atomic<T>::operator=;
    OwnAtomic(const OwnAtomic&) = delete;
    OwnAtomic& operator=(const OwnAtomic&) noexcept { return *this; }
};
// A plain value of the staging's that stays with its cabinet likewise: a stager may write it under
// the lock while the audio thread copies the cabinet.
template <class T>
struct OwnValue {
    T value;
    OwnValue(T v) : value(v) {}  // implicit both ways: reads and writes as a plain T
    OwnValue(const OwnValue&) = delete;
    OwnValue& operator=(const OwnValue&) noexcept { return *this; }
    OwnValue& operator=(T v) noexcept {
        value = v;
        return *this;
    }
    operator T() const noexcept { return value; }
    T operator++() noexcept { return ++value; }
};
}  // namespace cab_detail

template <int kBlock>
class CabT {
public:
    static constexpr int kFftSize = 2 * kBlock;
    static constexpr int kLatency = kBlock;  // samples, while engaged
    static constexpr int kCrossfadeSamples = 4096;
    static constexpr int kMaxIrSamples = 524288;
    static constexpr int kResponseBands = 32;
    static constexpr int kBuiltinCount = cab_detail::kBuiltinCount;
    static constexpr std::int32_t kDefaultStageTimeoutMs = 2000;

    // The built-in cabinets, in the order of the cabinet choice list.
    enum BuiltinIr {
        SynthCabinet412,
        SynthCombo112,
        SynthCabinet210,
        SynthBass410,
        SynthKeys115,
        SynthLoFi108,
        SynthOpenCombo110,
        SynthBassFridge810,
        SynthSub118,
        SynthCabinetBig412,
    };
    static const char* builtinIrName(BuiltinIr ir) { return cab_detail::builtinIrName(static_cast<int>(ir)); }

    // A spectrum is kept as its bins 0..kBlock (the others mirror them: the signals are real), the
    // real parts and then the imaginary parts, in double, each padded with zeros to kHalfLanes
    // lanes (whole AVX registers).
    using Lane = DoubleLane;
    static constexpr int kLaneValues = 2;
    static constexpr int kHalfLanes = SplitFft<kFftSize>::kBinLanes;  // one half: bins 0..kBlock
    static constexpr int kPartitionLanes = 2 * kHalfLanes;
    using Kernel = std::vector<Lane>;  // partitions of kPartitionLanes lanes, one after another
    // Bin k (0..kBlock) of the partition that starts at `partition`.
    static std::complex<double> bin(const Lane* partition, int k) {
        return {partition[k / kLaneValues][k % kLaneValues], partition[kHalfLanes + k / kLaneValues][k % kLaneValues]};
    }

    // The ten built-in cabinets at one rate: their spectra and band levels. The same for every
    // cabinet at that rate, so built once per process and rate and shared read-only: the engines
    // convolve with these tables in place.
    struct Builtins {
        std::array<Kernel, kBuiltinCount> kernels{};
        std::int32_t partitions = 0;
        std::array<std::array<float, kResponseBands>, kBuiltinCount> responseBands{};
    };
    // The shared set for exactly `rate` (built on the first request). May allocate and block:
    // prepare only.
    static const Builtins& sharedBuiltins(double rate);
    static void buildBuiltins(Builtins& b, double rate);
    const Builtins& builtins() const { return *builtins_; }

    // The convolution's working memory, shared by a cabinet's two engines (which are stepped one
    // after the other, never at once).
    struct Scratch {
        std::array<Lane, kPartitionLanes> sum{};  // the block's output spectrum
        std::array<float, kFftSize> block{};      // its inverse transform, scaled
        typename SplitFft<kFftSize>::Work fft{};
        const SplitFft<kFftSize>* plan = &SplitFft<kFftSize>::plan();
    };

    // One uniformly partitioned overlap-add convolver. Empty (no partitions) it passes its input.
    struct ConvEngine {
        Kernel kernel;                  // a user response's partitions
        const Lane* builtin = nullptr;  // a built-in's partitions in the shared set; when set, used instead of kernel
        Kernel delayLine;               // spectra of the latest input blocks, the newest at head
        std::int32_t partitions = 0;
        std::int32_t head = 0;
        std::array<float, kBlock> input{};
        std::int32_t fill = 0;
        std::array<float, kBlock> output{};   // the last block's result, read as the next block fills
        std::array<float, kBlock> overlap{};  // the second half of the last block's result

        const Lane* kernelData() const { return builtin != nullptr ? builtin : kernel.data(); }
        // One sample in, one out, kBlock samples late. [audio thread, or the owner of an idle engine]
        float step(float x, Scratch& scratch);
        // Convolves the full input block into the next kBlock output samples.
        void pushBlockAndConvolve(Scratch& scratch);
        // Clears the input, output, overlap and the delay line's first `partitions` slots: the
        // next kBlock samples out are zeros.
        void reset();
        // Goes on exactly as other does: its input, output and the first `used` lanes of its delay
        // line (the kernel stays). The caller checked both lines hold `used`.
        void followRunning(const ConvEngine& other, std::size_t used);
    };

    CabT();
    CabT(const CabT&) = delete;

    // Becomes a copy of `other`, prepared at the same rate, that goes on exactly as it does (a second
    // voice of the slot): every state but the staging, which stays with each cabinet. Only while
    // other convolves a built-in (or nothing) and no switch is pending or fading; false, nothing
    // changed, otherwise. Copies within the memory prepare sized. [audio thread]
    bool copyStateFrom(const CabT& other);

    // Reads only the context's rate; leaves the cabinet bypassed. May allocate: prepare only.
    void prepare(const Context& ctx);
    // One sample; the input unchanged (and the meter still) while bypassed. [audio thread]
    float process(float x);

    // The close signal: convolution, the body-scaling, geometry and microphone stages while they
    // are on, times the level. [audio thread]
    float closeSignal(float x);
    float processEngaged(float x);
    float processScale(float x);
    float processGeometry(float x);
    float processMic(float x);
    // The room's own output for a close signal (the close signal is not included). [audio thread]
    float processRoom(float close);
    // One sleeping sample of the room's drift. [audio thread]
    void advanceRoomDriftSilent();
    // Makes this cabinet the room's second microphone; any non-zero channel means 1.
    void setAirChannel(int channel);
    // How long the output may keep sounding after the input fell silent, in samples.
    int tailGuardSamples() const;
    // The cabinet's current curve in min(n, 32) bands, dB, 0 on average between 250 Hz and 2.5 kHz;
    // the rest of out zeroed. Allocation-free: the chain calls it once per meter window.
    void responseDb(float* out, int n) const;

    // Convolution and switching.
    // Requests built-in `index` (clamped into 0..9): attached to the idle engine at once when the
    // lock is free and no switch runs, else retried on every engaged sample. [audio thread]
    void requestBuiltin(int index);
    // Points an engine at built-in i (clamped) in the shared set and resets it, without allocating
    // or copying; false, the engine untouched, when its delay line is too short.
    bool attachBuiltinKernel(ConvEngine& engine, int i);
    // The spectra of an impulse response (at most kMaxIrSamples used; one silent partition for
    // none), normalised to a largest spectral magnitude of 1. Returns the partition count; grows
    // the kernel, never shrinks it. Allocates.
    static int buildKernel(Kernel& kernel, const float* ir, int n);
    // 32 band levels in dB of an impulse response, log-spaced from 20 Hz to 20 kHz.
    static void measureResponseBands(const std::vector<float>& ir, double rate, float* out);

    // Builds a user impulse response into the idle engine and publishes the switch; waits, with
    // back-off, for a pending switch and for the lock, up to timeoutMs each (the cabinet's own
    // timeout when negative). False when it timed out; the cabinet is then as it was.
    // [any one thread; allocates]
    bool stageIr(const float* samples, int n, int timeoutMs = -1);
    // Takes back this cabinet's last staging when nothing was attached since: withdraws the switch
    // before its crossfade starts, or fades back to the previous response. False when it timed
    // out. [the staging thread]
    bool unstage();
    // Builds the kernel into an engine and resets it. [the staging thread, holding the lock]
    static void buildEngine(ConvEngine& engine, const float* samples, int n);
    // Takes over the other cabinet's convolution history when both hear the same built-in and
    // neither switches, so this one goes on as if it had run beside it (a twin that starts to run
    // in the middle of a sound). Copies within the memory prepare sized; false, nothing changed,
    // otherwise. [audio thread]
    bool followConvolution(const CabT& other);
    void setStageTimeoutMs(int ms) { stageTimeoutMs_.store(ms < 1 ? 1 : ms, std::memory_order_relaxed); }
    int stageTimeoutMs() const { return stageTimeoutMs_.load(std::memory_order_relaxed); }
    // The built-in heard or fading in, -1 for a user impulse response. [any thread]
    int builtinIndex() const { return builtinIndex_.load(std::memory_order_relaxed); }

    // Stage designs that depend on the cabinet; rerun when another built-in is attached.
    void recomputeScale();
    void recomputeGeometry();

    bool engaged() const { return bypass_ == 0; }
    bool roomRuns() const { return roomOn_ != 0; }
    // The sleep test's conditions on one cabinet: no built-in request waiting and no crossfade
    // running; the size and geometry glides finished; an engaged room settled and its shape morph
    // caught up.
    bool restConditionsHold() const {
        if (requestDeferred_ != 0 || crossfading_ != 0) return false;
        if (scaleGliding_ != 0 || geometryGliding_ != 0) return false;
        if (engaged() && roomRuns()) {
            if (roomAmountSettled_ == 0 || roomExcessSettled_ == 0) return false;
            if (roomSizeNow_ != roomSize_ || roomShapeNow_ != roomShape_) return false;
            if (roomShape_ > 0.0f && (morphRamp_ != 0 || morphShapeSeen_ != roomShapeNow_)) return false;
        }
        return true;
    }
    // Once per block, after it: a cabinet whose convolution ran no sample of the block (bypassed,
    // or the right twin while the chain runs only the left one) is not heard, so a switch
    // published to it (or a built-in request waiting) completes at once instead of waiting for
    // samples that never come. [audio thread]
    void settleSwitchIfUnheard();
    // A newly attached kernel waits for its crossfade to start.
    bool switchWaiting() const {
        return switchPending_.load(std::memory_order_acquire) != kSwitchNone && crossfading_ == 0;
    }

    // The low-band meter on an output sample: a 150 Hz one-pole whose output feeds the meter
    // window; the output itself is not filtered.
    void meterLowBand(float y) {
        meterLowState_ += (y - meterLowState_) * meterLowCoef_;
        meterPeak_ = meterPeak_ > std::fabs(meterLowState_) ? meterPeak_ : std::fabs(meterLowState_);
        meterSumSq_ += static_cast<double>(meterLowState_) * meterLowState_;
        ++meterCount_;
    }

    double sampleRate_ = 48000.0;
    // responseDb's band centres and their unit delays at responseRate_, made once per rate.
    mutable double responseRate_ = 0.0;
    mutable std::array<double, kResponseBands> responseFc_{};
    mutable std::array<double, kResponseBands> responseW_{};
    mutable std::array<std::complex<double>, kResponseBands> responseZ1_{};
    std::uint8_t bypass_ = 1;
    float level_ = 1.0f;
    std::uint8_t extrasOn_ = 0;  // body scaling, geometry, microphone or room on
    std::uint8_t scaleOn_ = 0;
    std::uint8_t geometryOn_ = 0;
    std::uint8_t micOn_ = 0;

    // Body scale, geometry, microphone.
    // Settings as the parameter catch-up and the block-rate modulation hand them over: each
    // clamps (a NaN keeps the setting) and stores; size and resonance recompute on every call,
    // the microphone only on a change. None allocates. [audio thread]
    void setLevel(float v) { level_ = clampOr(v, 0.0f, 4.0f, level_); }
    void setSize(float v) {
        size_ = clampOr(v, 0.25f, 4.0f, size_);
        recomputeScale();
        recomputeGeometry();
    }
    void setReso(float v) {
        reso_ = clampOr(v, 0.0f, 1.0f, reso_);
        recomputeGeometry();
    }
    void setMicType(int type) { setMic(micType_, std::clamp(type, 0, 3)); }  // four types
    void setMicPosition(float v) { setMic(micPosition_, clampOr(v, 0.0f, 4.0f, micPosition_)); }
    void setMicDistance(float v) { setMic(micDistance_, clampOr(v, 0.0f, 1.0f, micDistance_)); }
    static float clampOr(float v, float lo, float hi, float keep) {
        return std::isnan(v) ? keep : std::clamp(v, lo, hi);
    }
    template <class T>
    void setMic(T& field, T v) {
        if (v == field) return;
        field = v;
        recomputeMic();
    }
    void recomputeMic();
    void updateGeometryGliding();
    void buildScaleCabinet(int index);
    void designScale(float size, bool snap);
    float processScaleComb(float x);
    // The body-scaling and geometry stages' magnitudes at w (radians per sample); 1 while off.
    double scaleMagnitude(double w) const;
    double geometryMagnitude(double w) const;
    void refreshExtrasOn() { extrasOn_ = static_cast<std::uint8_t>((scaleOn_ | geometryOn_ | micOn_ | roomOn_) != 0); }
    // The lines and start states of the three stages at the cabinet's rate (prepare, after the
    // kernels and before the room). May allocate: prepare only.
    void prepareBodyStages();
    void prepareMic();
    // How long the geometry stage and the body comb keep ringing, in samples; 0 while both are off.
    int bodyTailGuardSamples() const;

    // Coefficients b0, b1, b2, a1, a2 (a biquad) or b0, b1, a1 (a one-pole): the current ones,
    // the design's targets and the per-sample step of a running ramp; states in double.
    struct ScaleBiquad {
        std::array<float, 5> c{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        std::array<float, 5> target{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        std::array<float, 5> step{};
        double s1 = 0.0, s2 = 0.0;
    };
    struct ScaleOnePole {
        std::array<float, 3> c{1.0f, 0.0f, 0.0f};
        std::array<float, 3> target{1.0f, 0.0f, 0.0f};
        std::array<float, 3> step{};
        double s = 0.0;
    };
    struct GeometryTap {
        float reference = 1.0f;  // delay at size 1, samples
        float glided = 1.0f;     // the delay read now
        float scaled = 1.0f;     // the delay at the current size
        float weight = 0.0f;
    };
    struct MicSlot {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f, s1 = 0.0f, s2 = 0.0f;
    };

    float size_ = 1.0f;
    float reso_ = 0.0f;
    std::uint8_t geometryRequested_ = 0;
    std::uint8_t scaleActive_ = 0;
    std::array<ScaleBiquad, 20> scaleSections_{};
    std::array<ScaleOnePole, 2> scaleOnePoles_{};
    std::int32_t scaleSectionCount_ = 0;
    std::int32_t scaleOnePoleCount_ = 0;
    std::int32_t scaleBuiltin_ = -1;
    float sizeNow_ = 1.0f;
    float sizeTarget_ = 1.0f;
    float sizeDesigned_ = 1.0f;
    std::int32_t scaleRamp_ = 0;
    std::int32_t scaleCountdown_ = 32;
    std::int32_t scaleHold_ = 0;
    std::int32_t scaleHoldLength_ = 12000;
    // The body comb: the further drivers of the cabinet read from the input line at their delays
    // times the size, less the same drivers at their own delays from the output line.
    std::vector<float> combLineA_;
    std::vector<float> combLineB_;
    std::int32_t combLength_ = 0;
    std::int32_t combMask_ = 0;
    std::int32_t combWrite_ = 0;
    std::int32_t combCount_ = 0;
    std::array<float, 3> combGain_{};
    std::array<float, 3> combDelay_{};
    ScaleOnePole combScaledCeiling_{};  // ramped with the cascade
    ScaleOnePole combRefCeiling_{};     // fixed per cabinet: only c and s are used
    std::array<GeometryTap, 6> geometryTaps_{};
    std::vector<float> geometryLine_;
    std::int32_t geometryLength_ = 0;
    std::int32_t geometryWrite_ = 0;
    float resoNow_ = 0.0f;
    std::int32_t geometryBuiltin_ = -1;

    std::array<MicSlot, 5> micSlots_{};  // indexed by role slot
    std::array<std::uint8_t, 5> micSlotOn_{};
    std::int32_t micSectionCount_ = 0;
    float micGain_ = 1.0f;
    float micLastInput_ = 0.0f;
    std::int32_t micType_ = 0;
    float micPosition_ = 0.0f;
    float micDistance_ = 0.0f;


    // Convolution and switching between the two engines.
    // switchPending_: kSwitchPublished by whoever filled the idle engine (release), taken as
    // kSwitchFading by the audio thread when the crossfade starts (acquire), cleared by it when the
    // crossfade ends (release); a stager may withdraw a switch that is still only published.
    static constexpr std::uint8_t kSwitchNone = 0;
    static constexpr std::uint8_t kSwitchPublished = 1;
    static constexpr std::uint8_t kSwitchFading = 2;
    cab_detail::OwnAtomic<std::uint8_t> switchPending_{kSwitchNone};
    std::uint8_t crossfading_ = 0;
    std::uint8_t requestDeferred_ = 0;
    std::uint8_t convolved_ = 0;  // the convolution ran since the last settleSwitchIfUnheard
    float glideCoef_ = 0.0f;
    // Copied engine by engine (copyStateFrom): a stager may be filling the idle one.
    struct EnginePair : std::array<ConvEngine, 2> {
        EnginePair& operator=(const EnginePair&) noexcept { return *this; }
    };
    EnginePair engines_{};
    const Builtins* builtins_ = &kNoBuiltins;  // owned by the process-wide cache, never freed
    static const Builtins kNoBuiltins;          // before the first prepare
    Scratch scratch_;
    std::int32_t activeEngine_ = 0;
    cab_detail::OwnValue<std::int32_t> switchEngine_{-1};
    // Written under stageLock_ (or by the audio thread's request); read anywhere.
    cab_detail::OwnAtomic<std::int32_t> builtinIndex_{0};
    cab_detail::OwnAtomic<std::int32_t> requestedBuiltin_{-1};
    // Taken by test-and-set with acquire, released with release: the audio thread tries it once,
    // a stager spins with back-off.
    cab_detail::OwnAtomic<std::uint8_t> stageLock_{0};
    cab_detail::OwnAtomic<std::int32_t> stageTimeoutMs_{kDefaultStageTimeoutMs};
    std::int32_t fadeFrom_ = 0;
    std::int32_t fadeTo_ = 0;
    std::int32_t fadeCount_ = 0;
    // Counts the responses put into an engine (under stageLock_), so that unstage can tell
    // whether its staging is still the latest.
    cab_detail::OwnValue<std::uint32_t> attachCount_{0};
    cab_detail::OwnValue<std::uint32_t> stagedAttach_{0};    // attachCount_ after the last staging
    cab_detail::OwnValue<std::int32_t> stagedFromBuiltin_{0};  // the built-in index before it

private:
    // Every member as it is, but the staging atomics and the engines (see copyStateFrom).
    CabT& operator=(const CabT&) = default;
    bool tryLockStage() { return stageLock_.exchange(1, std::memory_order_acquire) == 0; }
    void unlockStage() { stageLock_.store(0, std::memory_order_release); }
    void tryAttachRequested();
    float crossfadeStep(float x);
    // The end of a switch: the engine faded to becomes the heard one; the other is idle.
    void finishSwitch();
    // The partition count of the engines a tail can come from.
    int ringingPartitions() const;

public:

    // Glides the sleep test waits for.
    std::uint8_t scaleGliding_ = 0;
    std::uint8_t geometryGliding_ = 0;

    // Room
    // The cabinet in a virtual room, heard by a spaced pair of microphones: this cabinet is the
    // pair's left microphone (channel 0) or, after setAirChannel(1), the right one. Early
    // reflections from the image-source tables are read at slowly drifting positions from a line
    // fed with the close signal, damped, diffused, cut below 140 Hz and mixed by the amount.
    // The room shape morphs the reflections through the five rooms of cab_detail::kAirRooms.
    static constexpr int kAirDriftPeriod = cab_detail::kAirDriftPeriod;

    // Room settings, as the parameter application hands them over. The amount (0..2): 0 no room,
    // up to 1 the room added at up to -6 dB, from 1 to 2 the close signal fading out. A change
    // clears the settled flags; every call recomputes (and may wake the room). [audio thread]
    void setRoomAmount(float amount);
    // Size (0.5..3, scales every delay) and shape (0..1, the morph); taken at once while the room
    // is fresh (woken and not yet processed), else glided. NaN is ignored. [audio thread]
    void setRoomSize(float size);
    void setRoomShape(float shape);
    // Filter coefficients, the wet trim, and the wake-up when the amount is above 0; never stops
    // the room (processRoom does, once the amount has glided to silence). Refreshes extrasOn_.
    void recomputeAir();
    // Places the morph at a shape at once: segment, counts, targets and running values, no ramp.
    void seedAirMorph(float shape);
    // The four segment tables for roomChannel_ at this rate, from the process-wide design. May
    // allocate and block (the first cabinet at a rate builds it): prepare only.
    void buildAirMorphTables();
    // Every 32 samples: finishes the running ramp, drops outgoing entries and follows the shape.
    void tickAirMorph();
    void switchAirMorphSegment(int segment);
    // The room's share of the tail guard: its longest read while it is primed, else 0.
    int roomTailGuardSamples() const;
    // Lines, fixed taps, drift and morph tables for this rate, the room off. May allocate:
    // prepare only.
    void prepareRoom();
    // The fixed room's taps for roomChannel_, from the same design.
    void buildRoomTaps();
    void setupRoomDrift();
    void clearRoomLines();
    // Silent lines, the levels at their start, size and shape snapped, the morph seeded there.
    void restartRoom();
    void resetRoomLevels();
    // One sample of the drift oscillators; true on the update sample (every 32).
    bool stepRoomDrift();
    float roomReflections();

    struct RoomDrift {
        double cosPhase = 1.0, sinPhase = 0.0, cosStep = 1.0, sinStep = 0.0;
        float offset = 0.0f, offsetStep = 0.0f;  // samples; offset heads for depth x sin
    };

    std::vector<float> roomLine_;
    std::int32_t roomLineLength_ = 0;
    std::int32_t roomLineMask_ = 0;
    std::int32_t roomWrite_ = 0;
    std::int32_t roomTapCount_ = 0;
    cab_detail::AirTap roomTaps_[cab_detail::kAirMaxTaps] = {};
    std::int32_t roomTapDelay_[cab_detail::kAirMaxTaps] = {};
    float roomTapGain_[cab_detail::kAirMaxTaps] = {};
    std::int32_t roomFirstOrderCount_ = 0;
    std::int32_t roomChannel_ = 0;
    float roomDampState_ = 0.0f;
    float roomLowState_ = 0.0f;
    float roomDampCoef_ = 0.0f;  // 4.5 kHz one-pole
    float roomLowCoef_ = 0.0f;   // 140 Hz one-pole of the low cut
    std::vector<float> diffuserLine_;
    std::int32_t diffuserDelay_ = 0;
    std::int32_t diffuserWrite_ = 0;
    float diffuserDelayF_ = 0.0f;
    std::int32_t diffuserLength_ = 0;
    std::int32_t diffuserMask_ = 0;
    RoomDrift roomDrift_[2];  // A moves the first-order reflections, B the others
    float roomDriftDepth_ = 0.0f;
    std::int32_t roomDriftCountdown_ = 0;
    float roomAmount_ = 0.0f;
    float roomWetTrim_ = 0.5011872f;  // -6 dB
    float roomAmountNow_ = 0.0f;
    float roomExcessNow_ = 0.0f;
    std::uint8_t roomAmountSettled_ = 1;
    std::uint8_t roomExcessSettled_ = 1;
    float roomCloseGain_ = 1.0f;
    float roomWetGain_ = 0.0f;
    float roomCloseTarget_ = 1.0f;
    float roomCloseStep_ = 0.0f;
    std::int32_t roomCloseRamp_ = 0;
    float roomSize_ = 1.0f;
    float roomSizeNow_ = 1.0f;
    std::uint8_t roomOn_ = 0;
    std::uint8_t roomPrimed_ = 0;
    std::uint8_t roomFresh_ = 0;
    float roomShape_ = 0.0f;
    float roomShapeNow_ = 0.0f;
    float roomGlideCoef_ = 0.0f;  // 4 ms, 1 - exp(-1 / (0.004 x rate))

    // Room shape morph: segment s holds the slots between rooms s and s + 1; the running entries
    // are the current segment's slots followed by outgoing ones fading out after a switch.
    cab_detail::AirSlot morphTables_[cab_detail::kAirMorphSegments][cab_detail::kAirMaxSlots] = {};
    std::int32_t morphSlotCount_[cab_detail::kAirMorphSegments] = {};
    std::int32_t morphFirstOrder_[cab_detail::kAirMorphSegments] = {};
    std::int32_t morphMaxDelay_ = 0;
    float morphDelay_[cab_detail::kAirMorphEntries] = {};
    float morphGain_[cab_detail::kAirMorphEntries] = {};
    float morphDelayStep_[cab_detail::kAirMorphEntries] = {};
    float morphGainStep_[cab_detail::kAirMorphEntries] = {};
    float morphDelayTarget_[cab_detail::kAirMorphEntries] = {};
    float morphGainTarget_[cab_detail::kAirMorphEntries] = {};
    std::uint32_t morphKey_[cab_detail::kAirMorphEntries] = {};
    std::int32_t morphSegment_ = 0;
    std::int32_t morphCount_ = 0;
    std::int32_t morphFirstOrderNow_ = 0;
    std::int32_t morphFadeFirst_ = 0;
    std::int32_t morphFadeHigher_ = 0;
    float morphShapeSeen_ = 0.0f;
    std::int32_t morphRamp_ = 0;

    // Low-band meter, read and cleared by the chain's telemetry.
    float meterPeak_ = 0.0f;
    double meterSumSq_ = 0.0;
    std::int32_t meterCount_ = 0;
    float meterLowState_ = 0.0f;
    float meterLowCoef_ = 0.0f;
};

extern template class CabT<128>;

}  // namespace vn
