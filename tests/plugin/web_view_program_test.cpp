// The web-view program on its own, on a private X server (Xvfb): it reports its window, and it ends
// when its input ends, when its parent dies (with its input still held open elsewhere), and when
// the X server goes; it will not run for a parent that is not its own. Its parent here is a child
// of the test, which is the subreaper of everything below it, so it sees the program end.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "private_x_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using velorin::test::PrivateXServer;
using velorin::test::readLine;

bool ended(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (f == nullptr) return true;
    char text[512] = {};
    const auto n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    const std::string stat(text, n);
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment, int in, int out) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

class WebViewProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        // A server of the test's own: one of the tests kills it.
        const auto started = xvfb_.start();
        if (started == PrivateXServer::Start::notInstalled)
            GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh --tests installs it)";
        ASSERT_EQ(started, PrivateXServer::Start::running) << "Xvfb did not start";
        display_ = "DISPLAY=" + xvfb_.display();
    }
    void TearDown() override {
        for (pid_t pid : {program_, parent_})
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        xvfb_.stop();
        for (int fd : sockets_)
            if (fd >= 0) ::close(fd);
    }

    // Starts the program under a parent of its own (a child of the test that waits forever) with
    // its input and reports on a socket that the test holds too; returns its window line.
    std::string start() {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets_) != 0) return {};
        int pids[2];
        if (::pipe(pids) != 0) return {};
        parent_ = ::fork();
        if (parent_ == 0) {
            const pid_t program = spawn({VELORIN_WEB_VIEW_PROGRAM, "--parent", std::to_string(::getpid())}, {display_},
                                        sockets_[1], sockets_[1]);
            [[maybe_unused]] const auto n = ::write(pids[1], &program, sizeof program);
            for (;;) ::pause();
        }
        ::close(pids[1]);
        [[maybe_unused]] const auto n = ::read(pids[0], &program_, sizeof program_);
        ::close(pids[0]);
        ::close(sockets_[1]);
        sockets_[1] = -1;
        return readLine(sockets_[0], 30s);
    }

    // Waits for the program to end, at most `timeout`; its wait status, or -1 when it still runs.
    // Its parent, which never reaps it, is ended then, so that it comes to the test to be reaped.
    int waitEnd(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            int status = 0;
            if (::waitpid(program_, &status, WNOHANG) == program_) {
                program_ = -1;
                return status;
            }
            if (ended(program_) && parent_ > 0) {
                ::kill(parent_, SIGKILL);
                ::waitpid(parent_, nullptr, 0);
                parent_ = -1;
                continue;
            }
            if (Clock::now() > deadline) return -1;
            std::this_thread::sleep_for(10ms);
        }
    }

    PrivateXServer xvfb_;
    pid_t parent_ = -1, program_ = -1;
    int sockets_[2] = {-1, -1};
    std::string display_;
};

TEST_F(WebViewProgram, EndsWhenItsInputEnds) {
    ASSERT_EQ(start().rfind("window ", 0), 0u);
    ::shutdown(sockets_[0], SHUT_WR);
    const int status = waitEnd(5s);
    ASSERT_NE(status, -1) << "still running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(WebViewProgram, EndsWhenItsParentDiesThoughItsInputStaysOpen) {
    ASSERT_EQ(start().rfind("window ", 0), 0u);
    ::kill(parent_, SIGKILL);
    ::waitpid(parent_, nullptr, 0);
    parent_ = -1;
    const int status = waitEnd(5s);
    ASSERT_NE(status, -1) << "still running";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

TEST_F(WebViewProgram, EndsWhenTheXServerGoes) {
    ASSERT_EQ(start().rfind("window ", 0), 0u);
    xvfb_.stop();
    EXPECT_NE(waitEnd(5s), -1) << "still running";
}

TEST_F(WebViewProgram, RefusesAParentThatIsNotItsOwn) {
    // The test's own parent: alive, and not the program's.
    program_ = spawn({VELORIN_WEB_VIEW_PROGRAM, "--parent", std::to_string(::getppid())}, {display_}, -1, -1);
    const int status = waitEnd(5s);
    ASSERT_NE(status, -1) << "still running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << std::hex << status;
}

}  // namespace
