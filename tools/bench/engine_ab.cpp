// engine_ab: two builds of the engine (shared objects exporting only the vn_ functions) side by
// side in one process, the same notes in blocks of 256 at 48 kHz, the leading engine alternating
// block by block; sums each engine's thread CPU time and compares every block's bytes. Built and run
// by tools/bench/engine-ab, which says how (usage there).
#include <dlfcn.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <array>
#include <algorithm>

typedef void* vn_handle;
struct Api {
    vn_handle (*create)(double);
    void (*destroy)(vn_handle);
    int (*paramIndex)(vn_handle, const char*);
    void (*setDeferred)(vn_handle, int, float);
    void (*setParam)(vn_handle, int, float);
    void (*setRoute)(vn_handle, int, int, int);
    void (*noteOn)(vn_handle, int, float);
    void (*noteOff)(vn_handle, int);
    void (*render)(vn_handle, float*, float*, int);
    int (*voices)(vn_handle);
};

static Api load(const char* path) {
    void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!h) {
        std::fprintf(stderr, "%s\n", dlerror());
        std::exit(1);
    }
    Api a;
    auto s = [&](const char* n) {
        void* p = dlsym(h, n);
        if (!p) {
            std::fprintf(stderr, "missing %s\n", n);
            std::exit(1);
        }
        return p;
    };
    a.create = (decltype(a.create))s("vn_create");
    a.destroy = (decltype(a.destroy))s("vn_destroy");
    a.paramIndex = (decltype(a.paramIndex))s("vn_param_index");
    a.setDeferred = (decltype(a.setDeferred))s("vn_set_param_deferred");
    a.setParam = (decltype(a.setParam))s("vn_set_param");
    a.setRoute = (decltype(a.setRoute))s("vn_set_mod_route");
    a.noteOn = (decltype(a.noteOn))s("vn_note_on");
    a.noteOff = (decltype(a.noteOff))s("vn_note_off");
    a.render = (decltype(a.render))s("vn_render_stereo");
    a.voices = (decltype(a.voices))s("vn_active_voices");
    return a;
}

struct Preset {
    std::string id, name;
    std::vector<std::pair<std::string, float>> values;
    std::vector<std::array<int, 3>> routes;
    double velocity = 0.8, hold = 1, tail = 2;
    std::vector<int> notes;
};

static std::vector<Preset> readBank(const char* path) {
    std::vector<Preset> out;
    std::ifstream f(path);
    std::string line;
    Preset p;
    while (std::getline(f, line)) {
        std::istringstream s(line);
        std::string k;
        s >> k;
        if (k == "preset") {
            p = Preset{};
            s >> p.id >> p.name;
        } else if (k == "v") {
            std::string id;
            float v;
            s >> id >> v;
            p.values.push_back({id, v});
        } else if (k == "r") {
            int a, b, c;
            s >> a >> b >> c;
            p.routes.push_back({a, b, c});
        } else if (k == "a") {
            s >> p.velocity >> p.hold >> p.tail;
            int n;
            while (s >> n) p.notes.push_back(n);
        } else if (k == "end")
            out.push_back(p);
    }
    return out;
}

static double cpuNow() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

struct Event {
    long at;
    int note;
    float vel;  // 0 = off
};

struct Result {
    double cpu[2] = {0, 0};
    double sig = 0, err = 0, maxAbs = 0;
    long firstDiff = -1, samples = 0;
};

static const int kBlock = 256;

static void apply(const Api& a, vn_handle h, const Preset* p, int poly) {
    if (p) {
        for (auto& [id, v] : p->values) {
            int i = a.paramIndex(h, id.c_str());
            if (i < 0) {
                std::fprintf(stderr, "unknown %s\n", id.c_str());
                std::exit(1);
            }
            a.setDeferred(h, i, v);
        }
        for (auto& r : p->routes) a.setRoute(h, r[0], r[1], r[2]);
    }
    if (poly > 0) a.setParam(h, a.paramIndex(h, "poly"), float(poly));
}

