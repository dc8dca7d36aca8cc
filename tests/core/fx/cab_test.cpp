// The cabinet's convolution: the engine against direct convolution, the latency, partitions per
// rate, switching between built-ins with its crossfade, staging a user response, the kernel's
// truncation, the response bands and curve, the tail guard and the real-time rules.

#include "fx/cab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "alloc_guard.h"
#include "cab_rig.h"
#include "test_context.h"

namespace vn {
namespace {

using Cab = CabT<128>;
constexpr int kFade = Cab::kCrossfadeSamples;

std::unique_ptr<Cab> preparedCab(double rate = 48000.0) { return test::engagedCab(rate, true); }

float noise(int i) {
    const unsigned h = static_cast<unsigned>(i) * 2654435761u;
    return static_cast<float>((h >> 8) & 0xffff) / 32768.0f - 1.0f;
}

// The engine is a convolution with the normalised response, 128 samples late; a response of 129
// samples takes two partitions and its tail ends 256 samples after an impulse.
TEST(Cab, EngineConvolvesWithTheNormalisedResponseOneBlockLate) {
    struct Case {
        int length;
        int partitions;
    };
    for (const Case c : {Case{1, 1}, Case{129, 2}, Case{300, 3}}) {
        std::vector<float> ir(static_cast<std::size_t>(c.length));
        for (int i = 0; i < c.length; ++i) ir[static_cast<std::size_t>(i)] = c.length == 1 ? 1.0f : noise(i + 7) * std::exp(-0.01f * i);
        Cab::ConvEngine e;
        Cab::buildEngine(e, ir.data(), c.length);
        ASSERT_EQ(e.partitions, c.partitions);
        const double g = 1.0 / cab_detail::measurePeakMagnitude(ir.data(), c.length);

        const int n = 1200;
        std::vector<float> x(n), y(n);
        for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = i < 700 ? noise(i) : 0.0f;
        Cab::Scratch scratch;
        for (int i = 0; i < n; ++i) y[static_cast<std::size_t>(i)] = e.step(x[static_cast<std::size_t>(i)], scratch);
        for (int i = 0; i < n; ++i) {
            double direct = 0.0;
            for (int k = 0; k < c.length && k <= i - 128; ++k) {
                direct += g * ir[static_cast<std::size_t>(k)] * x[static_cast<std::size_t>(i - 128 - k)];
            }
            ASSERT_NEAR(y[static_cast<std::size_t>(i)], direct, 2e-5) << c.length << " at " << i;
        }
    }
    // A unit response: the impulse comes back at unit gain, 128 samples late.
    const float one = 1.0f;
    Cab::ConvEngine unit;
    Cab::buildEngine(unit, &one, 1);
    Cab::Scratch scratch;
    for (int i = 0; i < 300; ++i) {
        const float y = unit.step(i == 5 ? 1.0f : 0.0f, scratch);
        ASSERT_NEAR(y, i == 133 ? 1.0f : 0.0f, 1e-6f) << i;
    }
    // The tail of 129 samples: the last sample that can sound is 128 + 128 after the input.
    std::vector<float> ir129(129, 0.0f);
    ir129[128] = 1.0f;
    Cab::ConvEngine two;
    Cab::buildEngine(two, ir129.data(), 129);
    for (int i = 0; i < 400; ++i) {
        const float y = two.step(i == 0 ? 1.0f : 0.0f, scratch);
        ASSERT_NEAR(y, i == 256 ? 1.0f : 0.0f, 1e-6f) << i;
    }
}

TEST(Cab, PartitionsAndTailPerRate) {
    struct Case {
        double rate;
        int partitions;
    };
    for (const Case c : {Case{44100.0, 30}, Case{48000.0, 32}, Case{96000.0, 64}}) {
        auto cab = preparedCab(c.rate);
        EXPECT_EQ(cab->builtins().partitions, c.partitions) << c.rate;
        EXPECT_EQ(cab->engines_[0].partitions, c.partitions);
        EXPECT_EQ(cab->engines_[1].partitions, c.partitions);
        EXPECT_EQ(cab->tailGuardSamples(), 128 * c.partitions + 128);
        EXPECT_NEAR(cab->glideCoef_, 1.0 - std::exp(-1.0 / (0.004 * c.rate)), 1e-7);
    }
    // The first 128 samples after engaging are silent.
    auto cab = preparedCab();
    for (int i = 0; i < 128; ++i) ASSERT_EQ(cab->process(noise(i)), 0.0f) << i;
    EXPECT_NE(cab->process(0.0f), 0.0f);
}

TEST(Cab, BypassedPassesTheInputAndLeavesTheMeter) {
    auto cab = preparedCab();
    cab->bypass_ = 1;
    for (int i = 0; i < 500; ++i) ASSERT_EQ(cab->process(noise(i)), noise(i));
    EXPECT_EQ(cab->meterCount_, 0);
    EXPECT_EQ(cab->meterPeak_, 0.0f);
    EXPECT_FALSE(cab->engaged());
}

// A built-in switch: the old engine plays on, the new one starts from silence, and output sample n
// of the fade is (n / 4096) new + (1 - n / 4096) old; then the new engine alone.
TEST(Cab, SwitchingCrossfadesOver4096Samples) {
    auto cab = preparedCab();
    int t = 0;
    for (; t < 1000; ++t) cab->process(noise(t));
    Cab::ConvEngine oldRef = cab->engines_[0];
    cab->requestBuiltin(Cab::SynthBass410);
    EXPECT_EQ(cab->builtinIndex(), 3);
    EXPECT_TRUE(cab->switchWaiting());
    EXPECT_FALSE(cab->restConditionsHold() && !cab->switchWaiting());
    Cab::ConvEngine newRef = cab->engines_[1];
    Cab::Scratch scratch;
    for (int n = 0; n < kFade; ++n, ++t) {
        const double g = n / 4096.0;
        const double want = g * newRef.step(noise(t), scratch) + (1.0 - g) * oldRef.step(noise(t), scratch);
        ASSERT_NEAR(cab->process(noise(t)), want, 1e-6) << n;
        ASSERT_EQ(cab->crossfading_, n < kFade - 1 ? 1 : 0) << n;
    }
    EXPECT_EQ(cab->activeEngine_, 1);
    EXPECT_FALSE(cab->switchWaiting());
    EXPECT_TRUE(cab->restConditionsHold());
    for (int n = 0; n < 300; ++n, ++t) ASSERT_NEAR(cab->process(noise(t)), newRef.step(noise(t), scratch), 1e-6);
}

// After a long user response a built-in attaches into the same engine: the new engine sounds
// exactly like a fresh one, with nothing left over from the longer delay line.
TEST(Cab, ABuiltinAfterALongUserResponseStartsClean) {
    auto cab = preparedCab();
    std::vector<float> ir(8192);
    for (int i = 0; i < 8192; ++i) ir[static_cast<std::size_t>(i)] = noise(i + 3);
    ASSERT_TRUE(cab->stageIr(ir.data(), 8192));
    int t = 0;
    for (; t < kFade + 9000; ++t) cab->process(noise(t));  // fills the 64-slot delay line
    ASSERT_TRUE(cab->stageIr(ir.data(), 8192));            // the long response in both engines
    for (int i = 0; i < kFade; ++i, ++t) cab->process(noise(t));
    ASSERT_EQ(cab->engines_[0].delayLine.size(), 64u * Cab::kPartitionLanes);

    Cab::ConvEngine fresh;
    fresh.kernel = cab->builtins().kernels[3];
    fresh.delayLine.assign(32 * Cab::kPartitionLanes, Cab::Lane{});
    fresh.partitions = 32;
    fresh.reset();
    Cab::ConvEngine oldRef = cab->engines_[0];
    Cab::Scratch scratch;
    cab->requestBuiltin(3);
    for (int i = 0; i < kFade + 600; ++i, ++t) {
        const double g = i < kFade ? i / 4096.0 : 1.0;
        const double want = g * fresh.step(noise(t), scratch) + (1.0 - g) * oldRef.step(noise(t), scratch);
        ASSERT_NEAR(cab->process(noise(t)), want, 1e-5) << i;
    }
}

// Requests during a running crossfade wait for its end; the later one wins.
TEST(Cab, QuickRequestsEndOnTheLater) {
    auto cab = preparedCab();
    cab->requestBuiltin(3);
    for (int i = 0; i < 100; ++i) cab->process(noise(i));
    cab->requestBuiltin(5);
    cab->requestBuiltin(7);
    EXPECT_EQ(cab->requestDeferred_, 1);
    EXPECT_FALSE(cab->restConditionsHold());
    EXPECT_EQ(cab->builtinIndex(), 3);
    for (int i = 0; i < kFade - 100; ++i) cab->process(0.0f);
    EXPECT_EQ(cab->builtinIndex(), 3);
    cab->process(0.0f);  // the first fade has ended: the deferred request attaches now
    EXPECT_EQ(cab->builtinIndex(), 7);
    EXPECT_EQ(cab->requestDeferred_, 0);
    for (int i = 0; i < kFade; ++i) cab->process(0.0f);
    EXPECT_TRUE(cab->restConditionsHold());
    EXPECT_FALSE(cab->switchWaiting());
    EXPECT_EQ(cab->engines_[static_cast<std::size_t>(cab->activeEngine_)].kernelData(), cab->builtins().kernels[7].data());
}

// A crossfade with an empty engine (a response staged before the cabinet was ever prepared)
// passes the input, still counts down and ends.
TEST(Cab, CrossfadeWithAnEmptyEngineEnds) {
    Cab cab;
    cab.bypass_ = 0;
    const float one = 1.0f;
    ASSERT_TRUE(cab.stageIr(&one, 1));
    for (int i = 0; i < kFade; ++i) ASSERT_EQ(cab.process(noise(i)), noise(i)) << i;
    EXPECT_EQ(cab.crossfading_, 0);
    EXPECT_FALSE(cab.switchWaiting());
    EXPECT_EQ(cab.activeEngine_, 1);
    for (int i = 0; i < 128; ++i) cab.process(i == 0 ? 1.0f : 0.0f);
    EXPECT_NEAR(cab.process(0.0f), 1.0f, 1e-6f);
}

TEST(Cab, StagedResponseReplacesTheBuiltinUntilTheNextRequest) {
    auto cab = preparedCab();
    std::vector<float> ir(200, 0.0f);
    ir[0] = 0.5f;
    ASSERT_TRUE(cab->stageIr(ir.data(), 200));
    EXPECT_EQ(cab->builtinIndex(), -1);
    EXPECT_EQ(cab->engines_[1].partitions, 2);
    // A second staging waits for the pending switch and times out while nothing renders.
    cab->setStageTimeoutMs(5);
    EXPECT_FALSE(cab->stageIr(ir.data(), 200));
    for (int i = 0; i < kFade; ++i) cab->process(0.0f);
    EXPECT_TRUE(cab->stageIr(ir.data(), 200));
    for (int i = 0; i < kFade; ++i) cab->process(0.0f);
    // The unit-peak response: an impulse comes back 128 late at 1.
    for (int i = 0; i < 128; ++i) cab->process(i == 0 ? 1.0f : 0.0f);
    EXPECT_NEAR(cab->process(0.0f), 1.0f, 1e-6f);
    EXPECT_EQ(cab->tailGuardSamples(), 128 * 2 + 128);

    float bands[40];
    cab->responseDb(bands, 40);
    for (float b : bands) EXPECT_EQ(b, 0.0f);  // a user response is drawn flat

    cab->requestBuiltin(4);
    EXPECT_EQ(cab->builtinIndex(), 4);
}

// Staging that is taken back: before its crossfade starts it is withdrawn; once it plays, the
// cabinet fades back to the response it had.
TEST(Cab, UnstageReturnsToThePreviousResponse) {
    const float one = 1.0f;
    {
        auto cab = preparedCab();
        cab->requestBuiltin(2);
        for (int i = 0; i < kFade; ++i) cab->process(0.0f);
        ASSERT_TRUE(cab->stageIr(&one, 1));
        ASSERT_TRUE(cab->unstage());
        EXPECT_EQ(cab->builtinIndex(), 2);
        EXPECT_FALSE(cab->switchWaiting());
        cab->process(0.0f);
        EXPECT_EQ(cab->crossfading_, 0);
    }
    {
        auto cab = preparedCab();
        ASSERT_TRUE(cab->stageIr(&one, 1));
        for (int i = 0; i < kFade; ++i) cab->process(0.0f);
        ASSERT_EQ(cab->activeEngine_, 1);
        ASSERT_TRUE(cab->unstage());
        EXPECT_EQ(cab->builtinIndex(), 0);
        EXPECT_TRUE(cab->switchWaiting());
        for (int i = 0; i < kFade; ++i) cab->process(0.0f);
        EXPECT_EQ(cab->activeEngine_, 0);
        EXPECT_EQ(cab->engines_[0].kernelData(), cab->builtins().kernels[0].data());
    }
    {
        // A built-in attached after the staging stands.
        auto cab = preparedCab();
        ASSERT_TRUE(cab->stageIr(&one, 1));
        for (int i = 0; i < kFade; ++i) cab->process(0.0f);
        cab->requestBuiltin(6);
        ASSERT_TRUE(cab->unstage());
        EXPECT_EQ(cab->builtinIndex(), 6);
    }
}

TEST(Cab, KernelTruncationAndSilentKernel) {
    std::vector<float> ir(Cab::kMaxIrSamples + 1, 0.0f);
    ir[0] = 1.0f;
    ir[Cab::kMaxIrSamples] = 1000.0f;  // beyond the cut: must not count
    Cab::Kernel kernel;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Cab::buildKernel(kernel, ir.data(), Cab::kMaxIrSamples + 1), 4096);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cab: IR truncated from 524289 to 524288 samples (kMaxIrSamples)\n");
    EXPECT_NEAR(std::abs(Cab::bin(kernel.data(), 17)), 1.0, 1e-12);

