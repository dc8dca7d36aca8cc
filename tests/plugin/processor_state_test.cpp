// The saved state: round trip, the migrations of older versions, and blocks a host (or an
// attacker) may hand over that must change nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "processor_host.h"

namespace {

using velorin::RouteSlot;
using velorin::test::blobOf;
using velorin::test::param;
using velorin::test::setParam;
using velorin::test::stateOf;

// A state document of the given version (none: no attribute) with these parameters and routes.
juce::String stateXml(std::optional<int> version, const std::vector<std::pair<const char*, const char*>>& params,
                      const juce::String& routes = "<ModRoutes/>") {
    juce::String xml = "<VelorinState";
    // Leaving the attribute out is what marks a version 1 document.
    if (version) xml << " formatVersion=\"" << *version << "\"";
    xml << "><PARAMETERS>";
    // Values stay text, so a test can write nan, inf or 1e39 just as the reader is to meet them.
    for (const auto& [id, value] : params) xml << "<PARAM id=\"" << id << "\" value=\"" << value << "\"/>";
    return xml << "</PARAMETERS>" << routes << "</VelorinState>";
}

// Restores the document into a fresh processor.
std::unique_ptr<VelorinAudioProcessor> restored(const juce::String& xml) {
    auto p = std::make_unique<VelorinAudioProcessor>();
    const auto blob = blobOf(xml);
    EXPECT_TRUE(p->restoreState(blob.getData(), int(blob.getSize())));
    return p;
}

TEST(ProcessorState, RoundTripOfEveryParameterTheRoutesAndTheIdentity) {
    VelorinAudioProcessor a;
    std::mt19937 rng(41);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (auto* parameter : a.getParameters()) parameter->setValueNotifyingHost(unit(rng));
    // Slot 3 gets source 3 and destination 21, which the engine is asked for below. Slot 63 gets
    // source 63 % 50 = 13, which a version 6 document loses, so its return also shows that a
    // version 9 document is not migrated that way.
    for (int slot = 0; slot < 64; slot += 3) a.setModRouteFromUi(slot, {true, slot % 50, (slot * 7) % 216});
    a.setPatchIdentityFromUi("bright-keys", "Bright Keys", true);
    const auto blob = stateOf(a);

    const auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), int(blob.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getStringAttribute("formatVersion"), "9");

    VelorinAudioProcessor b;
    const auto generation = b.patchIdentityGeneration();
    ASSERT_TRUE(b.restoreState(blob.getData(), int(blob.getSize())));
    for (int i = 0; i < 897; ++i)
        EXPECT_EQ(b.getParameters()[i]->getValue(), a.getParameters()[i]->getValue()) << b.getParameters()[i]->getName(40);
    for (int slot = 0; slot < 64; ++slot) EXPECT_EQ(b.route(slot), a.route(slot)) << slot;
    EXPECT_EQ(b.patchIdentity().id, "bright-keys");
    EXPECT_EQ(b.patchIdentity().name, "Bright Keys");
    EXPECT_TRUE(b.patchIdentity().edited);
    EXPECT_EQ(b.patchIdentityGeneration(), generation + 1);

    // Restored routes reach the engine at the next block.
    b.prepareToPlay(48000.0, 64);
    // The engine did not exist when the state was restored, so the processor has to keep the
    // routes itself until a block can pass them on.
    velorin::test::runBlock(b, 64);
    EXPECT_EQ(vn_mod_route_active(b.engine(), 3), 1);
    EXPECT_EQ(vn_mod_route_source(b.engine(), 3), 3);
    EXPECT_EQ(vn_mod_route_destination(b.engine(), 3), 21);
}

