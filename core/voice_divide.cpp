// Divide: a POLY variant that shares the whole voice budget out among the held notes, so one note
// alone sounds on every voice of the budget and each further note takes its share.

#include <algorithm>
#include <array>

#include "voice_manager.h"

namespace vn {

namespace {

constexpr std::int32_t kMaxListed = 128;

bool listed(const std::array<std::int32_t, kMaxListed>& list, std::int32_t n, std::int32_t note) {
    return std::find(list.begin(), list.begin() + n, note) != list.begin() + n;
}

}  // namespace

void VoiceManager::reconcileDivide() {
    if (effectiveMode() != kPoly) return;
    const std::int32_t b = budget();

    // The notes that share the budget: held keys that still sound (and the newest key), then the
    // notes the pedal sustains. A fixed array: nothing allocates here.
    std::array<std::int32_t, kMaxListed> list{};
    std::int32_t n = 0;
    const std::size_t heldCount = heldKeys_.size();
    for (std::size_t i = 0; i < heldCount && n < kMaxListed; ++i) {
        const std::int32_t key = heldKeys_[i];
        if (i + 1 == heldCount || noteIsGated(key)) list[static_cast<std::size_t>(n++)] = key;
    }
    const std::int32_t heldPart = n;
    for (const std::int32_t note : pedalNotes_) {
        if (n >= kMaxListed) break;
        if (noteIsGated(note) && !listed(list, n, note)) list[static_cast<std::size_t>(n++)] = note;
    }
    if (n == 0) return;

    // More notes than voices: the newest keys win, then the newest pedal notes.
    if (n > b) {
        const auto first = list.begin();
        if (heldPart >= b) {
            std::copy(first + (heldPart - b), first + heldPart, first);
        } else {
            const std::int32_t fromPedal = b - heldPart;
            std::copy(first + (n - fromPedal), first + n, first + heldPart);
        }
        n = b;
    }
    if (n <= 0) return;

    for (auto& v : voices_)
        if (isGated(*v) && !listed(list, n, v->note_)) v->noteOff();

    // Note k gets b / n voices, the first b mod n notes one more.
    std::array<std::int32_t, kMaxListed> quota{};
    for (std::int32_t k = 0; k < n; ++k) quota[static_cast<std::size_t>(k)] = b / n + (k < b % n ? 1 : 0);

    const auto gatedOf = [&](std::int32_t note) {
        std::int32_t c = 0;
        for (const auto& v : voices_) c += (v->note_ == note && isGated(*v)) ? 1 : 0;
        return c;
    };
    // The newest voice of note that is gated (or, with gated false, releasing).
    const auto newestOf = [&](std::int32_t note, bool gated, bool sameNote) -> Voice* {
        Voice* newest = nullptr;
        for (auto& vp : voices_) {
            Voice& v = *vp;
            if (!isBusy(v) || isGated(v) != gated || (v.note_ == note) != sameNote) continue;
            if (newest == nullptr || v.noteId_ > newest->noteId_) newest = &v;
        }
        return newest;
    };

    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t key = list[static_cast<std::size_t>(k)];
        const std::int32_t q = quota[static_cast<std::size_t>(k)];
        std::int32_t c = gatedOf(key);

        for (; c > q; --c) {
            Voice* newest = newestOf(key, true, true);
            if (newest == nullptr) break;
            newest->noteOff();
        }

        if (c < q) {
            // The notes fan out around the pan position, alternating sides outward.
            float spread = 0.0f;
            if (n > 1) {
                spread = static_cast<float>((k >> 1) + 1) / static_cast<float>((n + 1) >> 1);
                if ((k & 1) != 0) spread = -spread;
                spread = std::clamp(spread, -1.0f, 1.0f);
            }
            for (; c < q; ++c) {
                Voice* v = newestOf(key, false, false);  // the newest releasing voice of another note
                if (v == nullptr) {
                    for (auto& vp : voices_)
                        if (!isBusy(*vp)) {
                            v = vp.get();
                            break;
                        }
                }
                if (v == nullptr) {
                    // The oldest gated voice of a note outside the list.
                    for (auto& vp : voices_) {
                        Voice& w = *vp;
                        if (!isGated(w) || w.note_ == key || listed(list, n, w.note_)) continue;
                        if (v == nullptr || w.noteId_ < v->noteId_) v = &w;
                    }
                }
                if (v == nullptr) {
                    // A voice of the listed note furthest above its own quota (the later note on ties).
                    std::int32_t best = -1, bestExcess = 0;
                    for (std::int32_t j = n - 1; j >= 0; --j) {
                        if (j == k) continue;
                        const std::int32_t excess =
                            gatedOf(list[static_cast<std::size_t>(j)]) - quota[static_cast<std::size_t>(j)];
                        if (excess > bestExcess) {
                            best = j;
                            bestExcess = excess;
                        }
                    }
                    if (best >= 0) v = newestOf(list[static_cast<std::size_t>(best)], true, true);
                }
                if (v == nullptr) break;

                v->stackPhase_ = 0.0;
                startVoice(*v, key, 1.0f, stackDetune(c, q));  // divide does not use the key's velocity
                tagVoice(*v, spread);
                v->setStackIndex(c, q);
            }
        }

        std::int32_t j = 0;
        for (auto& v : voices_)
            if (v->note_ == key && isGated(*v)) v->setStackIndex(j++, q);
    }
}

}  // namespace vn
