// Sections of the application pass that write the voice manager and the route pool: the voice
// manager's settings, the route depths, the external input with its envelope follower, body
// contact and the master tuning.

#include <algorithm>
#include <cmath>

#include "apply_conversions.h"
#include "engine.h"

namespace vn {

namespace {

using apply_detail::finite;
using apply_detail::flag;
using apply_detail::limit;
using apply_detail::roundClamped;
using apply_detail::roundHalf;

// round(v), where values from n on give 0.
std::uint16_t choiceOrZero(float v, std::int32_t n) {
    const std::int32_t r = roundHalf(v);
    return static_cast<std::uint16_t>((r >= 0 && r < n) ? r : 0);
}

// The one-pole follower coefficient 1 - exp(-1 / (t r)), computed in double precision.
float followerCoefficient(double seconds, double rate) {
    return static_cast<float>(1.0 - std::exp(-1.0 / (seconds * rate)));
}

}  // namespace

void Engine::applyVoiceManagerSettings(const VoiceParamSet& set) {
    VoiceManager& vm = voices_;
    const auto val = [this](std::int32_t i) { return pv(i); };

    // A smaller budget releases whole notes at once; each change enforces it where the order has it.
    const std::int32_t poly = roundClamped(val(p_.poly), 1, 32);
    if (poly != vm.poly_) {
        vm.poly_ = poly;
        vm.enforceVoiceBudget();
    }
    vm.voicePan_ = limit(finite(val(p_.voicePan)), -1.0f, 1.0f);
    vm.voiceSpread_ = limit(finite(val(p_.voiceSpread)), 0.0f, 1.0f);
    vm.oscSpreadOn_ = set.spreadActive;
    const std::int32_t stack = roundClamped(val(p_.stack), 1, 8);
    if (stack != vm.stack_) {
        vm.stack_ = stack;
        vm.enforceVoiceBudget();
    }
    vm.stealPolicy_ = roundHalf(val(p_.stealPolicy));

    const std::uint16_t mode = choiceOrZero(val(p_.voiceMode), 4);
    if (mode != vm.voiceMode_) {
        vm.voiceMode_ = mode;
        // Leaving DUO: every voice drops its second note and that note's glide.
        if (mode != VoiceManager::kDuo) vm.forEachVoice([](Voice& v) { VoiceManager::dropDuoNote(v); });
    }
    vm.notePriority_ = choiceOrZero(val(p_.notePriority), 3);

    vm.mapGen_.mode = choiceOrZero(val(p_.mapMode), 4);
    vm.mapGen_.steps = roundClamped(val(p_.mapSteps), 2, 128);
    for (int i = 0; i < MapGen::kMaxSteps; ++i) vm.mapGen_.values[i] = limit(finite(val(p_.mapV[i])), -1.0f, 1.0f);

    vm.releasePoly_ = roundClamped(val(p_.releasePoly), 0, 32);
    const std::uint8_t divide = flag(val(p_.divide)) ? 1 : 0;
    if (divide != vm.divide_) {
        vm.divide_ = divide;
        vm.enforceVoiceBudget();
    }
    vm.repedal_ = flag(val(p_.repedal)) ? 1 : 0;

    bool custom = false;
    for (std::size_t i = 0; i < vm.stackTunes_.size(); ++i) {
        vm.stackTunes_[i] = static_cast<double>(limit(val(p_.stackTune[i]), -24.0f, 24.0f));
        custom = custom || vm.stackTunes_[i] != 0.0;
    }
    vm.customStackTune_ = custom ? 1 : 0;

    // The output VCAs' pans and effect buses, and whether output 2 plays, for the voice loop.
    vm.outAPan_ = limit(finite(val(p_.outaPan)), -1.0f, 1.0f);
    vm.outBPan_ = limit(finite(val(p_.outbPan)), -1.0f, 1.0f);
    vm.outBOn_ = val(p_.outbLevel) != 0.0f ? 1 : 0;
    vm.outABus_ = roundHalf(val(p_.outaFxBus)) == 1 ? 1 : 0;
    vm.outBBus_ = roundHalf(val(p_.outbFxBus)) == 1 ? 1 : 0;
}

void Engine::applyRouteDepths() {
    ModMatrix& pool = voices_.modMatrix();
    for (std::size_t s = 0; s < routeSlots_.size(); ++s) {
        const std::uint32_t id = routeSlots_[s];
        if (id == 0) continue;  // an empty slot matches no route
        pool.setDepth(id, finite(pv(p_.modDepth[s])));
    }
}

void Engine::applyExternalInput() {
    VoiceManager& vm = voices_;
    const auto val = [this](std::int32_t i) { return pv(i); };

    vm.extRoute_ = choiceOrZero(val(p_.extRoute), 4);
    if (vm.extRoute_ == VoiceManager::kExtOff) {
        vm.followFast_ = vm.followSlow_ = vm.followerValue_ = 0.0f;
        vm.followerToVoice_ = 0.0f;
        vm.extToVoice_ = 0.0f;
        vm.extTicks_ = {};
    }
    const float dB = val(p_.extGain);
    float gain = dB == 0.0f ? 1.0f : static_cast<float>(std::pow(10.0, static_cast<double>(dB) / 20.0));
    if (!std::isfinite(gain)) gain = 1.0f;
    vm.extGain_ = std::min(gain, 256.0f);

    const float attack = limit(val(p_.envFollowAttack), 0.0001f, 4.0f);
    const float release = limit(val(p_.envFollowRelease), 0.0001f, 8.0f);
    vm.followOptical_ = limit(val(p_.envFollowOptical), 0.0f, 1.0f);
    vm.followInput_ = choiceOrZero(val(p_.envFollowInput), 3);
    // The coefficients cost exponentials: recomputed only when a time moved (the rate only changes
    // in prepare, which recomputes them itself).
    if (attack != vm.followAttack_ || release != vm.followRelease_ || vm.followCoefficients_[2] == 0.0f) {
        vm.followAttack_ = attack;
        vm.followRelease_ = release;
        const double r = vm.followerRate_;
        vm.followCoefficients_ = {followerCoefficient(attack, r), followerCoefficient(release, r),
                                  followerCoefficient(0.5, r), followerCoefficient(2.0, r)};
    }
}

void Engine::applyBodyContact() {
    VoiceManager& vm = voices_;
    const std::uint8_t on = pv(p_.bendContact) > 0.0f ? 1 : 0;
    if (on == 0 && vm.contactOn_ != 0) {
        vm.humPhase_ = 0.0;
        vm.humToVoice_ = 0.0f;
        vm.humTicks_ = {};
    }
    vm.contactOn_ = on;
}

void Engine::applyMasterTuning() {
    VoiceManager& vm = voices_;
    const std::int32_t transpose = 12 * apply_detail::roundAway(pv(p_.tuningOctaves)) +
                                   apply_detail::roundAway(pv(p_.tuningSemis));
    const double fine = static_cast<double>(pv(p_.tuningCents));
    if (transpose == vm.masterTranspose_ && fine == vm.masterFineTune_) return;
    vm.masterTranspose_ = transpose;
    vm.masterFineTune_ = fine;
    vm.forEachVoice([&](Voice& v) { v.setMasterTuning(transpose, fine); });
}

}  // namespace vn
