// The output peak registers between the audio thread, which raises them block by block, and a
// reader on another thread that copies and clears them at any moment.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "capi.h"

namespace {

// A sine whose volume rises with every block, so that each block's peak is a new maximum: every
// read then returns the peak of the last block raised before it, or 0 when none was, and the
// peak of the last block is never missing.
TEST(RenderPeaksThreads, ReadsAcrossThreadsLoseNoRaiseAndMixNothing) {
    constexpr int kBlock = 256, kBlocks = 100;
    vn_handle h = vn_create(48000.0);
    ASSERT_NE(h, nullptr);
    vn_set_output_soft_clip(h, 0);
    vn_set_param(h, vn_param_index(h, "osc1_wave"), 0.0f);  // SIN
    vn_set_param(h, vn_param_index(h, "cutoff"), 20000.0f);
    vn_set_param(h, vn_param_index(h, "reso"), 0.0f);
    vn_set_param(h, vn_param_index(h, "env_s"), 1.0f);  // a level that holds after the attack
    const int volume = vn_param_index(h, "volume");
    vn_note_on(h, 69, 1.0f);
    std::vector<float> l(kBlock), r(kBlock);
    for (int b = 0; b < 8; ++b) vn_render_stereo(h, l.data(), r.data(), kBlock);  // past the attack
    float discard[4];
    vn_output_peaks(h, discard, 4);

    std::atomic<bool> done{false};
    std::vector<float> reads;  // nonzero output-left peaks, in reading order
    std::thread reader([&] {
        float p[4];
        bool last = false;
        while (!last) {
            last = done.load(std::memory_order_acquire);  // one more read after the writer ends
            if (vn_output_peaks(h, p, 4) == 4 && p[2] > 0.0f) reads.push_back(p[2]);
        }
    });
    std::vector<float> blockPeaks;
    for (int b = 0; b < kBlocks; ++b) {
        vn_set_param(h, volume, 1.0f + 0.02f * static_cast<float>(b));
        vn_render_stereo(h, l.data(), r.data(), kBlock);
        float peak = 0.0f;
        for (const float v : l) peak = std::max(peak, std::fabs(v));
        blockPeaks.push_back(peak);
    }
    done.store(true, std::memory_order_release);
    reader.join();

    ASSERT_EQ(std::adjacent_find(blockPeaks.begin(), blockPeaks.end(), std::greater_equal<>()), blockPeaks.end());
    ASSERT_FALSE(reads.empty());
    for (std::size_t i = 0; i < reads.size(); ++i) {
        EXPECT_TRUE(std::find(blockPeaks.begin(), blockPeaks.end(), reads[i]) != blockPeaks.end()) << reads[i];
        if (i > 0) {
            EXPECT_GT(reads[i], reads[i - 1]);
        }
    }
    EXPECT_EQ(reads.back(), blockPeaks.back());
    vn_destroy(h);
}

}  // namespace
