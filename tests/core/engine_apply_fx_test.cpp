// The application pass into the effects chain: walk order and buses, the settings each effect takes
// from its parameters (the rows' stated numbers), identical twins, changes applied only on a change,
// and no allocation in the catch-up.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "alloc_guard.h"
#include "engine_params.h"

namespace {

using vn::test::apply;
using vn::test::preparedEngine;
using vn::test::setParam;

// Follows parameter values from the store into the effects chain and reads the resulting fields
// directly. A test stores values with setParam, and a later apply or catchUpParams carries
// everything waiting into the effects, so several settings can land in one pass. The engine lives
// for one test and keeps its settings between steps, which means later expectations often build on
// earlier writes. Almost no audio is rendered; where an effect's running state matters, the test
// sets that state by hand.
class EngineApplyFx : public ::testing::Test {
protected:
    std::unique_ptr<vn::Engine> e = preparedEngine();
    vn::FxChain& fx() { return e->voiceManager().fx_; }
    // Copied into a vector of int so that the whole walk can be compared and printed in one check.
    std::vector<int> order() { return {fx().order_.begin(), fx().order_.end()}; }
};

TEST_F(EngineApplyFx, WalkOrderFollowsThePositions) {
    e->catchUpParams();
    EXPECT_EQ(order(), (std::vector<int>{5, 0, 1, 2, 3, 4, 6, 10, 7, 8, 9}));  // every default position

    // Equal positions keep ascending slot ids.
    setParam(*e, "stomp_pos", 3.0f);
    apply(*e, "cab_pos", 3.0f);
    // Slots 0 and 2 now tie at position 3 and stand in id order, while slot 1 still has a lower
    // position and goes first. Moving it to 3 as well, in the next step, puts it between them.
    EXPECT_EQ(order(), (std::vector<int>{5, 1, 0, 2, 3, 4, 6, 10, 7, 8, 9}));
    apply(*e, "amp_pos", 3.0f);
    EXPECT_EQ(order(), (std::vector<int>{5, 0, 1, 2, 3, 4, 6, 10, 7, 8, 9}));

    // With all eleven positions equal, the ids alone decide the order.
    for (const char* id : {"stomp_pos", "amp_pos", "cab_pos", "comp_pos", "eq_pos", "wah_pos", "fat_pos", "ens_pos",
                           "tape_pos", "plate_pos", "modfx_pos"})
        setParam(*e, id, 4.0f);
    e->catchUpParams();
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(EngineApplyFx, BusBytesAndMasterSwitch) {
    struct Row {
        const char* id;
        int slot;
    };
    const Row rows[] = {{"stomp_fx_bus", 0}, {"amp_fx_bus", 1},  {"cab_fx_bus", 2},  {"comp_fx_bus", 3},
                        {"eq_fx_bus", 4},    {"wah_fx_bus", 5},  {"fat_fx_bus", 6},  {"tape_fx_bus", 8},
                        {"plate_fx_bus", 9}, {"modfx_fx_bus", 10}};
    for (const Row& r : rows) {
        // Each switch goes to B and back, so a value that sticks or a row wired to another slot
        // shows up.
        apply(*e, r.id, 0.6f);  // rounds to bus B
        EXPECT_EQ(fx().slotBus_[static_cast<std::size_t>(r.slot)], 1) << r.id;
        apply(*e, r.id, 0.4f);
        EXPECT_EQ(fx().slotBus_[static_cast<std::size_t>(r.slot)], 0) << r.id;
    }
    EXPECT_EQ(fx().slotBus_[7], 0);  // the ensemble has no bus of its own
    apply(*e, "fx_on", 0.0f);
    EXPECT_FALSE(fx().masterOn_);
    // Exactly one half counts as on.
    apply(*e, "fx_on", 0.5f);
    EXPECT_TRUE(fx().masterOn_);
}

TEST_F(EngineApplyFx, SaturationDriveMixAndMode) {
    apply(*e, "fat_drive", 1.0f);
    // Full drive is a gain of 10^1.5, about 31.6 or 30 dB; the low-pass comes down from 18 kHz as
    // the drive rises.
    EXPECT_NEAR(fx().fat_.driveGain_, std::pow(10.0, 1.5), 1e-4);
    EXPECT_NEAR(fx().fat_.driveLpHz_, 18000.0 / std::sqrt(10.0), 0.01);  // about 5692 Hz
    apply(*e, "fat_drive", 0.0f);
    EXPECT_EQ(fx().fat_.driveGain_, 1.0f);

    apply(*e, "fat_mix", 0.5f);
    // An equal-power mix: at one half both gains are about 0.7071, and their squares add up to 1.
    EXPECT_NEAR(fx().fat_.dryGain_, std::cos(M_PI / 4.0), 1e-6);
    EXPECT_NEAR(fx().fat_.wetGain_, std::sin(M_PI / 4.0), 1e-6);
    apply(*e, "fat_mode", 3.0f);
    EXPECT_EQ(fx().fat_.mode_, vn::Fat::kSquash);
    apply(*e, "fat_on", 1.0f);
    EXPECT_EQ(fx().fat_.bypass_, 0);
}

TEST_F(EngineApplyFx, CompressorThresholdsAndSaturation) {
    setParam(*e, "comp_on", 1.0f);
    apply(*e, "comp_thresh", -50.0f);
    EXPECT_EQ(fx().comp_.bypassed_, 0);
    EXPECT_FLOAT_EQ(fx().comp_.thresholdDb_, -50.0f);
    // The band threshold is 0.4 times the main one: -50 gives -20, and the clamped -60 below gives
    // -24.
    for (const vn::Multiband& b : fx().comp_.bands_) EXPECT_FLOAT_EQ(b.thresholdDb_, -20.0f);
    apply(*e, "comp_thresh", -70.0f);  // the store holds -60
    for (const vn::Multiband& b : fx().comp_.bands_) EXPECT_FLOAT_EQ(b.thresholdDb_, -24.0f);

    apply(*e, "comp_sat", 0.5f);
    EXPECT_FLOAT_EQ(fx().comp_.satDrive_, 1.5f);
    apply(*e, "comp_sat", 0.0f);
    EXPECT_EQ(fx().comp_.satDrive_, 0.0f);
    // With no saturation the drive is 0, so its inverse is held at 1 instead of being formed by a
    // division by zero.
    EXPECT_EQ(fx().comp_.satInvDrive_, 1.0f);
    apply(*e, "comp_mb_mid", 6.0f);
    // Index 1 is the middle band; the trim has to arrive in each member of bands_.
    for (const vn::Multiband& b : fx().comp_.bands_) EXPECT_EQ(b.bandTrimDb_[1], 6.0f);
}

TEST_F(EngineApplyFx, WahEnvelopeMovesTheTreadle) {
    setParam(*e, "wah_mode", 1.0f);
    setParam(*e, "wah_pedal", 0.5f);
    setParam(*e, "wah_sens", 1.0f);
    e->catchUpParams();
    // Set by hand in place of playing a signal. The value equals the constant in the envelope
    // formula, so e / (e + e) is one half and the target becomes 0.5 + 0.5 = 1.
    fx().wah_.envelope_ = 0.19952624f;
    apply(*e, "wah_on", 1.0f);
    EXPECT_EQ(fx().wah_.bypass_, 0);
    EXPECT_NEAR(fx().wah_.positionTarget_, 1.0, 1e-7);  // 0.5 + 1 x e / (e + 0.19952624)
    apply(*e, "wah_mode", 0.0f);
    // The envelope is still non-zero, yet in this mode the target is the pedal value alone.
    EXPECT_EQ(fx().wah_.positionTarget_, 0.5);
    apply(*e, "wah_level", 0.0f);
    // A level of 0 means unity gain, not silence.
    EXPECT_EQ(fx().wah_.levelGain_, 1.0f);
}

TEST_F(EngineApplyFx, TapeNoteTimesAtTheTempo) {
    struct Row {
        float note, bpm;
        double ms;
    };
    // Note 9 is one beat, 500 ms at 120 BPM; note 0 is a sixteenth of a beat; note 13 is one and a
    // half beats, 1500 ms at 60 BPM.
    const Row rows[] = {{9.0f, 120.0f, 500.0}, {0.0f, 120.0f, 31.25}, {13.0f, 60.0f, 1500.0}};
    for (const Row& r : rows) {
        // A new engine for each row, because the jump to the note's time belongs to the first
        // synced sample.
        auto engine = preparedEngine();
        setParam(*engine, "tape_on", 1.0f);
        setParam(*engine, "tape_sync", 1.0f);
        setParam(*engine, "tape_note", r.note);
        apply(*engine, "tempo", r.bpm);
        vn::TapeDelay& tape = engine->voiceManager().fx_.tape_;
        tape.process(0.0f);  // the first synced sample jumps to the note's time
        EXPECT_NEAR(tape.currentDelayMs(), r.ms, 1e-6) << r.note;
    }
}

TEST_F(EngineApplyFx, EnsembleRunsOnlyInItsModeOfASlotThatIsOn) {
    apply(*e, "modfx_mode", 3.0f);  // ENSEMBLE, the slot off
    // Choosing the mode does not start anything: while the slot is off, both the modulation effect
    // and the ensemble stay bypassed.
    EXPECT_EQ(fx().modulation_.bypassed_, 1);
    EXPECT_EQ(fx().ensemble_.bypassed_, 1);
    apply(*e, "modfx_on", 1.0f);
    EXPECT_EQ(fx().ensemble_.bypassed_, 0);
    apply(*e, "modfx_mode", 1.0f);  // FLANGER
    EXPECT_EQ(fx().modulation_.bypassed_, 0);
    EXPECT_EQ(fx().ensemble_.bypassed_, 1);

    apply(*e, "modfx_depth", 0.5f);
    EXPECT_NEAR(fx().ensemble_.wetGain_, 0.4244, 1e-9);
    apply(*e, "modfx_spread", 1.0f);
    // Full spread puts the first voice entirely on the left, with a gain of sqrt(2) there and
    // nothing on the right.
    EXPECT_NEAR(fx().ensemble_.panL_[0], std::sqrt(2.0), 1e-9);  // cos 0 / (sqrt(2) / 2)
    EXPECT_NEAR(fx().ensemble_.panR_[0], 0.0, 1e-9);
}

TEST_F(EngineApplyFx, PlateControlsReachThePlateAndTheReverbBlock) {
    vn::Plate& plate = fx().plate_;
    apply(*e, "plate_decay", 0.15f);
    EXPECT_EQ(plate.decay_, 0.15f);
    // The value is held twice, in the plate and in the target settings of its reverb block, and
    // both must follow the parameter.
    EXPECT_EQ(plate.reverb_.target_.decay, 0.15f);
    apply(*e, "plate_size", 1.25f);
    EXPECT_EQ(plate.size_, 1.25f);
    // 1.25 has an exact binary form, so the float parameter and the engine's double can be
    // compared for equality; the same goes for 97 and 3000 below.
    EXPECT_EQ(plate.reverb_.engine_->params_.size, 1.25);  // pushed into the running engine
    apply(*e, "plate_mix", 0.0f);
    EXPECT_EQ(plate.dryFade_, 1.0f);  // the untouched input at mix 0
    apply(*e, "plate_aurel_mode", 4.0f);
    EXPECT_EQ(plate.reverb_.target_.mode, 4);
    apply(*e, "tempo", 97.0f);
    EXPECT_EQ(plate.reverb_.target_.tempo, 97.0);
    apply(*e, "plate_aurel_shim_tone", 3000.0f);
    EXPECT_EQ(plate.reverb_.engine_->params_.shimTone, 3000.0);
}

TEST_F(EngineApplyFx, RigTwinsCarryTheSameSettings) {
    setParam(*e, "stomp_on", 1.0f);
    setParam(*e, "stomp_drive", 7.0f);
    setParam(*e, "eq_on", 1.0f);
    setParam(*e, "eq_low_freq", 300.0f);
    setParam(*e, "eq_mid_q", 2.0f);
    // Passing through another circuit first makes the next write a real change, which is what
    // starts the settling period checked below.
    apply(*e, "stomp_circuit", 2.0f);  // RAT
    apply(*e, "stomp_circuit", 4.0f);  // KLON at 48 kHz
    for (vn::Stomp* s : {&fx().stomp_, &fx().stompRight_}) {
        EXPECT_EQ(s->bypass_, 0);
        EXPECT_EQ(s->circuit_, vn::Stomp::kKlon);
        EXPECT_EQ(s->drive_, 7.0f);
        // 960 samples are 20 ms at 48 kHz, and the 144 in the coefficient is a time constant of 3
        // ms. The count is still full because nothing has been rendered since the switch.
        EXPECT_EQ(s->settleCount_, 960);
        EXPECT_NEAR(s->settleCoeff_, 1.0 - std::exp(-1.0 / 144.0), 1e-15);
    }
    for (vn::Eq* q : {&fx().eq_, &fx().eqRight_}) {
        EXPECT_EQ(q->bypassed_, 0);
        EXPECT_EQ(q->lowHz_, 300.0f);
        EXPECT_EQ(q->midQ_, 2.0f);
    }

    // With the master switch off and its ramp run out, every pass clears the pedals' engaged flag.
    apply(*e, "fx_on", 0.0f);
    // No audio runs here to bring the ramp down, so its end is set by hand, and both flags are
    // raised so that clearing them can be seen.
    fx().rampPos_ = 0;
    fx().stomp_.engaged_ = fx().stompRight_.engaged_ = 1;
    // The tone value itself is not checked; the write is there to cause another pass.
    apply(*e, "stomp_tone", 0.3f);
    EXPECT_EQ(fx().stomp_.engaged_, 0);
    EXPECT_EQ(fx().stompRight_.engaged_, 0);
}

// Each amplifier and cabinet setting from its parameter, in both twins.
TEST_F(EngineApplyFx, AmplifierAndCabinetRowsReachBothTwins) {
    struct Row {
        const char* id;
        float value;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        double (*read)(vn::Amp&, vn::CabT<128>&);
        double want;
    };
// Each use becomes a small reader over one amplifier and one cabinet. The void casts keep the
// compiler quiet about whichever of the two the expression leaves out.
#define VN_READ(expr) [](vn::Amp& a, vn::CabT<128>& c) -> double { (void)a; (void)c; return (expr); }
    const Row rows[] = {
        {"amp_on", 0.5f, VN_READ(a.bypass_), 0.0},
        {"amp_model", 2.5f, VN_READ(a.model_), 3.0},  // rounds half up
        {"amp_input", -6.0f, VN_READ(a.preamp_.inputGain_), std::pow(10.0, -0.3)},
        {"amp_drive", 0.9f, VN_READ(a.preamp_.drive_), 0.9},
        {"amp_treble", 0.8f, VN_READ(a.toneStack_.treble_), 0.8},
        {"amp_bass", 0.2f, VN_READ(a.preamp_.toneStack_.bass_), 0.2},
        {"amp_presence", 0.7f, VN_READ(a.presence_), 0.7},
        {"amp_sag", 0.1f, VN_READ(a.preamp_.sag_), 0.1},
        {"amp_level", 8.0f, VN_READ(a.level_), 8.0},
        {"cab_on", 1.0f, VN_READ(c.bypass_), 0.0},
        {"cab_ir", 3.0f, VN_READ(c.builtinIndex()), 3.0},  // switched at once: nothing else runs
        {"cab_level", 2.5f, VN_READ(c.level_), 2.5},
        {"cab_size", 2.0f, VN_READ(c.sizeTarget_), 2.0},
        {"cab_size_reso", 0.5f, VN_READ(c.reso_), 0.5},
        {"cab_air", 1.5f, VN_READ(c.roomAmount_), 1.5},
        {"cab_mic", 2.5f, VN_READ(c.micType_), 3.0},
        {"cab_mic_pos", 2.0f, VN_READ(c.micPosition_), 2.0},
        {"cab_mic_dist", 0.25f, VN_READ(c.micDistance_), 0.25},
        {"cab_room_size", 2.5f, VN_READ(c.roomSize_), 2.5},
        {"cab_room_shape", 0.6f, VN_READ(c.roomShape_), 0.6},
    };
#undef VN_READ
    // Rows build up on the same engine, and each is read from the left and the right twin after
    // its own pass, so a setting sent to one side only fails under its id.
    for (const Row& r : rows) {
        apply(*e, r.id, r.value);
        EXPECT_NEAR(r.read(fx().amp_, fx().cab_), r.want, 1e-6) << r.id;
        EXPECT_NEAR(r.read(fx().ampRight_, fx().cabRight_), r.want, 1e-6) << r.id;
    }

    // The amplifier's quality override reaches its preamp's solver tier; MASTER and above give 4.
    apply(*e, "amp_quality", 1.0f);  // ECO
    // The override counts from 1 because 0 means FOLLOW, so ECO as 1 becomes tier 0 and MASTER as
    // 5 becomes tier 4.
    for (vn::Amp* a : {&fx().amp_, &fx().ampRight_}) {
        EXPECT_EQ(a->quality_, 0);
        EXPECT_EQ(a->preamp_.tier_, 0);
    }
    apply(*e, "amp_quality", 5.0f);  // MASTER
    for (vn::Amp* a : {&fx().amp_, &fx().ampRight_}) EXPECT_EQ(a->preamp_.tier_, 4);
}

TEST_F(EngineApplyFx, BusHeadsAndOutputTrim) {
    setParam(*e, "character_width", 0.25f);
    setParam(*e, "character_air", 0.5f);
    apply(*e, "fx_out", 2.5f);
    // Width and air go to the head of each bus, while the output trim exists once for the chain.
    for (vn::Character* h : {&fx().headA_, &fx().headB_}) {
        EXPECT_EQ(h->width_, 0.25f);
        EXPECT_EQ(h->air(), 0.5f);
    }
    EXPECT_EQ(fx().fxOut_, 2.5f);
}

TEST_F(EngineApplyFx, StageQualitiesOfThePedalsAndTheSaturation) {
    apply(*e, "stomp_quality", 1.0f);  // ECO
    EXPECT_EQ(fx().stomp_.quality_, 0);
    EXPECT_EQ(fx().stompRight_.quality_, 0);
    // The pedal's override stays with the pedal: the saturation takes its rate from the render
    // quality.
    EXPECT_TRUE(fx().fat_.oversampling_);
    apply(*e, "render_quality", 0.0f);  // ECO: the saturation runs at the host rate
    EXPECT_FALSE(fx().fat_.oversampling_);
    EXPECT_EQ(fx().stomp_.quality_, 0);
    apply(*e, "stomp_quality", 0.0f);  // FOLLOW
    // Still 0, but now taken from the render quality, which is ECO. Raising that to 4 then moves
    // the pedals to 4, which shows that they follow it.
    EXPECT_EQ(fx().stomp_.quality_, 0);
    apply(*e, "render_quality", 4.0f);
    EXPECT_TRUE(fx().fat_.oversampling_);
    EXPECT_EQ(fx().stompRight_.quality_, 4);
}

TEST_F(EngineApplyFx, ACatchUpWithEveryEffectChangedAllocatesNothing) {
    // The first pass brings in the defaults and stays outside the measurement, as do the writes to
    // the store below.
    e->catchUpParams();
    const char* ids[] = {"wah_on",       "wah_model",  "fat_on",     "fat_mode",   "comp_on",    "comp_model",
                         "modfx_on",     "modfx_mode", "tape_on",    "tape_mode",  "plate_on",   "plate_aurel_mode",
                         "stomp_on",     "stomp_circuit", "eq_on",   "eq_mid_gain", "stomp_pos", "character_warmth",
                         "cab_room_width", "fx_out",   "amp_on",     "amp_drive",  "amp_treble", "cab_ir",
                         "cab_size",     "cab_size_reso", "cab_air", "cab_mic",    "cab_room_shape"};
    for (const char* id : ids) setParam(*e, id, 1.0f);
    // Counting starts here, with the changes already stored, so only the catch-up is measured.
    vn::test::AllocGuard guard;
    e->catchUpParams();
    EXPECT_EQ(guard.count(), 0u);
    // Releases are checked as well, since replacing a buffer would free the old one.
    EXPECT_EQ(guard.frees(), 0u);
}

}  // namespace
