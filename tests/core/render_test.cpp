// The engine end to end through the flat interface: block render, output stage and peaks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "alloc_guard.h"
#include "capi.h"
#include "capi_instance.h"
#include "engine.h"
#include "mod_destinations.h"
#include "mod_sources.h"
#include "render_helper.h"
#include "scope_tap.h"

namespace {

using vn::test::Event;
using vn::test::Player;

// Written out here instead of read from the engine, so that the tests predict its output
// independently; RefusedCallsLeaveBuffersUntouched pins vn_bus_headroom() to exactly this float.
constexpr float kHeadroom = 0.199526f;

// A second copy of the engine's curve that the tests compare with ==, so its float operations must
// stay the same as the engine's. The slope at the knee is 0.25 x 4 = 1, which joins the straight
// part without a corner, and the tanh part levels off at 1. An input of 0.8 gives 0.75 + 0.25 x
// tanh(0.2), about 0.7993.
float softClip(float y) {
    const float a = std::fabs(y);
    if (a <= 0.75f) return y;
    const float m = 0.75f + 0.25f * std::tanh(4.0f * (a - 0.75f));
    return y < 0.0f ? -m : m;
}

// The fill of 7 is a marker: a refused call that wrote even one sample, silence included, would
// change it. The refusals covered are a frame count of zero or below, a null handle, a null
// output, and one buffer given as both left and right.
TEST(Render, RefusedCallsLeaveBuffersUntouched) {
    Player p;
    std::vector<float> a(64, 7.0f), b(64, 7.0f);
    vn_render(p.handle(), a.data(), 0);
    vn_render(p.handle(), nullptr, 64);
    vn_render(nullptr, a.data(), 64);
    vn_render_io(p.handle(), nullptr, a.data(), -1);
    vn_render_stereo(p.handle(), a.data(), a.data(), 64);
    vn_render_stereo(p.handle(), a.data(), nullptr, 64);
    vn_render_io_stereo(p.handle(), nullptr, b.data(), b.data(), 64);
    vn_render_io_stereo(nullptr, nullptr, a.data(), b.data(), 64);
    for (float v : a) ASSERT_EQ(v, 7.0f);
    for (float v : b) ASSERT_EQ(v, 7.0f);
    float peaks[4] = {1, 1, 1, 1};
    // Room for three floats is too little for the four peaks, so the call returns 0 and writes
    // none of them, not the first three.
    EXPECT_EQ(vn_output_peaks(p.handle(), peaks, 3), 0);
    EXPECT_EQ(vn_output_peaks(nullptr, peaks, 4), 0);
    EXPECT_EQ(vn_output_peaks(p.handle(), nullptr, 4), 0);
    EXPECT_EQ(peaks[0], 1.0f);
    EXPECT_EQ(vn_bus_dc_block(nullptr), 1);
    EXPECT_EQ(vn_soft_clip_threshold(), 0.75f);
    EXPECT_EQ(vn_bus_headroom(), kHeadroom);
}

// The buffers start with nonzero values of opposite sign, so a render that added to them or
// skipped them would show. With no note played the output is exactly 0, not merely small.
TEST(Render, OutputsAreOverwrittenAndSilenceStaysSilent) {
    Player p;
    std::vector<float> l(256, 3.0f), r(256, -3.0f);
    vn_render_stereo(p.handle(), l.data(), r.data(), 256);
    for (std::size_t i = 0; i < l.size(); ++i) {
        ASSERT_EQ(l[i], 0.0f);
        ASSERT_EQ(r[i], 0.0f);
    }
}

TEST(Render, NoteA4HasItsPitch) {
    Player p;
    const std::vector<float> x = p.holdNote(69, 1.0);
    EXPECT_NEAR(vn::test::zeroCrossingHz(x, p.rate(), 12000), 440.0, 0.1);
    // The level floor shows that the pitch above was measured on a sounding note and not on
    // residue near silence.
    EXPECT_GT(vn::test::rmsDb(x, 12000), -40.0);
}

// Three renders of one chord, each on a new player so that they start from the same state: unity
// gain unclipped, the default volume unclipped, and unity gain clipped. The first then serves as
// the exact input of the clip in the third.
TEST(Render, VolumeScalesByTheHeadroomAndSoftClipBoundsTheOutput) {
    std::vector<float> unity, quiet, l, r;
    const std::vector<Event> chord = {{0, 0x90, 48, 127}, {0, 0x90, 55, 127}, {0, 0x90, 60, 127}, {0, 0x90, 64, 127}};
    {
        Player p;
        vn_set_output_soft_clip(p.handle(), 0);
        // The volume is multiplied by the bus headroom, so its reciprocal, about 5.01, brings the
        // total gain to 1.
        p.set("volume", 1.0f / kHeadroom);
        p.render(24000, chord, unity, r);
    }
    {
        Player p;
        vn_set_output_soft_clip(p.handle(), 0);
        p.render(24000, chord, quiet, r);
    }
    float most = 0.0f;
    for (std::size_t i = 0; i < unity.size(); ++i) {
        // The two gains are rounded products, so the renders agree only to within rounding: a
        // relative 1e-5, plus an absolute 1e-6 for samples near zero.
        ASSERT_NEAR(quiet[i], unity[i] * kHeadroom, 1e-6f + 1e-5f * std::fabs(quiet[i]));
        most = std::max(most, std::fabs(unity[i]));
    }
    // Below the knee the curve returns its input, and the sample-by-sample comparison at the end
    // would pass without any clipping.
    ASSERT_GT(most, 0.75f) << "the chord at unity gain must reach the soft clip's knee";

    Player p;
    p.set("volume", 1.0f / kHeadroom);
    vn_set_output_soft_clip(p.handle(), 1);
    p.render(24000, chord, l, r);
    float peaks[4];
    // Read once after the whole render, so the peaks span all its blocks and can be held against
    // the maximum taken over the whole of unity.
    ASSERT_EQ(vn_output_peaks(p.handle(), peaks, 4), 4);
    EXPECT_NEAR(peaks[0], most, 1e-5f);  // pre-clip left
    EXPECT_LT(peaks[2], 1.0f);           // output left, clipped
    EXPECT_LE(vn::test::peakOf(l), 1.0f);
    for (std::size_t i = 0; i < l.size(); ++i) ASSERT_EQ(l[i], softClip(unity[i]));
}

// A volume change moves the gain across the next block: the largest step of a sine through it
// stays within the sine's own steepest step at the larger volume (without the ramp the edge
// jumps by the whole change). From the block after, the output is the new volume's, bit for bit.
TEST(Render, VolumeChangesRampAcrossTheNextBlock) {
    // The change comes at sample 20 x 256 = 5120, the ramp fills the block up to 5376, and 768
    // samples at the new volume follow up to 6144.
    constexpr int kBlock = 256, kBlocks = 24, kRamp = 20;
    const auto sine = [](float volume, float laterVolume) {
        Player p;
        vn_set_output_soft_clip(p.handle(), 0);
        p.set("osc1_wave", 0.0f);  // SIN
        p.set("cutoff", 20000.0f);
        p.set("reso", 0.0f);
        p.set("volume", volume);
        vn_note_on(p.handle(), 69, 1.0f);
        std::vector<float> x(kBlocks * kBlock), r(kBlock);
        for (int b = 0; b < kBlocks; ++b) {
            // The write goes in before block 20 is rendered. In the steady run both volumes are
            // equal, so it makes the same calls at the same places and differs only in the value.
            if (b == kRamp) p.set("volume", laterVolume);
            vn_render_stereo(p.handle(), x.data() + b * kBlock, r.data(), kBlock);
        }
        return x;
    };
    // Each step looks back to x[i - 1], so from must be at least 1.
    const auto largestStep = [](const std::vector<float>& x, std::size_t from, std::size_t to) {
        float most = 0.0f;
        for (std::size_t i = from; i < to; ++i) most = std::max(most, std::fabs(x[i] - x[i - 1]));
        return most;
    };
    for (const auto& [before, after] : {std::pair{1.0f, 4.0f}, std::pair{4.0f, 1.0f}}) {
        const std::vector<float> x = sine(before, after), steady = sine(after, after);
        const std::size_t edge = kRamp * kBlock, next = edge + kBlock;
        // Takes the larger step of the two volumes, over three blocks before the edge and
        // everything after the ramp. 768 samples hold about seven periods of 440 Hz, enough to
        // meet the steepest part of the sine.
        const float louder = std::max(largestStep(x, edge - 3 * kBlock, edge), largestStep(x, next, x.size()));
        // A silent render would make the bound below 0 <= 0 and pass.
        ASSERT_GT(louder, 0.01f);
        EXPECT_LE(largestStep(x, edge, next + 1), 1.01f * louder) << before << " to " << after;
        // Exact equality holds only while volume acts as a plain gain behind everything that keeps
        // state; a volume that fed a filter or an envelope would leave a trace here.
        for (std::size_t i = next; i < x.size(); ++i) ASSERT_EQ(x[i], steady[i]) << before << " to " << after;
    }
}

TEST(Render, SoftClipCurve) {
    struct Case {
        float in, out;
    };
    // The knee itself must come back unchanged. Above it, 0.8 lies 0.05 past the knee, so the tanh
    // argument is 4 x 0.05 = 0.2; for -2 it is 4 x 1.25 = 5, with the sign put back afterwards.
    for (const Case c : {Case{0.75f, 0.75f}, Case{0.5f, 0.5f}, Case{0.8f, 0.75f + 0.25f * std::tanh(0.2f)},
                         Case{-2.0f, -(0.75f + 0.25f * std::tanh(5.0f))}, Case{0.0f, 0.0f}}) {
        EXPECT_FLOAT_EQ(vn::Engine::softClip(c.in), c.out) << c.in;
        // Bit equality with the copy above is what allows the volume test to predict clipped
        // samples exactly.
        EXPECT_EQ(vn::Engine::softClip(c.in), softClip(c.in)) << c.in;
    }
}

// Uneven blocks of 512, 300 and 2188 samples show that the clock counts frames and not blocks: 512
// + 300 = 812. The total of 3000 exceeds the scope ring's 2048, so the ring has wrapped when it is
// read.
TEST(Render, ClockAndMasterScope) {
    Player p;
    vn::Engine& e = *vn::capi_detail::engine(p.handle());
    e.voiceManager().setScopeTap(static_cast<std::int32_t>(vn::ScopeTap::Master));
    vn_note_on(p.handle(), 60, 1.0f);
    std::vector<float> l(3000), r(3000);
    vn_render_stereo(p.handle(), l.data(), r.data(), 512);
    vn_render_stereo(p.handle(), l.data() + 512, r.data() + 512, 300);
    EXPECT_EQ(e.sampleClock(), 812u);
    EXPECT_DOUBLE_EQ(e.clockSeconds(), 812.0 / 48000.0);
    vn_render_stereo(p.handle(), l.data() + 812, r.data() + 812, 2188);
    const vn::VoiceManager& vm = e.voiceManager();
    ASSERT_EQ(vm.scopeCount_.load(), 2048u);
    const std::uint32_t w = vm.scopeWrite_.load();
    // k = 0 is the oldest sample kept, l[952]. When the write position is below 2048 the unsigned
    // subtraction wraps around, and the mask still gives the right slot because 2048 divides 2^32.
    for (std::uint32_t k = 0; k < 2048; ++k)
        ASSERT_EQ(vm.scopeRing_[(w - 2048 + k) & 2047].load(), l[3000 - 2048 + k]) << k;
}

TEST(Render, PeaksAreClearedOnReadAndMonoFeedsBothSides) {
    Player p;
    vn_note_on(p.handle(), 60, 1.0f);
    std::vector<float> mono(4800);
    vn_render(p.handle(), mono.data(), 4800);
    float peaks[4];
    ASSERT_EQ(vn_output_peaks(p.handle(), peaks, 4), 4);
    EXPECT_GT(peaks[0], 0.0f);
    EXPECT_EQ(peaks[0], peaks[1]);
    EXPECT_EQ(peaks[2], peaks[3]);
    EXPECT_EQ(peaks[2], vn::test::peakOf(mono));
    // No block is rendered between the two reads, so anything other than zero here would be a peak
    // the first read failed to clear.
    ASSERT_EQ(vn_output_peaks(p.handle(), peaks, 4), 4);
    for (float v : peaks) EXPECT_EQ(v, 0.0f);
}

// The events rendered in one 4096-sample block and in blocks of 64, 1, 13 and 813 samples give
// the same output sample for sample.
void expectSameForEveryBlockSize(const std::vector<Event>& events, void (*setUp)(Player&)) {
    // Each run gets its own player and its own setUp call, so the block size is the only thing
    // that differs from the reference.
    std::vector<float> refL, refR;
    {
        Player p;
        setUp(p);
        p.render(4096, events, refL, refR, 4096);
    }
    // Without this check a setup that produced silence would match at every block size.
    ASSERT_GT(vn::test::peakOf(refL), 0.0f);
    // 13 and 813 do not divide 4096: they leave short last blocks of 1 and 31 samples. Blocks of 1
    // put every event on a block edge, while the larger ones have events falling inside them.
    for (int block : {64, 1, 13, 813}) {
        Player p;
        setUp(p);
        std::vector<float> l, r;
        p.render(4096, events, l, r, block);
        for (std::size_t i = 0; i < l.size(); ++i) {
            ASSERT_EQ(l[i], refL[i]) << "block " << block << ", sample " << i;
            ASSERT_EQ(r[i], refR[i]) << "block " << block << ", sample " << i;
        }
    }
}

TEST(Render, OutputDoesNotDependOnBlockSize) {
    // Besides notes, the list moves the mod wheel (controller 1) and the pitch bend, whose high
    // byte 80 stands for 80 x 128 = 10240, above the centre of 8192.
    expectSameForEveryBlockSize({{0, 0x90, 60, 100}, {700, 0x90, 67, 90}, {1900, 0x80, 60, 0},
                                 {2500, 0xB0, 1, 100}, {3000, 0xE0, 0, 80}},
                                [](Player&) {});
}

// Both arpeggiators, with steps of fractional length, swing and ratchets: their events fall on the
// same samples however the host cuts the blocks.
TEST(Render, ArpeggiatedOutputDoesNotDependOnBlockSize) {
    // The sustain pedal goes down at 2500, before the release of note 64 at 3000, so that release
    // arrives while the pedal is held.
    expectSameForEveryBlockSize({{0, 0x90, 60, 100}, {0, 0x90, 64, 90}, {700, 0x90, 67, 90}, {1900, 0x80, 60, 0},
                                 {2500, 0xB0, 64, 127}, {3000, 0x80, 64, 0}},
                                [](Player& p) {
                                    // At 137 bpm and 48 kHz a beat is about 21021.9 samples, so a
                                    // 1/32 step is about 2627.7 and a 1/16 triplet about 3503.6:
                                    // neither ends on a whole sample, and both fall within the
                                    // 4096 rendered.
                                    p.set("tempo", 137.0f);
                                    p.set("arp_on", 1.0f);
                                    p.set("arp_rate", 5.0f);  // 1/32
                                    p.set("arp_swing", 0.3f);
                                    p.set("arp_ratchet", 1.0f);  // x2
                                    p.set("arp_gate", 0.5f);
                                    p.set("arp_dual_mode", 3.0f);  // PING-PONG
                                    p.set("arp_b_on", 1.0f);
                                    p.set("arp_b_rate", 4.0f);  // 1/16T
                                });
}

// LFO 1 moving the output stage's warmth (and every head's and mixer's) at the points of the
// control grid, with the effects tap selected.
void routeWarmth(Player& p) {
    p.set("character_warmth", 0.4f);
    // One cycle at 9 Hz is about 5333 samples, so a render of 4096 sweeps roughly three quarters
    // of it.
    p.set("lfo_rate", 9.0f);
    p.set("mod1_depth", 1.0f);
    vn_set_mod_route(p.handle(), 0, static_cast<int>(vn::ModSource::Lfo1), static_cast<int>(vn::ModDestination::CharacterWarmth));
    vn_set_scope_tap(p.handle(), static_cast<int>(vn::ScopeTap::FxOut));
}

TEST(Render, RoutedWarmthOutputDoesNotDependOnBlockSize) {
    expectSameForEveryBlockSize({{0, 0x90, 48, 120}, {0, 0x90, 55, 100}, {2100, 0x80, 48, 0}}, routeWarmth);
}

// The effects tap reads the chain's output before the output stage's warmth: with the warmth
// stages idle the output is the tap times the gain, bit for bit, and with a routed warmth it is not.
TEST(Render, EffectsTapReadsTheChainBeforeTheOutputWarmth) {
    for (const bool warm : {false, true}) {
        Player p;
        // The clip would bend samples above its knee, and the output would no longer be the tap
        // times one gain.
        vn_set_output_soft_clip(p.handle(), 0);
        if (warm)
            routeWarmth(p);
        else
            vn_set_scope_tap(p.handle(), static_cast<int>(vn::ScopeTap::FxOut));
        std::vector<float> l, r;
        p.render(6000, {{0, 0x90, 48, 120}, {0, 0x90, 55, 100}}, l, r, 301);
        // Forms the same float product as the output stage; a gain rounded differently would break
        // the bit-for-bit comparison.
        const float gain = vn_get_param(p.handle(), vn_param_index(p.handle(), "volume")) * vn::Engine::kBusHeadroom;
        std::vector<float> ring(8 + 4096);
        const int got = vn_scope_read(p.handle(), ring.data(), static_cast<int>(ring.size()));
        ASSERT_GT(got, 8 + 1024) << "warm " << warm;
        // The first 8 floats of a read are not samples. The n that follow are the newest ones, so
        // they line up with the end of the render: a full read of 4096 starts at l[1904].
        const std::size_t n = static_cast<std::size_t>(got - 8);
        std::size_t same = 0;
        for (std::size_t i = 0; i < n; ++i) same += ring[8 + i] * gain == l[l.size() - n + i] ? 1u : 0u;
        ASSERT_GT(vn::test::peakOf(l), 0.01f);
        if (warm)
            EXPECT_LT(same, n / 10) << "the tap read the warmed output";
        else
            EXPECT_EQ(same, n);
    }
}

// Twice as many notes as the poly setting of 32, ten samples apart, so the later ones arrive with
// the voices already taken.
TEST(Render, SixtyFourHeldNotesStayFiniteAndBounded) {
    Player p;
    p.set("poly", 32.0f);
    std::vector<Event> events;
    for (int k = 0; k < 64; ++k) events.push_back({k * 10, 0x90, 36 + k, 100});
    std::vector<float> l, r;
    p.render(24000, events, l, r);
    for (std::size_t i = 0; i < l.size(); ++i) {
        ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
        ASSERT_LE(std::fabs(l[i]), 1.0f);
    }
    EXPECT_GT(vn_active_voices(p.handle()), 0);
}

// Random writes to every parameter, in and out of range, with random notes: never a non-finite
// sample.
TEST(Render, RandomParametersAndNotesNeverGiveANonFiniteSample) {
    // The fixed seed makes a failing run repeat on the same build, so the block number in the
    // message is enough to find it again.
    Player p;
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> param(0, 896), note(0, 127), coin(0, 3);
    std::uniform_real_distribution<float> wide(-2000.0f, 2000.0f), unit(0.0f, 1.0f);
    std::vector<float> l(16), r(16);
    const char* json = vn_params_json(p.handle());
    ASSERT_NE(json, nullptr);
    for (int block = 0; block < 10000; ++block) {
        for (int k = 0; k < 3; ++k) {
            const int index = param(rng);
            // One write in four is drawn from -2000 to 2000, far outside usual settings; the rest
            // stay between 0 and 4, where switches and small ranges change often.
            const float v = coin(rng) == 0 ? wide(rng) : unit(rng) * 4.0f;
            vn_set_param_deferred(p.handle(), index, v);
        }
        if (coin(rng) == 0) vn_note_on(p.handle(), note(rng), unit(rng));
        // The released note is drawn independently of the one played, so many releases name a note
        // that is not sounding.
        if (coin(rng) == 0) vn_note_off(p.handle(), note(rng));
        vn_render_stereo(p.handle(), l.data(), r.data(), 16);
        for (int i = 0; i < 16; ++i)
            ASSERT_TRUE(std::isfinite(l[std::size_t(i)]) && std::isfinite(r[std::size_t(i)])) << "block " << block;
    }
}

TEST(Render, SteadyStateRenderAllocatesNothing) {
    Player p;
    const int cutoff = vn_param_index(p.handle(), "cutoff");
    std::vector<float> l(256), r(256);
    vn_note_on(p.handle(), 60, 0.8f);
    // Rendered before the guard exists, so whatever the first block sets up is not counted.
    vn_render_stereo(p.handle(), l.data(), r.data(), 256);  // warm-up
    vn::test::AllocGuard guard;
    for (int block = 0; block < 200; ++block) {
        vn_set_param_deferred(p.handle(), cutoff, 200.0f + 10.0f * static_cast<float>(block));
        // Blocks 0, 20, 40 and so on start notes 48, 49, 50; ten blocks later block / 20 is still
        // the same number, so the release names the same note. Note calls and deferred writes fall
        // under the guard as well as the render.
        if (block % 20 == 0) vn_note_on(p.handle(), 48 + block / 20, 0.7f);
        if (block % 20 == 10) vn_note_off(p.handle(), 48 + block / 20);
        vn_render_stereo(p.handle(), l.data(), r.data(), 256);
    }
    EXPECT_EQ(guard.count(), 0u);
}

}  // namespace
