// The group tick every lane model shares (filter_lane_group.h): several filters of one model stepped
// together, their solves in vector lanes where the processor has AVX2, must leave each filter as its
// own tick does, bit for bit, and so must the voice loop that groups the voices' filter-1 and
// filter-2 calls.
// Every grouped model (voice_loop_groups.h) is tested through it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "alloc_guard.h"
#include "cpu_features.h"
#include "fast_math.h"
#include "fast_nonlinear_power.h"
#include "filter_bank.h"
#include "param_choices.h"
#include "test_context.h"
#include "voice_loop_groups.h"
#include "voice_manager.h"
#include "voice_pool_helpers.h"

namespace {

using vn::FilterBank;
using vn::Ladder;
using vn::RolandOta;
using vn::SallenKey;
using vn::Ssm2040;
using vn::SteinerParker;
using vn::SvfOta;
using vn::WaspFilter;

struct Setting {
    float resonance, drive;
    double cutoff, level;   // level: the saw's peak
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

struct LadderSetting {
    float resonance, drive, thickness;
    int quality, poles;
    bool highpass, bandpass;
    double cutoff, level;
};

// One ladder of each kind a voice meets: quiet and loud, no resonance to self-oscillation, the
// thickness path, every slope, the single-pass and oversampled qualities (which step alone).
const LadderSetting kLadderSettings[] = {
    {0.0f, 1.0f, 0.0f, 2, 4, false, false, 800.0, 0.3},   {1.0f, 1.0f, 0.0f, 2, 4, false, false, 2500.0, 0.36},
    {4.0f, 1.0f, 0.0f, 2, 4, false, false, 300.0, 0.42},  {4.2f, 8.0f, 0.0f, 1, 4, false, false, 5000.0, 0.48},
    {2.5f, 0.4f, 0.7f, 2, 4, false, false, 1200.0, 0.54}, {1.5f, 3.0f, 0.0f, 2, 2, true, false, 600.0, 0.6},
    {3.0f, 1.0f, 0.0f, 1, 2, false, true, 1500.0, 0.66},  {0.5f, 1.0f, 0.0f, 0, 4, false, false, 900.0, 0.72},
    {3.8f, 2.0f, 0.3f, 3, 4, false, false, 2000.0, 0.78}, {2.0f, 1.0f, 0.0f, 2, 1, true, false, 150.0, 0.84},
};

template <typename F>
const auto& settingsOf() {
    if constexpr (std::is_same_v<F, Ladder>)
        return kLadderSettings;
    else
        return kSettings;
}

// The setting whose drive crosses the oversampled paths' thresholds and back (a ladder's quality
// leaves the Newton qualities and comes back instead).
template <typename F>
constexpr int kCrossing = std::is_same_v<F, Ladder> ? 1 : 6;

void setUp(Ladder& l, const LadderSetting& s) {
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
    // SVF: each setting at its own morph, across the four responses and the points between.
    if constexpr (std::is_same_v<F, SvfOta>) f.morph_ = float(&s - kSettings) / 7.0f;
}

// What moves during the signal, at sample i: the cutoff down a fifth and back, the crossing setting's
// drive across the oversampled paths' thresholds and back (a ladder's quality out of the lanes and
// back), SALLEN-K's LATE LP 12 turning VINTAGE.
template <typename F>
void moveAt(F& f, int filter, int i) {
    if (i == 1500 || i == 3500) f.setCutoff(settingsOf<F>()[filter].cutoff * (i == 1500 ? 0.667 : 1.0));
    if (filter == kCrossing<F>) {
        if constexpr (std::is_same_v<F, Ladder>)
            f.setQuality(i < 1000 ? 2 : i < 3000 ? 4 : 1);
        else
            f.setDrive(i < 1000 ? 1.3f : i < 3000 ? 2.2f : 1.2f);
    }
    if constexpr (std::is_same_v<F, SallenKey>)
        if (filter == 5 && i == 2500) f.revision_ = 0;
}

// A saw with hard edges (steps beyond the series' reach), noise and a moving cutoff offset.
void inputAt(int filter, double level, int i, float (&in)[2]) {
    const double phase = std::fmod(double(i) * (0.0037 + 0.0011 * filter), 1.0);
    const std::uint32_t h = (static_cast<std::uint32_t>(i) * 2654435761u) ^ static_cast<std::uint32_t>(filter * 40503);
    const double noise = double(h >> 8) / double(1u << 24) - 0.5;
    in[0] = static_cast<float>((2.0 * phase - 1.0) * level + 0.01 * noise);
    in[1] = static_cast<float>(2.0 * std::sin(double(i) * 0.0009 * (filter + 1)));
}

template <typename T>
bool sameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The states a step leaves, which the float output alone would round away.
bool sameState(const Ladder& a, const Ladder& b) {
    return sameBits(a.s_, b.s_) && sameBits(a.prevY4_, b.prevY4_) && sameBits(a.prevU_, b.prevU_) &&
           sameBits(a.prevT_, b.prevT_) && a.tanhRefresh_ == b.tanhRefresh_ && sameBits(a.prevF_, b.prevF_) &&
           sameBits(a.prevFArg_, b.prevFArg_) && sameBits(a.thickState_, b.thickState_) &&
           sameBits(a.preState_, b.preState_);
}
bool sameState(const RolandOta& a, const RolandOta& b) {
    return sameBits(a.s_, b.s_) && sameBits(a.p_, b.p_) && sameBits(a.t_, b.t_) && sameBits(a.pF_, b.pF_) &&
           sameBits(a.tF_, b.tF_) && a.oversamplingPrimed_ == b.oversamplingPrimed_;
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
bool sameState(const SvfOta& a, const SvfOta& b) {
    return sameBits(a.bandpass_, b.bandpass_) && sameBits(a.lowpass_, b.lowpass_) &&
           sameBits(a.prevInput_, b.prevInput_) && sameBits(a.prevDriven_, b.prevDriven_) &&
           sameBits(a.logCoshDriven_, b.logCoshDriven_) && sameBits(a.logCoshB_, b.logCoshB_) &&
           sameBits(a.tanhB_, b.tanhB_);
}
bool sameState(const WaspFilter& a, const WaspFilter& b) {
    return sameBits(a.bpState_, b.bpState_) && sameBits(a.lpState_, b.lpState_) && sameBits(a.prevHp_, b.prevHp_) &&
           sameBits(a.newtonStart_, b.newtonStart_) && sameBits(a.prevInt1_, b.prevInt1_) &&
           sameBits(a.prevInt2_, b.prevInt2_) && sameBits(a.tanh1_, b.tanh1_) && sameBits(a.tanh2_, b.tanh2_) &&
           a.tanhKnown_ == b.tanhKnown_ && a.tanhRefresh_.age == b.tanhRefresh_.age &&
           sameBits(a.dampState_, b.dampState_) && sameBits(a.couplingState_, b.couplingState_) &&
           sameBits(a.warp_, b.warp_) && a.oversampling_ == b.oversampling_;
}

template <typename M>
class LaneGroup : public ::testing::Test {};

// The cases run over every entry of the voice loop's list.
template <typename List>
struct TypesOf;
template <typename... M>
struct TypesOf<std::tuple<M...>> {
    using type = ::testing::Types<M...>;
};
using GroupedModels = TypesOf<vn::voice_loop_detail::GroupedModels>::type;

// The voices among the first `count` whose filter-1 call the voice loop would put in M's group.
template <typename M>
int groupedVoices(vn::VoiceManager& vm, int count) {
    int n = 0;
    for (int v = 0; v < count; ++v) n += M::of(vm.voice(v)) != nullptr ? 1 : 0;
    return n;
}

// A case's name: the model's choice name, its letters and digits.
struct ModelName {
    template <typename M>
    static std::string GetName(int) {
        std::string name;
        for (const char* c = vn::param_choices::kFilterModel[std::size_t(M::kModel)]; *c != 0; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    }
};

TYPED_TEST_SUITE(LaneGroup, GroupedModels, ModelName);

// Groups of two to five filters (the fifth steps alone), each stepped by the group with and without
// lanes and alone, their outputs and states compared after every sample; a stretch of non-finite
// input halfway. The lanes' solves take LADDER's steps beyond the series' reach back to the filter
// alone; the other models' finish every step in the lanes.
TYPED_TEST(LaneGroup, GroupTickIsEachFilterOwnTick) {
    using F = typename TypeParam::Filter;
    if (vn::fast_math::kExact) GTEST_SKIP() << "the exact-math build steps every filter alone";
    const auto& settings = settingsOf<F>();
    const int kinds = int(std::size(settings));
    constexpr int kMost = F::kLanes + 1;
    for (int start = 0; start < kinds; ++start) {
        for (int n = 2; n <= kMost; ++n) {
            F lanes[kMost], scalar[kMost], alone[kMost];
            for (int j = 0; j < n; ++j) {
                const auto& s = settings[(start + j) % kinds];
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
                    const int filter = (start + j) % kinds;
                    inputAt(filter, settings[filter].level, i, in[j]);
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
                        << "lanes, setting " << (start + j) % kinds << " of " << n << ", sample " << i;
                    ASSERT_TRUE(sameBits(outScalar[j], outAlone)) << "scalar, sample " << i;
                    ASSERT_TRUE(sameBits(lanes[j].lastOutput(), alone[j].lastOutput()));
                    ASSERT_TRUE(sameState(lanes[j], alone[j]))
                        << "lanes' state, setting " << (start + j) % kinds << ", sample " << i;
                }
            }
        }
    }
}

// Forty blocks of 256 from the voice loop, each block's left then right appended to out; nothing
// allocates after the first stereo block, which sizes the pan states.
void renderFortyBlocks(vn::VoiceManager& vm, std::vector<float>& out) {
    constexpr int kBlock = 256;
    std::vector<float> l(kBlock), r(kBlock);
    out.reserve(out.size() + 40 * 2 * kBlock);
    std::unique_ptr<vn::test::AllocGuard> g;
    for (int b = 0; b < 40; ++b) {
        if (b == 1) g = std::make_unique<vn::test::AllocGuard>();
        if (vm.context().factor == 2)
            vm.renderImpl<2>(nullptr, l.data(), r.data(), kBlock);
        else
            vm.renderImpl<1>(nullptr, l.data(), r.data(), kBlock);
        out.insert(out.end(), l.begin(), l.end());
        out.insert(out.end(), r.begin(), r.end());
    }
    EXPECT_EQ(g->count(), 0u);
}

// The voice loop with grouped filters against one voice at a time: eight voices at both factors,
// one of them at a drive whose bank gain is not 1 (a ladder then ticks alone, a CASCADE or WASP is
// driven onto its oversampled path), a SALLEN-K in its LATE revision (ticking within the group loop).
TYPED_TEST(LaneGroup, VoiceLoopGroupsGiveTheSameOutput) {
    for (double rate : {48000.0, 96000.0}) {
        std::vector<float> out[2];
        for (int lanes = 0; lanes < 2; ++lanes) {
            vn::VoiceManager vm;
            vm.prepare(rate);
            vm.groupedFilterLanes_ = lanes == 1 && vn::cpu::kHasAvx2 && !vn::fast_math::kExact;
            for (int v = 0; v < 8; ++v) {
                vn::test::startTestVoice(vm, v, std::uint64_t(v + 1), 45 + 5 * v, 0.5f + 0.06f * v);
                FilterBank& bank = vm.voice(v).filter1_.bank_;
                bank.setModel(TypeParam::kModel);
                bank.setResonance(0.5f * float(v));
                bank.setDrive(v == 3 ? 3.0f : 1.0f);
                if (v == 2) bank.storage_->sallenKey.revision_ = 1;
            }
            ASSERT_GE(groupedVoices<TypeParam>(vm, 8), 6);
            renderFortyBlocks(vm, out[lanes]);
        }
        double energy = 0.0;
        for (float x : out[0]) energy += double(x) * x;
        ASSERT_GT(energy, 1e-3);
        ASSERT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * sizeof(float)), 0) << "rate " << rate;
    }
}

// Filter 2 of the model in SERIES, PARALLEL and SPLIT, behind a filter 1 of the same model in half
// the voices (its group a step before filter 2's) and LADDER in the others, against one voice at a
// time: each voice's filters keep their order, and filter 2 ticks the input its routing selects.
TYPED_TEST(LaneGroup, VoiceLoopGroupsFilter2GiveTheSameOutput) {
    const bool lanesRun = vn::cpu::kHasAvx2 && !vn::fast_math::kExact;
    for (int routing : {1, 2, 3}) {
        for (double rate : {48000.0, 96000.0}) {
            std::vector<float> out[2];
            int grouped2 = 0;
            for (int lanes = 0; lanes < 2; ++lanes) {
                vn::VoiceManager vm;
                vm.prepare(rate);
                vm.groupedFilterLanes_ = lanes == 1 && lanesRun;
                for (int v = 0; v < 8; ++v) {
                    vn::test::startTestVoice(vm, v, std::uint64_t(v + 1), 45 + 5 * v, 0.5f + 0.06f * v);
                    vn::Voice& voice = vm.voice(v);
                    voice.filterRouting_ = routing;
                    voice.applyFilterRouting();
                    FilterBank& bank1 = voice.filter1_.bank_;
                    bank1.setModel(v % 2 == 0 ? TypeParam::kModel : FilterBank::Model::Ladder);
                    bank1.setResonance(0.3f * float(v));
                    FilterBank& bank2 = voice.filter2_.bank_;
                    bank2.setModel(TypeParam::kModel);
                    bank2.setCutoff(300.0 + 400.0 * v);
                    bank2.setResonance(0.5f * float(7 - v));
                    bank2.setDrive(v == 5 ? 3.0f : 1.0f);
                    if (v == 2) bank2.storage_->sallenKey.revision_ = 1;
                    bank2.storage_->svfOta.morph_ = float(v) / 7.0f;
                }
                renderFortyBlocks(vm, out[lanes]);
                if (lanes == 1)
                    for (int v = 0; v < 8; ++v) grouped2 += TypeParam::ofFilter2(vm.voice(v)) != nullptr ? 1 : 0;
            }
            // SPLIT gives filter 2 to the odd voices alone.
            ASSERT_GE(grouped2, routing == 3 ? 3 : 6) << "routing " << routing;
            double energy = 0.0;
            for (float x : out[0]) energy += double(x) * x;
            ASSERT_GT(energy, 1e-3);
            ASSERT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * sizeof(float)), 0)
                << "routing " << routing << ", rate " << rate;
        }
    }
}

