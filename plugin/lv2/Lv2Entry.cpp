// The LV2 entry points: JUCE's wrapper (its entries renamed at build time, lv2/Lv2Bundle.cmake)
// behind a thin layer of ours. The wrapper writes its event output into a buffer of ours
// (Lv2HostOutput), which passes it on to the host's in an order and at a pace the host's buffer
// allows: the wrapper would lose what its buffer cannot hold, state:StateChanged among it, and a
// host that lost it would quit without saving a patch the player loaded.
// The wrapper sends a parameter's value to the host only when the parameter changes, so a host
// that shows the parameters (they are patch:writable properties) read 0 for every one until it was
// moved. This layer reports them all:
//   - in the first run after the instance is made (the registry's defaults),
//   - in the first run after a state is restored,
//   - in the run that brings the host's patch:Get (how hosts ask for the values);
// a report that does not fit in one run's output goes on in the next, each value once. It takes
// no lock.
// The editor's window, once the wrapper has made it, is settled for the host (Lv2UiWindow).

#include <lv2/atom/atom.h>
// The SDK's iteration macros put their loop variable in parentheses, which -Wparentheses flags
// wherever they are expanded in this file.
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "CreatedProcessor.h"
#include "Lv2UiWindow.h"
#include "Lv2HostOutput.h"

extern "C" {
const LV2_Descriptor* velorin_juce_lv2_descriptor(uint32_t index);
const LV2UI_Descriptor* velorin_juce_lv2ui_descriptor(uint32_t index);
}

