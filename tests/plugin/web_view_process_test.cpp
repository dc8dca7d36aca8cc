// The plug-in's side of the web-view program (WebViewProcess), with stand-in programs written as
// shell scripts: what the program gets of the host (nothing but its socket, default signals), what
// it reports, and that it never outlives the object, even when it ignores its input's end and
// SIGTERM; and that its kill never reaches a child someone else has reaped (KillChild).

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "webview/KillChild.h"
#include "webview/WebViewProcess.h"

namespace {

// The ids this process signalled last with kill(): the test program's kill() is the one below, in
// front of the C library's.
std::array<std::atomic<int>, 256> killedIds;
std::atomic<unsigned> killCalls{0};

int killsOf(int pid) {
    int n = 0;
    for (const auto& id : killedIds) n += id.load() == pid;
    return n;
}

}  // namespace

extern "C" int kill(pid_t pid, int signal) {
    using Kill = int (*)(pid_t, int);
    static const auto cLibraryKill = reinterpret_cast<Kill>(::dlsym(RTLD_NEXT, "kill"));
    killedIds[killCalls.fetch_add(1) % killedIds.size()].store(pid);
    return cLibraryKill(pid, signal);
}

namespace {

using namespace std::chrono_literals;
using velorin::WebViewProcess;

// What the program reported, collected from the watcher thread.
struct Reports {
    std::mutex lock;
    std::condition_variable changed;
    unsigned long window = 0;
    int loads = 0;
    bool ended = false;
    std::string why;

    WebViewProcess::Events events() {
        WebViewProcess::Events e;
        e.window = [this](unsigned long w) { update([&] { window = w; }); };
        e.loaded = [this] { update([&] { ++loads; }); };
        e.ended = [this](const std::string& text) { update([&] { ended = true, why = text; }); };
        return e;
    }
    template <typename F>
    void update(F f) {
        std::lock_guard<std::mutex> g(lock);
        f();
        changed.notify_all();
    }
    template <typename P>
    bool waitFor(P done, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, timeout, done);
    }
};

class WebViewProcessTest : public ::testing::Test {
protected:
    vn::test::TempFolder temp{"velorin-web-view-test"};
    std::string script(const char* name, const std::string& body) {
        const auto path = (temp.path() / name).string();
        std::ofstream(path) << "#!/bin/sh\n" << body;
        ::chmod(path.c_str(), 0755);
        return path;
    }
};

