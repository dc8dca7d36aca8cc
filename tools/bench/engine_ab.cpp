// engine_ab: two builds of the engine (shared objects exporting only the vn_ functions) side by
// side in one process, the same notes in blocks of 256 at 48 kHz, the leading engine alternating
// block by block; sums each engine's thread CPU time and compares every block's bytes. Built and run
// by tools/bench/engine-ab, which says how (usage there).
//
// Where a library is mapped moves its speed by up to a fifth (the same library as two copies once
// ran 1.19x one way round and 0.83x the other), so every run is a child process of its own that
// loads fresh copies of the two files, and the runs come in pairs, one with each side loaded first.
// A ratio is given per run and as the geometric mean of all of them with their range.
#include <dlfcn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <array>
#include <algorithm>

// Loads two builds of the engine through their C functions, feeds both the same presets and timed
// notes, and reduces the outcome to CPU seconds and a sample-by-sample difference. The parent
// process parses arguments and any bank file, then starts one child per run; the child loads the
// libraries, renders and sends text back through a pipe, which the parent parses and accumulates
// into ratios. Index 0 is the old build and index 1 the new one throughout, whichever was loaded
// first, so a ratio above 1 means the new build is faster.
typedef void* vn_handle;
// One build's entry points, resolved from its own library handle, so two tables can hold
// same-named functions from different files. A handle made by one table's create must go back only
// to that same table.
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
    // RTLD_NOW resolves every symbol here rather than during a timed render. RTLD_LOCAL and
    // RTLD_DEEPBIND keep the builds apart: neither offers its symbols to the other, and each
    // prefers its own definitions. The handle is never closed, since the function pointers need
    // the mapping for the life of the process.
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

// One bank entry as the text file gives it: parameter values by id, routes as three integers
// handed to the engine in file order, and the audition's notes with hold and tail in seconds.
struct Preset {
    std::string id, name;
    std::vector<std::pair<std::string, float>> values;
    std::vector<std::array<int, 3>> routes;
    double velocity = 0.8, hold = 1, tail = 2;
    std::vector<int> notes;
};

// Parses a line-based format in which the first word selects the record: "preset" starts a fresh
// entry, "v", "r" and "a" fill it, and "end" stores it. An entry without its "end" is dropped, and
// lines with another first word are ignored. Id and name are read as single words, so neither can
// contain spaces.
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

// CPU time of the calling thread, not wall time, so periods when the system runs something else
// are not charged to an engine.
static double cpuNow() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// A note change at an absolute frame position. run() walks the list with one forward cursor, so
// events must be sorted by position.
struct Event {
    long at;
    int note;
    float vel;  // 0 = off
};

// Sums over one run: CPU seconds per build, the old build's squared signal and the squared
// difference over both channels, and the largest absolute difference. firstDiff stays -1 while all
// bytes agree; samples counts frames, not channel values.
struct Result {
    double cpu[2] = {0, 0};
    double sig = 0, err = 0, maxAbs = 0;
    long firstDiff = -1, samples = 0;
};

static const int kBlock = 256;

// Puts one engine into its starting state. An unknown parameter id ends the process, so both
// builds must know every id in the preset. The callers use either a preset with poly 0, which
// leaves polyphony alone, or no preset with an explicit poly.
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

// Renders total frames with both engines in lockstep and compares them after each piece. Blocks
// numbered below measureFrom are rendered and compared but not timed, which lets a caller leave
// the start out of the CPU figures.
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
        // Splits the block wherever an event falls inside it, so notes land on their exact frame.
        // An event at 480 cuts the block 256..512 into 224 frames before it and 32 after. Due
        // events are consumed first, so the next one lies beyond pos and each piece has at least
        // one frame.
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
            // The leader follows the block number, so all pieces of a split block keep the same
            // order: old first in even blocks, new first in odd ones. This shares out the cache
            // effects of going second.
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
                    // Compares bit patterns, not values: 0.0 against -0.0 counts as a difference
                    // although d is zero, and equal NaN patterns count as the same.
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

// A fresh copy of a library in dir, loaded: a new file, so a mapping of its own.
static Api loadCopy(const char* lib, const std::string& dir, const char* name) {
    const std::string to = dir + "/" + name;
    std::error_code ec;
    // Copying also matters when both arguments name the same file: dlopen would return the library
    // already loaded, and the two sides would share code and static data.
    if (!std::filesystem::copy_file(lib, to, ec)) {
        std::fprintf(stderr, "cannot copy %s: %s\n", lib, ec.message().c_str());
        std::exit(1);
    }
    return load(to.c_str());
}