TEST(ProcessorState, APatchNameTheWriterWouldRefuseIsNotRestored) {
    // A name of 121 characters, a name with the control character 27, and an id with a space. One
    // bad half is enough to drop both, though "ok" and "Name" would do by themselves.
    for (const auto& [id, name] : {std::pair<juce::String, juce::String>{"ok", juce::String::repeatedString("n", 121)},
                                   {"ok", "a&#27;b"}, {"bad id", "Name"}}) {
        VelorinAudioProcessor p;
        p.setPatchIdentityFromUi("x", "X", false);
        const auto blob = blobOf("<VelorinState formatVersion=\"9\"><Patch id=\"" + id + "\" name=\"" + name + "\" edited=\"1\"/></VelorinState>");
        ASSERT_TRUE(p.restoreState(blob.getData(), int(blob.getSize())));
        EXPECT_EQ(p.patchIdentity().name, "") << name.substring(0, 20);
        EXPECT_EQ(p.patchIdentity().id, "") << id;
    }
}

TEST(ProcessorState, AStateWithoutPatchOrRoutesClearsThemAndKeepsTheParametersWithoutParameters) {
    VelorinAudioProcessor p;
    p.setPatchIdentityFromUi("x", "X", false);
    p.setModRouteFromUi(2, {true, 1, 1});
    setParam(p, "cutoff", 2000.0f);
    // There is no PARAMETERS, Patch or ModRoutes here. Missing routes and a missing identity mean
    // there are none, while missing PARAMETERS means the values are left alone.
    const auto blob = blobOf("<VelorinState formatVersion=\"9\"/>");
    ASSERT_TRUE(p.restoreState(blob.getData(), int(blob.getSize())));
    EXPECT_EQ(p.patchIdentity().name, "");
    EXPECT_EQ(p.route(2), RouteSlot{});
    EXPECT_FLOAT_EQ(param(p, "cutoff"), 2000.0f);
}