namespace {

struct Instance {
    LV2_Handle wrapped = nullptr;                 // JUCE's instance
    juce::AudioProcessor* processor = nullptr;    // its processor
    uint32_t controlPort = 0;                     // the host's event input (patch messages, MIDI); its output follows
    // Written: connect_port; read: run (one thread, as LV2 rules).
    const LV2_Atom_Sequence* control = nullptr;
    LV2_Atom_Sequence* notify = nullptr;
    LV2_URID sequence = 0, object = 0, blank = 0, patchGet = 0;
    std::unique_ptr<velorin::Lv2HostOutput> output;  // made by instantiate; then connect_port and run only
    // Written: instantiate, state restore (any thread), run; read: run (the audio thread).
    std::atomic<bool> announce{true};
};

const LV2_Descriptor& wrapped() { return *velorin_juce_lv2_descriptor(0); }

const void* featureData(const LV2_Feature* const* features, const char* uri) {
    for (auto f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
    return nullptr;
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features) {
    auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(featureData(features, LV2_URID__map)));
    if (map == nullptr) return nullptr;
    velorin::takeCreatedProcessor();
    LV2_Handle handle = wrapped().instantiate(&wrapped(), rate, bundle, features);
    auto* processor = velorin::takeCreatedProcessor();
    if (handle == nullptr || processor == nullptr) {
        if (handle != nullptr) wrapped().cleanup(handle);
        return nullptr;
    }
    // No exception may reach the host: without memory for our side, there is no instance.
    std::unique_ptr<Instance> self;
    try {
        self = std::make_unique<Instance>();
        self->output = std::make_unique<velorin::Lv2HostOutput>(*processor, wrapped().URI, *map);
    } catch (const std::exception&) {
        wrapped().cleanup(handle);
        return nullptr;
    }
    self->wrapped = handle;
    self->processor = processor;
    // The wrapper numbers the audio ports first, inputs then outputs, then its event input.
    self->controlPort = uint32_t(processor->getTotalNumInputChannels() + processor->getTotalNumOutputChannels());
    self->sequence = map->map(map->handle, LV2_ATOM__Sequence);
    self->object = map->map(map->handle, LV2_ATOM__Object);
    self->blank = map->map(map->handle, LV2_ATOM__Blank);
    self->patchGet = map->map(map->handle, LV2_PATCH__Get);
    return self.release();
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
    auto& self = *static_cast<Instance*>(handle);
    if (port == self.controlPort) self.control = static_cast<const LV2_Atom_Sequence*>(data);
    if (port == self.controlPort + 1) {
        self.notify = static_cast<LV2_Atom_Sequence*>(data);
        data = self.output->wrapperBuffer();
    }
    wrapped().connect_port(self.wrapped, port, data);
}

void activate(LV2_Handle handle) {
    if (wrapped().activate != nullptr) wrapped().activate(static_cast<Instance*>(handle)->wrapped);
}

void deactivate(LV2_Handle handle) {
    if (wrapped().deactivate != nullptr) wrapped().deactivate(static_cast<Instance*>(handle)->wrapped);
}

// The host asks for every value with a patch:Get (with or without a subject or property).
bool hostAsks(const Instance& self) {
    if (self.control == nullptr || self.control->atom.type != self.sequence) return false;
    LV2_ATOM_SEQUENCE_FOREACH (self.control, event) {
        if (event->body.type != self.object && event->body.type != self.blank) continue;
        if (reinterpret_cast<const LV2_Atom_Object*>(&event->body)->body.otype == self.patchGet) return true;
    }
    return false;
}

void run(LV2_Handle handle, uint32_t frames) {
    auto& self = *static_cast<Instance*>(handle);
    if (hostAsks(self)) self.announce.store(true, std::memory_order_relaxed);
    if (self.announce.exchange(false, std::memory_order_acq_rel)) self.output->reportAll();
    // The host sets the output's size to its capacity before the run.
    const uint32_t capacity = self.notify != nullptr ? self.notify->atom.size : 0;
    self.output->prepareWrapperBuffer();
    wrapped().run(self.wrapped, frames);
    self.output->write(self.notify, capacity);
}

void cleanup(LV2_Handle handle) {
    auto* self = static_cast<Instance*>(handle);
    wrapped().cleanup(self->wrapped);
    delete self;
}

const LV2_State_Interface& wrappedState() {
    return *static_cast<const LV2_State_Interface*>(wrapped().extension_data(LV2_STATE__interface));
}

LV2_State_Status saveState(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t flags,
                           const LV2_Feature* const* features) {
    return wrappedState().save(static_cast<Instance*>(handle)->wrapped, store, state, flags, features);
}

LV2_State_Status restoreState(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                              uint32_t flags, const LV2_Feature* const* features) {
    auto& self = *static_cast<Instance*>(handle);
    const auto status = wrappedState().restore(self.wrapped, retrieve, state, flags, features);
    self.announce.store(true, std::memory_order_release);
    return status;
}

const void* extensionData(const char* uri) {
    static const LV2_State_Interface state{saveState, restoreState};
    if (std::strcmp(uri, LV2_STATE__interface) == 0) return wrapped().extension_data(uri) != nullptr ? &state : nullptr;
    // Everything else (the generator's entry among it) takes no instance.
    return wrapped().extension_data(uri);
}

// The editor reaches JUCE's instance through the host's instance-access feature, which carries
// our instance: it gets JUCE's in its place.
LV2UI_Handle instantiateUi(const LV2UI_Descriptor*, const char* plugin, const char* bundle, LV2UI_Write_Function write,
                           LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
    std::vector<LV2_Feature> copies;
    for (auto f = features; f != nullptr && *f != nullptr; ++f) copies.push_back(**f);
    std::vector<const LV2_Feature*> list;
    for (auto& f : copies) {
        if (std::strcmp(f.URI, LV2_INSTANCE_ACCESS_URI) == 0 && f.data != nullptr) f.data = static_cast<Instance*>(f.data)->wrapped;
        list.push_back(&f);
    }
    list.push_back(nullptr);
    const auto* ui = velorin_juce_lv2ui_descriptor(0);
    auto* handle = ui->instantiate(ui, plugin, bundle, write, controller, widget, list.data());
    if (handle != nullptr && widget != nullptr) velorin::settleLv2UiWindow(*widget);
    return handle;
}

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    if (index != 0) return nullptr;
    static const LV2_Descriptor descriptor{wrapped().URI, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData};
    return &descriptor;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    const auto* ui = velorin_juce_lv2ui_descriptor(index);
    if (ui == nullptr) return nullptr;
    static const LV2UI_Descriptor descriptor = [ui] {
        auto d = *ui;
        d.instantiate = instantiateUi;
        return d;
    }();
    return &descriptor;
}
