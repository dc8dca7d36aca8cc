// The built LV2 bundle's description, as a host reads it through lilv: choice points at the plain
// values the parameters take, the side-chain input marked as one (with the port layout unchanged),
// the maintainer without the bundle's own file for an address, and no preset without a label; and
// as the LV2 validator reads it: without an error.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <lv2/port-groups/port-groups.h>
#include <lv2/presets/presets.h>

#include "lv2_rig.h"

namespace {

using namespace lv2rig;

class Lv2Bundle : public ::testing::Test {
protected:
    World w;
    const LilvPlugin* plugin = loadVelorin(w);
    std::string get(const LilvNode* subject, const char* predicate) {
        LilvNode* node = lilv_world_get(w.world, subject, w.uri(predicate), nullptr);
        std::string text = node != nullptr ? lilv_node_as_string(node) : "";
        lilv_node_free(node);
        return text;
    }
    // Scale points of one parameter, value -> label.
    std::map<float, std::string> points(const char* id) {
        std::map<float, std::string> result;
        LilvNode* parameter = w.uri(std::string(VELORIN_LV2_URI ":") + id);
        LilvNodes* nodes = lilv_world_find_nodes(w.world, parameter, w.uri(LILV_NS_LV2 "scalePoint"), nullptr);
        LILV_FOREACH (nodes, it, nodes) {
            const LilvNode* point = lilv_nodes_get(nodes, it);
            result[std::stof(get(point, LILV_NS_RDF "value"))] = get(point, LILV_NS_RDFS "label");
        }
        lilv_nodes_free(nodes);
        return result;
    }
};

TEST_F(Lv2Bundle, ChoicePointsSitAtThePlainValuesTheyName) {
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(points("osc1_wave"), (std::map<float, std::string>{{0.0f, "SIN"}, {1.0f, "TRI"}, {2.0f, "SAW"}, {3.0f, "PLS"}}));
    EXPECT_EQ(points("filter_model").at(3.0f), "SVF");
    // Every parameter with points: one per whole value of its range, from its minimum to its maximum.
    LilvNodes* writable = lilv_world_find_nodes(w.world, lilv_plugin_get_uri(plugin), w.uri(LV2_PATCH__writable), nullptr);
    int withPoints = 0;
    LILV_FOREACH (nodes, it, writable) {
        const LilvNode* parameter = lilv_nodes_get(writable, it);
        const std::string uri = lilv_node_as_uri(parameter);
        const auto found = points(parameterId(uri).c_str());
        if (found.empty()) continue;
        ++withPoints;
        const float min = std::stof(get(parameter, LILV_NS_LV2 "minimum"));
        const float max = std::stof(get(parameter, LILV_NS_LV2 "maximum"));
        ASSERT_EQ(found.size(), std::size_t(max - min) + 1) << uri;
        float expected = min;
        for (const auto& [value, label] : found) EXPECT_EQ(value, expected++) << uri << " " << label;
    }
    lilv_nodes_free(writable);
    EXPECT_GT(withPoints, 200);  // the choice parameters
}

TEST_F(Lv2Bundle, TheInputIsTheSideChainAndKeepsItsPorts) {
    ASSERT_NE(plugin, nullptr);
    LilvNode* sideChain = w.uri(LILV_NS_LV2 "isSideChain");
    // The layout hosts saved sessions with: audio inputs at indices 0 and 1, the same symbols.
    for (std::uint32_t index : {0u, 1u}) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        ASSERT_NE(port, nullptr);
        EXPECT_TRUE(lilv_port_is_a(plugin, port, w.uri(LILV_URI_INPUT_PORT)));
        EXPECT_EQ(std::string(lilv_node_as_string(lilv_port_get_symbol(plugin, port))), "audio_in_" + std::to_string(index + 1));
        EXPECT_TRUE(lilv_port_has_property(plugin, port, sideChain)) << index;
        EXPECT_TRUE(lilv_port_has_property(plugin, port, w.uri(LILV_NS_LV2 "connectionOptional"))) << index;
    }
    for (std::uint32_t index : {2u, 3u})
        EXPECT_FALSE(lilv_port_has_property(plugin, lilv_plugin_get_port_by_index(plugin, index), sideChain)) << index;
    EXPECT_EQ(get(lilv_plugin_get_uri(plugin), LV2_PORT_GROUPS__mainInput), "");
    EXPECT_NE(get(lilv_plugin_get_uri(plugin), LV2_PORT_GROUPS__mainOutput), "");
}

TEST_F(Lv2Bundle, TheMaintainerHasANameAndNoAddressOfTheBundlesOwnFile) {
    ASSERT_NE(plugin, nullptr);
    LilvNode* name = lilv_plugin_get_author_name(plugin);
    LilvNode* email = lilv_plugin_get_author_email(plugin);
    LilvNode* homepage = lilv_plugin_get_author_homepage(plugin);
    EXPECT_STREQ(name != nullptr ? lilv_node_as_string(name) : "", "Tessaline");
    EXPECT_EQ(email, nullptr) << lilv_node_as_string(email);
    EXPECT_EQ(homepage, nullptr) << lilv_node_as_string(homepage);
    lilv_node_free(name);
    lilv_node_free(email);
    lilv_node_free(homepage);
}

TEST_F(Lv2Bundle, NoPresetWithoutALabel) {
    ASSERT_NE(plugin, nullptr);
    LilvNodes* presets = lilv_plugin_get_related(plugin, w.uri(LV2_PRESETS__Preset));
    LILV_FOREACH (nodes, it, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, it);
        lilv_world_load_resource(w.world, preset);
        EXPECT_NE(get(preset, LILV_NS_RDFS "label"), "") << lilv_node_as_uri(preset);
    }
    lilv_nodes_free(presets);
}

// lv2_validate (lv2-dev, with sordi's checker) on the bundle's files. Each error is a line
// "error: ..." and the indented lines of the statement it is about; one that names anything of ours
// is in our files (errors in LV2's own vocabulary files are not ours to mend).
TEST(Lv2BundleFiles, TheValidatorFindsNoErrorInThem) {
    std::string command = "lv2_validate";
    for (const char* file : {"manifest.ttl", "dsp.ttl", "ui.ttl"})
        command += std::string(" '") + VELORIN_LV2_BUNDLE + "/" + file + "'";
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    ::pclose(pipe);
    ASSERT_NE(output.find(" restrictions)"), std::string::npos)
        << "the validator did not run (scripts/setup.sh installs lv2-dev and sordi):\n" << output;

    std::vector<std::string> errors;
    std::size_t at = 0;
    while ((at = output.find("error: ", at)) != std::string::npos) {
        auto end = output.find('\n', at);
        while (end != std::string::npos && end + 1 < output.size() && (output[end + 1] == ' ' || output[end + 1] == '\n'))
            end = output.find('\n', end + 1);
        auto error = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (error.find(VELORIN_LV2_URI) != std::string::npos) errors.push_back(std::move(error));
        at = end == std::string::npos ? output.size() : end;
    }
    EXPECT_TRUE(errors.empty()) << errors.size() << " errors in our files, the first:\n" << errors.front();
}

}  // namespace
