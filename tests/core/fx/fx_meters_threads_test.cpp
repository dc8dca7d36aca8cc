// The meter reader on a second thread while the audio thread renders: every frame is whole and
// well formed, generations never go back, and the reader touches only the published snapshot (the
// ThreadSanitizer run checks that no live effect state is read).

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "capi.h"
#include "capi_instance.h"
#include "fx/chain.h"
#include "test_context.h"

namespace vn {
namespace {

constexpr int kFrame = FxMeters::kFrameSize;

// What every frame must hold, whatever window it comes from.
void expectWellFormed(const std::vector<float>& f, float rate) {
    ASSERT_EQ(f[0], 18.0f);
    ASSERT_EQ(f[1], 20.0f);
    ASSERT_EQ(f[2], 11.0f);
    ASSERT_EQ(f[3], rate);
    for (float v : f) ASSERT_TRUE(std::isfinite(v));
    for (int k = 0; k < FxMeters::kSpectrumBands; ++k) ASSERT_GE(f[static_cast<std::size_t>(FxMeters::kSpectrumOffset + k)], -100.0f);
}

TEST(FxMetersThreads, ReaderGetsWholeFramesWhileTheChainRuns) {
    const auto chain = std::make_unique<FxChain>();
    FxChain& c = *chain;
    c.prepare(test::contextAt(48000.0));
    c.eq_.bypassed_ = 0;  // its ring is written on every sample
    c.cab_.bypass_ = 0;
    const float unit = 1.0f;  // a flat cabinet, so the sine reaches the equaliser at its level
    ASSERT_TRUE(c.cab_.stageIr(&unit, 1));
    c.setIdlePermitted(false);

    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int i = 0; i < 48000; ++i) {
            const float x = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0));
            float l, r;
            c.processStereo(x, l, r);
        }
        done.store(true, std::memory_order_release);
    });

    std::vector<float> frame(kFrame);
    FxMeters::Snapshot s;
    float lastGeneration = -1.0f;
    int frames = 0;
    while (!done.load(std::memory_order_acquire) || frames == 0) {
        c.meters_.read(s);
        FxMeters::writeFrame(s, frame.data());
        expectWellFormed(frame, 48000.0f);
        ASSERT_GE(frame[5], lastGeneration);
        lastGeneration = frame[5];
        ++frames;
    }
    audio.join();
    c.meters_.read(s);
    FxMeters::writeFrame(s, frame.data());
    EXPECT_EQ(frame[5], 60.0f);  // one second of windows
    // The 1 kHz sine through the engaged equaliser shows in the spectrum's 1 kHz band.
    const int band = static_cast<int>(32.0 * std::log(1000.0 / 20.0) / std::log(1000.0));
    EXPECT_GT(frame[static_cast<std::size_t>(FxMeters::kSpectrumOffset + band)], -10.0f);
}

TEST(FxMetersThreads, EngineInterfaceServesFramesWhileRendering) {
    vn_handle h = vn_create(48000.0);
    capi_detail::engine(h)->voiceManager().fx_.eq_.bypassed_ = 0;
    vn_note_on(h, 57, 1.0f);

    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        for (int b = 0; b < 100; ++b) vn_render_stereo(h, l.data(), r.data(), 256);
        done.store(true, std::memory_order_release);
    });

    std::vector<float> frame(kFrame);
    int frames = 0;
    bool on = true;
    while (!done.load(std::memory_order_acquire) || frames == 0) {
        ASSERT_EQ(vn_fx_meters(h, frame.data(), kFrame), kFrame);
        expectWellFormed(frame, 48000.0f);
        // The editor may switch metering from its own thread; the audio thread follows.
        if (++frames % 64 == 0) {
            on = !on;
            vn_set_fx_meters_enabled(h, on ? 1 : 0);
        }
    }
    audio.join();
    vn_set_fx_meters_enabled(h, 1);
    EXPECT_EQ(vn_fx_meters_enabled(h), 1);
    vn_destroy(h);
}

}  // namespace
}  // namespace vn
