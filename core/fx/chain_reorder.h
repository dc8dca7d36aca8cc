#pragma once
// A reorder of sounding slots heard as a crossfade between the two orders. The positions where the
// old and the new walk order differ (the stretch) run twice for a short while: in the old order on
// copies of the stretch's effects, taken when the reorder arrives, and in the new order on the
// chain's own effects. The new order first runs unheard for a few milliseconds: its effects met a
// new input at the reorder, and what that sets off (a convolution's block latency, a filter's
// state) passes before it is heard. Then the old fades out under the new along an S-curve. No
// effect jumps from one input to another in the heard signal, and none falls silent while it moves.
//
// The copies are prepared with the chain, so taking them copies into memory that exists: nothing
// allocates on the audio thread. Outside a crossfade nothing of this runs.
//
// Threads: prepare inside the chain's prepare; everything else on the audio thread.

#include <array>
#include <cstdint>

#include "context.h"
#include "eq.h"
#include "fx/amp.h"
#include "fx/aurel.h"
#include "fx/cab.h"
#include "fx/ensemble.h"
#include "fx/fat.h"
#include "fx/modulation.h"
#include "fx/tape_delay.h"
#include "stomp.h"

namespace vn {

class FxChain;

class ReorderFade {
public:
    static constexpr int kSlots = 11;
    using Order = std::array<int, kSlots>;

    // One bus where the stretch starts and ends.
    struct Lane {
        float l = 0.0f, r = 0.0f;
        bool pair = false;
    };

    // Prepares every copy at the chain's rate (the right cabinet as the room's second microphone).
    // Allocates: prepare only.
    void prepare(const Context& ctx);

    // Starts a crossfade from the walk order `from` to `to` (the same slots on the same buses,
    // switches unchanged): `settle` samples of the old order alone, then `length` samples of the
    // fade. Copies the stretch's effects from the chain as they are now. False, and nothing runs, when a copy cannot be taken (a cabinet switching its response
    // or convolving a user response, a compressor or wah that sounds there) or the orders agree.
    // [audio thread]
    bool start(const FxChain& chain, const Order& from, const Order& to, std::int32_t settle, std::int32_t length);
    void stop() { left_ = 0; }
    bool running() const { return left_ > 0; }
    // The stretch's first and last positions.
    int first() const { return first_; }
    int last() const { return last_; }

    // The stretch in the old order on the copies. lanes[k] is bus k at its start, the old order's
    // output at its end; busOf maps each id to its bus. [audio thread]
    void walk(Lane (&lanes)[2], const std::uint8_t* busOf, bool withB);
    void walkMono(float (&buses)[2], const std::uint8_t* busOf, bool withB);
    // The new order's weight in this sample (0 old only .. 1 new only).
    float newWeight() const;
    // One sample on; false once the crossfade is over.
    bool advance() { return --left_ > 0; }

private:
    float mono(int id, float x);
    float stereoMono(int id, float x);
    void pair(int id, float& l, float& r);
    void rotateRooms(float& rL, float& rR) const;
    bool cabRoomOn() const { return cab_.engaged() && cab_.roomRuns(); }

    Order from_{};
    int first_ = 0;
    int last_ = -1;
    std::int32_t settle_ = 0;
    std::int32_t length_ = 1;
    std::int32_t left_ = 0;
    unsigned on_ = 0;  // bit per id: the switches as the reorder found them
    bool ensembleMode_ = false;
    float roomWidth_ = 1.0f;
    float roomCos_ = 0.70710677f, roomSin_ = 0.70710677f;

    Stomp stomp_;
    Stomp stompRight_;
    Amp amp_;
    Amp ampRight_;
    CabT<128> cab_;
    CabT<128> cabRight_;
    Eq eq_;
    Eq eqRight_;
    Fat fat_;
    TapeDelay tape_;
    Plate plate_;
    Modulation modulation_;
    Ensemble ensemble_;
};

}  // namespace vn
