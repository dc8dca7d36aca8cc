// CASCADE's, PRO 2's, STEINER's, WASP's and SALLEN-K's group ticks: several filters stepped together,
// their Newton solves in vector lanes where the processor has AVX2, must give each filter's own tick
// bit for bit, and so must the voice loop that groups the voices' filter-1 CASCADEs, PRO 2s, STEINERs,
// WASPs and SALLEN-Ks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "alloc_guard.h"
#include "cpu_features.h"
#include "fast_math.h"
#include "filter_bank.h"
#include "filter_roland_ota.h"
#include "filter_sallen_key.h"
#include "filter_ssm2040.h"
#include "filter_steiner_parker.h"
#include "filter_wasp.h"
#include "test_context.h"
#include "voice_manager.h"
#include "voice_pool_helpers.h"

namespace {

using vn::RolandOta;
using vn::SallenKey;
using vn::Ssm2040;
using vn::SteinerParker;
using vn::WaspFilter;

struct Setting {
    float resonance, drive;
    double cutoff, level;  // level: the saw's peak
    int response, variant;  // WASP's
};

// Quiet and loud, no resonance to self-oscillation, low and high cutoffs, CASCADE's drive on the 2x
// path and WASP's on the 4x (which step alone) and one that crosses both thresholds, and inputs
// whose edges leave the series' reach and drive PRO 2's taps, output and feedback clips and WASP's
// node clips into their knees and limits.
const Setting kSettings[] = {
    {0.0f, 1.0f, 650.0, 0.3, 0, 1},  {1.3f, 1.0f, 2500.0, 0.8, 1, 0}, {4.0f, 1.0f, 300.0, 0.5, 2, 1},
    {4.5f, 1.0f, 8000.0, 1.0, 3, 0}, {2.0f, 0.4f, 1200.0, 2.0, 1, 1}, {3.0f, 3.0f, 900.0, 0.6, 2, 0},
    {1.0f, 1.95f, 400.0, 0.7, 3, 1}, {0.5f, 1.0f, 18000.0, 8.0, 0, 0},
};
constexpr int kSettingCount = sizeof(kSettings) / sizeof(kSettings[0]);
constexpr int kCrossing = 6;  // the setting whose drive crosses the 2x and 4x paths' thresholds and back

template <typename F>
void setUp(F& f, const Setting& s) {
    f.prepare(vn::test::contextAt(96000.0));
    f.setCutoff(s.cutoff);
    f.setResonance(s.resonance);
    f.setDrive(s.drive);
    // STEINER: each setting at its own input position, the three points and the fades between.
    if constexpr (std::is_same_v<F, SteinerParker>) f.setInput(float(&s - kSettings) * 0.15f);
    if constexpr (std::is_same_v<F, WaspFilter>) {
        f.setResponse(s.response);
        f.setVariant(s.variant);
    }
    // SALLEN-K: VINTAGE LP 12 (the lanes' routine) but for setting 2 (VINTAGE HP 6), 3 (LATE HP 6)
    // and 5 (LATE LP 12, until it turns VINTAGE mid-signal).
    if constexpr (std::is_same_v<F, SallenKey>) {
        const long i = &s - kSettings;
        f.revision_ = i == 3 || i == 5 ? 1 : 0;
        f.response_ = i == 2 || i == 3 ? 1 : 0;
    }
}

// What moves during the signal, at sample i: the cutoff down a fifth and back, the crossing setting's
// drive across the oversampled paths' thresholds and back, SALLEN-K's LATE LP 12 turning VINTAGE.
template <typename F>
void moveAt(F& f, int filter, int i) {
    if (i == 1500 || i == 3500) f.setCutoff(kSettings[filter].cutoff * (i == 1500 ? 0.667 : 1.0));
    if (filter == kCrossing) f.setDrive(i < 1000 ? 1.3f : i < 3000 ? 2.2f : 1.2f);
    if constexpr (std::is_same_v<F, SallenKey>)
        if (filter == 5 && i == 2500) f.revision_ = 0;
}

// A saw with hard edges, noise and a moving cutoff offset.
void inputAt(int filter, int i, float (&in)[2]) {
    const Setting& s = kSettings[filter];
    const double phase = std::fmod(double(i) * (0.0037 + 0.0011 * filter), 1.0);
    const std::uint32_t h = (static_cast<std::uint32_t>(i) * 2654435761u) ^ static_cast<std::uint32_t>(filter * 40503);
    const double noise = double(h >> 8) / double(1u << 24) - 0.5;
    in[0] = static_cast<float>((2.0 * phase - 1.0) * s.level + 0.01 * noise);
    in[1] = static_cast<float>(2.0 * std::sin(double(i) * 0.0009 * (filter + 1)));
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

template <typename T>
bool sameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The states a step leaves, which the float output alone would round away.
bool sameState(const RolandOta& a, const RolandOta& b) {
    return sameBits(a.s_, b.s_) && sameBits(a.p_, b.p_) && sameBits(a.t_, b.t_) && sameBits(a.pF_, b.pF_) &&
           sameBits(a.tF_, b.tF_);
}
bool sameState(const Ssm2040& a, const Ssm2040& b) {
    return sameBits(a.cellState_, b.cellState_) && sameBits(a.cellIn_, b.cellIn_) &&
           sameBits(a.cellTanh_, b.cellTanh_) && sameBits(a.tapMem_, b.tapMem_) &&
           sameBits(a.stateClipMem_, b.stateClipMem_) && sameBits(a.outClipMem_, b.outClipMem_) &&
           sameBits(a.feedbackClipMem_, b.feedbackClipMem_);
}
bool sameState(const SteinerParker& a, const SteinerParker& b) {
    return sameBits(a.s1_, b.s1_) && sameBits(a.s2_, b.s2_) && sameBits(a.prevY1_, b.prevY1_) &&
           sameBits(a.prevY2_, b.prevY2_) && sameBits(a.prevDiode1_, b.prevDiode1_) &&
           sameBits(a.prevDiode2_, b.prevDiode2_) && sameBits(a.prevBuffer_, b.prevBuffer_) &&
           sameBits(a.coefA_, b.coefA_) && sameBits(a.coefC_, b.coefC_) &&
           sameBits(a.bufferHalfTanh_, b.bufferHalfTanh_) && sameBits(a.bufferHalfLogCosh_, b.bufferHalfLogCosh_);
}
bool sameState(const SallenKey& a, const SallenKey& b) {
    return sameBits(a.s1_, b.s1_) && sameBits(a.s2_, b.s2_) && sameBits(a.s3_, b.s3_) &&
           sameBits(a.prevOutArg_, b.prevOutArg_) && sameBits(a.prevFbArg_, b.prevFbArg_) &&
           sameBits(a.outTanh_, b.outTanh_) && sameBits(a.outTanhArg_, b.outTanhArg_) &&
           a.tanhRefresh_.age == b.tanhRefresh_.age && sameBits(a.newtonMem_, b.newtonMem_) &&
           sameBits(a.logCutoff_, b.logCutoff_);
}
bool sameState(const WaspFilter& a, const WaspFilter& b) {
    return sameBits(a.bpState_, b.bpState_) && sameBits(a.lpState_, b.lpState_) && sameBits(a.prevHp_, b.prevHp_) &&
           sameBits(a.newtonStart_, b.newtonStart_) && sameBits(a.prevInt1_, b.prevInt1_) &&
           sameBits(a.prevInt2_, b.prevInt2_) && sameBits(a.tanh1_, b.tanh1_) && sameBits(a.tanh2_, b.tanh2_) &&
           a.tanhKnown_ == b.tanhKnown_ && a.tanhRefresh_.age == b.tanhRefresh_.age &&
           sameBits(a.dampState_, b.dampState_) && sameBits(a.couplingState_, b.couplingState_) &&
           sameBits(a.warp_, b.warp_) && a.oversampling_ == b.oversampling_;
}

// Groups of two to five filters (the fifth steps alone), each stepped by the group with and without
// lanes and alone; a stretch of non-finite input halfway.
template <typename F>
void checkGroupTick() {
    constexpr int kMost = F::kLanes + 1;
    for (int start = 0; start < kSettingCount; ++start) {
        for (int n = 2; n <= kMost; ++n) {
            F lanes[kMost], scalar[kMost], alone[kMost];
            for (int j = 0; j < n; ++j) {
                const Setting& s = kSettings[(start + j) % kSettingCount];
                setUp(lanes[j], s);
                setUp(scalar[j], s);
                setUp(alone[j], s);
            }
            for (int i = 0; i < 4000; ++i) {
                float in[kMost][2], outLanes[kMost], outScalar[kMost], outAlone;
                F* pl[kMost];
                F* ps[kMost];
                const float* pin[kMost];
                float* pol[kMost];
                float* pos[kMost];
                for (int j = 0; j < n; ++j) {
                    const int filter = (start + j) % kSettingCount;
                    inputAt(filter, i, in[j]);
                    if (i >= 2000 && i < 2003 && j == 1) in[j][0] = std::numeric_limits<float>::quiet_NaN();
                    moveAt(lanes[j], filter, i);
                    moveAt(scalar[j], filter, i);
                    moveAt(alone[j], filter, i);
                    pl[j] = &lanes[j];
                    ps[j] = &scalar[j];
                    pin[j] = in[j];
                    pol[j] = &outLanes[j];
                    pos[j] = &outScalar[j];
                }
                F::tickGroup(pl, pin, pol, n, true);
                F::tickGroup(ps, pin, pos, n, false);
                for (int j = 0; j < n; ++j) {
                    alone[j].tick(in[j], &outAlone);
                    ASSERT_TRUE(sameBits(outLanes[j], outAlone))
                        << "lanes, setting " << (start + j) % kSettingCount << " of " << n << ", sample " << i;
                    ASSERT_TRUE(sameBits(outScalar[j], outAlone)) << "scalar, sample " << i;
                    ASSERT_TRUE(sameBits(lanes[j].lastOutput(), alone[j].lastOutput()));
                    ASSERT_TRUE(sameState(lanes[j], alone[j]))
                        << "lanes' state, setting " << (start + j) % kSettingCount << ", sample " << i;
                }
            }
        }
    }
}

TEST(OtaLanes, CascadeGroupTickIsEachFilterOwnTick) {
    if (vn::fast_math::kExact) GTEST_SKIP() << "the exact-math build steps every filter alone";
    checkGroupTick<RolandOta>();
}

TEST(OtaLanes, Pro2GroupTickIsEachFilterOwnTick) {
    if (vn::fast_math::kExact) GTEST_SKIP() << "the exact-math build steps every filter alone";
    checkGroupTick<Ssm2040>();
}

// STEINER's lanes finish every solve, a try beyond a curve's series by that lane's scalar quotient:
// the loud settings drive the buffer and the diode pairs past their series' reach and the diodes
// past their knee.
TEST(OtaLanes, SteinerGroupTickIsEachFilterOwnTick) {
    if (vn::fast_math::kExact) GTEST_SKIP() << "the exact-math build steps every filter alone";
    checkGroupTick<SteinerParker>();
}

TEST(OtaLanes, WaspGroupTickIsEachFilterOwnTick) {
    if (vn::fast_math::kExact) GTEST_SKIP() << "the exact-math build steps every filter alone";
    checkGroupTick<WaspFilter>();
}

// SALLEN-K's VINTAGE LP 12 filters share the lanes beside filters of the other routines, which step
// alone; the loud settings' solves leave the series' reach, and the non-finite stretch and the
// routine that turns VINTAGE take tanh from the library.
TEST(OtaLanes, SallenKeyGroupTickIsEachFilterOwnTick) {
    if (vn::fast_math::kExact) GTEST_SKIP() << "the exact-math build steps every filter alone";
    checkGroupTick<SallenKey>();
}

// The lanes mark a solve whose steps leave the series' reach, or are not numbers, for the scalar
// step, and solve the usual small step.
TEST(OtaLanes, LaneSolvesMarkStepsBeyondTheReach) {
    if (!vn::cpu::kHasAvx2) GTEST_SKIP() << "no AVX2: the scalar solve runs";
    const struct {
        double x;
        bool ok;
    } rows[] = {{1e-4, true}, {0.0, true}, {5.0, false}, {std::numeric_limits<double>::quiet_NaN(), false}};
    RolandOta::LaneInputs cascade{};
    Ssm2040::LaneInputs pro2{};
    for (int j = 0; j < RolandOta::kLanes; ++j) {
        cascade.G[j] = pro2.Gc[j] = 0.05;
        cascade.k[j] = pro2.K[j] = 0.5;
        cascade.u[j] = pro2.xd[j] = 20.0 * rows[j].x;
    }
    RolandOta::LaneResults cascadeOut;
    Ssm2040::LaneResults pro2Out;
    ASSERT_TRUE(RolandOta::solveLanes(cascade, cascadeOut));
    ASSERT_TRUE(Ssm2040::solveLanes(pro2, pro2Out));
    for (int j = 0; j < RolandOta::kLanes; ++j) {
        EXPECT_EQ(cascadeOut.ok[j], rows[j].ok) << "CASCADE, input " << rows[j].x;
        EXPECT_EQ(pro2Out.ok[j], rows[j].ok) << "PRO 2, input " << rows[j].x;
    }
}

// The voice loop with grouped filters against one voice at a time: eight voices at both factors,
// a CASCADE or WASP among them driven onto its oversampled path, a SALLEN-K in its LATE revision.
TEST(OtaLanes, VoiceLoopGroupsGiveTheSameOutput) {
    constexpr int kBlock = 256;
    for (const vn::FilterBank::Model model :
         {vn::FilterBank::Model::RolandOta, vn::FilterBank::Model::Ssm2040, vn::FilterBank::Model::SteinerParker,
          vn::FilterBank::Model::WaspFilter, vn::FilterBank::Model::SallenKey}) {
        for (double rate : {48000.0, 96000.0}) {
            std::vector<float> out[2];
            for (int lanes = 0; lanes < 2; ++lanes) {
                vn::VoiceManager vm;
                vm.prepare(rate);
                vm.ladderLanes_ = lanes == 1 && vn::cpu::kHasAvx2 && !vn::fast_math::kExact;
                for (int v = 0; v < 8; ++v) {
                    vn::test::startTestVoice(vm, v, std::uint64_t(v + 1), 45 + 5 * v, 0.5f + 0.06f * v);
                    vn::FilterBank& bank = vm.voice(v).filter1_.bank_;
                    bank.setModel(model);
                    bank.setResonance(0.5f * float(v));
                    bank.setDrive(v == 3 ? 3.0f : 1.0f);
                    // One SALLEN-K in a routine the lanes do not take: it ticks within the group loop.
                    if (v == 2) bank.storage_->sallenKey.revision_ = 1;
                }
                std::vector<float> l(kBlock), r(kBlock);
                out[lanes].reserve(40 * 2 * kBlock);
                std::unique_ptr<vn::test::AllocGuard> g;
                for (int b = 0; b < 40; ++b) {
                    // The first stereo block sizes the pan states.
                    if (b == 1) g = std::make_unique<vn::test::AllocGuard>();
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
            ASSERT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * sizeof(float)), 0)
                << "model " << int(model) << ", rate " << rate;
        }
    }
}

}  // namespace