#if VN_AVX_LANES

// The lanes finish every step themselves: the usual small step, and steps beyond the series' reach
// (an edge into the first stage, one that reaches every stage, a step that is not a number) by the
// quotient in the lane, each lane's result and state those of the filter stepped alone, sample
// after sample, with two to four live lanes. `setUp(f, q)` sets lane q's filter.
template <typename F, typename SetUp>
void finishesStepsBeyondTheReach(SetUp setUp) {
    const float edges[] = {1e-4f, 0.0f, 5.0f, 40.0f, std::numeric_limits<float>::quiet_NaN()};
    for (int live = 2; live <= F::kLanes; ++live)
        for (int start = 0; start < int(std::size(edges)); ++start) {
            F lanes[F::kLanes], alone[F::kLanes];
            for (int q = 0; q < live; ++q)
                for (F* f : {&lanes[q], &alone[q]}) {
                    f->prepare(vn::test::contextAt(48000.0));
                    setUp(*f, q);
                }
            // Each lane's edge, held, then released: the steps at both edges leave the reach.
            for (int i = 0; i < 64; ++i) {
                float in[F::kLanes][2], out[F::kLanes], outAlone;
                F* pl[F::kLanes];
                const float* pin[F::kLanes];
                float* pout[F::kLanes];
                for (int q = 0; q < live; ++q) {
                    const float edge = edges[(start + q) % std::size(edges)];
                    in[q][0] = i >= 4 && i < 40 ? edge : 0.01f * float(q);
                    in[q][1] = 0.0f;
                    pl[q] = &lanes[q];
                    pin[q] = in[q];
                    pout[q] = &out[q];
                }
                F::tickGroup(pl, pin, pout, live, true);
                for (int q = 0; q < live; ++q) {
                    alone[q].tick(in[q], &outAlone);
                    ASSERT_TRUE(sameBits(out[q], outAlone)) << "edge " << in[q][0] << ", sample " << i;
                    ASSERT_TRUE(sameState(lanes[q], alone[q])) << "edge " << in[q][0] << ", sample " << i;
                }
            }
        }
}

