// The per-sample voice loop: the block set-up, the voices ticked once or twice per output sample
// and panned onto buses A and B, the decimators, the DC blockers, the external input with its
// envelope follower, the contact hum, the oscilloscope and the hand-off to the effects chain.

#include <algorithm>
#include <cmath>

#include "fast_math.h"
#include "voice_loop_detail.h"
#include "voice_loop_groups.h"
#include "voice_manager.h"

namespace vn {

// What the block set-up decides once for the whole block.
struct VoiceManager::Block {
    bool extVoice = false;    // the input is divided among the voices
    bool extFx = false;       // the input is added to bus A
    bool extUsed = false;
    bool followSelf = false;  // the follower listens to the voices' own bus sum
    bool idle = false;
    bool stereo = false;
    bool voiceOnB = false;    // a voice output feeds bus B
    bool filterGroups = false;  // the voices tick in groups (tickVoiceGroups)
    bool busB = false;        // bus B is walked (voice output or an effect slot on it)
    bool followerSteps = false;   // the follower takes a step every sample
    bool followerAhead = false;   // it steps before the voices tick, else after them
    bool followerFeeds = false;   // a voice reads it while it ticks
    int chunkMost = kChunk;       // output samples per chunk
    std::int32_t busOutA = 0;  // bus of output 1, 0 A or 1 B
    std::int32_t busOutB = 0;  // bus of output 2
    float share = 0.0f;        // each voice's part of the input
    std::int32_t ringTap = -1;
    std::uint32_t scopeVoice = 0xFFFFFFFFu;  // pool index of the voice the ring follows
    std::int32_t scopeNode = -1;
};

// One output sample of the buses after the voices: A and B, left and right.
struct VoiceManager::BusSample {
    float aL = 0.0f, aR = 0.0f, bL = 0.0f, bR = 0.0f;
};

namespace {

bool routesPan(const ModMatrix& m, bool outBOn) {
    for (std::int32_t i = 0; i < m.count(); ++i) {
        const ModMatrix::Route& r = m.route(i);
        if (r.depth == 0.0f) continue;
        if (r.destination == toIndex(ModDestination::Pan) || r.destination == toIndex(ModDestination::OutAPan))
            return true;
        if (outBOn && r.destination == toIndex(ModDestination::OutBPan)) return true;
    }
    return false;
}

}  // namespace

void VoiceManager::refreshDormancy() {
    for (const std::uint32_t i : activeList_) voices_[i]->refreshGraphDormancy();
    const auto pool = static_cast<std::uint64_t>(voices_.size());
    if (pool == 0) return;
    // Two idle voices per block, walking the pool in a cycle.
    for (int n = 0; n < 2; ++n) {
        const std::uint64_t c = dormancyCursor_ < pool ? dormancyCursor_ : 0;
        dormancyCursor_ = c + 1;
        Voice& v = *voices_[static_cast<std::size_t>(c)];
        if (!isBusy(v)) v.refreshGraphDormancy();
    }
}

void VoiceManager::computePanTargets(std::size_t index) {
    const Voice& v = *voices_[index];
    PanState& ps = panStates_[index];
    const float base = voiceSpread_ * v.noteSpread_ + voicePan_ + v.modDest_[toIndex(ModDestination::Pan)];
    const float p1 = std::clamp(base + outAPan_ + v.modDest_[toIndex(ModDestination::OutAPan)], -1.0f, 1.0f);
    if (p1 != ps.pan1) {
        ps.pan1 = p1;
        voice_loop_detail::panGains(p1, ps.targetLeft1, ps.targetRight1);
    }
    if (outBOn_ != 0) {
        const float p2 = std::clamp(base + outBPan_ + v.modDest_[toIndex(ModDestination::OutBPan)], -1.0f, 1.0f);
        if (p2 != ps.pan2) {
            ps.pan2 = p2;
            voice_loop_detail::panGains(p2, ps.targetLeft2, ps.targetRight2);
        }
    }
    // A new note starts at its place, without gliding from the previous note's pan.
    if (v.noteId_ != ps.noteId) {
        ps.noteId = v.noteId_;
        ps.left1 = ps.targetLeft1;
        ps.right1 = ps.targetRight1;
        if (outBOn_ != 0) {
            ps.left2 = ps.targetLeft2;
            ps.right2 = ps.targetRight2;
        }
    }
}

bool VoiceManager::busBInUse(bool voiceOnB) const {
    if (voiceOnB) return true;
    for (const std::uint8_t b : fx_.slotBus_)
        if (b == 1) return true;
    return false;
}

void VoiceManager::routeInput(Block& b, bool hasInput) {
    b.extVoice = hasInput && (extRoute_ == kExtVoice || extRoute_ == kExtBoth);
    b.extFx = hasInput && (extRoute_ == kExtFx || extRoute_ == kExtBoth);
    b.extUsed = b.extVoice || b.extFx;
    b.followSelf = followInput_ == kFollowSelf || (followInput_ == kFollowAuto && !b.extUsed);
    // A block without an input carried silence: the interpolator resumes from that, not from the
    // input it held before the gap.
    if (b.extVoice && wasExtVoice_ == 0) extUpsampler_.clearRing();
    wasExtVoice_ = b.extVoice ? 1 : 0;
}

void VoiceManager::planFollower(Block& b) const {
    // The follower of the voices' own sum depends on the sample before: a voice that reads it
    // runs in step with the other voices, one sample a chunk.
    bool followerRead = false;
    for (const std::uint32_t idx : activeList_) followerRead = followerRead || voices_[idx]->readsFollower();
    b.followerSteps = b.extUsed || b.followSelf;
    b.followerAhead = b.followerSteps && (!b.followSelf || followerRead);
    b.followerFeeds = b.followerAhead && followerRead;
    b.chunkMost = b.followSelf && followerRead ? 1 : std::clamp(chunkLimit_, 1, kChunk);
}

void VoiceManager::takeScopeTap(Block& b) {
    const std::uint32_t generation = tapGeneration_.load(std::memory_order_acquire);
    if (generation != scopeSeenGeneration_) {
        scopeSeenGeneration_ = generation;
        scopeTap_.store(requestedTap_, std::memory_order_relaxed);
        resetOscilloscope();
    }
    b.ringTap = scopeTap_.load(std::memory_order_relaxed);
    scopeRate_.store(static_cast<float>(isVoiceScopeTap(b.ringTap) ? context_.rate : context_.rate / context_.factor),
                     std::memory_order_relaxed);
}

void VoiceManager::setUpBuses(Block& b, bool hasRight) {
    const bool outBOn = outBOn_ != 0;
    b.stereo = hasRight && (voicePan_ != 0.0f || voiceSpread_ != 0.0f || outAPan_ != 0.0f ||
                            (outBOn && outBPan_ != 0.0f) || routesPan(modMatrix_, outBOn) || outBOn);

    b.busOutA = outABus_ == 1 ? 1 : 0;
    b.busOutB = outBBus_ == 1 ? 1 : 0;
    b.voiceOnB = b.busOutA == 1 || (outBOn && b.busOutB == 1);
    b.busB = busBInUse(b.voiceOnB);
    if (b.voiceOnB && wasVoiceOnB_ == 0) {
        // Bus B carried silence while no voice fed it: its filters start from that, not from what
        // they held when voices last played there.
        decimators_[kBLeft].clearRing();
        decimators_[kBRight].clearRing();
        dcState_[kBLeft] = DcState{};
        dcState_[kBRight] = DcState{};
    }
    wasVoiceOnB_ = b.voiceOnB ? 1 : 0;

    if (b.stereo) {
        if (wasStereo_ == 0) {
            // The right channels continue from the left ones, so the switch has no start-up
            // transient: bus A, and bus B for a voice that plays there.
            decimators_[kARight] = decimators_[kALeft];
            dcState_[kARight] = dcState_[kALeft];
            decimators_[kBRight] = decimators_[kBLeft];
            dcState_[kBRight] = dcState_[kBLeft];
        }
        // May allocate: only on the first stereo block after the pool changed.
        if (panStates_.size() != voices_.size()) panStates_.assign(voices_.size(), PanState{});
        // A new note takes its place at once; the others follow at the control grid's points.
        for (const std::uint32_t idx : activeList_)
            if (wasStereo_ == 0 || voices_[idx]->noteId_ != panStates_[idx].noteId) computePanTargets(idx);
    }
    wasStereo_ = b.stereo ? 1 : 0;
}

void VoiceManager::pickScopeVoice(Block& b) {
    chooseScopeVoice();
    const std::int32_t sv = scopeVoice_.load(std::memory_order_relaxed);
    if (isVoiceScopeTap(b.ringTap) && sv >= 0) {
        b.scopeVoice = static_cast<std::uint32_t>(sv);
        b.scopeNode = voices_[static_cast<std::size_t>(sv)]->scopeTapNode(b.ringTap);
    } else {
        b.scopeVoice = 0xFFFFFFFFu;
        b.scopeNode = -1;
    }
}

template <int N>
void VoiceManager::setUpBlock(Block& b, const float* input, const float* right) {
    routeInput(b, input != nullptr);

    activeList_.clear();  // capacity is the pool's, reserved at prepare
    for (std::size_t i = 0; i < voices_.size(); ++i)
        if (isBusy(*voices_[i])) activeList_.push_back(static_cast<std::uint32_t>(i));

    refreshDormancy();

    // Voices group their filter-1 calls only where two or more of one grouped model share the lanes.
    b.filterGroups = groupedFilterLanes_ && voice_loop_detail::FilterGroups::twoOfOneModel(voices_, activeList_);
    planFollower(b);

    b.idle = activeList_.empty() && !b.extFx;
    fx_.setIdlePermitted(b.idle);

    b.share = b.extVoice ? 1.0f / static_cast<float>(std::max<std::size_t>(1, activeList_.size())) : 0.0f;

    takeScopeTap(b);
    setUpBuses(b, right != nullptr);
    pickScopeVoice(b);
}

void VoiceManager::controlPoint(const Block& b) {
    if (owner_ != nullptr) owner_->onControlPoint();
    takeEffectValues();
    if (b.stereo)
        for (const std::uint32_t idx : activeList_) computePanTargets(idx);
}

void VoiceManager::takeEffectValues() {
    const bool master = fx_.masterOn_;
    wahFollowerToVoice_ = (fx_.wah_.bypass_ == 0 && master) ? fx_.wah_.envelope_ : 0.0f;
    if (fx_.modulation_.bypassed_ == 0 && master)
        modFxLfoToVoice_ = fx_.modulation_.mode_ == Modulation::kEnsemble ? static_cast<float>(fx_.ensemble_.lfoValue_)
                                                                          : fx_.modulation_.lfoValue_;
    else
        modFxLfoToVoice_ = 0.0f;
}

void VoiceManager::chooseScopeVoice() {
    const std::int32_t tap = scopeTap_.load(std::memory_order_relaxed);
    if (!isVoiceScopeTap(tap)) {
        scopeVoice_.store(-1, std::memory_order_relaxed);
        scopeLive_.store(tap >= 0 ? 1 : 0, std::memory_order_relaxed);  // an engine tap is always live
        return;
    }
    bool sounding = false;
    const std::int32_t v = displayVoice(sounding);
    scopeVoice_.store(v, std::memory_order_relaxed);
    scopeLive_.store(sounding ? 1 : 0, std::memory_order_relaxed);
}

float VoiceManager::followerStep(float f) {
    const float out = voice_loop_detail::followerStep(f, followCoefficients_.data(), followOptical_, followFast_,
                                                      followSlow_);
    followerValue_ = out;
    followerToVoice_ = out;
    return out;
}

template <bool kOut2>
VoiceManager::PanState* VoiceManager::stepPan(std::uint32_t idx, float smoothing) {
    PanState* ps = &panStates_[idx];
    ps->left1 += (ps->targetLeft1 - ps->left1) * smoothing;
    ps->right1 += (ps->targetRight1 - ps->right1) * smoothing;
    if constexpr (kOut2) {
        ps->left2 += (ps->targetLeft2 - ps->left2) * smoothing;
        ps->right2 += (ps->targetRight2 - ps->right2) * smoothing;
    }
    return ps;
}

template <bool kStereo, bool kOut2>
void VoiceManager::sumVoice(const Voice& v, float o1, const PanState* ps, bool spread, std::int32_t busA, std::int32_t busB,
                            int k, int i, Chunk& c) {
    if constexpr (kStereo) {
        const float s = spread ? v.rightOut_ : 0.0f;
        c.left[busA][k][i] += (o1 + s) * ps->left1;
        c.right[busA][k][i] += (o1 - s) * ps->right1;
        if constexpr (kOut2) {
            const float o2 = v.auxOut_;
            c.left[busB][k][i] += o2 * ps->left2;
            c.right[busB][k][i] += o2 * ps->right2;
        }
    } else {
        c.left[busA][k][i] += o1;
        if constexpr (kOut2) c.left[busB][k][i] += v.auxOut_;
    }
}

template <int N>
[[gnu::always_inline]] inline void VoiceManager::feedVoices(const Block& b, int i, int k) {
    if (b.extVoice) extToVoice_ = chunk_.ext[i][k];
    if (contactOn_ != 0) humToVoice_ = chunk_.hum[i][k];
    if (b.followerFeeds) followerToVoice_ = chunk_.follower[i];
}

template <int N, bool kStereo, bool kOut2, bool kScope>
void VoiceManager::tickVoices(const Block& b, int n, bool meters) {
    // Locals: the voice tick may write any memory, so fields would be read again every time.
    const bool spread = oscSpreadOn_ != 0;
    const std::int32_t busA = b.busOutA;
    const std::int32_t busB = b.busOutB;
    const float smoothing = panSmoothing_;
    Chunk& c = chunk_;
    for (const std::uint32_t idx : activeList_) {
        Voice& v = *voices_[idx];
        for (int i = 0; i < n; ++i) {
            if (!isBusy(v)) continue;  // stopped since the block began
            PanState* ps = nullptr;
            if constexpr (kStereo) ps = stepPan<kOut2>(idx, smoothing);
            for (int k = 0; k < N; ++k) {
                feedVoices<N>(b, i, k);
                const float o1 = v.tick();
                if constexpr (kScope) {
                    if (idx == b.scopeVoice) appendScope(v.compiled_.output(b.scopeNode));
                }
                sumVoice<kStereo, kOut2>(v, o1, ps, spread, busA, busB, k, i, c);
            }
            c.lastTicked = std::max(c.lastTicked, i);
            if (meters && isBusy(v)) {
                c.feedback[0][i] += v.feedbackPre_;
                c.feedback[1][i] += v.feedbackPost_;
            }
        }
    }
}

template <int N, bool kStereo, bool kOut2, bool kScope>
void VoiceManager::tickVoiceGroups(const Block& b, int n, bool meters) {
    constexpr int G = lane_group::kLanes;
    const bool spread = oscSpreadOn_ != 0;
    const std::int32_t busA = b.busOutA;
    const std::int32_t busB = b.busOutB;
    const float smoothing = panSmoothing_;
    Chunk& c = chunk_;
    const std::size_t count = activeList_.size();
    for (std::size_t first = 0; first < count; first += G) {
        for (int s = 0; s < n; ++s) {
            Voice* voices[G];
            std::uint32_t ids[G];
            PanState* pans[G] = {};
            int m = 0;
            for (std::size_t j = first; j < std::min(count, first + G); ++j) {
                const std::uint32_t idx = activeList_[j];
                Voice& v = *voices_[idx];
                if (!isBusy(v)) continue;  // stopped since the block began
                if constexpr (kStereo) pans[m] = stepPan<kOut2>(idx, smoothing);
                voices[m] = &v;
                ids[m++] = idx;
            }
            if (m == 0) continue;
            for (int k = 0; k < N; ++k) {
                feedVoices<N>(b, s, k);
                // Up to the first filter call in the voice's run order; a filter of a grouped model
                // waits for its group, any other filter ticks now. Then on to the other filter's
                // call, where the run has both. Each voice's calls keep their order.
                voice_loop_detail::FilterGroups groups;
                bool second = false;
                for (int i = 0; i < m; ++i) {
                    Voice& v = *voices[i];
                    const std::size_t f1 = v.compiled_.watchedCall(), f2 = v.compiled_.watchedCall2();
                    const std::size_t f = std::min(f1, f2);
                    if (f == v.compiled_.runCallCount()) continue;  // no filter call: ticks whole below
                    second = second || std::max(f1, f2) != v.compiled_.runCallCount();
                    v.tickBefore(f);
                    const GraphCall& call = v.compiled_.calls[f];
                    if (!(f == f1 ? groups.add(v, call) : groups.addFilter2(v, call))) call.tick(call);
                }
                groups.tick();
                if (second) {
                    voice_loop_detail::FilterGroups groups2;
                    for (int i = 0; i < m; ++i) {
                        Voice& v = *voices[i];
                        const std::size_t f1 = v.compiled_.watchedCall(), f2 = v.compiled_.watchedCall2();
                        const std::size_t f = std::max(f1, f2);
                        if (f == v.compiled_.runCallCount()) continue;  // one filter call or none
                        v.compiled_.runCalls(std::min(f1, f2) + 1, f);
                        const GraphCall& call = v.compiled_.calls[f];
                        if (!(f == f1 ? groups2.add(v, call) : groups2.addFilter2(v, call))) call.tick(call);
                    }
                    groups2.tick();
                }
                for (int i = 0; i < m; ++i) {
                    Voice& v = *voices[i];
                    const std::size_t f1 = v.compiled_.watchedCall(), f2 = v.compiled_.watchedCall2();
                    // The voice's last filter call, or the run's end where it has none.
                    const std::size_t hi = std::max(f1, f2);
                    const std::size_t f = hi != v.compiled_.runCallCount() ? hi : std::min(f1, f2);
                    const float o1 = f == v.compiled_.runCallCount() ? v.tick() : v.tickAfter(f);
                    if constexpr (kScope) {
                        if (ids[i] == b.scopeVoice) appendScope(v.compiled_.output(b.scopeNode));
                    }
                    sumVoice<kStereo, kOut2>(v, o1, pans[i], spread, busA, busB, k, s, c);
                }
            }
            c.lastTicked = std::max(c.lastTicked, s);
            if (meters)
                for (int i = 0; i < m; ++i)
                    if (isBusy(*voices[i])) {
                        c.feedback[0][s] += voices[i]->feedbackPre_;
                        c.feedback[1][s] += voices[i]->feedbackPost_;
                    }
        }
    }
}

template <int N>
[[gnu::always_inline]] inline void VoiceManager::shareInputs(const Block& b, const float* input, int from, int n) {
    Chunk& c = chunk_;
    for (int i = 0; i < n; ++i) {
        float x = 0.0f;
        if (b.extUsed) {
            // Not finite reads as silence; a huge value (a broken plug-in before this one) is held
            // to a bound far above any real signal, so it cannot circulate in the effects' loops.
            x = input[from + i];
            x = std::isfinite(x) ? std::clamp(x, -kExtInputLimit, kExtInputLimit) : 0.0f;
            x *= extGain_;
        }
        c.input[i] = x;
        if (b.followerAhead) {
            float f = b.followSelf ? std::fabs(selfSum_) : std::fabs(x);
            if (!std::isfinite(f)) f = 0.0f;
            c.follower[i] = followerStep(f);
        }
        if (b.extVoice) {
            if constexpr (N == 1)
                extTicks_[0] = b.share * x;
            else
                extUpsampler_.interpolate(b.share * x, extTicks_[0], extTicks_[1]);
            for (int k = 0; k < N; ++k) c.ext[i][k] = extTicks_[static_cast<std::size_t>(k)];
        }
        if (contactOn_ != 0) {
            for (int k = 0; k < N; ++k) {
                humPhase_ += humIncrement_;
                if (humPhase_ >= 1.0) humPhase_ -= 1.0;
                humTicks_[static_cast<std::size_t>(k)] = static_cast<float>(fast_math::sin2Pi(humPhase_));
                c.hum[i][k] = humTicks_[static_cast<std::size_t>(k)];
            }
        }
    }
}

template <int N, bool kStereo, bool kOut2, bool kScope>
[[gnu::always_inline]] inline void VoiceManager::runVoices(const Block& b, int n, bool meters) {
    Chunk& c = chunk_;
    for (int bus = 0; bus < 2; ++bus)
        for (int k = 0; k < N; ++k) {
            std::fill_n(c.left[bus][k], n, 0.0f);
            if constexpr (kStereo) std::fill_n(c.right[bus][k], n, 0.0f);
        }
    if (meters) {
        std::fill_n(c.feedback[0], n, 0.0f);
        std::fill_n(c.feedback[1], n, 0.0f);
    }
    c.lastTicked = -1;
    if (b.filterGroups)
        tickVoiceGroups<N, kStereo, kOut2, kScope>(b, n, meters);
    else
        tickVoices<N, kStereo, kOut2, kScope>(b, n, meters);
    // The shared values as the last tick left them in a loop over voices within each sample.
    if (contactOn_ != 0 && c.lastTicked >= 0) humToVoice_ = c.hum[c.lastTicked][N - 1];
    if (b.followerFeeds) followerToVoice_ = followerValue_;
}

template <int N, bool kStereo>
[[gnu::always_inline]] inline VoiceManager::BusSample VoiceManager::busSample(const Block& b, int i) {
    const Chunk& c = chunk_;
    BusSample s;
    // Decimation.
    if constexpr (N == 2) {
        s.aL = decimators_[kALeft].decimate(c.left[0][0][i], c.left[0][1][i]);
        if constexpr (kStereo) s.aR = decimators_[kARight].decimate(c.right[0][0][i], c.right[0][1][i]);
        if (b.voiceOnB) {
            s.bL = decimators_[kBLeft].decimate(c.left[1][0][i], c.left[1][1][i]);
            if constexpr (kStereo) s.bR = decimators_[kBRight].decimate(c.right[1][0][i], c.right[1][1][i]);
        }
    } else {
        s.aL = c.left[0][0][i];
        if constexpr (kStereo) s.aR = c.right[0][0][i];
        if (b.voiceOnB) {
            s.bL = c.left[1][0][i];
            if constexpr (kStereo) s.bR = c.right[1][0][i];
        }
    }

    // DC blockers.
    if (dcBlockOn_ != 0) {
        const float r = dcCoefficient_;
        s.aL = voice_loop_detail::dcBlock(s.aL, dcState_[kALeft].x1, dcState_[kALeft].y1, r);
        if constexpr (kStereo) s.aR = voice_loop_detail::dcBlock(s.aR, dcState_[kARight].x1, dcState_[kARight].y1, r);
        if (b.voiceOnB) {
            s.bL = voice_loop_detail::dcBlock(s.bL, dcState_[kBLeft].x1, dcState_[kBLeft].y1, r);
            if constexpr (kStereo)
                s.bR = voice_loop_detail::dcBlock(s.bR, dcState_[kBRight].x1, dcState_[kBRight].y1, r);
        }
    }
    return s;
}

template <bool kStereo>
[[gnu::always_inline]] inline void VoiceManager::runChain(const Block& b, const BusSample& s, float* left,
                                                          float* right, int o) {
    if (right == nullptr) {
        left[o] = b.busB ? fx_.processBusesMono(s.aL, s.bL) : fx_.process(s.aL);
    } else if (b.busB) {
        if constexpr (kStereo)
            fx_.processBusesStereo(s.aL, s.aR, true, s.bL, s.bR, true, left[o], right[o]);
        else
            fx_.processBusesStereo(s.aL, s.aL, false, s.bL, s.bL, false, left[o], right[o]);
    } else {
        if constexpr (kStereo)
            fx_.processStereo(s.aL, s.aR, left[o], right[o]);
        else
            fx_.processStereo(s.aL, left[o], right[o]);
    }
}

template <int N, bool kStereo, bool kOut2, bool kScope>
void VoiceManager::renderSamples(Block& b, const float* input, float* left, float* right, int count) {
    const bool meters = fx_.meters_.enabled();
    const Chunk& c = chunk_;
    for (int from = 0, n = 0; from < count; from += n) {
        // A chunk ends at the next point of the control grid.
        if (controlPhase_ == 0) controlPoint(b);
        n = std::min({b.chunkMost, count - from, kControlPeriod - controlPhase_});
        controlPhase_ = (controlPhase_ + n) % kControlPeriod;
        // Shared inputs, ahead of the voices: the external input, the follower when the
        // voices do not feed it, the voices' share of the input and the contact hum.
        shareInputs<N>(b, input, from, n);
        // Voices: each over the chunk, with the feedback telemetry.
        runVoices<N, kStereo, kOut2, kScope>(b, n, meters);

        for (int i = 0; i < n; ++i) {
            // Self follower, of the voices' own sum, which no voice reads: its input is the sum of
            // the sample before.
            if (b.followerSteps && !b.followerAhead) {
                float f = std::fabs(selfSum_);
                if (!std::isfinite(f)) f = 0.0f;
                followerStep(f);
            }
            if (meters) fx_.meters_.meterFeedback(c.feedback[0][i], c.feedback[1][i]);

            // Bus sample: decimation and DC blockers.
            BusSample s = busSample<N, kStereo>(b, i);

            // Bus scope tap: the bus before the effects.
            if (b.ringTap == static_cast<std::int32_t>(ScopeTap::Bus)) appendScope(b.voiceOnB ? s.aL + s.bL : s.aL);

            // Self follower's input for the next sample.
            if (b.followSelf) selfSum_ = kStereo ? (s.aL + s.aR + s.bL + s.bR) * 0.5f : s.aL + s.bL;

            // External input: the whole of it into bus A.
            if (b.extFx) {
                s.aL += c.input[i];
                if constexpr (kStereo) s.aR += c.input[i];
            }

            // Effects chain.
            runChain<kStereo>(b, s, left, right, from + i);
        }
    }
}

void VoiceManager::render(const float* input, float* left, float* right, int count) {
    const bool cut = fx_.headA_.warmthRouted_ != 0;
    for (int from = 0; from < count;) {
        const int k = cut ? std::min(count - from, samplesToControlPoint()) : count - from;
        const float* in = input != nullptr ? input + from : nullptr;
        float* r = right != nullptr ? right + from : nullptr;
        if (context_.factor == 2)
            renderImpl<2>(in, left + from, r, k);
        else
            renderImpl<1>(in, left + from, r, k);
        if (owner_ != nullptr) owner_->onStretchRendered(left + from, r, k);
        from += k;
    }
}

template <int N>
void VoiceManager::renderImpl(const float* input, float* left, float* right, int count) {
    static_assert(N == 1 || N == 2, "the voice loop runs at factor 1 or 2");
    Block b;
    setUpBlock<N>(b, input, right);
    if (count > 0 && left != nullptr && b.idle && !b.extUsed && quietBlocks_ && controlSettled_ != 0 &&
        renderQuiet<N>({b.stereo, b.voiceOnB, b.busB, b.followerSteps, b.ringTap}, left, right, count)) {
        captureModSnapshot(b.followSelf);
        return;
    }

    if (count > 0 && left != nullptr) {
        const bool out2 = outBOn_ != 0;
        const bool scope = b.scopeVoice != 0xFFFFFFFFu;
        // Chosen once per block, so the per-voice work is the tick, the gains and the sums.
        if (b.stereo) {
            if (out2)
                scope ? renderSamples<N, true, true, true>(b, input, left, right, count)
                      : renderSamples<N, true, true, false>(b, input, left, right, count);
            else
                scope ? renderSamples<N, true, false, true>(b, input, left, right, count)
                      : renderSamples<N, true, false, false>(b, input, left, right, count);
        } else {
            if (out2)
                scope ? renderSamples<N, false, true, true>(b, input, left, right, count)
                      : renderSamples<N, false, true, false>(b, input, left, right, count);
            else
                scope ? renderSamples<N, false, false, true>(b, input, left, right, count)
                      : renderSamples<N, false, false, false>(b, input, left, right, count);
        }
        if (b.ringTap == static_cast<std::int32_t>(ScopeTap::FxOut))
            for (int i = 0; i < count; ++i) appendScope(left[i]);
        settleDriftWalks();
        for (const std::uint32_t i : activeList_) voices_[i]->settleDisplay();  // every one of them ticked
        fx_.settleCabinetSwitches();  // after samples ran: a cabinet that ran none is not heard
    }

    if (b.extUsed) {
        extToVoice_ = 0.0f;
        extTicks_ = {};
    }
    captureModSnapshot(b.followSelf);
}

template void VoiceManager::renderImpl<1>(const float*, float*, float*, int);
template void VoiceManager::renderImpl<2>(const float*, float*, float*, int);

}  // namespace vn