TEST_F(WebViewProcessTest, TheProgramGetsOnlyItsSocketAndDefaultSignals) {
    // A descriptor the host left inheritable, a blocked and an ignored signal: none may reach it.
    const int leaked = ::open("/dev/null", O_RDONLY);
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    const auto previousHandler = ::signal(SIGUSR2, SIG_IGN);

    Reports reports;
    {
        WebViewProcess process(script("report.sh",
                                      "echo \"failed fds $(ls /proc/self/fd | tr '\\n' ' ')"
                                      "$(grep -E '^Sig(Blk|Ign)' /proc/self/status | tr '\\t\\n' '  ')\"\n"),
                               reports.events());
        ASSERT_TRUE(reports.waitFor([&] { return reports.ended; }));
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::signal(SIGUSR2, previousHandler);
    ::close(leaked);
    // ls's own descriptors: its input and output, the error stream, the folder it lists; the signal
    // masks follow straight on, so any further descriptor breaks the match.
    EXPECT_NE(reports.why.find("fds 0 1 2 3 Sig"), std::string::npos) << reports.why;
    auto mask = [&](const char* key) {
        const auto at = reports.why.find(key);
        return at == std::string::npos ? ~0ull : std::stoull(reports.why.substr(at + std::strlen(key), 16), nullptr, 16);
    };
    EXPECT_EQ(mask("SigBlk: "), 0u) << reports.why;
    EXPECT_EQ(mask("SigIgn: ") & (1ull << (SIGUSR2 - 1)), 0u) << reports.why;
}

// What the program needs of the host's environment reaches it; what switches on WebKit's inspector
// or debugging, or preloads a library, does not.
TEST_F(WebViewProcessTest, TheProgramGetsOnlyWhatItNeedsOfTheEnvironment) {
    const std::vector<std::string> needed{"DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "HOME", "LANG", "LC_MESSAGES",
                                          "DBUS_SESSION_BUS_ADDRESS", "VELORIN_EDITOR_TRACE"};
    const std::vector<std::string> refused{"WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_SERVER", "WEBKIT_DEBUG",
                                           "GTK_DEBUG", "G_MESSAGES_DEBUG", "GTK_MODULES", "LD_PRELOAD",
                                           "LD_LIBRARY_PATH", "VELORIN_PATCH_DIR"};
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    std::string names, expected = "kept:";
    for (const auto* group : {&needed, &refused})
        for (const auto& name : *group) {
            const char* was = std::getenv(name.c_str());
            saved.emplace_back(name, was != nullptr ? std::optional<std::string>(was) : std::nullopt);
            ::setenv(name.c_str(), name == "LD_PRELOAD" ? "" : "set", 1);
            names += " " + name;
            if (group == &needed) expected += " " + name;
        }
    Reports reports;
    {
        WebViewProcess process(script("environment.sh", "kept=kept:\nfor n in" + names +
                                                            R"(; do eval "[ -n \"\${$n+x}\" ]" && kept="$kept $n"; done
echo "failed $kept"
)"),
                               reports.events());
        EXPECT_TRUE(reports.waitFor([&] { return reports.ended; }));
    }
    for (const auto& [name, value] : saved) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    EXPECT_EQ(reports.why, expected);
}

TEST_F(WebViewProcessTest, ReportsReachTheEventsAndAnOpenReachesTheProgram) {
    Reports reports;
    WebViewProcess process(script("echo.sh",
                                  "echo 'window 4242'\n"
                                  "echo 'window nonsense'\n"
                                  "read line; [ \"$line\" = 'open http://127.0.0.1:1/x' ] && echo loaded\n"
                                  "read rest\n"),  // until its input ends
                           reports.events());
    process.open("http://127.0.0.1:1/x");
    ASSERT_TRUE(reports.waitFor([&] { return reports.window != 0 && reports.loads == 1; }));
    EXPECT_EQ(reports.window, 4242u);
    EXPECT_GT(process.pid(), 0);
}

TEST_F(WebViewProcessTest, WhyItEndedOrCouldNotStart) {
    struct Case {
        const char* body;
        const char* why;
    };
    const Case cases[] = {{"echo 'failed it could not open display :97'\nexit 5\n", "it could not open display :97"},
                          {"exit 3\n", "it ended with status 3"},
                          {"kill -SEGV $$\n", "it was stopped by signal SEGV"},
                          {"exit 0\n", "it ended"}};
    for (const auto& c : cases) {
        Reports reports;
        WebViewProcess process(script("ends.sh", c.body), reports.events());
        ASSERT_TRUE(reports.waitFor([&] { return reports.ended; })) << c.body;
        EXPECT_EQ(reports.why, c.why) << c.body;
        EXPECT_EQ(process.pid(), 0);
    }
    Reports reports;
    WebViewProcess process((temp.path() / "missing").string(), reports.events());
    ASSERT_TRUE(reports.waitFor([&] { return reports.ended; }));
    EXPECT_NE(reports.why.find("could not be started"), std::string::npos) << reports.why;
    EXPECT_NE(reports.why.find("No such file or directory"), std::string::npos) << reports.why;
}

TEST(KillChild, SignalsItsOwnChildButNeverOneSomeoneElseReaped) {
    enum class Child { running, ended, reaped };
    struct Case {
        Child child;
        bool descriptor;
    };
    for (const auto c : {Case{Child::running, true}, Case{Child::running, false}, Case{Child::ended, true},
                         Case{Child::ended, false}, Case{Child::reaped, true}, Case{Child::reaped, false}}) {
        const auto what = ::testing::Message() << "child " << int(c.child) << (c.descriptor ? " with" : " without")
                                                << " a descriptor";
        char sleep[] = "sleep", thirty[] = "30", *argv[] = {sleep, thirty, nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
        const int descriptor = c.descriptor ? int(::syscall(SYS_pidfd_open, pid, 0)) : -1;
        if (c.descriptor && descriptor < 0) {  // a kernel without process descriptors
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            continue;
        }
        if (c.child != Child::running) {
            ::kill(pid, SIGKILL);
            siginfo_t info{};
            // Ended, not reaped; or reaped here, as a host that reaps every child would.
            ASSERT_EQ(::waitid(P_PID, id_t(pid), &info, WEXITED | (c.child == Child::ended ? WNOWAIT : 0)), 0) << what;
        }
        const auto before = killsOf(pid);
        const bool sent = velorin::killChild(pid, descriptor);
        // An ended child may take it or not; it harms no one while its id is still its own.
        if (c.child != Child::ended) {
            EXPECT_EQ(sent, c.child == Child::running) << what;
        }
        // By its id only while it is our child, running; by its descriptor otherwise, or not at all.
        EXPECT_EQ(killsOf(pid) - before, c.child == Child::running && !c.descriptor ? 1 : 0) << what;
        if (c.child != Child::reaped) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid) << what;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << what;
        }
        if (descriptor >= 0) ::close(descriptor);
    }
}

TEST_F(WebViewProcessTest, ItNeverOutlivesTheObject) {
    // One that ends when its input does, and one that ignores both that and SIGTERM.
    for (const char* body : {"echo 'window 1'\nread line\n", "trap '' TERM HUP\necho 'window 1'\nwhile :; do sleep 0.05; done\n"}) {
        Reports reports;
        int pid = 0;
        const auto start = std::chrono::steady_clock::now();
        {
            WebViewProcess process(script("stays.sh", body), reports.events());
            ASSERT_TRUE(reports.waitFor([&] { return reports.window != 0; })) << body;
            pid = process.pid();
            ASSERT_GT(pid, 0);
        }
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_NE(::kill(pid, 0), 0) << body;  // gone and reaped
        EXPECT_LT(took, WebViewProcess::kExitGrace + 2s) << body;
        EXPECT_FALSE(reports.ended) << "no end is reported for an end the object asked for";
    }
}

}  // namespace
