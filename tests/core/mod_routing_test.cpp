// The source and destination tables: every destination row pinned by data, the block-rate mask
// against the rows' rate class, and the source enumeration against its choice list.

#include "mod_routing.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vn::ModDestRate;

// The mask is an array of 64-bit words, so destination 76 is bit 12 of word 1. Callers keep d
// below kModDestCount, since a larger number could index past the last word.
bool maskHas(std::uint32_t d) { return ((vn::kGlobalDestMask[d / 64] >> (d % 64)) & 1u) != 0; }

std::vector<std::string> splitBars(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '|')) out.push_back(field);
    // getline yields no field after a final bar, so "a|b|" would split into two fields. Adding the
    // empty one keeps the field count equal to the bars plus one. An empty line still gives no
    // fields at all.
    if (!line.empty() && line.back() == '|') out.emplace_back();
    return out;
}

const char* rateName(ModDestRate r) {
    switch (r) {
        case ModDestRate::Voice: return "Voice";
        case ModDestRate::Block: return "Block";
        case ModDestRate::BlockInert: return "BlockInert";
        case ModDestRate::Retired: return "Retired";
    }
    // Reached only by a value outside the four enumerators; the text then matches no rate in the
    // data file, so the row fails.
    return "?";
}

// Each line: number|display name|k|law|unit|rate. The k column holds the digits that identify the
// float, so parsing it must give the table's value exactly.
TEST(ModRouting, DestinationRowsMatchThePinnedTable) {
    std::ifstream in(VELORIN_TEST_DATA_DIR "/mod_destinations.txt");
    ASSERT_TRUE(in) << "missing tests/data/mod_destinations.txt";
    std::string line;
    std::size_t d = 0;
    while (std::getline(in, line)) {
        // Checked before the row is indexed, so a file with too many lines stops here. A file with
        // too few is caught by the count after the loop.
        ASSERT_LT(d, vn::kModDestInfo.size());
        const auto f = splitBars(line);
        ASSERT_EQ(f.size(), 6u) << line;
        const vn::ModDestInfo& row = vn::kModDestInfo[d];
        EXPECT_EQ(std::stoul(f[0]), d);
        EXPECT_STREQ(row.name, f[1].c_str()) << d;
        // Exact equality works because strtof rounds the digits straight to float, the type of the
        // row's value, without a detour through double.
        EXPECT_EQ(row.k, std::strtof(f[2].c_str(), nullptr)) << d << " " << f[1];
        EXPECT_EQ(vn::kModDestScaleK[d], row.k) << d;
        // Any law other than Oct is compared as "add".
        EXPECT_STREQ(row.law == vn::ModLaw::Oct ? "oct" : "add", f[3].c_str()) << d;
        EXPECT_STREQ(row.unit, f[4].c_str()) << d;
        EXPECT_STREQ(rateName(row.rate), f[5].c_str()) << d;
        ++d;
    }
    EXPECT_EQ(d, std::size_t{vn::kModDestCount});
}

TEST(ModRouting, BlockRateMaskMatchesTheRowsAndTheStatedRanges) {
    int blockRows = 0;
    int voiceApplied = 0;
    for (std::uint32_t d = 0; d < vn::kModDestCount; ++d) {
        const bool block = vn::isBlockRate(vn::kModDestInfo[d].rate);
        EXPECT_EQ(maskHas(d), block) << d;
        (block ? blockRows : voiceApplied) += 1;
    }
    // The two counts add up to 216 destinations, numbered 0 to 215.
    EXPECT_EQ(blockRows, 110);
    EXPECT_EQ(voiceApplied, 106);

    int bits = 0;
    for (const std::uint64_t w : vn::kGlobalDestMask) bits += std::popcount(w);
    EXPECT_EQ(bits, 110);  // so no bit lies past the last destination either

    // Both ends are inclusive: 18 + 77 + 3 + 9 + 3 = 110, the count of block rows above.
    const std::pair<std::uint32_t, std::uint32_t> ranges[] = {{42, 59}, {76, 152}, {191, 193}, {195, 203}, {209, 211}};
    for (std::uint32_t d = 0; d < vn::kModDestCount; ++d) {
        bool inRange = false;
        for (const auto& [lo, hi] : ranges) inRange = inRange || (d >= lo && d <= hi);
        EXPECT_EQ(maskHas(d), inRange) << d;
    }
}

TEST(ModRouting, RetiredAndInertDestinations) {
    for (std::uint16_t d = 0; d < vn::kModDestCount; ++d) {
        const bool retired = d >= 177 && d <= 180;
        // These six lie inside the block ranges above, so isBlockRate must hold for BlockInert,
        // while the retired 177 to 180 lie outside them.
        const bool inert = d == 48 || d == 49 || d == 50 || d == 110 || d == 111 || d == 121;
        EXPECT_EQ(vn::kModDestInfo[d].rate == ModDestRate::Retired, retired) << d;
        EXPECT_EQ(vn::kModDestInfo[d].rate == ModDestRate::BlockInert, inert) << d;
        // Inert destinations are still accepted; only retired ones are refused.
        EXPECT_EQ(vn::isAcceptedModDest(d), !retired) << d;
        // The page shows no amount for a destination nothing reads.
        if (retired || inert) {
            EXPECT_STREQ(vn::kModDestInfo[d].unit, "") << d;
        }
    }
    // The first number past the last row.
    EXPECT_FALSE(vn::isAcceptedModDest(216));
}

TEST(ModRouting, SourcesFollowTheirChoiceList) {
    struct Case {
        vn::ModSource source;
        int number;
        const char* label;
    };
    const Case cases[] = {{vn::ModSource::Lfo1, 0, "LFO 1"},          {vn::ModSource::KeyFollow, 4, "Key Follow"},
                          {vn::ModSource::Ramp2, 13, "Ramp 2"},       {vn::ModSource::Noise, 17, "Noise"},
                          {vn::ModSource::KeyFollow2, 26, "Key Follow 2"}, {vn::ModSource::Osc1, 32, "Osc 1"},
                          {vn::ModSource::Ext, 42, "Ext"},            {vn::ModSource::ModFxLfo, 47, "ModFx LFO"},
                          {vn::ModSource::Lfo3, 49, "LFO 3"}};
    for (const Case& c : cases) {
        EXPECT_EQ(vn::toIndex(c.source), c.number);
        EXPECT_STREQ(vn::param_choices::kModSource[static_cast<std::size_t>(c.number)], c.label);
    }
    // Number 13 is Ramp 2, which keeps its label in the choice list but is refused as a source.
    // The loop runs to 51 to cover both sides of the upper limit.
    for (std::uint16_t s = 0; s < 52; ++s) EXPECT_EQ(vn::isAcceptedModSource(s), s < 50 && s != 13) << s;
    // Bits 32 to 42 are set, the numbers from Osc 1 to Ext.
    EXPECT_EQ(vn::kModSourceAudioMask, 0x7ff00000000ull);
}

}  // namespace
