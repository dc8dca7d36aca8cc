#pragma once
// A private X server (Xvfb) for one test, at a display number of 200 or above: far from the low
// ones a desktop uses and from ":0.0", which JUCE opens when DISPLAY is unset, so neither a
// server a test kills nor a program that misses DISPLAY ever reaches another's screen.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace velorin::test {

// One line from fd within the timeout ("" when none came).
inline std::string readLine(int fd, std::chrono::milliseconds timeout) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char c = 0;
        if (::read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line.push_back(c);
    }
    return {};
}

class PrivateXServer {
public:
    enum class Start { running, notInstalled, failed };

    PrivateXServer() = default;
    ~PrivateXServer() { stop(); }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // screen: Xvfb's WIDTHxHEIGHTxDEPTH.
    Start start(const std::string& screen = "640x480x24") {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const auto number = std::to_string(200 + (::getpid() * 7 + attempt * 13) % 700);
            int ready[2];
            if (::pipe2(ready, O_CLOEXEC) != 0) return Start::failed;
            // -terminate: it ends when its last client goes, so a test that crashed leaves no server.
            std::vector<std::string> args{"Xvfb", ":" + number, "-displayfd", "1", "-screen", "0", screen,
                                          "-nolisten", "tcp", "-terminate"};
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
            // Nothing of the test's own output: a runner waits for that to close.
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
            posix_spawn_file_actions_destroy(&actions);
            ::close(ready[1]);
            if (pid_ < 0) {
                ::close(ready[0]);
                return Start::notInstalled;
            }
            const bool up = readLine(ready[0], std::chrono::seconds(20)) == number;
            ::close(ready[0]);
            if (up) {
                display_ = ":" + number;
                return Start::running;
            }
            stop();  // that number was taken
        }
        return Start::failed;
    }

    // Kills the server (unless it has ended already) and reaps it.
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        display_.clear();
    }

    // ":N" while it runs.
    const std::string& display() const noexcept { return display_; }
    pid_t pid() const noexcept { return pid_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace velorin::test
