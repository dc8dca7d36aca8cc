// The editor's reads while the audio thread renders: filter-response measurements of both slots,
// the modulation and arpeggiator frames and the oscilloscope, on a second thread, against a render
// that changes notes, the pedal, filter settings and the render quality. The reads are whole and
// sane, and the audio is the same sample for sample as without them: the probe never touches the
// voices' filters.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "capi.h"
#include "test_constants.h"

namespace {

using vn::test::kBlock;
constexpr int kScriptBlocks = 96;
constexpr int kMinRounds = 4;  // editor rounds that must overlap the render

void setDeferred(vn_handle h, const char* id, float value) { vn_set_param_deferred(h, vn_param_index(h, id), value); }

// One block of the audio thread's script: events before the block, then the block.
void scriptBlock(vn_handle h, int b, std::vector<float>& left, std::vector<float>& right) {
    if (b == 0) {
        vn_set_scope_tap(h, 12);  // filter 1 of the display voice
        setDeferred(h, "env_r", 0.0f);
        setDeferred(h, "arp_on", 1.0f);
        vn_note_on(h, 60, 0.9f);
        vn_note_on(h, 64, 0.7f);
    }
    if (b % 8 == 4) {
        setDeferred(h, "cutoff", 200.0f + 150.0f * static_cast<float>(b));
        setDeferred(h, "filter_model", static_cast<float>((b / 8) % 14));
        setDeferred(h, "reso", 0.5f + 0.03f * static_cast<float>(b));
        setDeferred(h, "filter2_model", static_cast<float>((b / 8 + 5) % 14));
    }
    if (b == 30) vn_pedal(h, 1);
    if (b == 36) vn_pedal(h, 0);
    if (b == 40) {
        vn_note_off(h, 60);
        vn_note_off(h, 64);
        setDeferred(h, "arp_on", 0.0f);
    }
    if (b == 50) setDeferred(h, "render_quality", 0.0f);  // ECO, once the voices are idle
    if (b == 60) vn_note_on(h, 67, 1.0f);
    if (b == 80) vn_note_off(h, 67);
    vn_render_stereo(h, left.data(), right.data(), kBlock);
}

std::vector<float> renderScript(vn_handle h, const std::atomic<int>* rounds) {
    std::vector<float> out, l(kBlock), r(kBlock);
    for (int b = 0; b < kScriptBlocks; ++b) {
        scriptBlock(h, b, l, r);
        out.insert(out.end(), l.begin(), l.end());
    }
    // Keep rendering until the editor has read enough times alongside.
    for (int extra = 0; rounds != nullptr && rounds->load(std::memory_order_acquire) < kMinRounds && extra < 100000;
         ++extra)
        vn_render_stereo(h, l.data(), r.data(), kBlock);
    return out;
}

// Everything the editor reads in one round; returns the number of implausible values seen.
int editorRound(vn_handle h, int round) {
    int bad = 0;
    std::vector<float> db(128), status(10), mod(493), arp(84), scope(8 + 2048);
    const int points = vn_filter_response_ex(h, round % 2, db.data(), 128, status.data(), 10);
    if (points == 128) {
        for (const float v : db) bad += (std::isfinite(v) && v >= -120.0f && v <= 60.0f) ? 0 : 1;
    } else if (points != 0) {
        ++bad;
    }
    bad += (status[0] == 10.0f && (status[3] == 96000.0f || status[3] == 48000.0f)) ? 0 : 1;

    bad += vn_mod_snapshot(h, mod.data(), 493) == 493 && mod[0] >= -1.0f && mod[0] < 64.0f ? 0 : 1;
    bad += vn_arp_state(h, arp.data(), 84) == 84 && arp[0] == 20.0f ? 0 : 1;
    bad += vn_arp_b_state(h, arp.data(), 84) == 84 && arp[1] == 32.0f ? 0 : 1;
    const int got = vn_scope_read(h, scope.data(), static_cast<int>(scope.size()));
    bad += got >= 8 && got <= 8 + 2048 && scope[0] == 8.0f ? 0 : 1;
    float peaks[4];
    bad += vn_output_peaks(h, peaks, 4) == 4 ? 0 : 1;
    return bad;
}

TEST(CapiDisplayThreads, EditorReadsWhileTheAudioThreadRenders) {
    vn_handle alone = vn_create(48000.0);
    const std::vector<float> reference = renderScript(alone, nullptr);
    vn_destroy(alone);

    vn_handle h = vn_create(48000.0);
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    int bad = 0;
    std::thread editor([&] {
        while (!done.load(std::memory_order_acquire)) {
            bad += editorRound(h, rounds.load(std::memory_order_relaxed));
            rounds.fetch_add(1, std::memory_order_release);
        }
    });
    const std::vector<float> out = renderScript(h, &rounds);
    done.store(true, std::memory_order_release);
    editor.join();
    vn_destroy(h);

    EXPECT_GE(rounds.load(), kMinRounds);
    EXPECT_EQ(bad, 0);
    ASSERT_EQ(out.size(), reference.size());
    EXPECT_TRUE(out == reference);
}

}  // namespace
