// The chain's side of the meters: the per-sample clock and, once per meter window, the staging of
// every slot's three aux values, the bus-A head's windows and the views the reader's spectrum and
// cabinet curve are drawn from, then the publication. Stomp, amp, cabinet and equaliser values are
// the left objects'; a meter window is cleared after it is read.

#include <algorithm>
#include <cmath>

#include "fx/chain.h"

namespace vn {

namespace {

float delayMs(double samples, double rate) {
    return static_cast<float>(samples * 1000.0 / (rate > 0.0 ? rate : 48000.0));
}

float ratio(std::uint32_t part, std::uint32_t whole) {
    return whole == 0 ? 0.0f : static_cast<float>(part) / static_cast<float>(whole);
}

// The peak of a meter window, which is then cleared.
float takePeak(MeterWindow& w) {
    const float p = w.peak;
    w.clear();
    return p;
}

}  // namespace

unsigned FxChain::bypassMask() const {
    if (!masterOn_) return kAllBypassed;
    const bool flags[kSlotCount] = {stomp_.bypass_ != 0, amp_.bypass_ != 0,      cab_.bypass_ != 0,
                                    comp_.bypassed_ != 0, eq_.bypassed_ != 0,    wah_.bypass_ != 0,
                                    fat_.bypass_ != 0,   ensemble_.bypassed_ != 0, tape_.bypass_ != 0,
                                    plate_.bypassed_ != 0, modulation_.bypassed_ != 0};
    unsigned mask = 0;
    for (int s = 0; s < kSlotCount; ++s)
        if (flags[s]) mask |= 1u << s;
    return mask;
}

void FxChain::meterEndSample(bool awake) {
    if (!meters_.advanceClock(awake)) return;
    const unsigned mask = bypassMask();
    stageSlotTelemetry();
    meters_.publish(order_.data(), mask);
}

// The left equaliser's ring in time order and the left cabinet's curve, copied here so the
// reader never reads them while this thread writes them.
void FxChain::stageEqAndCab() {
    FxMeters::Snapshot& s = meters_.staged();
    s.eqBypassed = eq_.bypassed_ != 0 ? 1 : 0;
    if (s.eqBypassed == 0) {
        const auto split = static_cast<std::ptrdiff_t>(eq_.spectrumWrite_);
        const auto oldest = eq_.spectrumRing_.begin() + split;
        std::copy(oldest, eq_.spectrumRing_.end(), s.eqOutput.begin());
        std::copy(eq_.spectrumRing_.begin(), oldest, s.eqOutput.begin() + (Eq::kRingSize - split));
    }
    cab_.responseDb(s.cabBandsDb.data(), FxMeters::kCabBands);
}

void FxChain::stageSlotTelemetry() {
    FxMeters::Snapshot& s = meters_.staged();
    auto aux = [&s](int slot) -> std::array<float, FxMeters::kAux>& { return s.slots[static_cast<std::size_t>(slot)].aux; };

    // Pedal: input level, share of clipped circuit samples, circuit peak.
    aux(kStomp) = {stomp_.inputPeak_, ratio(stomp_.clipCount_, stomp_.coreCount_), stomp_.circuitPeak_};
    stomp_.inputPeak_ = stomp_.circuitPeak_ = 0.0f;
    stomp_.clipCount_ = stomp_.coreCount_ = 0;

    // Amplifier: preamp input level, share of clipped stage samples, rail droop.
    Preamp& pre = amp_.preamp_;
    aux(kAmp) = {pre.input_.peak, ratio(pre.clipEvents_, pre.clipChecks_), pre.railFraction()};
    pre.input_.clear();
    pre.clipEvents_ = pre.clipChecks_ = 0;

    // Cabinet: low-band level and the room's send.
    const float send = cab_.roomRuns() ? cab_.roomWetGain_ * 0.598f : 0.0f;
    aux(kCab) = {cab_.meterPeak_, send > 1e-6f ? static_cast<float>(20.0 * std::log10(send)) : FxMeters::kFloorDb,
                 0.0f};
    cab_.meterPeak_ = 0.0f;
    cab_.meterSumSq_ = 0.0;
    cab_.meterCount_ = 0;

    // Compressor: full-band its reduction and detector; three-band the first splitter's deepest
    // reduction and loudest detector.
    if (comp_.multiband_ != 0) {
        const Multiband& m = comp_.bands_[0];
        const float deepest = comp_.appliedGainReductionDb();
        aux(kComp) = {deepest, *std::max_element(m.bandEnvDb_.begin(), m.bandEnvDb_.end()), deepest};
    } else {
        aux(kComp) = {comp_.appliedGainReductionDb(), comp_.detectorPeakDb_, 0.0f};
    }
    comp_.detectorPeakDb_ = -140.0f;

    // Equaliser: the level after each stage.
    for (int j = 0; j < Eq::kStages; ++j) aux(kEq)[static_cast<std::size_t>(j)] = takePeak(eq_.stageMeters_[static_cast<std::size_t>(j)]);

    // Wah: read without change.
    aux(kWah) = {wah_.envelope_, wah_.cornerHz(), wah_.resonanceQ()};

    // Saturation: the gain change's extreme on the side it moved, the drive peak, and the larger
    // transient gain (the largest on a tie).
    aux(kFat) = {fat_.gainChangeMin_ < 0.0f ? fat_.gainChangeMin_ : fat_.gainChangeMax_, fat_.driveMeter_,
                 std::fabs(fat_.transientMin_) > std::fabs(fat_.transientMax_) ? fat_.transientMin_ : fat_.transientMax_};
    fat_.driveMeter_ = fat_.gainChangeMin_ = fat_.gainChangeMax_ = fat_.transientMin_ = fat_.transientMax_ = 0.0f;

    // Ensemble: its own slot and, in ENSEMBLE mode, the modulation slot show the same values.
    const std::array<float, FxMeters::kAux> ensemble = {static_cast<float>(ensemble_.lfoPhase()),
                                                        takePeak(ensemble_.outputMeter_),
                                                        delayMs(ensemble_.delaySamples(), ensemble_.sampleRate_)};
    aux(kEnsembleSlot) = ensemble;

    // Delay: the delay now, the loop level, the mode's motion.
    aux(kTape) = {static_cast<float>(tape_.currentDelayMs()), tape_.loopPeak_, tape_.auxMotion()};
    tape_.loopPeak_ = 0.0f;

    // Reverb: the tail's level, its RMS and the band above the split.
    Plate& p = plate_;
    const double mean = p.tailCount_ != 0 ? p.tailSquares_ / p.tailCount_ : 0.0;
    aux(kPlate) = {p.tailPeak_, mean > 0.0 && std::isfinite(mean) ? static_cast<float>(std::sqrt(mean)) : 0.0f,
                   p.tailHighPeak_};
    p.tailPeak_ = p.tailHighPeak_ = 0.0f;
    p.tailSquares_ = p.tailHighSquares_ = 0.0;
    p.tailCount_ = p.tailHighCount_ = 0;

    // Modulation: the sweep's phase, the wet level and the delay (none for the phaser).
    const float modulationWet = takePeak(modulation_.outputMeter_);
    if (modulation_.mode_ == Modulation::kEnsemble) {
        aux(kModulationSlot) = ensemble;
    } else {
        const float delay =
            modulation_.mode_ == Modulation::kPhaser ? 0.0f : delayMs(modulation_.delayNow(), modulation_.sampleRate_);
        aux(kModulationSlot) = {static_cast<float>(modulation_.sinePhase_), modulationWet, delay};
    }

    s.headInPeak = headA_.headInWindow().peak;
    s.headOutPeak = headA_.headOutWindow().peak;
    headA_.headInWindow().clear();
    headA_.headOutWindow().clear();

    stageEqAndCab();
}

}  // namespace vn
