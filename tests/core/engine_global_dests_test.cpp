// Block-rate modulation of the effect destinations: every destination follows its parameter plus
// the amount (or times 2^amount), returns to the parameter exactly once when the amount is 0 again,
// and is left alone after that; the rows' stated examples; and, through the flat interface, an LFO
// routed to an effect destination audibly modulating it until the route is cleared.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "alloc_guard.h"
#include "capi.h"
#include "engine_params.h"

namespace {

using vn::test::apply;
using vn::test::preparedEngine;
using vn::test::setParam;
using D = vn::ModDestination;
using Amounts = std::array<float, vn::kModDestCount>;

// One destination, the parameter of its resting value, and where its effect keeps the setting.
struct Row {
    // Doubles, through toIndex, as the position of this row's amount in the Amounts array.
    D dest;
    const char* param;
    // A plain function pointer, which works because the lambdas in the table capture nothing.
    // Returning double lets float and double settings share one signature.
    double (*read)(vn::FxChain&);
};

// The expression may use the name f, the chain passed to the lambda. It runs at every read, so it
// sees the value left by the latest applyGlobalDestinations.
#define VN_ROW(d, id, expr) {D::d, id, [](vn::FxChain& f) -> double { return (expr); }}
// Reads the named field in the reverb's target_, the value the setting is headed for, not a member
// of the plate itself.
#define VN_REVERB(d, id, field) VN_ROW(d, id, f.plate_.reverb_.target_.field)

// One row for each block-rate destination that reaches an effect. The row order carries no meaning
// for the coverage test, but a destination may appear once only. Where an effect has a left and
// right twin, the rows read the first one; the twins are compared in the tests further down.
const Row kRows[] = {
    VN_ROW(StompDrive, "stomp_drive", f.stomp_.drive_),
    VN_ROW(StompMix, "stomp_mix", f.stomp_.mix_),
    VN_ROW(CompMix, "comp_mix", f.comp_.mix_),
    VN_ROW(TapeTime, "tape_time", f.tape_.timeMs()),
    VN_ROW(TapeFeedback, "tape_feedback", f.tape_.feedback()),
    VN_ROW(TapeMix, "tape_mix", f.tape_.mix()),
    VN_ROW(PlateDecay, "plate_decay", f.plate_.decay_),
    VN_ROW(PlateSize, "plate_size", f.plate_.size_),
    VN_ROW(PlateMix, "plate_mix", f.plate_.mix_),
    VN_ROW(FxOut, "fx_out", f.fxOut_),
    VN_ROW(WahPedal, "wah_pedal", f.wah_.pedal_),
    VN_ROW(WahSens, "wah_sens", f.wah_.sensitivity_),
    VN_ROW(EqLowFreq, "eq_low_freq", f.eq_.lowHz_),
    VN_ROW(EqLowGain, "eq_low_gain", f.eq_.lowDb_),
    VN_ROW(EqMidFreq, "eq_mid_freq", f.eq_.midHz_),
    VN_ROW(EqMidGain, "eq_mid_gain", f.eq_.midDb_),
    VN_ROW(EqMidQ, "eq_mid_q", f.eq_.midQ_),
    VN_ROW(EqHighFreq, "eq_high_freq", f.eq_.highHz_),
    VN_ROW(EqHighGain, "eq_high_gain", f.eq_.highDb_),
    VN_ROW(StompInput, "stomp_input", f.stomp_.inputDb_),
    VN_ROW(StompTone, "stomp_tone", f.stomp_.tone_),
    VN_ROW(StompCleanup, "stomp_cleanup", f.stomp_.cleanup_),
    VN_ROW(StompOutput, "stomp_output", f.stomp_.outputDb_),
    VN_ROW(CompThresh, "comp_thresh", f.comp_.thresholdDb_),
    VN_ROW(CompRatio, "comp_ratio", f.comp_.ratio_),
    VN_ROW(CompAttack, "comp_attack", f.comp_.attackMs_),
    VN_ROW(CompRelease, "comp_release", f.comp_.releaseMs_),
    VN_ROW(CompMakeup, "comp_makeup", f.comp_.makeupDb_),
    VN_ROW(CompMbDepth, "comp_mb_depth", f.comp_.depth_),
    VN_ROW(CompMbLow, "comp_mb_low", f.comp_.bands_[0].bandTrimDb_[0]),
    VN_ROW(CompMbMid, "comp_mb_mid", f.comp_.bands_[0].bandTrimDb_[1]),
    VN_ROW(CompMbHigh, "comp_mb_high", f.comp_.bands_[0].bandTrimDb_[2]),
    VN_ROW(ModFxRate, "modfx_rate", f.modulation_.rateHz_),
    VN_ROW(ModFxDepth, "modfx_depth", f.modulation_.depth_),
    VN_ROW(ModFxFeedback, "modfx_feedback", f.modulation_.feedback_),
    VN_ROW(ModFxMix, "modfx_mix", f.modulation_.mix_),
    VN_ROW(ModFxSpread, "modfx_spread", f.modulation_.spread_),
    VN_ROW(TapeSpeed, "tape_speed", f.tape_.speedIps()),
    VN_ROW(TapeDrive, "tape_drive", f.tape_.drive()),
    VN_ROW(TapeWow, "tape_wow", f.tape_.wow()),
    VN_ROW(TapeFlutter, "tape_flutter", f.tape_.flutter()),
    VN_ROW(TapePingPong, "tape_pingpong", f.tape_.pingPong()),
    VN_ROW(TapeSpread, "tape_spread", f.tape_.spread()),
    VN_ROW(PlateDamping, "plate_damping", f.plate_.damping_),
    VN_ROW(PlateDiffusion, "plate_diffusion", f.plate_.diffusion_),
    VN_ROW(PlateWidth, "plate_width", f.plate_.width_),
    VN_ROW(WahAttack, "wah_attack", f.wah_.attack_),
    VN_ROW(WahRelease, "wah_release", f.wah_.release_),
    VN_ROW(WahMix, "wah_mix", f.wah_.mix_),
    VN_ROW(WahLevel, "wah_level", f.wah_.level_),
    VN_REVERB(AurelPreDelay, "plate_aurel_predelay", predelay),
    VN_REVERB(AurelShimmer, "plate_aurel_shimmer", shimmer),
    VN_REVERB(AurelDrive, "plate_aurel_drive", drive),
    VN_REVERB(AurelTone, "plate_aurel_tone", tone),
    VN_REVERB(AurelEarlyLate, "plate_aurel_early_late", earlyLate),
    VN_REVERB(AurelBassDecay, "plate_aurel_bass_decay", bassDecay),
    VN_REVERB(AurelCrossover, "plate_aurel_crossover", crossover),
    VN_REVERB(AurelTrebleDecay, "plate_aurel_treble_decay", trebleDecay),
    VN_REVERB(AurelLowCut, "plate_aurel_low_cut", lowCut),
    VN_REVERB(AurelHighCut, "plate_aurel_high_cut", highCut),
    VN_REVERB(AurelShimPitch, "plate_aurel_shim_pitch", shimPitch),
    VN_REVERB(AurelShimPitch2, "plate_aurel_shim_pitch2", shimPitch2),
    VN_REVERB(AurelShimTone, "plate_aurel_shim_tone", shimTone),
    VN_REVERB(AurelShimJitter, "plate_aurel_shim_jitter", shimJitter),
    VN_REVERB(AurelShimDelay, "plate_aurel_shim_delay", shimDelay),
    VN_REVERB(AurelModDepth, "plate_aurel_mod_depth", modDepth),
    VN_REVERB(AurelModRate, "plate_aurel_mod_rate", modRate),
    VN_REVERB(AurelRandomness, "plate_aurel_randomness", randomness),
    VN_REVERB(AurelClarity, "plate_aurel_clarity", clarity),
    VN_REVERB(AurelDuck, "plate_aurel_duck", duck),
    VN_REVERB(AurelDuckThresh, "plate_aurel_duck_thresh", duckThresh),
    VN_REVERB(AurelDuckAttack, "plate_aurel_duck_attack", duckAttack),
    VN_REVERB(AurelDuckRelease, "plate_aurel_duck_release", duckRelease),
    VN_REVERB(AurelDuckSpectral, "plate_aurel_duck_spectral", duckSpectral),
    VN_REVERB(AurelDuckFreq, "plate_aurel_duck_freq", duckFreq),
    VN_REVERB(AurelWetGain, "plate_aurel_wet_gain", wetGain),
    VN_REVERB(AurelOutput, "plate_aurel_output", output),
    VN_ROW(CharacterAir, "character_air", f.headA_.air()),
    VN_ROW(CharacterWarmth, "character_warmth", f.headA_.warmth_),
    VN_ROW(CharacterWidth, "character_width", f.headA_.width_),
    VN_ROW(FatDrive, "fat_drive", f.fat_.drive_),
    VN_ROW(FatColor, "fat_color", f.fat_.color_),
    VN_ROW(FatDensity, "fat_density", f.fat_.density_),
    VN_ROW(FatMix, "fat_mix", f.fat_.mix_),
    VN_REVERB(AurelShape, "plate_aurel_shape", shape),
    VN_ROW(WahReso, "wah_reso", f.wah_.resonance_),
    VN_ROW(WahLow, "wah_sweep_low", f.wah_.sweepLowOct_),
    VN_ROW(WahHigh, "wah_sweep_high", f.wah_.sweepHighOct_),
    VN_ROW(WahInput, "wah_input", f.wah_.input_),
    VN_ROW(TapeDuck, "tape_duck", f.tape_.duck()),
    VN_ROW(TapeDiffusion, "tape_diffusion", f.tape_.diffusion()),
    VN_ROW(AmpDrive, "amp_drive", f.amp_.preamp_.drive_),
    VN_ROW(AmpLevel, "amp_level", f.amp_.level_),
    VN_ROW(AmpInput, "amp_input", f.amp_.preamp_.inputDb_),
    VN_ROW(AmpBass, "amp_bass", f.amp_.bass_),
    VN_ROW(AmpMid, "amp_mid", f.amp_.mid_),
    VN_ROW(AmpTreble, "amp_treble", f.amp_.treble_),
    VN_ROW(AmpSag, "amp_sag", f.amp_.preamp_.sag_),
    VN_ROW(CabSize, "cab_size", f.cab_.size_),
    VN_ROW(CabLevel, "cab_level", f.cab_.level_),
    VN_ROW(CabReso, "cab_size_reso", f.cab_.reso_),
    VN_ROW(CabAir, "cab_air", f.cab_.roomAmount_),
    VN_ROW(CabMicDist, "cab_mic_dist", f.cab_.micDistance_),
    VN_ROW(CabRoomShape, "cab_room_shape", f.cab_.roomShape_),
};

#undef VN_REVERB
#undef VN_ROW

// Block-rate destinations whose routes are accepted and reach nothing.
constexpr D kNoEntry[] = {D::EnsRate, D::EnsDepth, D::EnsMix, D::EnsFeedback, D::EnsSpread, D::WahVoice};

// The mask is an array of 64-bit words, one bit per destination: destination 70 is bit 6 of word
// 1. The shift binds tighter than the &, so the chosen bit is moved down to position 0 before it
// is isolated.
bool isBlockRate(std::size_t d) { return (vn::kGlobalDestMask[d / 64] >> (d % 64) & 1u) != 0; }

// The tolerance is absolute up to a magnitude of 1 and relative above it: 1e-5 for a wanted 0.5,
// but 0.015 for a wanted 1500. One bound can thus serve gains, times and frequencies alike.
void expectClose(double got, double want, const char* what) {
    EXPECT_NEAR(got, want, 1e-5 * std::max(1.0, std::fabs(want))) << what;
}

// Compares the two lists above with the engine's own mask in both directions, so a new block-rate
// destination fails here until it gets a row or is listed as reaching nothing.
TEST(EngineGlobalDests, TheTableCoversEveryBlockRateDestination) {
    std::set<std::size_t> listed;
    // The second member returned by insert is false when the element was already there, which
    // turns a row entered twice into a failure naming its parameter.
    for (const Row& r : kRows) EXPECT_TRUE(listed.insert(vn::toIndex(r.dest)).second) << r.param;
    for (D d : kNoEntry) listed.insert(vn::toIndex(d));
    std::size_t blockRate = 0;
    for (std::size_t d = 0; d < vn::kModDestCount; ++d) {
        blockRate += isBlockRate(d) ? 1 : 0;
        // Fails for a block-rate destination that is not listed, and just as well for a listed one
        // that is not block-rate.
        EXPECT_EQ(listed.count(d), isBlockRate(d) ? 1u : 0u) << "destination " << d;
    }
    // 104 rows plus the 6 destinations without an entry. A destination added to the mask changes
    // this number as well as the lists.
    EXPECT_EQ(blockRate, 110u);
}

// Each destination from the middle of its parameter's range: modulated in one block (add: a tenth
// of the range; oct: a quarter octave), restored in the next, and left alone after that even when
// its parameter moves without a pass.
TEST(EngineGlobalDests, EveryDestinationFollowsItsLawAndIsRestoredOnce) {
    auto e = preparedEngine();
    vn::FxChain& fx = e->voiceManager().fx_;
    for (const Row& r : kRows) {
        const vn::ParamDef& def = e->params().def(e->params().indexOf(r.param));
        // The middle leaves room on both sides, so the limits do not hide the law: on a range of 0
        // to 10 the base is 5, the amount 1 and the expected result 6.
        setParam(*e, r.param, 0.5f * (def.min + def.max));
    }
    // One catch-up applies all the writes above, so each effect rests at the value its parameter
    // holds before the first amount arrives.
    e->catchUpParams();

    Amounts amounts{};
    for (const Row& r : kRows) {
        const std::int32_t index = e->params().indexOf(r.param);
        const vn::ParamDef& def = e->params().def(index);
        // Read back from the store, so the expectation starts from the value the parameter really
        // holds after the write.
        const float base = e->params().value(index);
        const bool oct = vn::kModDestInfo[vn::toIndex(r.dest)].law == vn::ModLaw::Oct;
        // For the octave law the factor is 2^0.25, about 1.19; for the additive law the amount is
        // in the parameter's own unit.
        const float a = oct ? 0.25f : 0.1f * (def.max - def.min);

        // The entry goes back to 0 further down in the same pass of the loop, so a single
        // destination is modulated at a time.
        amounts[vn::toIndex(r.dest)] = a;
        e->applyGlobalDestinations(amounts.data());
        expectClose(r.read(fx), oct ? base * std::exp2(a) : base + a, r.param);

        amounts[vn::toIndex(r.dest)] = 0.0f;
        // The amount has just gone from nonzero to 0, and this call is the one that writes the
        // resting value back.
        e->applyGlobalDestinations(amounts.data());
        expectClose(r.read(fx), base, r.param);

        e->params().set(index, def.min);  // no pass: the effect keeps what the restore wrote
        // With the amount at 0 for a second block nothing may be written: a call that still
        // followed the parameter would put def.min into the effect here. The store keeps that
        // minimum for the rest of the loop, which does not disturb later rows, since each reads
        // its own field and its own parameter has not been moved yet.
        e->applyGlobalDestinations(amounts.data());
        expectClose(r.read(fx), base, r.param);
    }
}

// Checks fixed numbers for the limits, and that an amount reaches every object that carries the
// setting: left and right twins, both heads, the ensemble and the voices.
TEST(EngineGlobalDests, RowExamples) {
    auto e = preparedEngine();
    vn::FxChain& fx = e->voiceManager().fx_;
    setParam(*e, "tape_time", 1400.0f);
    setParam(*e, "modfx_mode", 3.0f);  // ENSEMBLE
    // The two writes before this one are still pending; this apply brings all three into the
    // effects.
    apply(*e, "modfx_feedback", 0.0f);
    Amounts a{};
    a[vn::toIndex(D::StompDrive)] = 2.0f;  // 1 x 2^2
    a[vn::toIndex(D::TapeTime)] = 200.0f;  // 1600, held at 1500
    // From a base of 0 this lands as -0.5 in the modulation effect, but as +0.5 in the ensemble,
    // which receives the same destination.
    a[vn::toIndex(D::ModFxFeedback)] = -0.5f;
    // Large enough to hit the upper limit of 1, which the heads and the voices' mixers must share.
    a[vn::toIndex(D::CharacterWarmth)] = 1.5f;
    e->applyGlobalDestinations(a.data());
    for (const vn::Stomp* s : {&fx.stomp_, &fx.stompRight_}) EXPECT_EQ(s->drive_, 4.0f);
    EXPECT_EQ(fx.tape_.timeMs(), 1500.0);
    EXPECT_EQ(fx.modulation_.feedback_, -0.5f);
    EXPECT_EQ(fx.ensemble_.feedback_, 0.5f);
    for (const vn::Character* h : {&fx.headA_, &fx.headB_}) EXPECT_EQ(h->warmth_, 1.0f);
    // Warmth is the one destination here that goes beyond the effects chain, into the mixer of
    // each voice.
    e->voiceManager().forEachVoice([](vn::Voice& v) { EXPECT_EQ(v.mixer_.warmth_, 1.0f); });

    // Overwrites the stomp amount; the tape, feedback and warmth entries from the first call stay
    // in the array and remain active.
    a[vn::toIndex(D::StompDrive)] = 8.0f;  // 256, held at 100
    a[vn::toIndex(D::AmpLevel)] = 9.0f;    // 10, held at 8
    a[vn::toIndex(D::AmpInput)] = 12.0f;   // -24 dB
    a[vn::toIndex(D::CabSize)] = 3.0f;     // 1 x 2^3, held at 4
    a[vn::toIndex(D::CabAir)] = -1.0f;     // held at 0
    e->applyGlobalDestinations(a.data());
    for (const vn::Stomp* s : {&fx.stomp_, &fx.stompRight_}) EXPECT_EQ(s->drive_, 100.0f);
    for (const vn::Amp* amp : {&fx.amp_, &fx.ampRight_}) {
        EXPECT_EQ(amp->level_, 8.0f);
        // The amp works with a linear factor: -24 dB is 10^(-24/20) = 10^(-1.2), about 0.063.
        EXPECT_NEAR(amp->preamp_.inputGain_, std::pow(10.0, -1.2), 1e-7);
    }
    for (const vn::CabT<128>* c : {&fx.cab_, &fx.cabRight_}) {
        // The size is checked at its target, where the limit of 4 must already show after the
        // call, with no audio rendered.
        EXPECT_EQ(c->sizeTarget_, 4.0f);
        EXPECT_EQ(c->roomAmount_, 0.0f);
    }
}

// With no amount now and none before, there is nothing to write and nothing to restore. The
// pending 0.8 makes an unwanted write visible: had the call copied parameters into the effect, the
// drive would no longer be at its default 0.35.
TEST(EngineGlobalDests, AnUnmodulatedDestinationIsLeftAlone) {
    auto e = preparedEngine();
    vn::FxChain& fx = e->voiceManager().fx_;
    setParam(*e, "fat_drive", 0.8f);  // written, not yet applied
    const Amounts zero{};
    e->applyGlobalDestinations(zero.data());
    EXPECT_EQ(fx.fat_.drive_, 0.35f);
    EXPECT_EQ(fx.eq_.lowHz_, 120.0f);
}

// The equaliser's settings are written as a group. An amount on one of them makes the call take
// all the others from the parameter store, including values that no catch-up has applied yet.
TEST(EngineGlobalDests, OneEqualiserAmountRewritesEveryBandOfBothTwins) {
    auto e = preparedEngine();
    vn::FxChain& fx = e->voiceManager().fx_;
    setParam(*e, "eq_high_gain", 6.0f);  // not applied: the group writes it from the store
    Amounts a{};
    // One octave up: 120 Hz x 2^1 = 240 Hz.
    a[vn::toIndex(D::EqLowFreq)] = 1.0f;
    e->applyGlobalDestinations(a.data());
    for (const vn::Eq* q : {&fx.eq_, &fx.eqRight_}) {
        EXPECT_EQ(q->lowHz_, 240.0f);
        EXPECT_EQ(q->highDb_, 6.0f);
    }
    a.fill(0.0f);
    // Changed before the restoring call, so the restore has to take the store's present value, 3,
    // and not the 6 it wrote in the block before.
    setParam(*e, "eq_high_gain", 3.0f);
    e->applyGlobalDestinations(a.data());  // the restore, once
    for (const vn::Eq* q : {&fx.eq_, &fx.eqRight_}) {
        EXPECT_EQ(q->lowHz_, 120.0f);
        EXPECT_EQ(q->highDb_, 3.0f);
    }
    // The restore has been spent, so this write waits for a catch-up and the band stays at 3.
    setParam(*e, "eq_high_gain", -3.0f);
    e->applyGlobalDestinations(a.data());
    EXPECT_EQ(fx.eq_.highDb_, 3.0f);
}

TEST(EngineGlobalDests, RouteChangesRestoreEveryDestinationWithoutAllocating) {
    auto e = preparedEngine();
    vn::FxChain& fx = e->voiceManager().fx_;
    // Settles pending parameter work before the route is made, and keeps it out of the guarded
    // stretch.
    e->catchUpParams();
    ASSERT_TRUE(e->setModRoute(vn::ModSource::Lfo1, D::FatMix, 0));
    Amounts a{};
    // Stands for what the route would deliver: 1 - 0.5 = 0.5 on the mix.
    a[vn::toIndex(D::FatMix)] = -0.5f;
    e->applyGlobalDestinations(a.data());
    EXPECT_EQ(fx.fat_.mix_, 0.5f);

    // Counts from here on, so the setup above may allocate, while clearing a route and a fully
    // loaded pass may not.
    vn::test::AllocGuard guard;
    e->clearModRoute(0);
    // Checked before the next applyGlobalDestinations: clearing the route restores the destination
    // by itself, without waiting for a block.
    EXPECT_EQ(fx.fat_.mix_, 1.0f);
    // Fills the whole array, including destinations that are not block-rate and those that reach
    // nothing, so the call must cope with amounts there too.
    a.fill(0.25f);  // every destination at once, as a busy block would have it
    e->applyGlobalDestinations(a.data());
    EXPECT_EQ(guard.count(), 0u);
    EXPECT_EQ(guard.frees(), 0u);
}

// A held note through the flat interface: the largest sample of each 256-sample block.
std::vector<float> blockPeaks(vn_handle h, int blocks) {
    std::vector<float> peaks;
    std::vector<float> buffer(256);
    for (int b = 0; b < blocks; ++b) {
        // Rendering moves the engine forward, so two engines stay comparable only if both have
        // rendered the same number of blocks.
        vn_render(h, buffer.data(), 256);
        float p = 0.0f;
        for (float x : buffer) p = std::max(p, std::fabs(x));
        peaks.push_back(p);
    }
    return peaks;
}

// The caller owns the handle and must destroy it. The depth is set before any route exists; it
// belongs to slot 0, which the test fills later.
vn_handle heldNote() {
    vn_handle h = vn_create(48000.0);
    vn_set_param(h, vn_param_index(h, "mod1_depth"), 1.5f);  // +-0.4 on the output trim
    vn_note_on(h, 57, 0.8f);
    // Discards the first 1024 samples, about 21 ms, so the comparison does not begin at the very
    // start of the note.
    blockPeaks(h, 4);
    return h;
}

// Two engines play the same note; one of them gets a route from LFO 1 to the effects output.
TEST(EngineGlobalDests, AnLfoRoutedToTheEffectsOutputModulatesItUntilCleared) {
    vn_handle plain = heldNote();
    vn_handle routed = heldNote();
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(routed, nullptr);

    vn_set_mod_route(routed, 0, static_cast<int>(vn::ModSource::Lfo1), static_cast<int>(D::FxOut));
    // A third of the LFO's cycle at its default 1 Hz: the trim moves by at least 0.25 from 1,
    // whatever the phase.
    const std::vector<float> reference = blockPeaks(plain, 60);
    const std::vector<float> modulated = blockPeaks(routed, 60);
    float swing = 0.0f;
    // Dividing by the unrouted engine's peak cancels the note's own level and leaves the trim: a
    // ratio of 1.3 is a swing of 0.3. The held note keeps the divisor above zero.
    for (std::size_t b = 0; b < reference.size(); ++b) swing = std::max(swing, std::fabs(modulated[b] / reference[b] - 1.0f));
    // The worst window is centred on the LFO's zero crossing. It still reaches 60 degrees to each
    // side, which for a sine means 0.4 x 0.87 = 0.35, and for a triangle 0.27. The upper bound is
    // the full 0.4 plus a margin.
    EXPECT_GT(swing, 0.25f);
    EXPECT_LT(swing, 0.45f);

    vn_clear_mod_route(routed, 0);
    const std::vector<float> after = blockPeaks(plain, 20);
    const std::vector<float> restored = blockPeaks(routed, 20);
    // Holds from the first block after the clear, so no remainder of the modulation may fade out
    // slowly. Both engines have rendered equally many blocks, hence the tight tolerance.
    for (std::size_t b = 0; b < after.size(); ++b) EXPECT_NEAR(restored[b], after[b], 1e-6f) << "block " << b;
    vn_destroy(plain);
    vn_destroy(routed);
}

}  // namespace
