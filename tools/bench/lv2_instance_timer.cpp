// What one more plug-in instance costs a host: loads LV2 plug-ins by URI through lilv and times, N
// times over, the instantiation and then the activation with the first block (ports connected,
// one run). Every instance stays alive until the plug-in's last one is made, as in a session that
// loads a track per instance; the first instance of a process also pays for whatever the plug-in
// builds once. Prints the first, the minimum and the median of the later ones, in milliseconds.
//
//   LV2_PATH=... lv2_instance_timer [-n COUNT] [-r RATE] [-b BLOCK] URI...

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The URID map and unmap a host hands to its plug-ins.
class Urids {
public:
    LV2_URID map(const char* uri) {
        const auto [it, added] = ids_.emplace(uri, LV2_URID(ids_.size() + 1));
        if (added) names_.push_back(it->first.c_str());
        return it->second;
    }
    LV2_URID_Map mapFeature{this, [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<Urids*>(h)->map(uri); }};
    LV2_URID_Unmap unmapFeature{this, [](LV2_URID_Unmap_Handle h, LV2_URID id) -> const char* {
                                    const auto& names = static_cast<Urids*>(h)->names_;
                                    return id >= 1 && id <= names.size() ? names[id - 1] : nullptr;
                                }};

private:
    std::map<std::string, LV2_URID> ids_;
    std::vector<const char*> names_;
};

// One instance with its buffers. Work a plug-in schedules runs at once, on the calling thread.
struct Instance {
    LilvInstance* lilv = nullptr;
    const LV2_Worker_Interface* worker = nullptr;
    LV2_Worker_Schedule schedule{this, &Instance::scheduleWork};
    std::vector<std::vector<float>> audio;
    std::vector<float> controls;
    std::vector<std::vector<LV2_Atom>> atoms;

    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data) {
        auto* self = static_cast<Instance*>(h);
        if (self->worker != nullptr && self->worker->work_response != nullptr)
            return self->worker->work_response(lilv_instance_get_handle(self->lilv), size, data);
        return LV2_WORKER_SUCCESS;
    }
    static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle h, uint32_t size, const void* data) {
        auto* self = static_cast<Instance*>(h);
        if (self->worker == nullptr || self->worker->work == nullptr) return LV2_WORKER_ERR_UNKNOWN;
        return self->worker->work(lilv_instance_get_handle(self->lilv), &Instance::respond, self, size, data);
    }
};

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

void report(const char* what, const std::vector<double>& ms) {
    if (ms.empty()) return;
    const std::vector<double> later(ms.begin() + 1, ms.end());
    std::printf("  %-22s first %8.2f", what, ms.front());
    if (!later.empty())
        std::printf("   later: min %8.2f  median %8.2f  (%zu)", *std::min_element(later.begin(), later.end()),
                    median(later), later.size());
    std::printf("\n");
}