TEST(ProcessorState, OlderVersionsMigrateAsTheirExamplesShow) {
    // Version 1 (no attribute): volume scale and reverb model.
    auto p = restored(stateXml(std::nullopt, {{"volume", "0.5"}, {"reverb_model", "0"}}));
    // The old volume is divided by 0.199526, so 0.5 becomes about 2.506.
    EXPECT_NEAR(param(*p, "volume"), 0.5 / 0.199526, 1e-5);
    EXPECT_EQ(param(*p, "reverb_model"), 3.0f);

    // Version 3: the ensemble moves into the modulation slot, the positions swap.
    p = restored(stateXml(3, {{"ens_on", "1"}, {"ens_rate", "0.8"}, {"modfx_on", "0"}, {"modfx_mode", "0"}, {"modfx_rate", "2"},
                              {"ens_pos", "7"}, {"modfx_pos", "6"}}));
    // The modulation effect was off, so its slot is free for the ensemble: modfx_on becomes 1,
    // mode 3 selects the ensemble, and its rate 0.8 replaces 2. ens_on goes to 0, or the effect
    // would be on in both places. Positions 7 and 6 change places.
    EXPECT_EQ(param(*p, "modfx_on"), 1.0f);
    EXPECT_EQ(param(*p, "modfx_mode"), 3.0f);
    EXPECT_FLOAT_EQ(param(*p, "modfx_rate"), 0.8f);
    EXPECT_EQ(param(*p, "ens_on"), 0.0f);
    EXPECT_EQ(param(*p, "modfx_pos"), 7.0f);
    EXPECT_EQ(param(*p, "ens_pos"), 6.0f);

    // Version 4: the wah's voice resistor becomes resonance.
    p = restored(stateXml(4, {{"wah_model", "0"}, {"wah_voice", "66000"}, {"wah_reso", "0"}}));
    // log(2) is log(66000 / 33000): the old voice is placed on a logarithmic scale from 33000 to
    // 100000, which gives about 1.5 + 2.7 * 0.6252 = 3.188. The voice itself then reads 33000, the
    // foot of that scale.
    EXPECT_NEAR(param(*p, "wah_reso"), 1.5 + 2.6999998 * std::log(2.0) / std::log(100000.0 / 33000.0), 1e-5);
    EXPECT_NEAR(param(*p, "wah_reso"), 3.188, 1e-3);
    EXPECT_EQ(param(*p, "wah_voice"), 33000.0f);

    // Version 5: a pan selector and depth become a route in the first free slot.
    p = restored(stateXml(5, {{"outa_pan_src", "3"}, {"outa_pan_depth", "0.5"}, {"mod1_depth", "0"}, {"mod2_depth", "0"}},
                          "<ModRoutes><Route slot=\"0\" source=\"4\" destination=\"1\"/></ModRoutes>"));
    // Slot 0 is taken, so the route goes to slot 1, whose amount is mod2_depth because the depth
    // parameters count from 1. Selector 3 becomes source 2, and depth 0.5 becomes 3.75, 7.5 times
    // as much. The old pair is zeroed, or the pan would be described twice.
    EXPECT_EQ(p->route(1), (RouteSlot{true, 2, 204}));
    EXPECT_NEAR(param(*p, "mod2_depth"), 3.75, 1e-5);
    EXPECT_EQ(param(*p, "outa_pan_src"), 0.0f);
    EXPECT_EQ(param(*p, "outa_pan_depth"), 0.0f);

    // Version 8: the LFO-to-cutoff amount becomes, or adds to, an LFO 1 -> cutoff route.
    p = restored(stateXml(8, {{"lfo_to_cutoff", "12"}}));
    // No route from source 0 to destination 0 exists yet, so one is made in slot 0 with the whole
    // amount of 12.
    EXPECT_EQ(p->route(0), (RouteSlot{true, 0, 0}));
    EXPECT_EQ(param(*p, "mod1_depth"), 12.0f);
    EXPECT_EQ(param(*p, "lfo_to_cutoff"), 0.0f);
    p = restored(stateXml(8, {{"lfo_to_cutoff", "20"}, {"mod3_depth", "4"}},
                          "<ModRoutes><Route slot=\"2\" source=\"0\" destination=\"0\"/></ModRoutes>"));
    // Slot 2 already holds that route, so the amounts are added there and no second route is made:
    // 4 + 20 = 24, which is held at 15. Slot 0 stays empty.
    EXPECT_EQ(param(*p, "mod3_depth"), 15.0f);
    EXPECT_EQ(p->route(0), RouteSlot{});

    // Ramp 2 was retired in version 7.
    const juce::String ramp2 = "<ModRoutes><Route slot=\"4\" source=\"13\" destination=\"3\"/></ModRoutes>";
    // The same document loses its route as version 6 and keeps it as version 7: the version
    // decides, not the source number alone.
    EXPECT_EQ(restored(stateXml(6, {}, ramp2))->route(4), RouteSlot{});
    EXPECT_EQ(restored(stateXml(7, {}, ramp2))->route(4), (RouteSlot{true, 13, 3}));

    // Every version gains the effect-bus parameters it lacks, on bus A.
    VelorinAudioProcessor q;
    // Set to 1 first, since a parameter already at 0 would prove nothing.
    setParam(q, "tape_fx_bus", 1.0f);
    const auto blob = blobOf(stateXml(9, {{"cutoff", "900"}}));
    ASSERT_TRUE(q.restoreState(blob.getData(), int(blob.getSize())));
    EXPECT_EQ(param(q, "tape_fx_bus"), 0.0f);
}

