// A real plug-in host loads the built LV2 bundle: lilv reads its description (ports and every
// parameter), instantiates it headless, sends it MIDI notes and takes its audio; lv2info lists its
// ports.

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr std::int32_t kBlock = 512;

// The URID map a host hands to its plug-ins.
class UridMap {
public:
    LV2_URID_Map* feature() { return &map_; }
    LV2_URID operator()(const char* uri) { return map(this, uri); }

private:
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto& ids = static_cast<UridMap*>(handle)->ids_;
        const auto [it, added] = ids.emplace(uri, LV2_URID(ids.size() + 1));
        return it->second;
    }
    std::map<std::string, LV2_URID> ids_;
    LV2_URID_Map map_{this, &UridMap::map};
};

struct World {
    LilvWorld* world = lilv_world_new();
    ~World() { lilv_world_free(world); }
    LilvNode* uri(const char* text) { return nodes.emplace_back(lilv_new_uri(world, text)); }
    std::vector<LilvNode*> nodes;
    void freeNodes() {
        for (LilvNode* n : nodes) lilv_node_free(n);
        nodes.clear();
    }
};

const LilvPlugin* loadVelorin(World& w) {
    LilvNode* bundle = lilv_new_file_uri(w.world, nullptr, VELORIN_LV2_BUNDLE "/");
    lilv_world_load_bundle(w.world, bundle);
    lilv_node_free(bundle);
    LilvNode* uri = lilv_new_uri(w.world, VELORIN_LV2_URI);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w.world), uri);
    lilv_node_free(uri);
    return plugin;
}

TEST(Lv2Host, DescribesAnInstrumentWithStereoOutMidiInAndEveryParameter) {
    World w;
    const LilvPlugin* plugin = loadVelorin(w);
    ASSERT_NE(plugin, nullptr) << "no plug-in " VELORIN_LV2_URI " in " VELORIN_LV2_BUNDLE;
    LilvNode* name = lilv_plugin_get_name(plugin);
    EXPECT_STREQ(lilv_node_as_string(name), "Velorin");
    lilv_node_free(name);
    EXPECT_TRUE(lilv_world_ask(w.world, lilv_plugin_get_uri(plugin), w.uri(LILV_NS_RDF "type"),
                               w.uri(LILV_NS_LV2 "InstrumentPlugin")));

    LilvNode* audio = w.uri(LILV_URI_AUDIO_PORT);
    LilvNode* output = w.uri(LILV_URI_OUTPUT_PORT);
    LilvNode* input = w.uri(LILV_URI_INPUT_PORT);
    LilvNode* atom = w.uri(LV2_ATOM__AtomPort);
    LilvNode* midiEvent = w.uri(LV2_MIDI__MidiEvent);
    EXPECT_EQ(lilv_plugin_get_num_ports_of_class(plugin, audio, output, nullptr), 2u);
    EXPECT_EQ(lilv_plugin_get_num_ports_of_class(plugin, audio, input, nullptr), 2u);  // the side-chain, optional
    bool midiIn = false;
    for (std::uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        midiIn = midiIn || (lilv_port_is_a(plugin, port, atom) && lilv_port_is_a(plugin, port, input) &&
                            lilv_port_supports_event(plugin, port, midiEvent));
    }
    EXPECT_TRUE(midiIn);

    // Every host parameter, by its label.
    LilvNodes* writable = lilv_world_find_nodes(w.world, lilv_plugin_get_uri(plugin), w.uri(LV2_PATCH__writable), nullptr);
    EXPECT_EQ(lilv_nodes_size(writable), 897u);
    std::vector<std::string> labels;
    LILV_FOREACH (nodes, it, writable) {
        LilvNode* label = lilv_world_get(w.world, lilv_nodes_get(writable, it), w.uri(LILV_NS_RDFS "label"), nullptr);
        labels.push_back(label != nullptr ? lilv_node_as_string(label) : "");
        lilv_node_free(label);
    }
    lilv_nodes_free(writable);
    for (const char* expected : {"Cutoff", "Filter Model", "Volume"})
        EXPECT_NE(std::find(labels.begin(), labels.end(), expected), labels.end()) << expected;
    w.freeNodes();
}

