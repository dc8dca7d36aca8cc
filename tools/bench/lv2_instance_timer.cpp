// What one more plug-in instance costs a host: loads LV2 plug-ins by URI through lilv and times, N
// times over, the instantiation and then the activation with the first block (ports connected,
// one run). Every instance stays alive until the plug-in's last one is made, as in a session that
// loads a track per instance; the first instance of a process also pays for whatever the plug-in
// builds once. Prints the first, the minimum and the median of the later ones, in milliseconds.
//
//   LV2_PATH=... lv2_instance_timer [-n COUNT] [-r RATE] [-b BLOCK] URI...

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "lv2_host.h"

namespace {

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
bool timePlugin(lv2host::Host& host, const char* uriText, int count) {
    const LilvPlugin* plugin = host.find(uriText);
    if (plugin == nullptr) return false;

    std::vector<std::unique_ptr<lv2host::Instance>> live;
    std::vector<double> instantiateMs, firstBlockMs;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        auto start = std::chrono::steady_clock::now();
        std::unique_ptr<lv2host::Instance> inst = host.instantiate(plugin);
        instantiateMs.push_back(msSince(start));
        if (inst == nullptr) {
            ok = false;
            break;
        }
        start = std::chrono::steady_clock::now();
        inst->connectPorts();
        inst->activate();
        inst->run(static_cast<std::uint32_t>(host.block()));
        firstBlockMs.push_back(msSince(start));
        live.push_back(std::move(inst));
    }

    std::printf("%s (%zu instances at %.0f Hz)\n", uriText, live.size(), host.rate());
    report("instantiate", instantiateMs);
    report("activate + 1st block", firstBlockMs);
    std::vector<double> total(firstBlockMs.size());
    for (std::size_t i = 0; i < total.size(); ++i) total[i] = instantiateMs[i] + firstBlockMs[i];
    report("both", total);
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
    lv2host::Host host(rate, block);
    int failed = 0;
    for (const char* uri : uris) failed += timePlugin(host, uri, count) ? 0 : 1;
    return failed == 0 ? 0 : 1;
}
