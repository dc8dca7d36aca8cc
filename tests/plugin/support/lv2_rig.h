#pragma once
// A small LV2 host on lilv for the bundle's tests: the world with the built bundle loaded, the URID
// map a host hands its plug-ins, and one instance with its ports connected that runs blocks of
// MIDI and patch messages and reads back the parameter values the plug-in reports.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace lv2rig {

inline constexpr double kRate = 48000.0;
inline constexpr std::int32_t kBlock = 512;
// The host parameters the plug-in exports, each a patch:writable of the bundle.
inline constexpr std::size_t kParameters = 897;

// The URID map (and unmap) a host hands to its plug-ins.
class UridMap {
public:
    LV2_URID_Map* feature() { return &map_; }
    LV2_URID operator()(const char* uri) { return map(this, uri); }
    std::string uri(LV2_URID id) const {
        for (const auto& [text, urid] : ids_)
            if (urid == id) return text;
        return {};
    }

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
    std::vector<LilvNode*> nodes;
    World() = default;
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    ~World() {
        for (LilvNode* n : nodes) lilv_node_free(n);
        lilv_world_free(world);
    }
    LilvNode* uri(const char* text) { return nodes.emplace_back(lilv_new_uri(world, text)); }
    LilvNode* uri(const std::string& text) { return uri(text.c_str()); }
};

// The plug-in from the built bundle, or from a copy of it at `bundlePath`.
inline const LilvPlugin* loadVelorin(World& w, const std::string& bundlePath = VELORIN_LV2_BUNDLE) {
    LilvNode* bundle = lilv_new_file_uri(w.world, nullptr, (bundlePath + "/").c_str());
    lilv_world_load_bundle(w.world, bundle);
    lilv_node_free(bundle);
    LilvNode* uri = lilv_new_uri(w.world, VELORIN_LV2_URI);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w.world), uri);
    lilv_node_free(uri);
    // Loads the description (dsp.ttl) now, so that queries of the world see it.
    if (plugin != nullptr) lilv_plugin_get_num_ports(plugin);
    return plugin;
}

// A parameter's id from its property URI (the plug-in's URI, ":" and the id).
inline std::string parameterId(const std::string& property) {
    const std::string prefix = VELORIN_LV2_URI ":";
    return property.compare(0, prefix.size(), prefix) == 0 ? property.substr(prefix.size()) : std::string();
}

// One instance with every port connected; the host's side of its event ports.
class Instance {
public:
    using Midi = std::array<std::uint8_t, 3>;