// The amounts pass through the host parameters' normalised form, so they come back within 1e-4.
TEST(ProcessorState, TuningModesOfOlderVersionsBecomeOne) {
    auto p = restored(stateXml(6, {{"osc1_freq_mode", "2"}, {"osc1_freq_amt", "3"},     // SUBHRM
                                   {"osc2_mod_mode", "1"}, {"osc2_mod_amt", "2.5"},     // HZ5
                                   {"osc3_mod_mode", "0"}, {"osc3_mod_amt", "25"},      // CENTS
                                   {"osc4_mod_mode", "3"}, {"osc4_mod_amt", "0.5"},     // a ratio
                                   {"lfo_freq_mode", "3"}, {"lfo_rate", "2"}, {"lfo2_freq_mode", "4"}}));
    // The old freq and mod selectors end in one tune mode. The subharmonic 3 and the ratio 0.5
    // both land in mode 1, where they have negative amounts: -3 and 1 - 1 / 0.5 = -1. The cents
    // amount is divided by 50, so 25 becomes 0.5.
    EXPECT_EQ(param(*p, "osc1_tune_mode"), 1.0f);
    EXPECT_NEAR(param(*p, "osc1_tune_amt"), -3.0, 1e-4);
    EXPECT_EQ(param(*p, "osc2_tune_mode"), 3.0f);
    EXPECT_NEAR(param(*p, "osc2_tune_amt"), 2.5, 1e-4);
    EXPECT_EQ(param(*p, "osc3_tune_mode"), 0.0f);
    EXPECT_NEAR(param(*p, "osc3_tune_amt"), 0.5, 1e-4);
    EXPECT_EQ(param(*p, "osc4_tune_mode"), 1.0f);
    EXPECT_NEAR(param(*p, "osc4_tune_amt"), -1.0, 1e-4);  // 1 - 1 / 0.5
    EXPECT_EQ(param(*p, "lfo_tune_mode"), 2.0f);
    // The rate 2 goes through a logarithm: 50 * log(201) / 14.5087 is about 18.28.
    EXPECT_NEAR(param(*p, "lfo_tune_amt"), 50.0 * std::log(1.0 + 2.0 / 0.01) / 14.508658238524095, 1e-4);
    EXPECT_EQ(param(*p, "lfo2_tune_mode"), 4.0f);
    EXPECT_NEAR(param(*p, "lfo2_tune_amt"), 4.0, 1e-4);
}

TEST(ProcessorState, AValueThatIsNotFiniteLeavesItsParameterAsItWas) {
    VelorinAudioProcessor p;
    setParam(p, "cutoff", 3000.0f);
    setParam(p, "volume", 0.7f);
    setParam(p, "reso", 1.0f);
    // 1e39 is finite as a double but overflows a float, so a check made before narrowing would let
    // an infinity through. drive in the same document still takes its 2: a bad value is skipped by
    // itself, not the whole state.
    const auto blob = blobOf(stateXml(9, {{"cutoff", "nan"}, {"volume", "inf"}, {"reso", "1e39"}, {"drive", "2"}}));
    ASSERT_TRUE(p.restoreState(blob.getData(), int(blob.getSize())));
    EXPECT_FLOAT_EQ(param(p, "cutoff"), 3000.0f);
    EXPECT_FLOAT_EQ(param(p, "volume"), 0.7f);
    EXPECT_FLOAT_EQ(param(p, "reso"), 1.0f);
    EXPECT_FLOAT_EQ(param(p, "drive"), 2.0f);
    for (auto* parameter : p.getParameters()) ASSERT_TRUE(std::isfinite(parameter->getValue())) << parameter->getName(40);
}

TEST(ProcessorState, UnusableBlocksChangeNothing) {
    VelorinAudioProcessor p;
    setParam(p, "cutoff", 1500.0f);
    p.setModRouteFromUi(7, {true, 3, 4});
    p.setPatchIdentityFromUi("id", "Name", false);
    const auto before = stateOf(p);
    const auto routing = p.routingGeneration();

    // 200000 open tags that are never closed: a parser that calls itself for each level could run
    // out of stack before it finds the error.
    const std::string deep = [] {
        std::string s = "<VelorinState><PARAMETERS>";
        for (int k = 0; k < 200000; ++k) s += "<a>";
        return s;
    }();
    const std::vector<juce::MemoryBlock> blocks = [&] {
        std::vector<juce::MemoryBlock> v;
        // Builds the layout JUCE gives binary XML: four magic bytes, a 4-byte length, the text and
        // a closing zero. declaredLength lets the length disagree with the text that follows.
        auto raw = [&](const std::string& text, std::optional<std::uint32_t> declaredLength = std::nullopt) {
            const std::uint32_t declared = declaredLength.value_or(std::uint32_t(text.size()));
            juce::MemoryBlock b;
            b.append("VC2!", 4);
            b.append(&declared, 4);
            b.append(text.data(), text.size());
            b.append("", 1);
            v.push_back(b);
        };
        const std::string good = stateXml(9, {{"cutoff", "100"}}).toStdString();
        v.emplace_back("VC2!abcd", 8);                              // too short
        v.emplace_back(("XC2!" + std::string(8, 'x')).data(), 12);  // another magic
        raw(good, 0);                                               // declared length 0
        raw("", 1);                                                 // empty text
        raw("not xml at all");
        raw("<OtherRoot formatVersion=\"9\"/>");
        raw(good.substr(0, good.size() / 2), std::uint32_t(good.size()));  // truncated
        raw(deep);                                                          // far too deep
        raw("<!DOCTYPE a [<!ENTITY x \"&x;\">]><VelorinState>&x;</VelorinState>");  // a recursive entity
        // PARAMETERS appears only inside a comment, so finding the name somewhere in the text must
        // not be enough.
        raw("<VelorinState><!-- <PARAMETERS> --></VelorinState>");
        raw("<VelorinState name=\"\xff\xfe\"/>");  // not UTF-8
        return v;
    }();
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        EXPECT_FALSE(p.restoreState(blocks[k].getData(), int(blocks[k].getSize()))) << k;
        // setStateInformation gives no result, so the comparison after the loop is what shows that
        // it changed nothing either.
        p.setStateInformation(blocks[k].getData(), int(blocks[k].getSize()));
    }
    EXPECT_TRUE(stateOf(p) == before);
    // Writing the same routes again would leave equal bytes; the generation shows that no such
    // write took place.
    EXPECT_EQ(p.routingGeneration(), routing);
    EXPECT_FALSE(p.restoreState(nullptr, 100));
}

