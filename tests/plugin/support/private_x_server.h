#pragma once
// A private X server (Xvfb) for one test, at a display number of 200 or above: far from the low
// ones a desktop uses and from ":0.0", which JUCE opens when DISPLAY is unset, so neither a
// server a test kills nor a program that misses DISPLAY ever reaches another's screen.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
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
            number_ = std::stoi(number);
            if (up) {
                display_ = ":" + number;
                struct stat made {};
                if (::lstat(socketPath(number_).c_str(), &made) == 0) socket_ = made;
                return Start::running;
            }
            stop();  // that number was taken
        }
        return Start::failed;
    }

    // Ends the server as a session ends it (SIGTERM), so that it removes its socket and lock file,
    // and reaps it. One still running after `grace` is killed, and its files are removed here.
    // Returns false when it had to be killed.
    bool stop(std::chrono::milliseconds grace = std::chrono::seconds(10)) {
        bool ended = true;
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ended = reaped(grace);
            if (!ended) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                removeFilesOfKilled();
            }
        }
        pid_ = -1;
        number_ = -1;
        socket_.reset();
        display_.clear();
        return ended;
    }

    // Where a server at display `number` keeps its socket and its lock file.
    static std::string socketPath(int number) { return "/tmp/.X11-unix/X" + std::to_string(number); }
    static std::string lockPath(int number) { return "/tmp/.X" + std::to_string(number) + "-lock"; }

    // ":N" while it runs.
    const std::string& display() const noexcept { return display_; }
    pid_t pid() const noexcept { return pid_; }
    // N while it runs.
    int number() const noexcept { return number_; }

private:
    bool reaped(std::chrono::milliseconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        for (;;) {
            const pid_t got = ::waitpid(pid_, nullptr, WNOHANG);
            if (got == pid_ || (got < 0 && errno != EINTR)) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Only its own: the socket it made (the same file), the lock file when it names it. Another
    // server's files at a number it failed to take stay.
    void removeFilesOfKilled() const {
        if (number_ < 0) return;
        struct stat now {};
        const std::string socket = socketPath(number_);
        if (socket_ && ::lstat(socket.c_str(), &now) == 0 && now.st_dev == socket_->st_dev && now.st_ino == socket_->st_ino)
            ::unlink(socket.c_str());
        const std::string lock = lockPath(number_);
        FILE* f = std::fopen(lock.c_str(), "r");
        if (f == nullptr) return;
        char text[32] = {};
        const auto n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        if (std::strtol(std::string(text, n).c_str(), nullptr, 10) == pid_) ::unlink(lock.c_str());
    }

    pid_t pid_ = -1;
    int number_ = -1;
    std::optional<struct stat> socket_;  // the socket it made, once it runs
    std::string display_;
};

}  // namespace velorin::test
