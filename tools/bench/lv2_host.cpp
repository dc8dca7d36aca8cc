/*
 * Finds LV2 plug-ins through lilv and runs them one block at a time. The host loads the plug-in
 * world once and lends every instance its URID map and options, so it must outlive them. An
 * instance is used in a fixed order: instantiate, connectPorts, activate, then run as often as
 * needed. Work scheduled during a run is done immediately, but its responses queue up in the
 * instance until that run has returned.
 */
#include "lv2_host.h"

#include <lv2/buf-size/buf-size.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lv2host {

namespace {
constexpr std::size_t kAtomCapacity = 8192;  // in LV2_Atom units: 64 KiB per atom port
}

// Ids count up from 1 in order of first request, as 0 means no URID, and a repeated URI gets its
// old id back. The names point into the map's keys, which stay put as the map grows.
LV2_URID Urids::map(const char* uri) {
    const auto [it, added] = ids_.emplace(uri, LV2_URID(ids_.size() + 1));
    if (added) names_.push_back(it->first.c_str());
    return it->second;
}

LV2_URID Urids::mapThunk(LV2_URID_Map_Handle h, const char* uri) { return static_cast<Urids*>(h)->map(uri); }

const char* Urids::unmapThunk(LV2_URID_Unmap_Handle h, LV2_URID id) {
    const auto& names = static_cast<Urids*>(h)->names_;
    // Id 0 and ids not handed out yet give null.
    return id >= 1 && id <= names.size() ? names[id - 1] : nullptr;
}

Host::Host(double rate, int block)
    : world_(lilv_world_new()), rate_(rate), block_(block), maxBlock_(block), rateF_(static_cast<float>(rate)) {
    // A plug-in that brings up a toolkit on load needs no display here.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    lilv_world_load_all(world_);  // LV2_PATH, or the system's folders
    const LV2_URID intType = urids_.map(LV2_ATOM__Int);
    // Each option stores the address of its value, here members of the host, which is why they are
    // kept as fields and the host cannot be copied. The zeroed entry ends the list.
    options_ = {
        {LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_BUF_SIZE__minBlockLength), sizeof(std::int32_t), intType, &minBlock_},
        {LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t), intType, &maxBlock_},
        {LV2_OPTIONS_INSTANCE, 0, urids_.map("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof(float),
         urids_.map(LV2_ATOM__Float), &rateF_},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    audioClass_ = lilv_new_uri(world_, LILV_URI_AUDIO_PORT);
    controlClass_ = lilv_new_uri(world_, LILV_URI_CONTROL_PORT);
    atomClass_ = lilv_new_uri(world_, LV2_ATOM__AtomPort);
    inputClass_ = lilv_new_uri(world_, LILV_URI_INPUT_PORT);
}

Host::~Host() {
    // The nodes belong to the world, so they go first.
    for (LilvNode* n : {audioClass_, controlClass_, atomClass_, inputClass_}) lilv_node_free(n);
    lilv_world_free(world_);
}

const LilvPlugin* Host::find(const char* uriText) const {
    LilvNode* uri = lilv_new_uri(world_, uriText);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
    // Only the lookup key is freed; the plug-in found belongs to the world.
    lilv_node_free(uri);
    if (plugin == nullptr) std::fprintf(stderr, "%s: not found (is LV2_PATH set?)\n", uriText);
    return plugin;
}

