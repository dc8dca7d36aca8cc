// The 897 registry rows: counts, families, spot rows and the JSON of a fresh engine.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine.h"
#include "param_choices.h"

namespace {

using vn::Engine;
namespace pc = vn::param_choices;

// Checks the complete parameter table of a real engine: row count, ids, ranges, lists, index
// families and JSON, then the engine's starting state. The tests share one engine, built on the
// first call and handed out as const, so they see fresh values in whatever order they run. Counts
// and formulas cover the table broadly, while the id file and the spot rows fix exact positions. A
// change to the table usually has to be matched in several of these places.
const Engine& engine() {
    static const Engine e;
    return e;
}

TEST(Registry, CountsOfRowsListsAndUnits) {
    const vn::Params& p = engine().params();
    // The constant is checked at compile time and the number of rows actually added at run time,
    // as the two could differ.
    static_assert(Engine::kParamCount == 897);
    ASSERT_EQ(p.size(), 897);

    std::set<std::string> ids;
    int withChoices = 0, withMarks = 0;
    std::map<std::string, int> units;
    for (int i = 0; i < p.size(); ++i) {
        const vn::ParamDef& d = p.def(i);
        EXPECT_TRUE(ids.insert(d.id).second) << "duplicate id " << d.id;
        // toJson leaves out a row whose head is too long, so short ids and names matter for the
        // row to appear at all.
        EXPECT_LT(std::strlen(d.id), 40u);
        EXPECT_LT(std::strlen(d.name), 40u);
        EXPECT_LE(d.min, d.max) << d.id;
        EXPECT_GE(d.def, d.min) << d.id;
        EXPECT_LE(d.def, d.max) << d.id;
        // A choice parameter holds an index, so it runs from 0 to count - 1 and its default must
        // be whole. The 14 filter models, for example, give a maximum of 13.
        if (d.choices) {
            ++withChoices;
            EXPECT_EQ(d.min, 0.0f) << d.id;
            EXPECT_EQ(d.max, float(d.choiceCount - 1)) << d.id;
            EXPECT_EQ(d.def, float(int(d.def))) << d.id;
        }
        if (d.marks) ++withMarks;
        ++units[d.unit];
    }
    EXPECT_EQ(withChoices, 231);
    EXPECT_EQ(withMarks, 1);
    // The counts add up to 897, since each row lands under exactly one unit, with the empty string
    // for rows without one. A new row therefore changes one of these numbers as well.
    const std::map<std::string, int> expectedUnits = {
        {"", 752}, {"st", 34}, {"ct", 7}, {"Hz", 20}, {"s", 28},  {"ms", 13},   {"us", 1},  {"dB", 23},
        {"oct", 8}, {"x", 4},  {"bpm", 1}, {"ips", 1}, {"/s", 1}, {"ch", 1}, {"beat", 2}, {"ohm", 1}};
    EXPECT_EQ(units, expectedUnits);
}

// Line n of the file, counted from 0, must be the id of row n. Appending a parameter means adding
// its id as the new last line.
TEST(Registry, IdsArePinnedInOrder) {
    // Indices are part of the interface: rows are only ever appended.
    std::ifstream in(VELORIN_TEST_DATA_DIR "/param_ids.txt");
    ASSERT_TRUE(in) << "missing tests/data/param_ids.txt";
    const vn::Params& p = engine().params();
    std::string line;
    int i = 0;
    while (std::getline(in, line)) {
        // Stops at a file with more lines than rows; the check after the loop catches one with
        // fewer.
        ASSERT_LT(i, p.size());
        EXPECT_EQ(line, p.def(i).id) << "index " << i;
        ++i;
    }
    EXPECT_EQ(i, p.size());
}

struct SpotRow {
    int index;
    const char* id;
    const char* name;
    float min, max, def;
    const char* unit;
    const char* const* list;  // choice list identity, or null
};

// Many entries are the last member of a family, so a row inserted or lost earlier in the table
// shows up as a shifted index. Limits are compared exactly, so fractions need the same float value
// as the registry, such as 0.15f.
const SpotRow kSpotRows[] = {
    {0, "osc1_wave", "Osc 1 Wave", 0, 3, 2, "", pc::kOscWave.data()},
    {5, "osc1_level", "Osc 1 Level", 0, 1, 1, "", nullptr},
    {6, "osc2_wave", "Osc 2 Wave", 0, 3, 2, "", pc::kOscWave.data()},
    {11, "osc2_level", "Osc 2 Level", 0, 1, 0, "", nullptr},
    {23, "osc4_level", "Osc 4 Level", 0, 1, 0, "", nullptr},
    {31, "osc4_freq_amt", "Osc 4 Freq Amt", 0, 24, 0, "", nullptr},
    {42, "osc3_sync", "Osc 3 Sync", 0, 2, 0, "", pc::kOscSync.data()},
    {49, "osc4_pwm", "Osc 4 PWM", -1, 1, 0, "", nullptr},
    {61, "osc4_pw_dc", "Osc 4 PW DC", 0, 1, 1, "", nullptr},
    {64, "cutoff", "Cutoff", 20, 20000, 1200, "Hz", nullptr},
    {70, "env_r", "Release", 0.001f, 32, 0.15f, "s", nullptr},
    {78, "filter_model", "Filter Model", 0, 13, 0, "", pc::kFilterModel.data()},
    {79, "volume", "Volume", 0, 5.011878f, 1, "", nullptr},
    {100, "stack_tune_8", "Stack Tune 8", -24, 24, 0, "st", nullptr},
    {126, "mod1_depth", "Mod 1 Depth", -15, 15, 0, "", nullptr},
    {189, "mod64_depth", "Mod 64 Depth", -15, 15, 0, "", nullptr},
    {316, "filter2_in", "Filter 2 Input", 0, 17, 0, "", pc::kAudioSource.data()},
    {326, "ramp2_rest", "Ramp 2 Rest", 0.0005f, 20, 20, "s", nullptr},
    {349, "vca1_cv", "CV Amp 1 CV", 0, 50, 0, "", pc::kJack.data()},
    {359, "vca2_cv_ft", "CV Amp 2 CV Feed", 0, 1, 0, "", nullptr},
    {362, "lfo2_rate", "LFO 2 Rate", 0, 5000, 0, "Hz", nullptr},
    {378, "osc4_phase_mode", "Osc 4 Phase Mode", 0, 1, 1, "", pc::kPhaseMode.data()},
    {391, "macro4", "Macro 4", 0, 1, 0, "", nullptr},
    {395, "map_v1", "Map 1", -1, 1, 0, "", nullptr},
    {522, "map_v128", "Map 128", -1, 1, 0, "", nullptr},
    {551, "osc4_fm_in", "Osc 4 FM Input", 0, 17, 0, "", pc::kAudioSource.data()},
    {555, "filter_xpander_mode", "Filter Mode", 0, 14, 3, "", pc::kXpanderMode.data()},
    {569, "filter2_input", "Filter 2 Input", 0, 1, 0, "", nullptr},
    {574, "filter2_sk_response", "Filter 2 SK Response", 0, 1, 0, "", pc::kSkResponse.data()},
    {582, "osc4_rolloff", "Osc 4 Rolloff", 0, 1, 0, "", nullptr},
    {585, "osc4_fm", "Osc 4 FM", 0, 10, 0, "", nullptr},
    {674, "osc4_wt_wave", "Osc 4 WT Wave", 0, 11, 0, "", pc::kOscWtWave.data()},
    {723, "arp_step_action_0", "Step 1 Action", 0, 3, 0, "", pc::kArpStepAction.data()},
    {724, "arp_step_semi_0", "Step 1 Transpose", -24, 24, 0, "st", nullptr},
    {834, "arp_step_mod_15", "Step 16 Mod CV", -1, 1, 0, "", nullptr},
    {870, "osc4_tune_amt", "Osc 4 Detune", -50, 50, 0, "", nullptr},
    {871, "lfo_tune_mode", "LFO 1 Rate Mode", 0, 5, 2, "", pc::kUnifiedTuneMode.data()},
    {872, "lfo_tune_amt", "LFO 1 Rate", -50, 50, 15.904712f, "", nullptr},
    {874, "lfo2_tune_amt", "LFO 2 Rate", -50, 50, 0, "", nullptr},
    {876, "lfo3_tune_amt", "LFO 3 Rate", -50, 50, 0, "", nullptr},
    {896, "modfx_fx_bus", "Modulation Bus", 0, 1, 0, "", vn::kFxBusNames.data()},
};

TEST(Registry, SpotRows) {
    const vn::Params& p = engine().params();
    for (const SpotRow& s : kSpotRows) {
        SCOPED_TRACE(s.id);
        const vn::ParamDef& d = p.def(s.index);
        EXPECT_STREQ(d.id, s.id);
        EXPECT_STREQ(d.name, s.name);
        EXPECT_EQ(d.min, s.min);
        EXPECT_EQ(d.max, s.max);
        EXPECT_EQ(d.def, s.def);
        EXPECT_STREQ(d.unit, s.unit);
        // This compares addresses, not labels: another array with the same text fails, and null
        // demands a row without choices.
        EXPECT_EQ(d.choices, s.list);
    }
}

// Each family sits at a fixed stride, which the formulas spell out. Map 128, for instance, is 394
// + 128 = 522, matching its spot row.
TEST(Registry, FamilyIndices) {
    const vn::ParamIndex& ix = engine().paramIndex();
    const vn::Params& p = engine().params();
    for (int s = 0; s < 64; ++s) EXPECT_EQ(ix.modDepth[s], 126 + s);
    for (int n = 1; n <= 128; ++n) EXPECT_EQ(ix.mapV[n - 1], 394 + n);
    // Each arp step takes seven consecutive rows, with action at offset 0, gate at 3 and mod at 6.
    // Step 15 thus starts at 723 + 105 = 828 and its mod row is 834.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(ix.arpStepAction[i], 723 + 7 * i);
        EXPECT_EQ(ix.arpStepMod[i], 729 + 7 * i);
        EXPECT_EQ(p.indexOf(("arp_step_gate_" + std::to_string(i)).c_str()), 726 + 7 * i);
    }
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(ix.oscWave[n], 6 * n);
        EXPECT_EQ(ix.oscLevel[n], 6 * n + 5);
        // Tune modes are two apart because each is followed by its amount: oscillator 4 has its
        // mode at 869 and its amount at 870.
        EXPECT_EQ(ix.oscTuneMode[n], 863 + 2 * n);
    }
    for (int s = 0; s < 2; ++s) EXPECT_EQ(ix.filterSkResponse[s], 564 + 10 * s);
    EXPECT_EQ(ix.volume, 79);
}

