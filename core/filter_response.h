#pragma once
// The filter-response probe: measures the magnitude response of one filter setting for the
// editor's filter curve. It configures a private filter bank exactly as a voice's filter slot
// would be, feeds it an impulse of 0.001, captures the response until it has decayed (or proves
// not to), evaluates the magnitude at log-spaced frequencies from 20 Hz to 20 kHz with one
// Goertzel resonator per frequency, and describes the curve: peak, -3 dB corners, status flags.
//
// It measures the real models, nonlinearities and output-gain law included, at a level small
// enough for them to act linearly. The probe is not thread-safe: its owner keeps calls from
// overlapping. It never runs on the audio thread and shares nothing with the voices except the
// process-wide filter table caches, which build a missing table under their own mutex.

#include <cstdint>
#include <vector>

#include "filter_bank.h"

namespace vn {

class FilterResponseProbe {
public:
    static constexpr std::int32_t kMinPoints = 8;
    static constexpr std::int32_t kMaxPoints = 512;
    static constexpr std::int32_t kMaxCapture = 32768;
    static constexpr std::int32_t kBlock = 256;  // samples per block of the settling test
    static constexpr float kImpulse = 0.001f;
    static constexpr double kDefaultRate = 96000.0;  // used when prepare() gets no positive rate
    static constexpr double kFloorDb = -120.0;
    static constexpr double kCeilingDb = 60.0;

    // Status bits, named as the editor names them.
    static constexpr std::uint32_t FR_NOT_SETTLED = 1;       // not decayed to 1e-4 of the peak
    static constexpr std::uint32_t FR_SELF_OSCILLATING = 2;  // and still above 0.1 of it: no curve
    static constexpr std::uint32_t FR_STATE_DEPENDENT = 4;   // LPG: depends on its vactrol state
    static constexpr std::uint32_t FR_MULTI_PEAK = 8;        // two or more peaks of 3 dB prominence
    static constexpr std::uint32_t FR_NON_FINITE = 16;       // non-finite, empty or silent capture

    // One filter slot's settings, as the slot's parameters give them (defaults: the registry's).
    struct Config {
        std::int32_t model = 0;  // FilterBank::Model; 14 or more keeps the bank's model
        double cutoff = 1200.0;  // Hz
        float resonance = 0.6f;  // the shared control, through the bank's resonance law
        float drive = 1.0f;
        std::int32_t poles = 4;  // clamped to 1..4
        bool highpass = false;
        bool bandpass = false;        // LADDER's band-pass
        std::int32_t quality = 2;     // LADDER's quality tier, clamped to 0..4
        float morph = 0.0f;           // SVF, 0..1
        std::int32_t xpanderMode = 3;  // 15-MODE output mode, 0..14
        float thickness = 0.0f;        // LADDER, 0..1
        std::int32_t driveCharacter = 1;  // 15-MODE, 0..4
        std::int32_t lpgMode = 0;         // LPG, 0..2
        float input = 0.0f;               // STEINER's input mix, 0..1
        std::int32_t waspResponse = 0;    // 0..3
        std::int32_t waspVariant = 1;     // 1 when above 0, else 0
        float vowel = 0.0f;               // FORMANT, 0..1
        std::int32_t skRevision = 0;      // SALLEN-K: 1 when above 0
        std::int32_t skResponse = 0;      // SALLEN-K: 1 when above 0
        std::int32_t cemSlope = 0;        // PRO 3: 1 when above 0
    };

    struct Result {
        std::uint32_t flags = 0;
        std::int32_t samples = 0;  // impulse-response samples captured
        double peakDb = 0.0;
        double peakHz = 0.0;
        double lowEdgeHz = 0.0;   // first fall of 3 dB below the peak going down; 0 if none
        double highEdgeHz = 0.0;  // the same going up; 0 if none
    };

    // What prepare() derives from a rate.
    struct Lengths {
        double rate;                 // the rate measured at
        std::int32_t windowBlocks;   // w: blocks in each half of the settling window
        std::int32_t minimumLength;  // w x 512: the least a capture runs before the window may end it
        std::int32_t captureLength;  // the most samples one capture may take
    };
    static Lengths lengthsFor(double rate);

    // May allocate: construction only (the bank's model storage and the capture buffers).
    FilterResponseProbe();
    FilterResponseProbe(const FilterResponseProbe&) = delete;
    FilterResponseProbe& operator=(const FilterResponseProbe&) = delete;

    // Prepares the bank at lengthsFor(rate).rate (kDefaultRate when the rate is not a positive
    // finite number) and takes the capture lengths. May build filter tables (under the caches'
    // mutexes).
    void prepare(double rate);

    // Measures the setting: writes n dB values, one per grid point, and returns n; returns 0 and
    // leaves db untouched when n is outside 8..512, db is null, the probe is not prepared, the
    // capture failed or the filter oscillates on its own. The result, when given, is filled in
    // every case (zeroed for a bad request).
    int measure(const Config& cfg, float* db, int n, Result* result);

    // Point i of an n-point grid: 20 x 1000^(i / (n - 1)) Hz, 20 Hz and 20 kHz included.
    static double gridHz(int i, int n);
    // Peak, -3 dB corners and the multi-peak flag of an n-point curve on the grid.
    static void describe(const float* db, int n, Result& result);

    double sampleRate() const { return sampleRate_; }
    std::int32_t captureLength() const { return captureLength_; }
    std::int32_t windowBlocks() const { return windowBlocks_; }
    std::int32_t minimumLength() const { return minimumLength_; }
    bool prepared() const { return prepared_; }

private:
    void configure(const Config& cfg);
    void settleVactrol();
    std::int32_t capture(Result& result);
    void transform(float* db, int n, std::int32_t samples);

    FilterBank bank_;
    std::vector<double> capture_;       // kMaxCapture samples of the impulse response
    std::vector<double> coefficients_;  // per frequency: 2 cos(2 pi f / rate)
    std::vector<double> first_;         // Goertzel states
    std::vector<double> second_;
    double sampleRate_ = kDefaultRate;
    std::int32_t captureLength_ = 0;
    std::int32_t windowBlocks_ = 0;  // w: blocks in each half of the settling window
    std::int32_t minimumLength_ = 0;
    bool prepared_ = false;
};

}  // namespace vn