    Instance(World& w, const LilvPlugin* plugin) : plugin_(plugin) {
        options_ = {LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, urids(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t),
                                       urids(LV2_ATOM__Int), &maxBlock_},
                    LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
        mapFeature_ = {LV2_URID__map, urids.feature()};
        optionsFeature_ = {LV2_OPTIONS__options, options_.data()};
        boundedFeature_ = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        features_ = {&mapFeature_, &optionsFeature_, &boundedFeature_, nullptr};
        instance_ = lilv_plugin_instantiate(plugin, kRate, features_.data());
        if (instance_ == nullptr) return;
        LilvNode* audio = w.uri(LILV_URI_AUDIO_PORT);
        LilvNode* control = w.uri(LILV_URI_CONTROL_PORT);
        LilvNode* atom = w.uri(LV2_ATOM__AtomPort);
        LilvNode* input = w.uri(LILV_URI_INPUT_PORT);
        const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
        controls_.assign(ports, 0.0f);
        outs.reserve(ports);
        ins_.reserve(ports);
        for (std::uint32_t i = 0; i < ports; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            if (lilv_port_is_a(plugin, port, audio)) {
                auto& buffers = lilv_port_is_a(plugin, port, input) ? ins_ : outs;
                lilv_instance_connect_port(instance_, i, buffers.emplace_back(kBlock, 0.0f).data());
            } else if (lilv_port_is_a(plugin, port, atom)) {
                lilv_instance_connect_port(instance_, i, lilv_port_is_a(plugin, port, input) ? events_.data() : notifications_.data());
            } else if (lilv_port_is_a(plugin, port, control)) {
                LilvNode* def = nullptr;
                lilv_port_get_range(plugin, port, &def, nullptr, nullptr);
                controls_[i] = def != nullptr ? lilv_node_as_float(def) : 0.0f;
                lilv_node_free(def);
                lilv_instance_connect_port(instance_, i, &controls_[i]);
            }
        }
        lilv_instance_activate(instance_);
    }
    ~Instance() {
        if (instance_ == nullptr) return;
        lilv_instance_deactivate(instance_);
        lilv_instance_free(instance_);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool valid() const { return instance_ != nullptr; }
    // What a host hands its plug-in's editor through the instance-access feature.
    LV2_Handle handle() const { return lilv_instance_get_handle(instance_); }

    // One block with these MIDI messages at its start, and a patch:Get first when asked for; returns
    // the parameter values the plug-in reported in it (patch:Set), by parameter id.
    std::map<std::string, float> run(const std::vector<Midi>& midi = {}, bool askForValues = false,
                                     const std::map<std::string, float>& set = {}) {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, urids.feature());
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(events_.data()), events_.size() * sizeof(LV2_Atom));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        if (askForValues) {
            lv2_atom_forge_frame_time(&forge, 0);
            LV2_Atom_Forge_Frame get;
            lv2_atom_forge_object(&forge, &get, 0, urids(LV2_PATCH__Get));
            lv2_atom_forge_pop(&forge, &get);
        }
        for (const auto& [id, value] : set) {
            lv2_atom_forge_frame_time(&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object(&forge, &object, 0, urids(LV2_PATCH__Set));
            lv2_atom_forge_key(&forge, urids(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge, urids((VELORIN_LV2_URI ":" + id).c_str()));
            lv2_atom_forge_key(&forge, urids(LV2_PATCH__value));
            lv2_atom_forge_float(&forge, value);
            lv2_atom_forge_pop(&forge, &object);
        }
        for (const auto& message : midi) {
            lv2_atom_forge_frame_time(&forge, 0);
            lv2_atom_forge_atom(&forge, 3, urids(LV2_MIDI__MidiEvent));
            lv2_atom_forge_write(&forge, message.data(), 3);
        }
        lv2_atom_forge_pop(&forge, &sequence);
        // The host hands the output port its capacity.
        notifications_[0].type = 0;
        notifications_[0].size = std::uint32_t(std::min(outputCapacity, (notifications_.size() - 1) * sizeof(LV2_Atom)));
        lilv_instance_run(instance_, kBlock);
        return reported();
    }

    // The plug-in's saved state, as LV2's state interface hands it out (keys and types by URI, as
    // a host keeps them), and restoring it.
    struct Property {
        std::string key, type;
        std::uint32_t flags;
        std::vector<std::uint8_t> value;
    };
    std::vector<Property> save() {
        std::vector<Raw> raw;
        const auto* interface = stateInterface();
        if (interface == nullptr) return {};
        interface->save(lilv_instance_get_handle(instance_), &store, &raw, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features_.data());
        std::vector<Property> state;
        for (auto& p : raw) state.push_back({urids.uri(p.key), urids.uri(p.type), p.flags, std::move(p.value)});
        return state;
    }
    bool restore(const std::vector<Property>& state) {
        std::vector<Raw> raw;
        for (const auto& p : state) raw.push_back({urids(p.key.c_str()), urids(p.type.c_str()), p.flags, p.value});
        const auto* interface = stateInterface();
        return interface != nullptr &&
               interface->restore(lilv_instance_get_handle(instance_), &retrieve, &raw, 0, features_.data()) == LV2_STATE_SUCCESS;
    }

    UridMap urids;
    // Of the last run: the parameters reported, in order and as often as they were, and the
    // state:StateChanged notes, and whether one came first.
    std::vector<std::string> reports;
    int stateChanges = 0;
    bool stateChangeFirst = false;
    std::vector<std::vector<float>> outs;
    // The bytes the host offers the event output in each run, at most its buffer's.
    std::size_t outputCapacity = 100000;

private:
    struct Raw {
        std::uint32_t key, type, flags;
        std::vector<std::uint8_t> value;
    };
    const LV2_State_Interface* stateInterface() const {
        return static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
    }
    static LV2_State_Status store(LV2_State_Handle handle, std::uint32_t key, const void* value, std::size_t size,
                                  std::uint32_t type, std::uint32_t flags) {
        const auto* bytes = static_cast<const std::uint8_t*>(value);
        static_cast<std::vector<Raw>*>(handle)->push_back({key, type, flags, {bytes, bytes + size}});
        return LV2_STATE_SUCCESS;
    }
    static const void* retrieve(LV2_State_Handle handle, std::uint32_t key, std::size_t* size, std::uint32_t* type,
                                std::uint32_t* flags) {
        for (const auto& p : *static_cast<std::vector<Raw>*>(handle))
            if (p.key == key) {
                *size = p.value.size();
                *type = p.type;
                *flags = p.flags;
                return p.value.data();
            }
        return nullptr;
    }

    std::map<std::string, float> reported() {
        std::map<std::string, float> values;
        reports.clear();
        stateChanges = 0;
        stateChangeFirst = false;
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(notifications_.data());
        const LV2_URID object = urids(LV2_ATOM__Object), set = urids(LV2_PATCH__Set);
        LV2_ATOM_SEQUENCE_FOREACH (sequence, event) {
            if (event->body.type != object) continue;
            const auto* body = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            if (body->body.otype == urids(LV2_STATE__StateChanged)) {
                stateChangeFirst = stateChangeFirst || reinterpret_cast<const LV2_Atom_Event*>(sequence + 1) == event;
                ++stateChanges;
            }
            if (body->body.otype != set) continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get(body, urids(LV2_PATCH__property), &property, urids(LV2_PATCH__value), &value, 0);
            if (property == nullptr || value == nullptr || value->type != urids(LV2_ATOM__Float)) continue;
            const auto id = parameterId(urids.uri(reinterpret_cast<const LV2_Atom_URID*>(property)->body));
            values[id] = reinterpret_cast<const LV2_Atom_Float*>(value)->body;
            reports.push_back(id);
        }
        return values;
    }

    const LilvPlugin* plugin_;
    std::int32_t maxBlock_ = kBlock;
    std::array<LV2_Options_Option, 2> options_{};
    LV2_Feature mapFeature_{}, optionsFeature_{}, boundedFeature_{};
    std::array<const LV2_Feature*, 4> features_{};
    LilvInstance* instance_ = nullptr;
    std::vector<float> controls_;
    std::vector<std::vector<float>> ins_;
    // At least the size the plug-in asks for (rsz:minimumSize): all parameters at once.
    std::vector<LV2_Atom> events_ = std::vector<LV2_Atom>(100000 / sizeof(LV2_Atom));
    std::vector<LV2_Atom> notifications_ = std::vector<LV2_Atom>(100000 / sizeof(LV2_Atom));
};

}  // namespace lv2rig
