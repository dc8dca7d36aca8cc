// Every slot of the chain, engaged alone, through every walk at two rates: a noise burst stays
// finite and bounded, and after the slot's tail the output is silent again. Each effect joins by
// filling in its row's set-up (settings worth sweeping get rows of their own) and its tail.

#include "fx/chain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "test_context.h"

namespace vn {
namespace {

constexpr float kBound = 4.0f;          // |output| for a burst of amplitude 0.5
constexpr double kSilentDb = -100.0;    // RMS of the last 10 ms after the tail
constexpr double kBurstSeconds = 0.1;
constexpr double kRates[] = {44100.0, 96000.0};

struct Row {
    const char* name;
    void (*engage)(FxChain&);
    double tailSeconds;  // how long the slot may keep sounding after the burst
    double silentDb = kSilentDb;  // the level the tail ends below
};

template <int Mode>
void engageTape(FxChain& c) {
    TapeDelay& t = c.tape_;
    t.setOn(1.0f);
    t.setMode(static_cast<float>(Mode));
    t.setTime(40.0f);
    t.setFeedback(0.3f);
    t.setSpeed(Mode == TapeDelay::kReverse ? 15.0f : 7.5f);
    t.setDiffusion(0.5f);
    t.setDuck(0.5f);
}

template <AmpModel M>
void engageAmp(FxChain& c) {
    for (Amp* a : {&c.amp_, &c.ampRight_}) {
        a->bypass_ = 0;
        a->setModel(M);
        a->setInputDb(0.0f);
        a->setDrive(1.0f);
        a->setPresence(0.5f);
    }
}

const Row kRows[] = {
    // SCREAM, and MUFF below: their output coupling settles for a while after the burst.
    {"Stomp", [](FxChain& c) { c.stomp_.bypass_ = c.stompRight_.bypass_ = 0; }, 0.5},
    {"StompRatHot",
     [](FxChain& c) {
         for (Stomp* s : {&c.stomp_, &c.stompRight_}) {
             s->bypass_ = 0;
             s->setCircuit(float(Stomp::kRat));
             s->setVariant(2.0f);
             s->setDrive(100.0f);
             s->setInputDb(24.0f);
         }
     },
     0.01},
    {"StompMuffHot",
     [](FxChain& c) {
         for (Stomp* s : {&c.stomp_, &c.stompRight_}) {
             s->bypass_ = 0;
             s->setCircuit(float(Stomp::kMuff));
             s->setVariant(0.0f);
             s->setDrive(100.0f);
             s->setInputDb(24.0f);
         }
     },
     0.5},
    {"StompOpMuffHot",
     [](FxChain& c) {
         for (Stomp* s : {&c.stomp_, &c.stompRight_}) {
             s->bypass_ = 0;
             s->setCircuit(float(Stomp::kOpMuff));
             s->setVariant(2.0f);
             s->setDrive(100.0f);
             s->setTone(1.0f);
         }
     },
     0.01},
    {"StompFaceSi",
     [](FxChain& c) {
         for (Stomp* s : {&c.stomp_, &c.stompRight_}) {
             s->bypass_ = 0;
             s->setCircuit(float(Stomp::kFace));
             s->setVariant(2.0f);
             s->setDrive(100.0f);
             s->setCleanup(0.5f);
         }
     },
     0.5},
    // The 5 Hz blocking at input and output lets a little offset fade after the burst.
    {"StompKlonHalfMix",
     [](FxChain& c) {
         for (Stomp* s : {&c.stomp_, &c.stompRight_}) {
             s->bypass_ = 0;
             s->setCircuit(float(Stomp::kKlon));
             s->setDrive(100.0f);
             s->setMix(0.5f);
         }
     },
     0.5},
    // The stages are direct-coupled where the model has no coupling high-pass, so the rail's
    // recovery after the burst (50 ms on CLEAN) and the high-passes' offsets take a while to fade.
    {"Amp", [](FxChain& c) { c.amp_.bypass_ = c.ampRight_.bypass_ = 0; }, 0.7},
    {"AmpHiGainHot", engageAmp<AmpModel::HiGain>, 1.2},
    {"AmpBassXlHot", engageAmp<AmpModel::BassXl>, 0.5},
    {"Cab", [](FxChain& c) { c.cab_.bypass_ = c.cabRight_.bypass_ = 0; }, 0.1},
    {"CabSwitchingToBig412",
     [](FxChain& c) {
         c.cab_.bypass_ = c.cabRight_.bypass_ = 0;
         c.cab_.requestBuiltin(CabT<128>::SynthCabinetBig412);
         c.cabRight_.requestBuiltin(CabT<128>::SynthCabinetBig412);
     },
     0.1},
    // Half size, full box resonance and a far off-axis ribbon; the size glides in.
    {"CabBodyAndMic",
     [](FxChain& c) {
         for (auto* cab : {&c.cab_, &c.cabRight_}) {
             cab->bypass_ = 0;
             cab->size_ = 0.5f;
             cab->reso_ = 1.0f;
             cab->micType_ = 3;
             cab->micPosition_ = 4.0f;
             cab->micDistance_ = 1.0f;
             cab->recomputeScale();
             cab->recomputeGeometry();
             cab->recomputeMic();
         }
     },
     0.1},
    // The largest room, between two rooms, the room alone: reflections up to about 0.2 s.
    {"CabRoom",
     [](FxChain& c) {
         for (CabT<128>* k : {&c.cab_, &c.cabRight_}) {
             k->bypass_ = 0;
             k->setRoomAmount(2.0f);
             k->setRoomSize(3.0f);
             k->setRoomShape(0.6f);
         }
     },
     0.4},
    {"Comp", [](FxChain& c) { c.comp_.bypassed_ = 0; }, 0.01},
    {"CompSquashing",
     [](FxChain& c) {
         c.comp_.bypassed_ = 0;
         c.comp_.setModel(Comp::kOpto);
         c.comp_.setThreshold(-40.0f);
         c.comp_.setRatio(20.0f);
         c.comp_.setMakeup(12.0f);
         c.comp_.setSat(1.0f);
     },
     0.01},
    {"CompThreeBand",
     [](FxChain& c) {
         c.comp_.bypassed_ = 0;
         c.comp_.setMultiband(true);
         c.comp_.setThreshold(-60.0f);
         for (int band = 0; band < 3; ++band) c.comp_.setBandTrim(band, 24.0f);
         c.comp_.setSat(0.5f);
     },
     // The crossovers ring down before the detectors' lift can act on the silence.
     0.05},
    {"Eq", [](FxChain& c) { c.eq_.bypassed_ = c.eqRight_.bypassed_ = 0; }, 0.01},
    {"EqBoosted",
     [](FxChain& c) {
         for (Eq* e : {&c.eq_, &c.eqRight_}) {
             e->bypassed_ = 0;
             e->setLow(20.0f, 15.0f);
             e->setMid(8000.0f, 15.0f, 4.0f);
             e->setHigh(16000.0f, 15.0f);
         }
     },
     // The 20 Hz shelf rings longest.
     0.2},
    {"Wah", [](FxChain& c) { c.wah_.bypass_ = 0; }, 0.1},
    {"WahEnvelope",
     [](FxChain& c) {
         c.wah_.bypass_ = 0;
         c.wah_.setMode(Wah::kEnv);
         c.wah_.setModel(Wah::kMuTron);
         c.wah_.setResonance(4.2f);
     },
     0.1},
    // The 5 Hz DC blocker and the body's bass state take their time.
    {"Fat", [](FxChain& c) { c.fat_.bypass_ = 0; }, 0.5},
    {"FatSquash",
     [](FxChain& c) {
         c.fat_.bypass_ = 0;
         c.fat_.setMode(Fat::kSquash);
         c.fat_.setDrive(1.0f);
         c.fat_.setColor(1.0f);
         c.fat_.setDensity(1.0f);
         c.fat_.setTransient(1.0f);
         c.fat_.setBody(1.0f);
     },
     0.5},
    {"FatIron",
     [](FxChain& c) {
         c.fat_.bypass_ = 0;
         c.fat_.setMode(Fat::kIron);
         c.fat_.setDrive(1.0f);
         c.fat_.setColor(-1.0f);
         c.fat_.setShape(1.0f);
         c.fat_.setTransient(-1.0f);
         c.fat_.setBody(1.0f);
     },
     0.5},
    {"Ensemble",
     [](FxChain& c) {
         c.modulation_.bypassed_ = 0;
         c.modulation_.mode_ = Modulation::kEnsemble;
         c.ensemble_.bypassed_ = 0;
     },
     // Its hiss and clock bleed never stop: the tail settles at their fixed level.
     0.05, -50.0},
    // Every delay mode, short and fed back, with the diffuser and the ducker in the loop.
    {"Tape", engageTape<TapeDelay::kTape>, 1.0},
    {"TapeDigital", engageTape<TapeDelay::kDigital>, 1.0},
    {"TapeReverse", engageTape<TapeDelay::kReverse>, 1.0},
    {"TapeMulti", engageTape<TapeDelay::kMulti>, 1.0},
    {"Plate",
     [](FxChain& c) {
         c.plate_.bypassed_ = 0;
         // A short tail keeps the row cheap: a short decay, and diffusers that ring out quickly.
         c.plate_.reverb_.target_.decay = 0.3;
         c.plate_.reverb_.target_.diffusion = 0.0;
         c.plate_.reverb_.push();
     },
     1.0},
    {"Chorus", [](FxChain& c) { c.modulation_.bypassed_ = 0; }, 0.04},
    {"Flanger",
     [](FxChain& c) {
         c.modulation_.bypassed_ = 0;
         c.modulation_.setMode(Modulation::kFlanger);
         c.modulation_.setFeedback(1.0f);
     },
     1.5},
    {"Phaser",
     [](FxChain& c) {
         c.modulation_.bypassed_ = 0;
         c.modulation_.setMode(Modulation::kPhaser);
         c.modulation_.setStages(3.0f);
         c.modulation_.setFeedback(-1.0f);
     },
     // The feedback loop runs through a few hundred samples of all-pass delay at the low corner.
     1.0},
    {"Heads",
     [](FxChain& c) {
         for (Character* h : {&c.headA_, &c.headB_}) {
             h->setAir(1.0f);
             h->warmth_ = 1.0f;
             h->updateWarmth();
             h->width_ = 1.0f;
         }
     },
     // The bus amplifier's bias follows a 5 Hz envelope, so its offset takes a while to fade.
     1.0},
};

// One sample of each walk; both buses carry the input (B with the opposite sign).
void walk(FxChain& c, int which, float x, float& l, float& r) {
    switch (which) {
        case 0: l = r = c.process(x); return;
        case 1: c.processStereo(x, l, r); return;
        case 2: c.processStereo(x, 0.5f * x, l, r); return;
        case 3: l = r = c.processBusesMono(x, -x); return;
        default: c.processBusesStereo(x, 0.5f * x, true, -x, 0.0f, false, l, r); return;
    }
}
constexpr int kWalkCount = 5;

class ChainSweep : public ::testing::TestWithParam<std::tuple<Row, double>> {};

TEST_P(ChainSweep, BurstStaysBoundedAndTheTailEndsInSilence) {
    const auto& [row, rate] = GetParam();
    for (int which = 0; which < kWalkCount; ++which) {
        const auto chain = std::make_unique<FxChain>();
        FxChain& c = *chain;
        c.prepare(test::contextAt(rate));
        c.slotBus_.fill(0);
        for (int id = 0; id < FxChain::kSlotCount; id += 2) c.slotBus_[static_cast<std::size_t>(id)] = 1;
        row.engage(c);
        c.setIdlePermitted(false);

        std::uint32_t seed = 12345;
        const int burst = static_cast<int>(kBurstSeconds * rate);
        float peak = 0.0f;
        for (int i = 0; i < burst; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const float x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
            float l, r;
            walk(c, which, x, l, r);
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << row.name << " walk " << which << " at " << i;
            peak = std::max({peak, std::fabs(l), std::fabs(r)});
        }
        EXPECT_LT(peak, kBound) << row.name << " walk " << which;

        c.setIdlePermitted(true);
        const int tail = static_cast<int>(row.tailSeconds * rate);
        const int last = static_cast<int>(0.01 * rate);
        double sum = 0.0;
        for (int i = 0; i < tail + last; ++i) {
            float l, r;
            walk(c, which, 0.0f, l, r);
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << row.name << " walk " << which << " tail " << i;
            if (i >= tail) sum += double(l) * l + double(r) * r;
        }
        EXPECT_LT(10.0 * std::log10(sum / (2.0 * last) + 1e-30), row.silentDb) << row.name << " walk " << which;
    }
}

INSTANTIATE_TEST_SUITE_P(EverySlot, ChainSweep, ::testing::Combine(::testing::ValuesIn(kRows), ::testing::ValuesIn(kRates)),
                         [](const ::testing::TestParamInfo<ChainSweep::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(static_cast<int>(std::get<1>(info.param)));
                         });

}  // namespace
}  // namespace vn