// One run in a child process of its own: fresh copies of both libraries, loaded old first or new
// first; body(api) renders with api[0] the old build and api[1] the new one and returns its
// results as text, which the parent receives through a pipe.
template <class Body>
static std::string runInChild(const char* libOld, const char* libNew, bool oldFirst, Body body) {
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    // Empties the buffer before forking; otherwise the child would inherit pending output and
    // print it again when an error path leaves through std::exit.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (pid == 0) {
        close(fds[0]);
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/engine-ab.XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr) {
            std::perror("mkdtemp");
            _exit(1);
        }
        Api api[2];
        if (oldFirst) {
            api[0] = loadCopy(libOld, tmpl, "old.so");
            api[1] = loadCopy(libNew, tmpl, "new.so");
        } else {
            api[1] = loadCopy(libNew, tmpl, "new.so");
            api[0] = loadCopy(libOld, tmpl, "old.so");
        }
        std::filesystem::remove_all(tmpl);  // the mappings stay
        const std::string text = body(api);
        // A pipe may accept only part of the text at once, so the rest is written in further
        // rounds.
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) _exit(1);
            done += static_cast<std::size_t>(n);
        }
        // _exit skips the exit handlers and stdio buffers inherited from the parent.
        _exit(0);
    }
    // The parent must drop its copy of the write end, or read would never see the end of the data.
    // It also reads everything before waitpid: a child blocked on a full pipe could not exit while
    // the parent waited for it.
    close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a run failed\n");
        std::exit(1);
    }
    return text;
}

// Ratios of several runs: their geometric mean and range.
struct Ratios {
    std::vector<double> r;
    void add(double x) { r.push_back(x); }
    // Averages logarithms so that opposite ratios cancel: 2.0 and 0.5 give 1.0, where an
    // arithmetic mean would give 1.25.
    double mean() const {
        double s = 0;
        for (double x : r) s += std::log(x);
        return r.empty() ? 0.0 : std::exp(s / r.size());
    }
    // Needs at least one ratio, because the minimum and maximum are dereferenced; both modes add
    // two or more before calling it.
    std::string text() const {
        char b[96];
        std::snprintf(b, sizeof b, "%.3f (%.3f-%.3f)", mean(), *std::min_element(r.begin(), r.end()),
                      *std::max_element(r.begin(), r.end()));
        return b;
    }
};

