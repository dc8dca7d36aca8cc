// Block-rate modulation of the effects chain. The chain exists once, so its destinations take the
// routes' sources averaged over the sounding voices, once per block and one block late. A
// destination with a non-zero amount is rewritten every block from its parameter's value plus the
// amount (law add) or times 2^amount (law oct); when the amount returns to exactly 0 the parameter's
// own value is written back once, and after that the destination costs one comparison per block.
// Every write goes through the effect's setter, which clamps and does the follow-up work.

#include <cmath>

#include "apply_conversions.h"
#include "engine.h"
#include "engine_reverb_rows.h"

namespace vn {

namespace {

constexpr std::size_t kFirstBlockDest = 42;
constexpr std::size_t kEqFlag = kModDestCount - kFirstBlockDest;  // the equaliser group's own flag

using apply_detail::limit;
using D = ModDestination;

// The destination's law (add or oct) is its row's in the destination table.
bool octaveLaw(std::size_t d) { return kModDestInfo[d].law == ModLaw::Oct; }

// A setter of one effect that writes the value into both twins.
template <class T, class F>
auto onTwins(T& left, T& right, F f) {
    return [&left, &right, f](float v) {
        f(left, v);
        f(right, v);
    };
}

}  // namespace

template <class Set>
void Engine::applyGlobalDest(ModDestination d, const float* amounts, std::int32_t param, Set&& set) {
    const std::size_t i = toIndex(d);
    const float a = amounts[i];
    std::uint8_t& modulated = blockModFlags_[i - kFirstBlockDest];
    if (a != 0.0f) {  // a NaN counts as non-zero
        const float b = storeValue(param);
        set(octaveLaw(i) ? b * std::exp2(a) : b + a);
        modulated = 1;
    } else if (modulated != 0) {
        set(storeValue(param));
        modulated = 0;
    }
}

void Engine::applyGlobalDestinations(const float* amounts) {
    FxChain& fx = voices_.fx_;
    // Pedal, both twins.
    const auto eachStomp = [&fx](auto f) { return onTwins(fx.stomp_, fx.stompRight_, f); };
    applyGlobalDest(D::StompDrive, amounts, p_.stompDrive, eachStomp([](Stomp& s, float v) { s.setDrive(v); }));
    applyGlobalDest(D::StompMix, amounts, p_.stompMix, eachStomp([](Stomp& s, float v) { s.setMix(v); }));
    applyGlobalAmp(amounts);  // 44, 45, 87..91
    applyGlobalCab(amounts);  // 46, 92..95, 200
    applyGlobalDest(D::CompMix, amounts, p_.compMix, [&](float v) { fx.comp_.setMix(v); });

    // Tape, plate, effects output, wah pedal and sensitivity.
    TapeDelay& tape = fx.tape_;
    applyGlobalDest(D::TapeTime, amounts, p_.tapeTime, [&](float v) { tape.setTime(v); });
    applyGlobalDest(D::TapeFeedback, amounts, p_.tapeFeedback, [&](float v) { tape.setFeedback(v); });
    applyGlobalDest(D::TapeMix, amounts, p_.tapeMix, [&](float v) { tape.setMix(v); });
    Plate& plate = fx.plate_;
    for (const reverb_rows::Mirror& row : reverb_rows::kMirrors) {
        applyGlobalDest(row.dest, amounts, p_.*row.param, [&](float v) {
            v = limit(v, row.lo, row.hi);
            plate.*row.plate = v;
            plate.reverb_.target_.*row.field = v;
            plate.reverb_.push();
        });
    }
    applyGlobalDest(D::PlateMix, amounts, p_.plateMix, [&](float v) { plate.setMix(limit(v, 0.0f, 1.0f)); });
    applyGlobalDest(D::FxOut, amounts, p_.fxOut, [&](float v) { fx.fxOut_ = limit(v, 0.0f, 4.0f); });
    Wah& wah = fx.wah_;
    applyGlobalDest(D::WahPedal, amounts, p_.wahPedal, [&](float v) { wah.setPedal(v); });
    applyGlobalDest(D::WahSens, amounts, p_.wahSens, [&](float v) { wah.setSensitivity(v); });
    applyGlobalDest(D::WahInput, amounts, p_.wahInput, [&](float v) { wah.setInput(v); });
    applyGlobalDest(D::TapeDuck, amounts, p_.tapeDuck, [&](float v) { tape.setDuck(v); });
    applyGlobalDest(D::TapeDiffusion, amounts, p_.tapeDiffusion, [&](float v) { tape.setDiffusion(v); });

    // Bus heads (and, for the warmth, every voice's mixer, which takes the unclamped sum).
    Character* const heads[] = {&fx.headA_, &fx.headB_};
    applyGlobalDest(D::CharacterAir, amounts, p_.characterAir, [&](float v) {
        for (Character* h : heads) h->setAir(v);
    });
    applyGlobalDest(D::CharacterWarmth, amounts, p_.characterWarmth, [&](float v) {
        const float w = limit(v, 0.0f, 1.0f);
        for (Character* h : heads)
            if (apply_detail::store(h->warmth_, w)) h->updateWarmth();
        voices_.forEachVoice([v](Voice& voice) { voice.mixer_.setWarmth(v); });
    });
    applyGlobalDest(D::CharacterWidth, amounts, p_.characterWidth, [&](float v) {
        for (Character* h : heads) h->width_ = limit(v, 0.0f, 1.0f);
    });

    applyGlobalEq(amounts);  // 76..82

    // Pedal 83..86 (the amplifier's 87..91 and the cabinet's 92..95 ran with their groups above).
    applyGlobalDest(D::StompInput, amounts, p_.stompInput, eachStomp([](Stomp& s, float v) { s.setInputDb(v); }));
    applyGlobalDest(D::StompTone, amounts, p_.stompTone, eachStomp([](Stomp& s, float v) { s.setTone(v); }));
    applyGlobalDest(D::StompCleanup, amounts, p_.stompCleanup, eachStomp([](Stomp& s, float v) { s.setCleanup(v); }));
    applyGlobalDest(D::StompOutput, amounts, p_.stompOutput, eachStomp([](Stomp& s, float v) { s.setOutputDb(v); }));

    // Compressor 96..104.
    Comp& comp = fx.comp_;
    applyGlobalDest(D::CompThresh, amounts, p_.compThresh, [&](float v) { comp.setThreshold(v); });
    applyGlobalDest(D::CompRatio, amounts, p_.compRatio, [&](float v) { comp.setRatio(v); });
    applyGlobalDest(D::CompAttack, amounts, p_.compAttack, [&](float v) { comp.setAttack(v); });
    applyGlobalDest(D::CompRelease, amounts, p_.compRelease, [&](float v) { comp.setRelease(v); });
    applyGlobalDest(D::CompMakeup, amounts, p_.compMakeup, [&](float v) { comp.setMakeup(v); });
    applyGlobalDest(D::CompMbDepth, amounts, p_.compMbDepth, [&](float v) { comp.setDepth(v); });
    applyGlobalDest(D::CompMbLow, amounts, p_.compMbLow, [&](float v) { comp.setBandTrim(0, v); });
    applyGlobalDest(D::CompMbMid, amounts, p_.compMbMid, [&](float v) { comp.setBandTrim(1, v); });
    applyGlobalDest(D::CompMbHigh, amounts, p_.compMbHigh, [&](float v) { comp.setBandTrim(2, v); });

    // Modulation slot 105..109; in ENSEMBLE mode the ensemble follows the same values.
    Modulation& mod = fx.modulation_;
    Ensemble* const ens = mod.mode_ == Modulation::kEnsemble ? &fx.ensemble_ : nullptr;
    applyGlobalDest(D::ModFxRate, amounts, p_.modfxRate, [&](float v) {
        mod.setRate(v);
        if (ens) ens->setRate(v);
    });
    applyGlobalDest(D::ModFxDepth, amounts, p_.modfxDepth, [&](float v) {
        mod.setDepth(v);
        if (ens) ens->setDepth(v);
    });
    applyGlobalDest(D::ModFxFeedback, amounts, p_.modfxFeedback, [&](float v) {
        mod.setFeedback(v);
        if (ens) ens->setFeedback(v);
    });
    applyGlobalDest(D::ModFxMix, amounts, p_.modfxMix, [&](float v) {
        mod.setMix(v);
        if (ens) ens->setMix(v);
    });
    applyGlobalDest(D::ModFxSpread, amounts, p_.modfxSpread, [&](float v) {
        mod.setSpread(v);
        if (ens) ens->setSpread(v);
    });

    // Tape 112..117 (the plate's 118..120 ran with its other mirrored controls above).
    applyGlobalDest(D::TapeSpeed, amounts, p_.tapeSpeed, [&](float v) { tape.setSpeed(v); });
    applyGlobalDest(D::TapeDrive, amounts, p_.tapeDrive, [&](float v) { tape.setDrive(v); });
    applyGlobalDest(D::TapeWow, amounts, p_.tapeWow, [&](float v) { tape.setWow(v); });
    applyGlobalDest(D::TapeFlutter, amounts, p_.tapeFlutter, [&](float v) { tape.setFlutter(v); });
    applyGlobalDest(D::TapePingPong, amounts, p_.tapePingpong, [&](float v) { tape.setPingPong(v); });
    applyGlobalDest(D::TapeSpread, amounts, p_.tapeSpread, [&](float v) { tape.setSpread(v); });

    // Wah 122..125, the reverb's block 126..152 and 199.
    applyGlobalDest(D::WahAttack, amounts, p_.wahAttack, [&](float v) { wah.setAttack(v); });
    applyGlobalDest(D::WahRelease, amounts, p_.wahRelease, [&](float v) { wah.setRelease(v); });
    applyGlobalDest(D::WahMix, amounts, p_.wahMix, [&](float v) { wah.setMix(v); });
    applyGlobalDest(D::WahLevel, amounts, p_.wahLevel, [&](float v) { wah.setLevel(v); });
    applyGlobalReverb(amounts);

    // Saturation 195..198 and wah 201..203 (the cabinet's room shape 200 ran with its group).
    Fat& fat = fx.fat_;
    applyGlobalDest(D::FatDrive, amounts, p_.fatDrive, [&](float v) { fat.setDrive(v); });
    applyGlobalDest(D::FatColor, amounts, p_.fatColor, [&](float v) { fat.setColor(v); });
    applyGlobalDest(D::FatDensity, amounts, p_.fatDensity, [&](float v) { fat.setDensity(v); });
    applyGlobalDest(D::FatMix, amounts, p_.fatMix, [&](float v) { fat.setMix(v); });
    applyGlobalDest(D::WahReso, amounts, p_.wahReso, [&](float v) { wah.setResonance(v); });
    applyGlobalDest(D::WahLow, amounts, p_.wahSweepLow, [&](float v) { wah.setSweepLowOct(v); });
    applyGlobalDest(D::WahHigh, amounts, p_.wahSweepHigh, [&](float v) { wah.setSweepHighOct(v); });
    // Routes to 48..50, 110, 111 and 121 are accepted and reach nothing.
}

void Engine::applyGlobalReverb(const float* amounts) {
    AurelReverb& reverb = voices_.fx_.plate_.reverb_;
    // Written only on a change, and each change pushes on its own: a push may rebuild an engine
    // that has not played yet.
    for (const reverb_rows::Row& row : reverb_rows::kRows) {
        if (row.dest == reverb_rows::kNone) continue;
        applyGlobalDest(row.dest, amounts, p_.*row.param, [&](float v) {
            double& field = reverb.target_.*row.field;
            const auto d = static_cast<double>(v);
            if (field == d) return;
            field = d;
            reverb.push();
        });
    }
}

void Engine::applyGlobalEq(const float* amounts) {
    const std::size_t first = toIndex(D::EqLowFreq);
    bool any = false;
    for (std::size_t i = first; i <= toIndex(D::EqHighGain); ++i) any = any || amounts[i] != 0.0f;
    std::uint8_t& modulated = blockModFlags_[kEqFlag];
    if (!any && modulated == 0) return;
    // Every band of both equalisers from its parameter, with its amount where there is one.
    const auto value = [&](D d, std::int32_t param) {
        const float a = amounts[toIndex(d)];
        const float b = storeValue(param);
        if (a == 0.0f) return b;
        return octaveLaw(toIndex(d)) ? b * std::exp2(a) : b + a;
    };
    const float lowHz = value(D::EqLowFreq, p_.eqLowFreq);
    const float lowDb = value(D::EqLowGain, p_.eqLowGain);
    const float midHz = value(D::EqMidFreq, p_.eqMidFreq);
    const float midDb = value(D::EqMidGain, p_.eqMidGain);
    const float midQ = value(D::EqMidQ, p_.eqMidQ);
    const float highHz = value(D::EqHighFreq, p_.eqHighFreq);
    const float highDb = value(D::EqHighGain, p_.eqHighGain);
    for (Eq* eq : {&voices_.fx_.eq_, &voices_.fx_.eqRight_}) {
        eq->setLow(lowHz, lowDb);
        eq->setMid(midHz, midDb, midQ);
        eq->setHigh(highHz, highDb);
    }
    modulated = any ? 1 : 0;
}

void Engine::applyGlobalAmp(const float* amounts) {
    FxChain& fx = voices_.fx_;
    const auto each = [&fx](auto f) { return onTwins(fx.amp_, fx.ampRight_, f); };
    applyGlobalDest(D::AmpDrive, amounts, p_.ampDrive, each([](Amp& a, float v) { a.setDrive(v); }));
    applyGlobalDest(D::AmpLevel, amounts, p_.ampLevel, each([](Amp& a, float v) { a.setLevel(v); }));
    applyGlobalDest(D::AmpInput, amounts, p_.ampInput, each([](Amp& a, float v) { a.setInputDb(v); }));
    applyGlobalDest(D::AmpBass, amounts, p_.ampBass, each([](Amp& a, float v) { a.setBass(v); }));
    applyGlobalDest(D::AmpMid, amounts, p_.ampMid, each([](Amp& a, float v) { a.setMid(v); }));
    applyGlobalDest(D::AmpTreble, amounts, p_.ampTreble, each([](Amp& a, float v) { a.setTreble(v); }));
    applyGlobalDest(D::AmpSag, amounts, p_.ampSag, each([](Amp& a, float v) { a.setSag(v); }));
}

void Engine::applyGlobalCab(const float* amounts) {
    FxChain& fx = voices_.fx_;
    const auto each = [&fx](auto f) { return onTwins(fx.cab_, fx.cabRight_, f); };
    using Cab = CabT<128>;
    applyGlobalDest(D::CabSize, amounts, p_.cabSize, each([](Cab& c, float v) { c.setSize(v); }));
    applyGlobalDest(D::CabLevel, amounts, p_.cabLevel, each([](Cab& c, float v) { c.setLevel(v); }));
    applyGlobalDest(D::CabReso, amounts, p_.cabSizeReso, each([](Cab& c, float v) { c.setReso(v); }));
    applyGlobalDest(D::CabAir, amounts, p_.cabAir, each([](Cab& c, float v) { c.setRoomAmount(v); }));
    applyGlobalDest(D::CabMicDist, amounts, p_.cabMicDist, each([](Cab& c, float v) { c.setMicDistance(v); }));
    applyGlobalDest(D::CabRoomShape, amounts, p_.cabRoomShape, each([](Cab& c, float v) { c.setRoomShape(v); }));
}

}  // namespace vn