TEST(ProcessorState, RandomAndMutatedBlocksNeverCrashAndRefusedOnesChangeNothing) {
    VelorinAudioProcessor source;
    setParam(source, "cutoff", 800.0f);
    source.setModRouteFromUi(1, {true, 2, 3});
    source.setPatchIdentityFromUi("p", "P", true);
    const auto valid = stateOf(source);

    VelorinAudioProcessor p;
    std::mt19937 rng(4141);
    auto byte = [&] { return std::uint8_t(rng() & 0xFF); };
    int refused = 0, accepted = 0;
    for (int iteration = 0; iteration < 400; ++iteration) {
        juce::MemoryBlock blob;
        if (iteration < 100) {  // random bytes, some with the right magic
            const std::size_t n = rng() % 300;
            for (std::size_t k = 0; k < n; ++k) {
                const std::uint8_t b = byte();
                blob.append(&b, 1);
            }
            if (iteration % 2 == 0 && blob.getSize() >= 8) std::memcpy(blob.getData(), "VC2!", 4);
        } else {  // a valid state with a few bytes changed, cut or duplicated
            blob = valid;
            auto* bytes = static_cast<std::uint8_t*>(blob.getData());
            const int edits = 1 + int(rng() % 4);
            for (int e = 0; e < edits; ++e) {
                const std::size_t at = rng() % blob.getSize();
                switch (rng() % 3) {
                    case 0: bytes[at] = byte(); break;
                    case 1: bytes[at] ^= std::uint8_t(1u << (rng() % 8)); break;
                    // setSize may move the data, so bytes is fetched again; the next edit would
                    // otherwise write through a stale pointer.
                    default: blob.setSize(at, false); bytes = static_cast<std::uint8_t*>(blob.getData()); break;
                }
                // A cut at 0 leaves an empty block, and the next edit would take a remainder by
                // its size of zero. This break leaves the edit loop.
                if (blob.getSize() == 0) break;
            }
        }
        // Taken anew in each round, because an accepted block changes p for the rounds that
        // follow.
        const auto before = stateOf(p);
        if (p.restoreState(blob.getData(), int(blob.getSize()))) {
            ++accepted;
        } else {
            ++refused;
            ASSERT_TRUE(stateOf(p) == before) << iteration;
        }
        for (auto* parameter : p.getParameters()) ASSERT_TRUE(std::isfinite(parameter->getValue())) << iteration;
    }
    // The random blocks give at most 100 refusals, so more than 100 needs some among the 300
    // altered states. The second count makes sure that the finite check above also ran on states
    // that were let in.
    EXPECT_GT(refused, 100);
    EXPECT_GT(accepted, 10);
}

}  // namespace
