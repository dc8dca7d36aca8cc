// A real plug-in host loads the built LV2 bundle: lilv reads its description (ports and every
// parameter), instantiates it headless, sends it MIDI notes and takes its audio; lv2info lists its
// ports.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "lv2_rig.h"

namespace {

using namespace lv2rig;

TEST(Lv2Host, DescribesAnInstrumentWithStereoOutMidiInAndEveryParameter) {
    World w;
    const LilvPlugin* plugin = loadVelorin(w);
    ASSERT_NE(plugin, nullptr) << "no plug-in " VELORIN_LV2_URI " in " VELORIN_LV2_BUNDLE;
    LilvNode* name = lilv_plugin_get_name(plugin);
    EXPECT_STREQ(lilv_node_as_string(name), "Velorin");
    lilv_node_free(name);
    EXPECT_TRUE(lilv_world_ask(w.world, lilv_plugin_get_uri(plugin), w.uri(LILV_NS_RDF "type"),
                               w.uri(LILV_NS_LV2 "InstrumentPlugin")));

    // These nodes come from the World helper and are not freed here, while the ones lilv hands
    // back, such as the name and the labels, are.
    LilvNode* audio = w.uri(LILV_URI_AUDIO_PORT);
    LilvNode* output = w.uri(LILV_URI_OUTPUT_PORT);
    LilvNode* input = w.uri(LILV_URI_INPUT_PORT);
    LilvNode* atom = w.uri(LV2_ATOM__AtomPort);
    LilvNode* midiEvent = w.uri(LV2_MIDI__MidiEvent);
    // The class list is variadic and ends at the nullptr; a port counts only if it has each class
    // listed, so audio outputs and audio inputs are counted apart.
    EXPECT_EQ(lilv_plugin_get_num_ports_of_class(plugin, audio, output, nullptr), 2u);
    EXPECT_EQ(lilv_plugin_get_num_ports_of_class(plugin, audio, input, nullptr), 2u);  // the side-chain, optional
    bool midiIn = false;
    for (std::uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        // One and the same port has to be an atom port, an input and a taker of MIDI events; an
        // atom output beside an audio input does not add up to a MIDI input.
        midiIn = midiIn || (lilv_port_is_a(plugin, port, atom) && lilv_port_is_a(plugin, port, input) &&
                            lilv_port_supports_event(plugin, port, midiEvent));
    }
    EXPECT_TRUE(midiIn);

    // Every host parameter, by its label.
    LilvNodes* writable = lilv_world_find_nodes(w.world, lilv_plugin_get_uri(plugin), w.uri(LV2_PATCH__writable), nullptr);
    EXPECT_EQ(lilv_nodes_size(writable), kParameters);
    std::vector<std::string> labels;
    LILV_FOREACH (nodes, it, writable) {
        LilvNode* label = lilv_world_get(w.world, lilv_nodes_get(writable, it), w.uri(LILV_NS_RDFS "label"), nullptr);
        // A parameter without a label adds an empty string instead of reading a null node.
        labels.push_back(label != nullptr ? lilv_node_as_string(label) : "");
        lilv_node_free(label);
    }
    lilv_nodes_free(writable);
    for (const char* expected : {"Cutoff", "Filter Model", "Volume"})
        EXPECT_NE(std::find(labels.begin(), labels.end(), expected), labels.end()) << expected;
}

TEST(Lv2Host, PlaysMidiNotesIntoAudibleFiniteOutput) {
    World w;
    const LilvPlugin* plugin = loadVelorin(w);
    ASSERT_NE(plugin, nullptr);
    Instance instance(w, plugin);
    ASSERT_TRUE(instance.valid());
    ASSERT_EQ(instance.outs.size(), 2u);

    float peak = 0.0f;
    bool finite = true;
    // Three note-ons (status 0x90, then key and velocity) start a chord. This run fills the block
    // that the loop measures as block 0, which is why the loop runs nothing at that index.
    instance.run({{0x90, 60, 100}, {0x90, 64, 90}, {0x90, 67, 80}});
    for (int block = 0; block < 48; ++block) {  // half a second
        // The note-offs go in at block 40, so blocks 40 to 47 also measure the sound after the
        // keys are let go.
        if (block == 40) instance.run({{0x80, 60, 0}, {0x80, 64, 0}, {0x80, 67, 0}});
        else if (block > 0) instance.run();
        for (const auto& channel : instance.outs)
            for (float v : channel) {
                // Checked apart from the peak because std::max keeps the old peak when the new
                // value is NaN, so a NaN would leave no trace there.
                finite = finite && std::isfinite(v);
                peak = std::max(peak, std::fabs(v));
            }
    }
    EXPECT_TRUE(finite);
    // Roughly 40 dB below full scale, to tell sound from silence; the upper bound of 4 is about 12
    // dB above it and catches a runaway level.
    EXPECT_GT(peak, 0.01f);
    EXPECT_LT(peak, 4.0f);
}

TEST(Lv2Host, Lv2infoListsThePorts) {
    const std::string bundle = VELORIN_LV2_BUNDLE;
    // LV2_PATH names the folder that holds bundles, so the bundle's own name is cut off:
    // "/a/b/X.lv2" gives "/a/b". Error output joins the text so that a failure can show it.
    const std::string cmd = "LV2_PATH='" + bundle.substr(0, bundle.rfind('/')) + "' lv2info " VELORIN_LV2_URI " 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    // A line longer than the buffer arrives in pieces, which the appending joins again.
    std::array<char, 4096> buf{};
    while (fgets(buf.data(), int(buf.size()), pipe) != nullptr) text += buf.data();
    // The output is read to its end first; closing then yields the command's exit status, zero
    // only on success.
    ASSERT_EQ(pclose(pipe), 0) << text;
    // The runs of spaces are part of the match, as lv2info aligns its columns.
    for (const char* expected : {"Name:              Velorin", "audio_out_1", "audio_out_2", "AtomPort", "Symbol:      latency",
                                 "Has latency:       yes", "Required Features: http://lv2plug.in/ns/ext/buf-size#boundedBlockLength"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text.substr(0, 2000);
}

}  // namespace