// Times `count` instances of one plug-in; false when it cannot be found or instantiated.
bool timePlugin(LilvWorld* world, const char* uriText, int count, double rate, int block) {
    LilvNode* uri = lilv_new_uri(world, uriText);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    if (plugin == nullptr) {
        std::fprintf(stderr, "%s: not found (is LV2_PATH set?)\n", uriText);
        return false;
    }

    Urids urids;
    const std::int32_t minBlock = 1, maxBlock = block;
    const float sampleRate = static_cast<float>(rate);
    const LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__minBlockLength), sizeof(std::int32_t),
         urids.map(LV2_ATOM__Int), &minBlock},
        {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t),
         urids.map(LV2_ATOM__Int), &maxBlock},
        {LV2_OPTIONS_INSTANCE, 0, urids.map("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof(float),
         urids.map(LV2_ATOM__Float), &sampleRate},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};

    LilvNode* audioClass = lilv_new_uri(world, LILV_URI_AUDIO_PORT);
    LilvNode* controlClass = lilv_new_uri(world, LILV_URI_CONTROL_PORT);
    LilvNode* atomClass = lilv_new_uri(world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri(world, LILV_URI_INPUT_PORT);
    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);

    std::vector<std::unique_ptr<Instance>> live;
    std::vector<double> instantiateMs, firstBlockMs;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        auto inst = std::make_unique<Instance>();
        const LV2_Feature mapF{LV2_URID__map, &urids.mapFeature};
        const LV2_Feature unmapF{LV2_URID__unmap, &urids.unmapFeature};
        const LV2_Feature optionsF{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
        const LV2_Feature boundedF{LV2_BUF_SIZE__boundedBlockLength, nullptr};
        const LV2_Feature workerF{LV2_WORKER__schedule, &inst->schedule};
        const LV2_Feature* features[] = {&mapF, &unmapF, &optionsF, &boundedF, &workerF, nullptr};

        auto start = std::chrono::steady_clock::now();
        inst->lilv = lilv_plugin_instantiate(plugin, rate, features);
        instantiateMs.push_back(msSince(start));
        if (inst->lilv == nullptr) {
            std::fprintf(stderr, "%s: instantiation failed\n", uriText);
            ok = false;
            break;
        }
        inst->worker = static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(inst->lilv, LV2_WORKER__interface));

        start = std::chrono::steady_clock::now();
        inst->controls.assign(ports, 0.0f);
        for (std::uint32_t p = 0; p < ports; ++p) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
            void* buffer = nullptr;
            if (lilv_port_is_a(plugin, port, audioClass)) {
                buffer = inst->audio.emplace_back(static_cast<std::size_t>(block), 0.0f).data();
            } else if (lilv_port_is_a(plugin, port, atomClass)) {
                // An empty sequence in, room for the plug-in's notifications out.
                auto& atoms = inst->atoms.emplace_back(8192);
                const bool in = lilv_port_is_a(plugin, port, inputClass);
                atoms[0].type = urids.map(LV2_ATOM__Sequence);
                atoms[0].size = in ? sizeof(LV2_Atom_Sequence_Body)
                                   : static_cast<std::uint32_t>((atoms.size() - 1) * sizeof(LV2_Atom));
                if (in) std::memset(&atoms[1], 0, sizeof(LV2_Atom_Sequence_Body));
                buffer = atoms.data();
            } else if (lilv_port_is_a(plugin, port, controlClass)) {
                LilvNode* def = nullptr;
                lilv_port_get_range(plugin, port, &def, nullptr, nullptr);
                inst->controls[p] = def != nullptr ? lilv_node_as_float(def) : 0.0f;
                lilv_node_free(def);
                buffer = &inst->controls[p];
            }
            lilv_instance_connect_port(inst->lilv, p, buffer);
        }
        lilv_instance_activate(inst->lilv);
        lilv_instance_run(inst->lilv, static_cast<std::uint32_t>(block));
        firstBlockMs.push_back(msSince(start));
        live.push_back(std::move(inst));
    }

    std::printf("%s (%zu instances at %.0f Hz)\n", uriText, live.size(), rate);
    report("instantiate", instantiateMs);
    report("activate + 1st block", firstBlockMs);
    std::vector<double> total(firstBlockMs.size());
    for (std::size_t i = 0; i < total.size(); ++i) total[i] = instantiateMs[i] + firstBlockMs[i];
    report("both", total);

    for (auto& inst : live) {
        lilv_instance_deactivate(inst->lilv);
        lilv_instance_free(inst->lilv);
    }
    for (LilvNode* n : {audioClass, controlClass, atomClass, inputClass}) lilv_node_free(n);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 10, block = 512;
    double rate = 48000.0;
    std::vector<const char*> uris;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) count = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc) rate = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "-b") == 0 && i + 1 < argc) block = std::max(1, std::atoi(argv[++i]));
        else uris.push_back(argv[i]);
    }
    if (uris.empty() || !(rate > 0.0)) {
        std::fprintf(stderr, "usage: LV2_PATH=... %s [-n COUNT] [-r RATE] [-b BLOCK] URI...\n", argv[0]);
        return 2;
    }
    // A plug-in that brings up a toolkit on load needs no display for this.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);  // LV2_PATH, or the system's folders
    int failed = 0;
    for (const char* uri : uris) failed += timePlugin(world, uri, count, rate, block) ? 0 : 1;
    lilv_world_free(world);
    return failed == 0 ? 0 : 1;
}