TEST(Lv2Host, PlaysMidiNotesIntoAudibleFiniteOutput) {
    World w;
    const LilvPlugin* plugin = loadVelorin(w);
    ASSERT_NE(plugin, nullptr);

    UridMap urids;
    const std::int32_t maxBlock = kBlock;
    const LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, urids(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t), urids(LV2_ATOM__Int), &maxBlock},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    const LV2_Feature mapFeature{LV2_URID__map, urids.feature()};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    const LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* features[] = {&mapFeature, &optionsFeature, &boundedFeature, nullptr};

    LilvInstance* instance = lilv_plugin_instantiate(plugin, kRate, features);
    ASSERT_NE(instance, nullptr);

    LilvNode* audio = w.uri(LILV_URI_AUDIO_PORT);
    LilvNode* control = w.uri(LILV_URI_CONTROL_PORT);
    LilvNode* atom = w.uri(LV2_ATOM__AtomPort);
    LilvNode* input = w.uri(LILV_URI_INPUT_PORT);
    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<std::vector<float>> outs, ins;
    std::vector<float> controls(ports, 0.0f);
    // At least the size the plug-in asks for (rsz:minimumSize): all parameters at once.
    std::vector<LV2_Atom> events(100000 / sizeof(LV2_Atom)), notifications(100000 / sizeof(LV2_Atom));
    outs.reserve(ports);
    ins.reserve(ports);
    for (std::uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        if (lilv_port_is_a(plugin, port, audio)) {
            auto& buffers = lilv_port_is_a(plugin, port, input) ? ins : outs;
            lilv_instance_connect_port(instance, i, buffers.emplace_back(kBlock, 0.0f).data());
        } else if (lilv_port_is_a(plugin, port, atom)) {
            lilv_instance_connect_port(instance, i, lilv_port_is_a(plugin, port, input) ? events.data() : notifications.data());
        } else if (lilv_port_is_a(plugin, port, control)) {
            LilvNode* def = nullptr;
            lilv_port_get_range(plugin, port, &def, nullptr, nullptr);
            controls[i] = def != nullptr ? lilv_node_as_float(def) : 0.0f;
            lilv_node_free(def);
            lilv_instance_connect_port(instance, i, &controls[i]);
        }
    }
    ASSERT_EQ(outs.size(), 2u);
    lilv_instance_activate(instance);

    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, urids.feature());
    auto runBlock = [&](const std::vector<std::array<std::uint8_t, 3>>& midi) {
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(events.data()), events.size() * sizeof(LV2_Atom));
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_sequence_head(&forge, &frame, 0);
        for (const auto& message : midi) {
            lv2_atom_forge_frame_time(&forge, 0);
            lv2_atom_forge_atom(&forge, 3, urids(LV2_MIDI__MidiEvent));
            lv2_atom_forge_write(&forge, message.data(), 3);
        }
        lv2_atom_forge_pop(&forge, &frame);
        notifications[0].type = 0;
        notifications[0].size = std::uint32_t((notifications.size() - 1) * sizeof(LV2_Atom));
        lilv_instance_run(instance, kBlock);
    };

    float peak = 0.0f;
    bool finite = true;
    runBlock({{0x90, 60, 100}, {0x90, 64, 90}, {0x90, 67, 80}});
    for (int block = 0; block < 48; ++block) {  // half a second
        if (block == 40) runBlock({{0x80, 60, 0}, {0x80, 64, 0}, {0x80, 67, 0}});
        else if (block > 0) runBlock({});
        for (const auto& channel : outs)
            for (float v : channel) {
                finite = finite && std::isfinite(v);
                peak = std::max(peak, std::fabs(v));
            }
    }
    EXPECT_TRUE(finite);
    EXPECT_GT(peak, 0.01f);
    EXPECT_LT(peak, 4.0f);

    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    w.freeNodes();
}

TEST(Lv2Host, Lv2infoListsThePorts) {
    const std::string bundle = VELORIN_LV2_BUNDLE;
    const std::string cmd = "LV2_PATH='" + bundle.substr(0, bundle.rfind('/')) + "' lv2info " VELORIN_LV2_URI " 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    std::array<char, 4096> buf{};
    while (fgets(buf.data(), int(buf.size()), pipe) != nullptr) text += buf.data();
    ASSERT_EQ(pclose(pipe), 0) << text;
    for (const char* expected : {"Name:              Velorin", "audio_out_1", "audio_out_2", "AtomPort", "Symbol:      latency",
                                 "Has latency:       yes", "Required Features: http://lv2plug.in/ns/ext/buf-size#boundedBlockLength"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text.substr(0, 2000);
}

}  // namespace