TEST(Registry, JsonExampleRowsOfAFreshEngine) {
    const std::string json = engine().params().toJson();
    ASSERT_EQ(json.front(), '[');
    ASSERT_EQ(json.back(), ']');
    // Complete rows pin the key order and number format along with the values; the two short
    // fragments only need to occur somewhere in the text.
    for (const char* element : {
             R"({"id":"env_r","name":"Release","min":0.00100000005,"max":32,"def":0.150000006,"value":0.150000006,"unit":"s"})",
             R"({"id":"filter_model","name":"Filter Model","min":0,"max":13,"def":0,"value":0,"unit":"","choices":["LADDER","1-POLE","DIODE","SVF","COMB","SALLEN-K","15-MODE","CASCADE","LPG","STEINER","WASP","FORMANT","PRO 3","PRO 2"]})",
             R"({"id":"cab_mic_pos","name":"Cab Mic Pos","min":0,"max":4,"def":0,"value":0,"unit":"","marks":["Cap","Cap Edge","Cone","Cone Edge","Off-Axis"]})",
             R"({"id":"volume","name":"Volume","min":0,"max":5.01187801,"def":1,"value":1,"unit":""})",
             R"("min":0.0500000007)",
             R"("def":15.9047117)",
         }) {
        EXPECT_NE(json.find(element), std::string::npos) << element;
    }
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(json.rfind("[{\"id\":\"osc1_wave\"", 0), 0u);
    EXPECT_EQ(json.find(",,"), std::string::npos);
}