    Cab::Kernel silent;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Cab::buildKernel(silent, ir.data(), 0), 1);
    EXPECT_EQ(Cab::buildKernel(silent, nullptr, -5), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(silent.size(), static_cast<std::size_t>(Cab::kPartitionLanes));
    for (const Cab::Lane& v : silent)
        for (int i = 0; i < Cab::kLaneValues; ++i) ASSERT_EQ(v[i], 0.0);
}

TEST(Cab, ResponseBandsAndCurve) {
    float bands[Cab::kResponseBands];
    Cab::measureResponseBands({1.0f}, 48000.0, bands);
    for (float b : bands) EXPECT_FLOAT_EQ(b, -240.0f);
    Cab::measureResponseBands({}, 48000.0, bands);
    for (float b : bands) EXPECT_EQ(b, 0.0f);

    auto cab = preparedCab();
    float curve[40];
    for (float& v : curve) v = 99.0f;
    cab->responseDb(curve, 40);
    double mid = 0.0;
    int counted = 0;
    for (int b = 0; b < 32; ++b) {
        const double fc = 20.0 * std::pow(1000.0, (b + 0.5) / 32.0);
        if (fc >= 250.0 && fc <= 2500.0) {
            mid += curve[b];
            ++counted;
        }
        EXPECT_TRUE(std::isfinite(curve[b]));
    }
    EXPECT_NEAR(mid / counted, 0.0, 1e-4);
    for (int b = 32; b < 40; ++b) EXPECT_EQ(curve[b], 0.0f);
    EXPECT_LT(curve[0], -20.0f);  // the 4X12 has little below its 90 Hz high-pass
    cab->responseDb(nullptr, 40);
    curve[0] = 99.0f;
    cab->responseDb(curve, 0);
    EXPECT_EQ(curve[0], 99.0f);
}

// The curve adds the body-scaling and microphone magnitudes to the cabinet's own bands, still
// centred on the middle bands.
TEST(Cab, TheCurveCarriesTheStagesAfterTheConvolution) {
    auto cab = preparedCab();
    float plain[32];
    cab->responseDb(plain, 32);
    cab->bypass_ = 0;
    cab->size_ = 2.0f;
    cab->recomputeScale();
    for (int i = 0; i < 9600; ++i) cab->process(0.0f);
    float scaled[32];
    cab->responseDb(scaled, 32);
    double expected[32];
    double mid = 0.0;
    int counted = 0;
    for (int b = 0; b < 32; ++b) {
        const double fc = 20.0 * std::pow(1000.0, (b + 0.5) / 32.0);
        expected[b] = 20.0 * std::log10(std::max(1e-6, cab->scaleMagnitude(2.0 * 3.141592653589793 * fc / 48000.0)));
        if (fc >= 250.0 && fc <= 2500.0) {
            mid += expected[b];
            ++counted;
        }
    }
    double largest = 0.0;
    for (int b = 0; b < 32; ++b) {
        EXPECT_NEAR(scaled[b] - plain[b], expected[b] - mid / counted, 1e-3) << b;
        largest = std::max(largest, std::fabs(expected[b] - mid / counted));
    }
    EXPECT_GT(largest, 3.0);  // a box twice the size moves the curve audibly

    cab->micType_ = 3;
    cab->micPosition_ = 4.0f;
    cab->micDistance_ = 1.0f;
    cab->recomputeMic();
    float miked[32];
    cab->responseDb(miked, 32);
    EXPECT_LT(miked[31] - scaled[31], -1.0f);  // far off the axis the top falls away
}

TEST(Cab, NamesOfTheBuiltins) {
    EXPECT_STREQ(Cab::builtinIrName(Cab::SynthCabinet412), "SynthCabinet412");
    EXPECT_STREQ(Cab::builtinIrName(Cab::SynthBassFridge810), "SynthBassFridge810");
    EXPECT_STREQ(Cab::builtinIrName(Cab::SynthCabinetBig412), "SynthCabinetBig412");
}

TEST(Cab, ProcessingAndSwitchingDoNotAllocate) {
    auto cab = preparedCab();
    float sink = 0.0f;
    test::AllocGuard guard;
    for (int i = 0; i < 2000; ++i) sink += cab->process(noise(i));
    cab->requestBuiltin(9);
    for (int i = 0; i < kFade + 500; ++i) sink += cab->process(noise(i));
    float curve[32];
    cab->responseDb(curve, 32);
    sink += static_cast<float>(cab->tailGuardSamples());
    EXPECT_EQ(guard.count(), 0u);
    EXPECT_EQ(guard.frees(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
}  // namespace vn
