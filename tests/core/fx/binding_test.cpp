// The effects' binding tables, all together: each of the 110 block-rate destinations is bound by
// exactly one row, with the law of the destination table, and reaches a setter unless it is one of
// the inert ones; every registry parameter of an effect slot is bound exactly once.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine.h"
#include "eq_bindings.h"
#include "fx/amp_bindings.h"
#include "fx/aurel_bindings.h"
#include "fx/cab_bindings.h"
#include "fx/chain_bindings.h"
#include "fx/character_bindings.h"
#include "fx/comp_bindings.h"
#include "fx/ensemble_bindings.h"
#include "fx/fat_bindings.h"
#include "fx/modulation_bindings.h"
#include "fx/tape_delay_bindings.h"
#include "fx/wah_bindings.h"
#include "mod_routing.h"
#include "stomp_bindings.h"

namespace {

namespace fb = vn::fx_binding;

struct Row {
    const char* table;
    std::int32_t vn::ParamIndex::*param;
    std::optional<fb::Destination> destination;
    bool reaches;
};

template <class Table>
void collect(std::vector<Row>& out, const char* name, const Table& t) {
    for (const auto& r : t.rows) out.push_back({name, r.param, r.destination, r.set != nullptr});
}

std::vector<Row> everyRow() {
    std::vector<Row> out;
    collect(out, "stomp", fb::kStompBindings);
    collect(out, "amp", fb::kAmpBindings);
    collect(out, "cab", fb::kCabBindings);
    collect(out, "eq", fb::kEqBindings);
    collect(out, "comp", fb::kCompBindings);
    collect(out, "wah", fb::kWahBindings);
    collect(out, "fat", fb::kFatBindings);
    collect(out, "ensemble", fb::kEnsembleBindings);
    collect(out, "tape", fb::kTapeDelayBindings);
    collect(out, "plate", fb::kPlateBindings);
    collect(out, "modulation", fb::kModulationBindings);
    collect(out, "bus heads", fb::kBusHeadBindings);
    collect(out, "buses", fb::kBusBindings);
    collect(out, "room width", fb::kRoomWidthBindings);
    for (const fb::SlotPosition& p : fb::kSlotPositions) out.push_back({"positions", p.param, std::nullopt, true});
    return out;
}

TEST(FxBinding, EveryBlockRateDestinationHasOneRowWithItsLaw) {
    std::map<std::size_t, int> rows;
    for (const Row& r : everyRow()) {
        if (!r.destination) continue;
        const std::size_t d = vn::toIndex(r.destination->dest);
        ++rows[d];
        const vn::ModDestInfo& info = vn::kModDestInfo[d];
        ASSERT_TRUE(vn::isBlockRate(info.rate)) << r.table << ": destination " << d << " is applied in the voices";
        EXPECT_TRUE(vn::isBlockRateDest(static_cast<std::uint32_t>(d))) << d;
        EXPECT_EQ(r.destination->law, info.law) << info.name;
        // An inert destination binds its legacy parameter and reaches nothing; every other reaches
        // its setting.
        EXPECT_EQ(r.reaches, info.rate == vn::ModDestRate::Block) << info.name;
    }
    int blockRate = 0;
    for (std::size_t d = 0; d < vn::kModDestCount; ++d) {
        const bool block = vn::isBlockRate(vn::kModDestInfo[d].rate);
        blockRate += block ? 1 : 0;
        EXPECT_EQ(rows[d], block ? 1 : 0) << vn::kModDestInfo[d].name;
    }
    EXPECT_EQ(blockRate, 110);
}

TEST(FxBinding, EveryEffectParameterIsBoundOnce) {
    const vn::Engine e;
    const vn::ParamIndex& ix = e.paramIndex();
    const vn::Params& params = e.params();

    std::map<std::string, int> bound;
    for (const Row& r : everyRow()) {
        const std::int32_t index = ix.*r.param;
        ASSERT_TRUE(index >= 0 && index < params.size()) << r.table << ": a row names no registered parameter";
        ++bound[params.def(index).id];
    }

    // Parameters of the effect slots that other parts of the engine apply.
    const std::string_view elsewhere[] = {"stomp_quality", "amp_quality",  // the render-quality resolution
                                          "character_analog"};             // the voices' analogue character
    const std::string_view prefixes[] = {"stomp_", "amp_", "cab_", "comp_", "eq_", "wah_", "fat_",
                                         "ens_", "tape_", "plate_", "modfx_", "character_", "fx_"};
    const auto isEffect = [&](std::string_view id) {
        return std::any_of(std::begin(prefixes), std::end(prefixes),
                           [&](std::string_view p) { return id.substr(0, p.size()) == p; });
    };
    int effectParams = 0;
    for (std::int32_t i = 0; i < params.size(); ++i) {
        const std::string_view id = params.def(i).id;
        if (!isEffect(id)) continue;
        ++effectParams;
        const bool applied = std::find(std::begin(elsewhere), std::end(elsewhere), id) == std::end(elsewhere);
        EXPECT_EQ(bound[std::string(id)], applied ? 1 : 0) << id;
    }
    EXPECT_EQ(effectParams, 191);
    // The one other parameter the rows take: the tempo, for the delay's and the reverb's synced times.
    for (const auto& [id, count] : bound) {
        if (!isEffect(id)) {
            EXPECT_EQ(id, "tempo");
        }
    }
    EXPECT_EQ(bound["tempo"], 2);
}

}  // namespace
