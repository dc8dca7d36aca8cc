/*
 * Starts the system's browser on a link, off the caller's thread. CheckedLinkOpener::open queues a
 * link and starts the worker thread on first use; run takes the links in order, has each host
 * resolved and hands a link that passes to the Open function, by default openInBrowser. The queue
 * and the stop flag are shared under one mutex, which is not held while a host is resolved or a
 * browser started. LinkRate is separate: open does not consult it.
 */
#include "LinkOpener.h"

#include <algorithm>

#if JUCE_LINUX || JUCE_BSD
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

extern char** environ;
#endif

#include "DesktopOpener.h"
#include "MachineNames.h"
#include "ThreadTop.h"

namespace velorin {

bool LinkRate::take(double nowSeconds) {
    if (started_) tokens_ = std::min(kBurst, tokens_ + std::max(0.0, nowSeconds - last_) * kPerSecond);
    started_ = true;
    last_ = nowSeconds;
    if (tokens_ < 1.0) return false;
    tokens_ -= 1.0;
    return true;
}

LinkRate& pageLinkRate() {
    static LinkRate rate;
    return rate;
}

namespace {

// "host", "1.2.3.4" or "[::1]" of "https://host:port/path".
std::string hostOf(const juce::String& link) {
    const auto text = link.toStdString();
    const auto start = text.find("://");
    if (start == std::string::npos) return {};
    const auto authority = text.substr(start + 3, text.find_first_of("/?#", start + 3) - (start + 3));
    // An IPv6 host has colons of its own, so it is cut at the bracket and not at the first colon.
    if (!authority.empty() && authority.front() == '[') return authority.substr(0, authority.find(']') + 1);
    return authority.substr(0, authority.find(':'));
}

}  // namespace

CheckedLinkOpener::CheckedLinkOpener(Open open)
    : open_(open ? std::move(open) : Open([](const juce::String& link) { openInBrowser(link); })) {}

CheckedLinkOpener::~CheckedLinkOpener() {
    {
        const std::lock_guard lock(lock_);
        stopping_ = true;
        waiting_.clear();
    }
    wake_.notify_all();
    // Joined with the lock released, since run needs it to see stopping_.
    if (thread_.joinable()) thread_.join();
}

bool CheckedLinkOpener::open(const juce::String& link) {
    {
        const std::lock_guard lock(lock_);
        // The link being checked has left the queue, so it does not count towards kMaxWaiting.
        if (stopping_ || waiting_.size() >= kMaxWaiting) return false;
        waiting_.push_back(link);
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
    return true;
}

void CheckedLinkOpener::run() {
    for (;;) {
        juce::String link;
        {
            std::unique_lock lock(lock_);
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (stopping_) return;
            link = waiting_.front();
            waiting_.pop_front();
        }
        // A link that throws is not opened; the rest still are.
        caughtAtTop("the link opener", [&] {
            if (machine_names::resolvesElsewhere(hostOf(link), machine_names::linkResolver())) open_(link);
        });
    }
}

#if JUCE_LINUX || JUCE_BSD
bool openInBrowser(const juce::String& link) {
    // The strings and argv are made before the fork: allocating in the child could hang on a lock
    // another thread held.
    std::string program = findDesktopOpener();
    if (program.empty()) return false;
    std::string url = link.toStdString();
    char* argv[] = {program.data(), url.data(), nullptr};
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    rlimit files{};
    const int maxFd = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                          ? static_cast<int>(std::min<rlim_t>(files.rlim_cur, 65536))
                          : 65536;

    // No handler of the host runs in the child: signals stay blocked until the child has reset them.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on: the host has other threads. The child starts
        // the opener in a grandchild and exits at once, so the opener is never left a zombie of
        // the host, however long it runs.
        ::setsid();
        if (::fork() != 0) ::_exit(0);
        // Ignored signals would stay ignored across execve, so the dispositions go back to default
        // before the mask is opened.
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        for (int s = 1; s < NSIG; ++s) ::sigaction(s, &byDefault, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(devNull, STDOUT_FILENO);
        }
        // None of the host's files goes to the browser.
#ifdef SYS_close_range
        if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
#endif
            for (int fd = 3; fd < maxFd; ++fd) ::close(fd);
        ::execve(argv[0], argv, environ);
        ::_exit(127);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (devNull >= 0) ::close(devNull);
    if (child < 0) return false;
    int status = 0;
    // This reaps the first child, which exits right after its own fork, so the wait is short
    // however long the browser runs. An interrupting signal only repeats the call.
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#else
bool openInBrowser(const juce::String& link) { return juce::URL(link).launchInDefaultBrowser(); }
#endif

}  // namespace velorin