static Result run(const Api* api, const Preset* p, int poly, const std::vector<Event>& ev, long total, int measureFrom) {
    vn_handle h[2];
    for (int e = 0; e < 2; ++e) {
        h[e] = api[e].create(48000.0);
        apply(api[e], h[e], p, poly);
    }
    Result r;
    std::vector<float> L[2], R[2];
    for (int e = 0; e < 2; ++e) L[e].resize(kBlock), R[e].resize(kBlock);
    size_t next = 0;
    long blockNo = 0;
    for (long from = 0; from < total; from += kBlock, ++blockNo) {
        // events at block starts only (split the block at an event)
        long end = std::min(total, from + kBlock);
        long pos = from;
        while (pos < end) {
            while (next < ev.size() && ev[next].at <= pos) {
                for (int e = 0; e < 2; ++e) {
                    if (ev[next].vel > 0) api[e].noteOn(h[e], ev[next].note, ev[next].vel);
                    else api[e].noteOff(h[e], ev[next].note);
                }
                ++next;
            }
            long stop = end;
            if (next < ev.size() && ev[next].at < stop) stop = ev[next].at;
            int n = int(stop - pos);
            int first = int(blockNo & 1);
            for (int k = 0; k < 2; ++k) {
                int e = first ^ k;
                double t0 = cpuNow();
                api[e].render(h[e], L[e].data(), R[e].data(), n);
                double t1 = cpuNow();
                if (blockNo >= measureFrom) r.cpu[e] += t1 - t0;
            }
            for (int i = 0; i < n; ++i) {
                for (int c = 0; c < 2; ++c) {
                    float x = c ? R[0][i] : L[0][i], y = c ? R[1][i] : L[1][i];
                    if (std::memcmp(&x, &y, 4) != 0 && r.firstDiff < 0) r.firstDiff = pos + i;
                    double d = double(x) - double(y);
                    r.err += d * d;
                    r.sig += double(x) * double(x);
                    r.maxAbs = std::max(r.maxAbs, std::fabs(d));
                }
            }
            r.samples += n;
            pos = stop;
        }
    }
    for (int e = 0; e < 2; ++e) api[e].destroy(h[e]);
    return r;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "engine_ab LIB_A LIB_B init NOTES SECONDS [REPEATS] | bank FILE [ONLY]\n");
        return 2;
    }
    Api api[2] = {load(argv[1]), load(argv[2])};
    std::string mode = argv[3];
    if (mode == "init") {
        int notes = std::atoi(argv[4]);
        double secs = std::atof(argv[5]);
        int reps = argc > 6 ? std::atoi(argv[6]) : 1;
        std::vector<Event> ev;
        for (int k = 0; k < notes; ++k) ev.push_back({0, 36 + k, 0.8f});
        double c0 = 0, c1 = 0;
        for (int rep = 0; rep < reps; ++rep) {
            Result r = run(api, nullptr, 32, ev, long(secs * 48000) + 20 * kBlock, 20);
            c0 += r.cpu[0];
            c1 += r.cpu[1];
            std::printf("init %d notes: A %.3f s, B %.3f s, ratio %.3f, %s (max %.3g, err %.1f dB)\n", notes, r.cpu[0], r.cpu[1],
                        r.cpu[0] / r.cpu[1], r.firstDiff < 0 ? "identical" : "DIFFERENT", r.maxAbs,
                        10 * std::log10(r.err / r.sig + 1e-300));
        }
        std::printf("total ratio %.3f; B %.2fx real time\n", c0 / c1, reps * secs / c1);
        return 0;
    }
    if (mode == "bank") {
        auto bank = readBank(argv[4]);
        const char* only = argc > 5 ? argv[5] : nullptr;
        const int chord[8] = {48, 52, 55, 59, 62, 65, 69, 72};
        for (auto& p : bank) {
            if (only && p.id.find(only) == std::string::npos) continue;
            std::vector<Event> ev;
            for (int n : chord) ev.push_back({480, n, 0.8f});
            const long hold = long(2.0 * 48000);
            for (int n : chord) ev.push_back({480 + hold, n, 0});
            Result c = run(api, &p, 0, ev, 480 + hold + 48000, 0);
            std::vector<Event> ea;
            for (int n : p.notes) ea.push_back({480, n, float(p.velocity)});
            for (int n : p.notes) ea.push_back({480 + long(p.hold * 48000), n, 0});
            Result a = run(api, &p, 0, ea, 480 + long((p.hold + p.tail) * 48000), 0);
            std::printf("%-30s chord: A/B %.3f (B %.2fx rt) %s %s | audition %s %s\n", p.name.c_str(), c.cpu[0] / c.cpu[1],
                        c.samples / 48000.0 / c.cpu[1], c.firstDiff < 0 ? "same" : "DIFF",
                        c.firstDiff < 0 ? "" : (std::to_string(10 * std::log10(c.err / c.sig + 1e-300)) + "dB").c_str(),
                        a.firstDiff < 0 ? "same" : "DIFF",
                        a.firstDiff < 0 ? "" : (std::to_string(10 * std::log10(a.err / a.sig + 1e-300)) + "dB").c_str());
            std::fflush(stdout);
        }
        return 0;
    }
    return 2;
}