TEST(Registry, JackListsAndLegacyPairs) {
    const Engine& e = engine();
    const vn::Params& p = e.params();
    // Turns indices into ids, so a failure prints readable names. The order of the lists is
    // compared too.
    auto ids = [&](const std::vector<int>& list) {
        std::vector<std::string> out;
        for (int i : list) out.push_back(p.def(i).id);
        return out;
    };
    EXPECT_EQ(ids(e.jackParamIndices()),
              (std::vector<std::string>{"comb_a", "comb_b", "filter_env_src", "filter2_env_src", "sh_input",
                                        "sh_clock", "slew1_source", "slew2_source", "ring_carrier", "vca1_src",
                                        "vca1_cv", "vca2_src", "vca2_cv", "map_source", "spare_src",
                                        "outa_pan_src", "outb_pan_src"}));
    EXPECT_EQ(ids(e.audioJackParamIndices()),
              (std::vector<std::string>{"shape1_in", "filter1_in", "filter2_in", "shape2_in", "vca_in", "outb_in",
                                        "osc1_fm_in", "osc2_fm_in", "osc3_fm_in", "osc4_fm_in"}));

    const auto& pairs = e.legacyPairs();
    // These arrays run in parallel: entry k of each describes pair k. A depth of -1 means the pair
    // has no depth row. indexOf also returns -1 for an unknown id, so the three names looked up
    // here must exist in the registry.
    const int selectors[] = {349, 355, 386, 532, 538};
    const int depths[] = {-1, -1, p.indexOf("cab_size_mod_depth"), p.indexOf("outa_pan_depth"),
                          p.indexOf("outb_pan_depth")};
    const int destinations[] = {206, 207, 46, 204, 205};
    const int kinds[] = {0, 0, 2, 0, 0};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(pairs[k].selector, selectors[k]);
        EXPECT_EQ(pairs[k].depth, depths[k]);
        EXPECT_EQ(pairs[k].destination, destinations[k]);
        EXPECT_EQ(pairs[k].kind, kinds[k]);
        // No pair is bound to a slot in a new engine, which agrees with the route slots all being
        // 0 in the starting state.
        EXPECT_EQ(pairs[k].boundSlot, -1);
    }
}

// Empty markers differ by field: a held note has count 0 and channel -1, while a route slot has id
// 0.
TEST(Registry, NewEngineStartingState) {
    const Engine& e = engine();
    for (const auto& note : e.heldNotes()) {
        EXPECT_EQ(note.count, 0);
        EXPECT_EQ(note.channel, -1);
    }
    for (auto id : e.routeSlots()) EXPECT_EQ(id, 0u);
    EXPECT_FALSE(e.sustain());
    EXPECT_EQ(e.splitKey(), 60);
    EXPECT_EQ(e.arpDualMode(), 0);
    // -1 lies below 0, the value at which a new store's valueGen starts.
    EXPECT_EQ(e.appliedGen(), -1);
    EXPECT_TRUE(e.outputSoftClip());
}

}  // namespace
