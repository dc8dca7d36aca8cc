// LADDER's group tick: several ladders stepped together, their Newton solves in vector lanes where
// the processor has AVX2, must give each ladder's own tick bit for bit, and so must the voice loop
// that groups the voices' filter-1 ladders.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "alloc_guard.h"
#include "cpu_features.h"
#include "fast_math.h"
#include "filter_ladder.h"
#include "test_context.h"
#include "voice_manager.h"
#include "voice_pool_helpers.h"

namespace {

using vn::Ladder;

struct Setting {
    float resonance, drive, thickness;
    int quality, poles;
    bool highpass, bandpass;
    double cutoff;
};

// One ladder of each kind a voice meets: quiet and loud, no resonance to self-oscillation, the
// thickness path, every slope, the single-pass and oversampled qualities (which step alone).
const Setting kSettings[] = {
    {0.0f, 1.0f, 0.0f, 2, 4, false, false, 800.0},   {1.0f, 1.0f, 0.0f, 2, 4, false, false, 2500.0},
    {4.0f, 1.0f, 0.0f, 2, 4, false, false, 300.0},   {4.2f, 8.0f, 0.0f, 1, 4, false, false, 5000.0},
    {2.5f, 0.4f, 0.7f, 2, 4, false, false, 1200.0},  {1.5f, 3.0f, 0.0f, 2, 2, true, false, 600.0},
    {3.0f, 1.0f, 0.0f, 1, 2, false, true, 1500.0},   {0.5f, 1.0f, 0.0f, 0, 4, false, false, 900.0},
    {3.8f, 2.0f, 0.3f, 3, 4, false, false, 2000.0},  {2.0f, 1.0f, 0.0f, 2, 1, true, false, 150.0},
};
constexpr int kSettingCount = sizeof(kSettings) / sizeof(kSettings[0]);

void setUp(Ladder& l, const Setting& s) {
    l.prepare(vn::test::contextAt(96000.0));
    l.setQuality(s.quality);
    l.setCutoff(s.cutoff);
    l.setResonance(s.resonance);
    l.setDrive(s.drive);
    l.setThickness(s.thickness);
    l.setPoles(s.poles);
    l.setHighpass(s.highpass);
    l.bandpass_ = s.bandpass;
}

// A saw with hard edges (steps beyond the series' reach), noise and a moving cutoff offset.
void inputAt(int ladder, int i, float (&in)[2]) {
    const double phase = std::fmod(double(i) * (0.0041 + 0.0013 * ladder), 1.0);
    const std::uint32_t h = (static_cast<std::uint32_t>(i) * 2654435761u) ^ static_cast<std::uint32_t>(ladder * 40503);
    const double noise = double(h >> 8) / double(1u << 24) - 0.5;
    in[0] = static_cast<float>((2.0 * phase - 1.0) * (0.3 + 0.6 * ladder / kSettingCount) + 0.01 * noise);
    in[1] = static_cast<float>(2.0 * std::sin(double(i) * 0.0007 * (ladder + 1)));
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Groups of two to four ladders, each stepped by the group with and without lanes and alone.
TEST(LadderLanes, GroupTickIsEachLadderOwnTick) {
    if (vn::fast_math::kExact) GTEST_SKIP() << "the exact-math build steps every ladder alone";
    for (int start = 0; start < kSettingCount; ++start) {
        for (int n = 2; n <= Ladder::kLanes; ++n) {
            Ladder lanes[Ladder::kLanes], scalar[Ladder::kLanes], alone[Ladder::kLanes];
            for (int j = 0; j < n; ++j) {
                const Setting& s = kSettings[(start + j) % kSettingCount];
                setUp(lanes[j], s);
                setUp(scalar[j], s);
                setUp(alone[j], s);
            }
            for (int i = 0; i < 6000; ++i) {
                float in[Ladder::kLanes][2], outLanes[Ladder::kLanes], outScalar[Ladder::kLanes], outAlone;
                Ladder* pl[Ladder::kLanes];
                Ladder* ps[Ladder::kLanes];
                const float* pin[Ladder::kLanes];
                float* pol[Ladder::kLanes];
                float* pos[Ladder::kLanes];
                for (int j = 0; j < n; ++j) {
                    inputAt((start + j) % kSettingCount, i, in[j]);
                    pl[j] = &lanes[j];
                    ps[j] = &scalar[j];
                    pin[j] = in[j];
                    pol[j] = &outLanes[j];
                    pos[j] = &outScalar[j];
                }
                Ladder::tickGroup(pl, pin, pol, n, true);
                Ladder::tickGroup(ps, pin, pos, n, false);
                for (int j = 0; j < n; ++j) {
                    alone[j].tick(in[j], &outAlone);
                    ASSERT_TRUE(sameBits(outLanes[j], outAlone))
                        << "lanes, setting " << (start + j) % kSettingCount << " of " << n << ", sample " << i;
                    ASSERT_TRUE(sameBits(outScalar[j], outAlone)) << "scalar, sample " << i;
                }
            }
        }
    }
}

// The lanes' solve against Ladder::solveArgument over a table of edge cases: no step, the
// tolerance's edge, each reach of the series, beyond it, large tanh, and idle lanes.
TEST(LadderLanes, LaneSolveIsTheScalarSolve) {
    if (!vn::cpu::kHasAvx2) GTEST_SKIP() << "no AVX2: the scalar solve runs";
    const struct {
        double a, kg4, uPrev;
    } rows[] = {
        {0.0, 0.0, 0.0},       {1e-7, 0.5, 0.3},      {2.4e-4, 1.0, -0.2},  {-2.5e-4, 3.9, 1.5},  {0x1p-9, 0.2, 0.0},
        {0x1p-7, 2.0, -2.0},   {0x1p-5, 4.0, 0.7},    {0.045, 0.01, 3.0},   {0.06, 0.01, -0.1},   {0.5, 4.2, 0.0},
        {-3.0, 0.1, 6.0},      {1e-3, 4.2, 19.0},     {-0.02, 1.3, -19.0},  {0.01, 0.0, 0.25},    {-1e-12, 2.0, 0.9},
    };
    constexpr int kRows = sizeof(rows) / sizeof(rows[0]);
    int solved = 0;
    for (int first = 0; first < kRows; first += Ladder::kLanes) {
        Ladder::LaneInputs in;
        for (int j = 0; j < Ladder::kLanes; ++j) {
            const auto& r = rows[(first + j) % kRows];
            in.a[j] = r.a;
            in.kg4[j] = r.kg4;
            in.uPrev[j] = r.uPrev;
            in.tPrev[j] = std::tanh(r.uPrev);
        }
        Ladder::LaneResults out;
        ASSERT_TRUE(Ladder::solveLanes(in, out));
        for (int j = 0; j < Ladder::kLanes; ++j) {
            const Ladder::ArgumentSolve s = Ladder::solveArgument(in.a[j], in.kg4[j], in.uPrev[j], in.tPrev[j], false);
            if (!out.ok[j]) continue;  // a step left the series' reach: the scalar step takes it
            ++solved;
            EXPECT_EQ(out.d[j], s.d) << "row " << (first + j) % kRows;
            double t = s.t, T = s.T;
            if (!s.tangent) {  // the scalar step's saturationAt: the whole series at the solved argument
                const double dd = (in.uPrev[j] + s.d) - in.uPrev[j];
                const vn::adaa_detail::ValueSlope v = vn::adaa_detail::TanhSeries(in.tPrev[j]).at(dd);
                t = v.value;
                T = vn::adaa_detail::TanhSeries::tanhAfter(dd, v);
            }
            EXPECT_EQ(out.t[j], t) << "row " << (first + j) % kRows;
            EXPECT_EQ(out.T[j], T) << "row " << (first + j) % kRows;
        }
    }
    EXPECT_GE(solved, 5);
}

// The voice loop with grouped ladders against one voice at a time: eight voices at both factors.
TEST(LadderLanes, VoiceLoopGroupsGiveTheSameOutput) {
    constexpr int kBlock = 256;
    for (double rate : {48000.0, 96000.0}) {
        std::vector<float> out[2];
        for (int lanes = 0; lanes < 2; ++lanes) {
            vn::VoiceManager vm;
            vm.prepare(rate);
            vm.ladderLanes_ = lanes == 1 && vn::cpu::kHasAvx2 && !vn::fast_math::kExact;
            for (int v = 0; v < 8; ++v) vn::test::startTestVoice(vm, v, std::uint64_t(v + 1), 45 + 5 * v, 0.5f + 0.06f * v);
            std::vector<float> l(kBlock), r(kBlock);
            out[lanes].reserve(40 * 2 * kBlock);
            std::unique_ptr<vn::test::AllocGuard> g;
            for (int b = 0; b < 40; ++b) {
                if (b == 1) g = std::make_unique<vn::test::AllocGuard>();  // the first stereo block sizes the pan states
                if (vm.context().factor == 2)
                    vm.renderImpl<2>(nullptr, l.data(), r.data(), kBlock);
                else
                    vm.renderImpl<1>(nullptr, l.data(), r.data(), kBlock);
                out[lanes].insert(out[lanes].end(), l.begin(), l.end());
                out[lanes].insert(out[lanes].end(), r.begin(), r.end());
            }
            EXPECT_EQ(g->count(), 0u);
        }
        double energy = 0.0;
        for (float x : out[0]) energy += double(x) * x;
        ASSERT_GT(energy, 1e-3);
        ASSERT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * sizeof(float)), 0) << "rate " << rate;
    }
}

}  // namespace
