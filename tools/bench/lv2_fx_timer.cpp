// Times effects against one another in one run: LV2 plug-ins by URI, each fed a 110 Hz saw at
// -12 dBFS on every audio input with its controls at their defaults, and the engine through its C
// interface holding one note, with every effect off and then with each of the rig's effects on
// alone (an effect's cost is its run less the all-off run). Every subject runs one pass of
// SECONDS per round, the rounds interleave them so that the machine's load falls on all alike,
// and the best round counts. Time is the process's CPU time, so that helper threads a plug-in
// starts are counted; after each pass the timer waits a moment for them before reading it.
// Denormals are flushed, as audio hosts do. Run it pinned to one core:
//
//   LV2_PATH=... taskset -c CORE lv2_fx_timer [-r RATE] [-b BLOCK] [-s SECONDS] [-n ROUNDS] URI...

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <thread>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "fx_timing_subjects.h"

namespace {

using fxtiming::Settings;
using fxtiming::Subject;

constexpr int kNote = 45;  // A2, 110 Hz

struct EngineRun {
    const char* label;
    Settings settings;
};

// The first is the reference the others are taken from.
const std::vector<EngineRun>& engineRuns() {
    static const std::vector<EngineRun> runs = {
        {"one note, every effect off", {}},
        {"pedal (default circuit)", {{"stomp_on", 1.0f}}},
        {"pedal FACE", {{"stomp_on", 1.0f}, {"stomp_circuit", 5.0f}}},
        {"amplifier", {{"amp_on", 1.0f}}},
        {"cabinet", {{"cab_on", 1.0f}}},
        {"reverb", {{"plate_on", 1.0f}}},
    };
    return runs;
}

double cpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

void flushDenormals() {
#if defined(__SSE__)
    _mm_setcsr(_mm_getcsr() | 0x8040);  // flush to zero, denormals are zero
#endif
}

}  // namespace

int main(int argc, char** argv) {
    double rate = 48000.0, seconds = 2.0;
    int block = 256, rounds = 7;
    std::vector<const char*> uris;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc) rate = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "-b") == 0 && i + 1 < argc) block = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc) seconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else uris.push_back(argv[i]);
    }
    if (!(rate > 0.0) || !(seconds > 0.0)) {
        std::fprintf(stderr, "usage: LV2_PATH=... %s [-r RATE] [-b BLOCK] [-s SECONDS] [-n ROUNDS] URI...\n", argv[0]);
        return 2;
    }
    flushDenormals();
    const int blocks = std::max(1, static_cast<int>(seconds * rate / block + 0.5));

    lv2host::Host host(rate, block);
    std::vector<std::unique_ptr<Subject>> subjects;
    int failed = 0;
    for (const char* uri : uris) {
        auto peer = fxtiming::makePeer(host, uri, fxtiming::testSignal(rate, blocks * block));
        if (peer != nullptr) subjects.push_back(std::move(peer));
        else ++failed;
    }
    const std::size_t firstEngine = subjects.size();
    for (const EngineRun& run : engineRuns()) {
        auto engine = fxtiming::makeEngine(rate, block, kNote, run.settings, run.label);
        if (engine == nullptr) return 1;
        subjects.push_back(std::move(engine));
    }

    for (auto& s : subjects) s->pass(blocks);  // warm up: fades, tails, first-use tables
    std::vector<double> best(subjects.size(), std::numeric_limits<double>::infinity());
    std::vector<double> bestThread(subjects.size(), std::numeric_limits<double>::infinity());
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t i = 0; i < subjects.size(); ++i) {
            const double p0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), t0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            subjects[i]->pass(blocks);
            const double t1 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const double p1 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
            best[i] = std::min(best[i], p1 - p0);
            bestThread[i] = std::min(bestThread[i], t1 - t0);
        }
    }

    const double frames = double(blocks) * double(block);
    const double realNs = 1e9 / rate;
    std::printf("%.0f Hz, blocks of %d, %.2f s per pass, best of %d rounds, process CPU time\n", rate, block,
                frames / rate, rounds);
    std::printf("%-34s %-8s %10s %10s %12s %9s\n", "", "channels", "ns/sample", "x realtime", "(own thread)",
                "out dBFS");
    auto line = [&](const char* kind, const Subject& s, double sec, double threadSec) {
        const double ns = 1e9 * sec / frames;
        std::printf("%-5s %-28s %-8s %10.1f %10.0f %12.1f %9.1f\n", kind, s.label().c_str(), s.channels().c_str(),
                    ns, ns > 0.0 ? realNs / ns : 0.0, 1e9 * threadSec / frames, s.lastBlockDb());
    };
    for (std::size_t i = 0; i < firstEngine; ++i) line("peer", *subjects[i], best[i], bestThread[i]);
    line("ours", *subjects[firstEngine], best[firstEngine], bestThread[firstEngine]);
    for (std::size_t i = firstEngine + 1; i < subjects.size(); ++i)
        line("ours", *subjects[i], best[i] - best[firstEngine], bestThread[i] - bestThread[firstEngine]);
    std::printf("(ours after the first line: the run less the all-off run, i.e. the effect alone)\n");
    return failed == 0 ? 0 : 1;
}