std::unique_ptr<Instance> Host::instantiate(const LilvPlugin* plugin) {
    // Made before the plug-in itself, because the worker feature needs the address of its
    // schedule_ member. That address holds when the unique_ptr is moved.
    std::unique_ptr<Instance> inst(new Instance(*this, plugin));
    const LV2_Feature mapF{LV2_URID__map, &urids_.mapFeature};
    const LV2_Feature unmapF{LV2_URID__unmap, &urids_.unmapFeature};
    const LV2_Feature optionsF{LV2_OPTIONS__options, options_.data()};
    const LV2_Feature boundedF{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature workerF{LV2_WORKER__schedule, &inst->schedule_};
    const LV2_Feature* features[] = {&mapF, &unmapF, &optionsF, &boundedF, &workerF, nullptr};
    inst->lilv_ = lilv_plugin_instantiate(plugin, rate_, features);
    if (inst->lilv_ == nullptr) {
        std::fprintf(stderr, "%s: instantiation failed\n", lilv_node_as_uri(lilv_plugin_get_uri(plugin)));
        return nullptr;
    }
    // Null for a plug-in without a worker, which run and scheduleWork both check.
    inst->worker_ = static_cast<const LV2_Worker_Interface*>(
        lilv_instance_get_extension_data(inst->lilv_, LV2_WORKER__interface));
    return inst;
}

Instance::~Instance() {
    if (lilv_ == nullptr) return;
    if (active_) lilv_instance_deactivate(lilv_);
    lilv_instance_free(lilv_);
}

void Instance::connectPorts() {
    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin_);
    const auto block = static_cast<std::size_t>(host_.block_);
    // Sized once for all ports, since growing it later would invalidate the addresses already
    // connected.
    controls_.assign(ports, 0.0f);
    for (std::uint32_t p = 0; p < ports; ++p) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, p);
        const bool in = lilv_port_is_a(plugin_, port, host_.inputClass_);
        // A port of none of the classes below is connected to null.
        void* buffer = nullptr;
        if (lilv_port_is_a(plugin_, port, host_.audioClass_)) {
            // Growth of audio_ moves the inner vectors but not their samples, so the pointers
            // stored and connected here stay valid.
            float* data = audio_.emplace_back(block, 0.0f).data();
            (in ? audioIns_ : audioOuts_).push_back(data);
            buffer = data;
        } else if (lilv_port_is_a(plugin_, port, host_.atomClass_)) {
            // An empty sequence in, room for the plug-in's notifications out.
            auto& atoms = atoms_.emplace_back(kAtomCapacity);
            atoms[0].type = host_.urids_.map(LV2_ATOM__Sequence);
            // The size leaves out the atom's own header: element 0 is that header, element 1 the
            // 8-byte sequence body, and no events follow.
            atoms[0].size = sizeof(LV2_Atom_Sequence_Body);
            std::memset(&atoms[1], 0, sizeof(LV2_Atom_Sequence_Body));
            if (!in) atomOuts_.push_back(atoms_.size() - 1);
            buffer = atoms.data();
        } else if (lilv_port_is_a(plugin_, port, host_.controlClass_)) {
            LilvNode* def = nullptr;
            lilv_port_get_range(plugin_, port, &def, nullptr, nullptr);
            controls_[p] = def != nullptr ? lilv_node_as_float(def) : 0.0f;
            lilv_node_free(def);
            buffer = &controls_[p];
        }
        lilv_instance_connect_port(lilv_, p, buffer);
    }
}

void Instance::activate() {
    lilv_instance_activate(lilv_);
    active_ = true;
}

void Instance::run(std::uint32_t frames) {
    // An output atom's size tells the plug-in how much room it has, and the plug-in overwrites it
    // with what it wrote. Each run therefore restores the capacity less the header: 8191 * 8 =
    // 65528 bytes.
    for (std::size_t i : atomOuts_)
        atoms_[i][0].size = static_cast<std::uint32_t>((atoms_[i].size() - 1) * sizeof(LV2_Atom));
    lilv_instance_run(lilv_, frames);
    if (worker_ == nullptr) return;
    LV2_Handle handle = lilv_instance_get_handle(lilv_);
    while (!responses_.empty()) {
        // Taken off the queue before the call, so a response added during delivery is handled by
        // this same loop, in order.
        const std::vector<char> r = std::move(responses_.front());
        responses_.pop_front();
        if (worker_->work_response != nullptr)
            worker_->work_response(handle, static_cast<uint32_t>(r.size()), r.data());
    }
    // Called once per block, even when there were no responses.
    if (worker_->end_run != nullptr) worker_->end_run(handle);
}

// Does the work inside the plug-in's own call, so its time counts towards the run. It returns an
// error when the plug-in has no work function, and also while instantiation is still under way, as
// worker_ is not set yet.
LV2_Worker_Status Instance::scheduleWork(LV2_Worker_Schedule_Handle h, uint32_t size, const void* data) {
    auto* self = static_cast<Instance*>(h);
    if (self->worker_ == nullptr || self->worker_->work == nullptr) return LV2_WORKER_ERR_UNKNOWN;
    ++self->workCount_;
    return self->worker_->work(lilv_instance_get_handle(self->lilv_), &Instance::respond, self, size, data);
}

LV2_Worker_Status Instance::respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data) {
    auto* self = static_cast<Instance*>(h);
    const auto* bytes = static_cast<const char*>(data);
    // Copies the bytes, because the plug-in's buffer need not last until the response is
    // delivered.
    self->responses_.emplace_back(bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
}

}  // namespace lv2host
