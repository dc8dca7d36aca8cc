// A small LV2 host for the bench tools: loads plug-ins through lilv, hands them a URID map, the
// block-length options and a worker, and connects every port to a buffer of its own.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lv2host {

// The URID map and unmap a host hands to its plug-ins.
class Urids {
public:
    LV2_URID map(const char* uri);
    LV2_URID_Map mapFeature{this, &Urids::mapThunk};
    LV2_URID_Unmap unmapFeature{this, &Urids::unmapThunk};

private:
    static LV2_URID mapThunk(LV2_URID_Map_Handle h, const char* uri);
    static const char* unmapThunk(LV2_URID_Unmap_Handle h, LV2_URID id);
    std::map<std::string, LV2_URID> ids_;
    std::vector<const char*> names_;
};

class Host;

// One instance with its port buffers. Work the plug-in schedules runs at once on the calling
// thread; its responses wait for the end of the block, as a host's worker would deliver them.
class Instance {
public:
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Gives every port a buffer (controls at their defaults) and connects it.
    void connectPorts();
    void activate();
    // One block of `frames` (at most the host's block): the output atoms get their room back,
    // the plug-in runs, then the responses of work it scheduled are delivered.
    void run(std::uint32_t frames);

    std::vector<float*>& audioIns() { return audioIns_; }
    std::vector<float*>& audioOuts() { return audioOuts_; }
    const LilvPlugin* plugin() const { return plugin_; }
    // Work items the plug-in has scheduled so far.
    std::uint64_t workCount() const { return workCount_; }

private:
    friend class Host;
    Instance(Host& host, const LilvPlugin* plugin) : host_(host), plugin_(plugin) {}
    static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle h, uint32_t size, const void* data);
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data);

    Host& host_;
    const LilvPlugin* plugin_;
    LilvInstance* lilv_ = nullptr;
    const LV2_Worker_Interface* worker_ = nullptr;
    LV2_Worker_Schedule schedule_{this, &Instance::scheduleWork};
    bool active_ = false;
    std::uint64_t workCount_ = 0;
    std::deque<std::vector<char>> responses_;
    std::vector<std::vector<float>> audio_;
    std::vector<float*> audioIns_, audioOuts_;
    std::vector<float> controls_;
    std::vector<std::vector<LV2_Atom>> atoms_;
    std::vector<std::size_t> atomOuts_;
};

// The world, the features and the settings shared by every instance it makes.
class Host {
public:
    Host(double rate, int block);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Null (with a message on stderr) when the URI names no installed plug-in.
    const LilvPlugin* find(const char* uri) const;
    // Instantiates only: no port is connected yet. Null (with a message) when it fails.
    std::unique_ptr<Instance> instantiate(const LilvPlugin* plugin);

    double rate() const { return rate_; }
    int block() const { return block_; }

private:
    friend class Instance;
    LilvWorld* world_;
    double rate_;
    int block_;
    std::int32_t minBlock_ = 1, maxBlock_;
    float rateF_;
    Urids urids_;
    std::vector<LV2_Options_Option> options_;
    LilvNode *audioClass_, *controlClass_, *atomClass_, *inputClass_;
};

}  // namespace lv2host
