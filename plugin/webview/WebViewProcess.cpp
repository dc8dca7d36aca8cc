#include "WebViewProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "../SpawnSignals.h"
#include "../ThreadTop.h"
#include "KillChild.h"
#include "WebViewProtocol.h"

extern char** environ;

namespace velorin {

namespace protocol = webview_protocol;
using Clock = std::chrono::steady_clock;

namespace {

// What the program needs of the host's environment: its display, runtime folder, home and the
// user's folders, locale, the session's message bus, the display's scale and the editor's trace
// switch (its page's renderer traces too). Nothing else reaches
// it, above all nothing that switches on WebKit's inspector or debugging, nor a library preloaded
// into the host.
bool kept(std::string_view variable) {
    static constexpr std::string_view names[] = {
        "DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
        "XDG_CONFIG_DIRS", "XDG_DATA_DIRS", "LANG", "LANGUAGE", "TZ", "DBUS_SESSION_BUS_ADDRESS", "GDK_SCALE",
        "GDK_DPI_SCALE", "PATH", "TMPDIR", "VELORIN_EDITOR_TRACE"};
    const auto name = variable.substr(0, variable.find('='));
    if (name.size() == variable.size()) return false;
    return name.rfind("LC_", 0) == 0 || std::find(std::begin(names), std::end(names), name) != std::end(names);
}

std::vector<std::string> programEnvironment() {
    std::vector<std::string> environment;
    bool display = false;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (!kept(*e)) continue;
        if (std::strncmp(*e, "DISPLAY=", 8) == 0) {
            if ((*e)[8] == '\0') continue;
            display = true;
        }
        environment.emplace_back(*e);
    }
    if (!display) environment.emplace_back("DISPLAY=:0.0");
    return environment;
}

// A process descriptor, where the kernel has them: it names this child only, even once its id is
// reused, and polls readable when the child ends.
int openProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

bool startsWith(const std::string& text, const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; }

// The program's own words, kept short and printable.
std::string printable(std::string text) {
    if (text.size() > 300) text.resize(300);
    for (auto& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return text;
}

}  // namespace

WebViewProcess::WebViewProcess(std::string program, Events events)
    : program_(std::move(program)), events_(std::move(events)), environment_(programEnvironment()) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
        socket_ = pair[0];
        childSocket_ = pair[1];
        ::fcntl(socket_, F_SETFL, ::fcntl(socket_, F_GETFL) | O_NONBLOCK);
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    watcher_ = std::thread([this] {
        constexpr const char* name = "the editor's web-view watcher";
        if (caughtAtTop(name, [this] { watch(); })) return;
        // Whatever it was doing, the program is not left running unwatched, and the editor hears.
        if (const int pid = pid_.exchange(0, std::memory_order_acq_rel); pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (!stopping_.load(std::memory_order_acquire) && events_.ended)
            caughtAtTop(name, [this] { events_.ended("its watcher failed"); });
    });
}

WebViewProcess::~WebViewProcess() {
    stopping_.store(true, std::memory_order_release);
    // The program's input ends: it closes its window and ends.
    if (socket_ >= 0) ::shutdown(socket_, SHUT_WR);
    if (wake_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
    }
    watcher_.join();
    for (int fd : {socket_, childSocket_, wake_})
        if (fd >= 0) ::close(fd);
}

void WebViewProcess::open(const std::string& address) {
    if (socket_ < 0) return;
    const auto line = protocol::kOpen + address + "\n";
    // No signal when the program is gone: the host must never see SIGPIPE on our account.
    [[maybe_unused]] const auto n = ::send(socket_, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool WebViewProcess::spawn(std::string& why) {
    if (socket_ < 0 || wake_ < 0) {
        why = "it has no socket to talk through";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Its input and its reports go through the one socket; every other descriptor of the host
    // (audio devices, the host's X connection, its sockets) stays behind.
    posix_spawn_file_actions_adddup2(&actions, childSocket_, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childSocket_, STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // Nothing of the host's signal set-up either.
    withDefaultSignals(attributes);

    const auto parent = std::to_string(::getpid());
    std::vector<char*> argv{const_cast<char*>(program_.c_str()), const_cast<char*>(protocol::kParentOption),
                            const_cast<char*>(parent.c_str()), nullptr};
    std::vector<char*> envp;
    for (auto& e : environment_) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, program_.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(childSocket_);
    childSocket_ = -1;
    if (error != 0) {
        why = "it could not be started (" + program_ + ": " + std::strerror(error) + ")";
        return false;
    }
    pid_.store(pid, std::memory_order_release);
    return true;
}

void WebViewProcess::watch() {
    std::string why;
    if (!spawn(why)) {
        if (!stopping_.load(std::memory_order_acquire) && events_.ended) events_.ended(why);
        return;
    }
    const pid_t pid = pid_.load(std::memory_order_relaxed);
    const int descriptor = openProcessDescriptor(pid);
    bool endOfInput = false, killed = false, asked = false;
    auto deadline = Clock::time_point::max();
    int status = 0;
    for (;;) {
        if (!asked && stopping_.load(std::memory_order_acquire)) asked = true;
        // Asked to end, or its reports ended: it has kExitGrace to be gone.
        if ((asked || endOfInput) && deadline == Clock::time_point::max()) deadline = Clock::now() + kExitGrace;
        // Reaped first, so that only a child still ours is ever signalled.
        const auto r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno == ECHILD) {  // the host reaped it (some reap every child)
            status = -1;
            break;
        }
        if (!killed && Clock::now() >= deadline) {
            killChild(pid, descriptor);
            killed = true;
        }
        int timeout = descriptor >= 0 ? -1 : 50;
        if (deadline != Clock::time_point::max()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            timeout = int(std::max<long long>(killed ? 50 : left, 1));
            if (descriptor >= 0 && !killed) timeout = std::min(timeout, 1000);
        }
        pollfd fds[3] = {{endOfInput ? -1 : socket_, POLLIN, 0}, {asked ? -1 : wake_, POLLIN, 0}, {descriptor, POLLIN, 0}};
        if (::poll(fds, 3, timeout) < 0 && errno != EINTR) ::usleep(10000);
        if (fds[0].revents != 0) readReports(endOfInput);
    }
    // What it reported before it ended (its last words among them) may still wait in the socket.
    if (!endOfInput) readReports(endOfInput);
    if (descriptor >= 0) ::close(descriptor);
    pid_.store(0, std::memory_order_release);
    if (asked || !events_.ended) return;
    if (!failure_.empty()) why = failure_;
    else if (status == -1) why = "it ended";
    else if (WIFSIGNALED(status)) why = std::string("it was stopped by signal ") + ::sigabbrev_np(WTERMSIG(status));
    else if (WEXITSTATUS(status) != 0) why = "it ended with status " + std::to_string(WEXITSTATUS(status));
    else why = "it ended";
    events_.ended(why);
}

void WebViewProcess::readReports(bool& endOfInput) {
    char buffer[4096];
    for (;;) {
        const auto n = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            endOfInput = true;
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                if (pending_.size() <= protocol::kMaxLine) pending_.push_back(buffer[i]);
                continue;
            }
            if (pending_.size() <= protocol::kMaxLine) dispatch(pending_);
            pending_.clear();
        }
    }
}

void WebViewProcess::dispatch(const std::string& line) {
    if (startsWith(line, protocol::kWindow)) {
        const auto text = line.substr(std::strlen(protocol::kWindow));
        char* end = nullptr;
        errno = 0;
        const auto id = std::strtoul(text.c_str(), &end, 10);
        if (!text.empty() && errno == 0 && *end == '\0' && id != 0 && events_.window) events_.window(id);
    } else if (line == protocol::kLoaded) {
        if (events_.loaded) events_.loaded();
    } else if (startsWith(line, protocol::kFailed)) {
        failure_ = printable(line.substr(std::strlen(protocol::kFailed)));
    }
}

}  // namespace velorin