TEST(LaneGroupSolves, CascadeFinishesStepsBeyondTheReach) {
    if (!vn::cpu::kHasAvx2 || vn::fast_math::kExact) GTEST_SKIP() << "the filters step alone";
    finishesStepsBeyondTheReach<RolandOta>([](RolandOta& f, int q) {
        f.setCutoff(2000.0 + 3000.0 * q);
        f.setResonance(1.0f + q);
    });
}

// Driven hard at high resonance, up to self-oscillation.
TEST(LaneGroupSolves, Pro2FinishesStepsBeyondTheReach) {
    if (!vn::cpu::kHasAvx2 || vn::fast_math::kExact) GTEST_SKIP() << "the filters step alone";
    finishesStepsBeyondTheReach<Ssm2040>([](Ssm2040& f, int q) {
        f.setCutoff(1000.0 + 3000.0 * q);
        f.setResonance(3.5f + 0.4f * q);
        f.setDrive(4.0f + 8.0f * q);
    });
}

// SVF's lanes against its scalar solve, input by input: arguments beyond the table (both signs),
// a high-pass argument at its last value (the midpoint path), a slow and a fast stop, a
// non-finite input, with three and four live lanes.
TEST(LaneGroupSolves, SvfSolveIsTheScalarSolve) {
    if (!vn::cpu::kHasAvx2 || vn::fast_math::kExact) GTEST_SKIP() << "the filters step alone";
    struct Row {
        double b, l, X, d, g, hp;
    };
    static const Row rows[] = {
        {0.1, 0.2, 0.3, 2.0, 0.05, 0.0},   {0.0, 0.0, 0.0, 2.0, 0.01, 0.0},
        {3.0, -25.0, 0.9, 0.4, 1.0, 24.0}, {-2.0, 30.0, -0.9, 0.4, 1.0, -31.0},
        {0.5, -0.4, 0.2, 0.4, 0.0, 0.1},   {0.7, 0.1, 0.95, 0.8, 0.9, 0.02},
        {0.0, 0.0, std::numeric_limits<double>::quiet_NaN(), 2.0, 0.3, 0.0},
        {-1.5, 0.8, -0.99, 0.4, 0.6, -1.9},
    };
    // The high-pass argument each row's solve first meets: at hp, the midpoint path.
    auto inputsOf = [](const Row& r) {
        SvfOta::SolveInputs s{r.b, 0.0, 0.0, r.l, r.X, r.d, r.g, r.hp, 0.0};
        SvfOta::fastLogCoshTanh(r.b, s.logCoshB, s.tanhB);
        if (&r - rows == 4) s.hp = s.X - s.d * s.b - (s.l + 2.0 * s.g * s.tanhB);
        double t;
        SvfOta::fastLogCoshTanh(s.hp, s.logCoshHp, t);
        return s;
    };
    // The sample path's table, as the fast build's filter reads it.
    const vn::FastNonlinearPowerTable path(SvfOta::fastTable());
    for (int live : {3, 4}) {
        for (int start = 0; start < int(std::size(rows)); start += live) {
            SvfOta::LaneInputs li{};
            int n = 0;
            for (; n < live && start + n < int(std::size(rows)); ++n) {
                const SvfOta::SolveInputs s = inputsOf(rows[start + n]);
                li.b[n] = s.b;
                li.logCoshB[n] = s.logCoshB;
                li.tanhB[n] = s.tanhB;
                li.l[n] = s.l;
                li.X[n] = s.X;
                li.d[n] = s.d;
                li.g[n] = s.g;
                li.hp[n] = s.hp;
            }
            // Lanes past the live ones repeat lane 0, as the group tick leaves them.
            std::apply([n](auto&... row) { ((std::fill(row + n, row + SvfOta::kLanes, row[0])), ...); }, li.rows());
            SvfOta::LaneResults r;
            SvfOta::solveLanes(li, n, r);
            for (int q = 0; q < n; ++q) {
                const SvfOta::SolveInputs s = inputsOf(rows[start + q]);
                const double y = SvfOta::solveBandpass(s).y;
                EXPECT_TRUE(sameBits(r.y[q], y)) << "row " << start + q << ": " << r.y[q] << " against " << y;
                // The sample's last anti-aliased tanh over [b, y]: the quotient, or the midpoint's tanh.
                const double e = y - s.b;
                double L, T;
                const bool quotient = !(std::fabs(e) <= 1e-6);
                path.logCoshTanh(quotient ? y : 0.5 * (s.b + y), L, T);
                EXPECT_EQ(r.quotient[q] != 0, quotient) << "row " << start + q;
                if (quotient) {
                    EXPECT_TRUE(sameBits(r.L1[q], L) && sameBits(r.T1[q], T)) << "row " << start + q;
                    EXPECT_TRUE(sameBits(r.a1[q], (L - s.logCoshB) / e)) << "row " << start + q;
                } else {
                    EXPECT_TRUE(sameBits(r.a1[q], T)) << "row " << start + q;
                }
            }
        }
    }
}

#endif

}  // namespace
