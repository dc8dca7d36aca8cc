#include "DesktopOpener.h"

#include <unistd.h>

#include <cstdlib>

#if JUCE_LINUX || JUCE_BSD
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>

#include "SpawnSignals.h"
#include "ThreadTop.h"

extern char** environ;
#endif

namespace velorin {

std::string findDesktopOpener() {
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        auto end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const auto folder = folders.substr(start, end - start);
        start = end + 1;
        // A relative entry would search the host's working folder.
        if (folder.empty() || folder.front() != '/') continue;
        const auto candidate = folder + "/xdg-open";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

#if JUCE_LINUX || JUCE_BSD
namespace {

// The one opener of the process that shows a folder, and the thread that waits for it to end.
class FolderOpener {
public:
    FolderOpener() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    // Stops watching; an opener still running then ends on its own (the system reaps it once the
    // host has gone).
    ~FolderOpener() {
        if (wake_ >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
        }
        if (watcher_.joinable()) watcher_.join();
        if (wake_ >= 0) ::close(wake_);
    }

    bool open(const juce::File& folder) {
        const std::lock_guard lock(mutex_);
        if (running_.load(std::memory_order_acquire) || wake_ < 0) return false;
        if (watcher_.joinable()) watcher_.join();  // the last one's, which has ended
        const auto pid = spawn(folder.getFullPathName().toStdString());
        if (pid <= 0) return false;
        running_.store(true, std::memory_order_release);
        try {
            watcher_ = std::thread([this, pid] {
                caughtAtTop("the patch folder's opener watcher", [&] { watch(pid); });
                running_.store(false, std::memory_order_release);
            });
        } catch (...) {
            // No thread to reap it: it is not left running unwatched.
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            running_.store(false, std::memory_order_release);
            return false;
        }
        return true;
    }

private:
    static pid_t spawn(std::string folder) {
        auto program = findDesktopOpener();
        if (program.empty()) return 0;
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // None of the host's files (its sockets, the editor's listening one among them) goes along.
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        withDefaultSignals(attributes, POSIX_SPAWN_SETSID);
        char* argv[] = {program.data(), folder.data(), nullptr};
        pid_t pid = 0;
        const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        return error == 0 ? pid : 0;
    }

    // Until the opener ends and is reaped, or this object goes.
    void watch(pid_t pid) {
#ifdef SYS_pidfd_open
        const int ended = int(::syscall(SYS_pidfd_open, pid, 0));  // readable once it has ended
#else
        const int ended = -1;
#endif
        for (;;) {
            const auto r = ::waitpid(pid, nullptr, WNOHANG);
            if (r == pid || (r < 0 && errno == ECHILD)) break;  // reaped, here or by the host
            pollfd fds[2] = {{ended, POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(fds, 2, ended >= 0 ? -1 : 100) < 0 && errno != EINTR) ::usleep(10000);
            if (fds[1].revents != 0) break;
        }
        if (ended >= 0) ::close(ended);
    }

    std::mutex mutex_;                    // one open at a time
    std::atomic<bool> running_{false};    // written: open (start), watcher (end); read: open
    const int wake_;                      // eventfd: the destructor wakes the watcher through it
    std::thread watcher_;
};

}  // namespace

bool showFolder(const juce::File& folder) {
    static FolderOpener opener;
    return opener.open(folder);
}
#else
bool showFolder(const juce::File& folder) {
    folder.revealToUser();
    return true;
}
#endif

}  // namespace velorin