// Difference energy relative to the old build's signal: err/sig of 1e-6 reads as -60 dB. The tiny
// addend keeps the logarithm finite when bytes differ but values do not, as with signed zeros,
// which then reads -3000 dB.
static std::string energyDb(const Result& r) {
    return r.firstDiff < 0 ? "same" : "DIFF " + std::to_string(10 * std::log10(r.err / r.sig + 1e-300)) + " dB";
}

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "engine_ab LIB_OLD LIB_NEW init NOTES SECONDS [PAIRS] | bank FILE [ONLY] [PAIRS]\n");
        return 2;
    }
    const char* libs[2] = {argv[1], argv[2]};
    std::string mode = argv[3];
    if (mode == "init" && argc >= 6) {
        const int notes = std::atoi(argv[4]);
        const double secs = std::atof(argv[5]);
        const int pairs = argc > 6 ? std::max(1, std::atoi(argv[6])) : 1;
        std::vector<Event> ev;
        for (int k = 0; k < notes; ++k) ev.push_back({0, 36 + k, 0.8f});
        Ratios ratios;
        double cpuNew = 0;
        bool same = true;
        // Even runs load the old build first and odd runs the new one, so each order occurs pairs
        // times.
        for (int k = 0; k < 2 * pairs; ++k) {
            const bool oldFirst = k % 2 == 0;
            const std::string text = runInChild(libs[0], libs[1], oldFirst, [&](const Api* api) {
                // The 20 extra blocks (5120 frames) are the untimed start, so the timed part is
                // the requested number of seconds. The notes begin at frame 0 and are never
                // released.
                const Result r = run(api, nullptr, 32, ev, long(secs * 48000) + 20 * kBlock, 20);
                char b[160];
                std::snprintf(b, sizeof b, "%.9g %.9g %d %.6g %.6g %.6g", r.cpu[0], r.cpu[1], r.firstDiff < 0 ? 1 : 0,
                              r.maxAbs, r.err, r.sig);
                return std::string(b);
            });
            Result r;
            int identical = 0;
            std::istringstream(text) >> r.cpu[0] >> r.cpu[1] >> identical >> r.maxAbs >> r.err >> r.sig;
            // Only the verdict crosses the pipe, not the position; 0 merely marks a difference for
            // energyDb, which tests the sign.
            r.firstDiff = identical ? -1 : 0;
            same = same && identical;
            ratios.add(r.cpu[0] / r.cpu[1]);
            cpuNew += r.cpu[1];
            std::printf("init %d notes, %s loaded first: old %.3f s, new %.3f s, ratio %.3f, %s (max %.3g)\n", notes,
                        oldFirst ? "old" : "new", r.cpu[0], r.cpu[1], r.cpu[0] / r.cpu[1],
                        identical ? "identical" : energyDb(r).c_str(), r.maxAbs);
            std::fflush(stdout);
        }
        std::printf("ratio old/new %s over %d runs (both load orders, fresh copies); new %.2fx real time; %s\n",
                    ratios.text().c_str(), 2 * pairs, 2 * pairs * secs / cpuNew, same ? "identical" : "DIFFERENT");
        return 0;
    }
    if (mode == "bank" && argc >= 5) {
        const auto bank = readBank(argv[4]);
        // Matches any part of an id. An empty argument means no filter, so PAIRS can be given
        // while still playing the whole bank.
        const char* only = argc > 5 && argv[5][0] != 0 ? argv[5] : nullptr;
        const int pairs = argc > 6 ? std::max(1, std::atoi(argv[6])) : 1;
        std::vector<const Preset*> chosen;
        for (const Preset& p : bank)
            if (!only || p.id.find(only) != std::string::npos) chosen.push_back(&p);
        const int chord[8] = {48, 52, 55, 59, 62, 65, 69, 72};
        std::vector<Ratios> ratios(chosen.size());
        std::vector<double> realTime(chosen.size());
        std::vector<std::string> chordBytes(chosen.size()), auditionBytes(chosen.size());
        for (int k = 0; k < 2 * pairs; ++k) {
            const std::string text = runInChild(libs[0], libs[1], k % 2 == 0, [&](const Api* api) {
                std::string out;
                for (const Preset* p : chosen) {
                    std::vector<Event> ev;
                    for (int n : chord) ev.push_back({480, n, 0.8f});
                    const long hold = long(2.0 * 48000);
                    for (int n : chord) ev.push_back({480 + hold, n, 0});
                    // Times the chord from its first block: 480 frames of lead-in, 96000 held and
                    // 48000 of release make 144480 frames, or 3.01 s.
                    const Result c = run(api, p, 0, ev, 480 + hold + 48000, 0);
                    std::vector<Event> ea;
                    for (int n : p->notes) ea.push_back({480, n, float(p->velocity)});
                    for (int n : p->notes) ea.push_back({480 + long(p->hold * 48000), n, 0});
                    // The audition is rendered for its byte comparison only; its CPU time is not
                    // sent to the parent.
                    const Result a = run(api, p, 0, ea, 480 + long((p->hold + p->tail) * 48000), 0);
                    char b[128];
                    std::snprintf(b, sizeof b, "%.9g %.9g %.6g ", c.cpu[0], c.cpu[1], c.samples / 48000.0);
                    // One line per preset, in the order of chosen, which the parent relies on to
                    // match results to presets. The verdicts can contain spaces, so a bar
                    // separates them.
                    out += b + energyDb(c) + "|" + energyDb(a) + "\n";
                }
                return out;
            });
            std::istringstream lines(text);
            for (std::size_t i = 0; i < chosen.size(); ++i) {
                std::string line;
                std::getline(lines, line);
                std::istringstream s(line);
                double a = 0, b = 0, secs = 0;
                s >> a >> b >> secs;
                std::string rest;
                std::getline(s >> std::ws, rest);
                const std::size_t bar = rest.find('|');
                ratios[i].add(a / b);
                // Adds this run's share of the average speed: with one pair, each of the two runs
                // contributes half of its figure.
                realTime[i] += secs / b / (2 * pairs);
                // The bytes are the same in every run; a run that disagrees is reported.
                const std::string cb = rest.substr(0, bar), ab = rest.substr(bar + 1);
                // Once set, "runs disagree" stays, since no later verdict can equal that text.
                chordBytes[i] = k == 0 || chordBytes[i] == cb ? cb : "runs disagree";
                auditionBytes[i] = k == 0 || auditionBytes[i] == ab ? ab : "runs disagree";
            }
        }
        for (std::size_t i = 0; i < chosen.size(); ++i)
            std::printf("%-30s chord: old/new %s (new %.2fx rt) %s | audition %s\n", chosen[i]->name.c_str(),
                        ratios[i].text().c_str(), realTime[i], chordBytes[i].c_str(), auditionBytes[i].c_str());
        return 0;
    }
    // Reached for an unknown mode and also when a known mode has too few arguments.
    std::fprintf(stderr, "engine_ab LIB_OLD LIB_NEW init NOTES SECONDS [PAIRS] | bank FILE [ONLY] [PAIRS]\n");
    return 2;
}
