// The route pool: the stable per-voice/block-rate split, the source sets, the distinct destination
// list, removal, route ids and depth handling.

#include "mod_matrix.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "alloc_guard.h"

namespace {

using vn::ModMatrix;

// Destination numbers by class, for building pools.
constexpr std::uint16_t kCutoff = 0;      // per-voice, k 1
constexpr std::uint16_t kPan = 8;         // per-voice
constexpr std::uint16_t kAmp = 10;        // per-voice
constexpr std::uint16_t kStompDrive = 42; // block rate
constexpr std::uint16_t kTapeTime = 51;   // block rate, k 98.666664
constexpr std::uint16_t kEnsRate = 48;    // block rate, inert

// Reads the destinations in the order the pool stores them, which makes both the split into
// classes and the order within a class visible.
std::vector<std::uint16_t> destsInPoolOrder(const ModMatrix& m) {
    std::vector<std::uint16_t> out;
    for (int i = 0; i < m.count(); ++i) out.push_back(m.route(i).destination);
    return out;
}

// Copies the list out of the matrix, because the next place or remove rebuilds it.
std::vector<std::uint16_t> distinct(const ModMatrix& m) {
    return {m.distinctDests(), m.distinctDests() + m.distinctCount()};
}

TEST(ModMatrix, StartsEmptyWithTheBlockRateMask) {
    const ModMatrix m;
    EXPECT_EQ(m.count(), 0);
    EXPECT_EQ(m.perVoiceCount(), 0);
    EXPECT_EQ(m.distinctCount(), 0);
    // Ids start at 1, since place returns 0 to say that it refused.
    EXPECT_EQ(m.nextRouteId(), 1u);
    EXPECT_EQ(m.scaleCount(), 216u);
    // The mask table has four words, for destinations 0 to 255; the upper four words of the set
    // must be zero, so higher destinations count as per-voice.
    for (std::size_t w = 0; w < 8; ++w) EXPECT_EQ(m.globalDests().word(w), w < 4 ? vn::kGlobalDestMask[w] : 0u) << w;
}

TEST(ModMatrix, BitSetIgnoresNumbersFrom512) {
    vn::BitSet512 s;
    s.set(511);
    s.set(512);
    s.set(70000);
    EXPECT_TRUE(s.test(511));
    EXPECT_FALSE(s.test(512));
    EXPECT_FALSE(s.test(70000));
    // 511 = 7 x 64 + 63, the top bit of the last word. The numbers beyond it must not wrap round
    // into a lower word.
    EXPECT_EQ(s.word(7), std::uint64_t{1} << 63);
}

// Placed in this order, the pool keeps per-voice routes first and each class in placement order;
// the distinct list names each destination once, per-voice ones first.
TEST(ModMatrix, RebuildSplitsStablyAndListsDestinationsOnce) {
    ModMatrix m;
    struct Placed {
        std::uint16_t source, destination;
    };
    // The classes are interleaved on purpose, and kCutoff and kTapeTime come twice. Sorting by
    // number instead of splitting stably would put 8 after both zeros, and kStompDrive before
    // kTapeTime.
    const Placed placed[] = {{3, kTapeTime}, {0, kCutoff}, {20, kStompDrive}, {8, kPan},
                             {1, kCutoff},   {17, kTapeTime}, {600, 700}, {9, kEnsRate}};
    for (const Placed& p : placed) ASSERT_NE(m.place(p.source, p.destination, 1.0f), 0u);

    // A destination of 512 or more is never block rate.
    EXPECT_EQ(destsInPoolOrder(m),
              (std::vector<std::uint16_t>{kCutoff, kPan, kCutoff, 700, kTapeTime, kStompDrive, kTapeTime, kEnsRate}));
    EXPECT_EQ(m.perVoiceCount(), 4);
    EXPECT_EQ(distinct(m), (std::vector<std::uint16_t>{kCutoff, kPan, 700, kTapeTime, kStompDrive, kEnsRate}));
    // The per-voice part of the distinct list is kCutoff, kPan and 700; the second kCutoff route
    // adds nothing.
    EXPECT_EQ(m.perVoiceDistinctCount(), 3);

    // Source 600 is above the set's range and appears in neither set.
    EXPECT_EQ(m.perVoiceSources().word(0), (1ull << 0) | (1ull << 8) | (1ull << 1));
    // A source is recorded in the set of its route's class, so these are the sources of the four
    // block-rate routes.
    EXPECT_EQ(m.globalSources().word(0), (1ull << 3) | (1ull << 20) | (1ull << 17) | (1ull << 9));
    for (std::size_t w = 1; w < 8; ++w) EXPECT_EQ(m.perVoiceSources().word(w) | m.globalSources().word(w), 0u);
}

TEST(ModMatrix, RemovalMovesTheLastRouteIntoTheHoleThenRebuilds) {
    ModMatrix m;
    const std::uint32_t a = m.place(0, kCutoff, 1.0f);
    m.place(1, kPan, 1.0f);
    const std::uint32_t c = m.place(2, kStompDrive, 1.0f);
    m.place(3, kAmp, 1.0f);  // pool: Cutoff Pan Amp | StompDrive
    ASSERT_EQ(destsInPoolOrder(m), (std::vector<std::uint16_t>{kCutoff, kPan, kAmp, kStompDrive}));

    // StompDrive fills entry 0, then the rebuild moves the per-voice routes back in front of it.
    EXPECT_TRUE(m.remove(a));
    // After the move the pool reads StompDrive, Pan, Amp; the rebuild turns that into Pan, Amp,
    // StompDrive.
    EXPECT_EQ(destsInPoolOrder(m), (std::vector<std::uint16_t>{kPan, kAmp, kStompDrive}));
    EXPECT_EQ(m.perVoiceCount(), 2);
    // Source 0 had only the removed route, so its bit must go: the sets are formed anew from the
    // routes that remain.
    EXPECT_EQ(m.perVoiceSources().word(0), (1ull << 1) | (1ull << 3));
    EXPECT_EQ(m.route(3), ModMatrix::Route{});  // the vacated entry is cleared

    // This route sits in the last entry, so there is nothing to move into the hole.
    EXPECT_TRUE(m.remove(c));
    EXPECT_EQ(distinct(m), (std::vector<std::uint16_t>{kPan, kAmp}));
    EXPECT_EQ(m.perVoiceCount(), m.count());
    EXPECT_EQ(m.globalSources().word(0), 0u);

    // A stale id must find nothing, and 0 is never the id of a route.
    EXPECT_FALSE(m.remove(a));  // gone already
    EXPECT_FALSE(m.remove(0));
    EXPECT_EQ(m.count(), 2);
}

TEST(ModMatrix, IdsAreUniqueAndNeverReused) {
    ModMatrix m;
    // Two identical routes may stand side by side; only their ids tell them apart.
    const std::uint32_t a = m.place(0, kCutoff, 1.0f);
    const std::uint32_t b = m.place(0, kCutoff, 1.0f);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    m.remove(b);
    // Id 2 is free again but is not handed out, so an old handle can never reach a newer route.
    EXPECT_EQ(m.place(0, kCutoff, 1.0f), 3u);
    EXPECT_EQ(m.find(a), 0);
    EXPECT_EQ(m.find(b), -1);
}

TEST(ModMatrix, AFullPoolRefusesWithoutUsingAnId) {
    ModMatrix m;
    // Each route gets its own destination, so the distinct list is filled to 64 as well.
    for (int i = 0; i < ModMatrix::kMaxRoutes; ++i) ASSERT_NE(m.place(0, static_cast<std::uint16_t>(i), 1.0f), 0u);
    const std::uint32_t next = m.nextRouteId();
    EXPECT_EQ(m.place(1, kCutoff, 1.0f), 0u);
    EXPECT_EQ(m.count(), 64);
    // A refusal leaves the counter alone, so the next route that fits gets the id it would have
    // had anyway.
    EXPECT_EQ(m.nextRouteId(), next);
    EXPECT_EQ(m.distinctCount(), 64);
}

TEST(ModMatrix, DepthIsScaledAndNeverNonFinite) {
    ModMatrix m;
    struct Case {
        float depth, storedDepth;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Finite depths are stored without a limit, so -15 stays -15; NaN and both infinities become
    // 0, which keeps the scaled depth finite too.
    const Case cases[] = {{1.0f, 1.0f}, {-15.0f, -15.0f}, {nan, 0.0f}, {inf, 0.0f}, {-inf, 0.0f}};
    for (const Case& c : cases) {
        // Looked up by id because the index may change whenever a route is placed and the pool
        // rebuilt.
        const std::int32_t i = m.find(m.place(0, kTapeTime, c.depth));
        ASSERT_GE(i, 0);
        EXPECT_EQ(m.route(i).depth, c.storedDepth);
        EXPECT_EQ(m.route(i).scaledDepth, c.storedDepth * 98.666664f);
    }

    const std::uint32_t id = m.place(0, kPan, 2.0f);
    EXPECT_EQ(m.route(m.find(id)).scaledDepth, 2.0f * 0.13333334f);
    // Returns true although the value is unusable: the result says whether the route exists, and
    // the depth becomes 0.
    EXPECT_TRUE(m.setDepth(id, nan));
    EXPECT_EQ(m.route(m.find(id)).depth, 0.0f);
    EXPECT_TRUE(m.setDepth(id, -3.0f));
    // setDepth has to renew the scaled depth along with the plain one: -3 x 0.1333 = -0.4.
    EXPECT_EQ(m.route(m.find(id)).scaledDepth, -3.0f * 0.13333334f);
    EXPECT_FALSE(m.setDepth(9999u, 1.0f));
}

TEST(ModMatrix, MissingScaleEntriesCountAsOne) {
    const float shortTable[2] = {4.0f, 0.5f};
    ModMatrix partial(shortTable, 2);
    // Destination 1 has an entry, so 3 x 0.5 = 1.5. Destination 2 lies just past the end of the
    // table and counts as 1, leaving 3.
    EXPECT_EQ(partial.route(partial.find(partial.place(0, 1, 3.0f))).scaledDepth, 1.5f);
    EXPECT_EQ(partial.route(partial.find(partial.place(0, 2, 3.0f))).scaledDepth, 3.0f);

    ModMatrix none(nullptr, 0);
    EXPECT_EQ(none.route(none.find(none.place(0, kTapeTime, -2.5f))).scaledDepth, -2.5f);
    ModMatrix full;
    // The built-in table ends after 216 entries, so 999 falls outside it as well.
    EXPECT_EQ(full.route(full.find(full.place(0, 999, -2.5f))).scaledDepth, -2.5f);
}

TEST(ModMatrix, RoutesSurviveAReload) {
    ModMatrix m;
    m.place(0, kStompDrive, 1.0f);
    m.place(1, kCutoff, 1.0f);
    // Reloading the mask sorts the routes into classes again but must keep the routes themselves
    // and the id counter.
    m.reloadGlobalDests();
    EXPECT_EQ(destsInPoolOrder(m), (std::vector<std::uint16_t>{kCutoff, kStompDrive}));
    EXPECT_EQ(m.perVoiceCount(), 1);
    EXPECT_EQ(m.nextRouteId(), 3u);
}

TEST(ModMatrix, PoolOperationsDoNotAllocate) {
    ModMatrix m;
    vn::test::AllocGuard g;
    // Each round fills the pool to its 64 routes and empties it from the front, so nearly every
    // removal moves the last route into entry 0 and rebuilds. Later rounds refill a pool that has
    // already been used.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < ModMatrix::kMaxRoutes; ++i)
            m.place(static_cast<std::uint16_t>(i % 50), static_cast<std::uint16_t>((i * 7) % 216), 1.0f);
        while (m.count() > 0) m.remove(m.route(0).id);
    }
    m.reloadGlobalDests();
    EXPECT_EQ(g.count(), 0u);
}

}  // namespace
