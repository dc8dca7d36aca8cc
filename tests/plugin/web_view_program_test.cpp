// The web-view program on its own, on a private X server (Xvfb): it reports its window, and it ends
// when its input ends, when its parent dies (with its input still held open elsewhere), and when
// the X server goes; it will not run for a parent that is not its own; it shows pages of a test
// server of its own, saving none of its downloads and surviving a page sent on to a file. The X
// server ends leaving no socket or lock file. The program's parent here is a child of the test,
// which is the subreaper of everything below it, so it sees the program end.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RendererFolder.h"
#include "private_x_server.h"
#include "temp_folder.h"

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
    // The extra variables take the place of the test's own of their names.
    std::vector<std::string> env = extraEnvironment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string variable(*e);
        const auto name = variable.substr(0, variable.find('=') + 1);
        if (std::none_of(extraEnvironment.begin(), extraEnvironment.end(), [&](const std::string& x) { return x.rfind(name, 0) == 0; }))
            env.push_back(variable);
    }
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
    std::string start(std::vector<std::string> environment = {}) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets_) != 0) return {};
        int pids[2];
        if (::pipe(pids) != 0) return {};
        parent_ = ::fork();
        if (parent_ == 0) {
            environment.push_back(display_);
            const pid_t program = spawn({programPath_, "--parent", std::to_string(::getpid())}, environment,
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
    std::string programPath_ = VELORIN_WEB_VIEW_PROGRAM;
    pid_t parent_ = -1, program_ = -1;
    int sockets_[2] = {-1, -1};
    std::string display_;
};

// The private X server the program runs on ends leaving neither its socket nor its lock file: on
// SIGTERM it removes them itself; one that does not answer (stopped) is killed after the grace
// time, and they are removed for it.
TEST(PrivateXServerStop, LeavesNoSocketOrLockFile) {
    for (const bool answers : {true, false}) {
        PrivateXServer xvfb;
        const auto started = xvfb.start();
        if (started == PrivateXServer::Start::notInstalled) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh --tests installs it)";
        ASSERT_EQ(started, PrivateXServer::Start::running) << "Xvfb did not start";
        const std::filesystem::path socket = PrivateXServer::socketPath(xvfb.number()), lock = PrivateXServer::lockPath(xvfb.number());
        ASSERT_TRUE(std::filesystem::exists(socket)) << socket;
        if (!answers) ::kill(xvfb.pid(), SIGSTOP);
        EXPECT_EQ(xvfb.stop(answers ? 60s : 100ms), answers);
        EXPECT_FALSE(std::filesystem::exists(socket)) << socket << (answers ? "" : " (killed)");
        EXPECT_FALSE(std::filesystem::exists(lock)) << lock << (answers ? "" : " (killed)");
    }
}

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

// A page server of the test's own at an address of the loopback block, as the plug-in's is: one
// answer per connection, chosen by path from a table of whole HTTP answers; it keeps the paths it
// was asked for.
class TestPages {
public:
    explicit TestPages(std::map<std::string, std::string> answers) : answers_(std::move(answers)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(kAddress);
        socklen_t size = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd_, 16) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~TestPages() {
        ::shutdown(fd_, SHUT_RDWR);  // the pending accept ends
        thread_.join();
        ::close(fd_);
    }

    std::string address(const std::string& path) const { return "http://127.31.41.59:" + std::to_string(port_) + path; }
    // Whether the path has been asked for `times` times within the timeout.
    bool asked(const std::string& path, int times, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return std::count(paths_.begin(), paths_.end(), path) >= times; });
    }

private:
    static constexpr std::uint32_t kAddress = (127u << 24) | (31u << 16) | (41u << 8) | 59u;

    void serve() {
        for (;;) {
            const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd p{connection, POLLIN, 0};
                if (::poll(&p, 1, 5000) <= 0) break;
                const auto n = ::read(connection, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, std::size_t(n));
            }
            const auto from = request.find(' ') + 1;
            const auto path = request.substr(from, request.find(' ', from) - from);
            const auto found = answers_.find(path);
            const std::string answer = found != answers_.end() ? found->second
                                                               : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            [[maybe_unused]] const auto written = ::write(connection, answer.data(), answer.size());
            ::close(connection);
            const std::lock_guard lock(mutex_);
            paths_.push_back(path);
            changed_.notify_all();
        }
    }

    const std::map<std::string, std::string> answers_;
    int fd_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> paths_;
    std::thread thread_;
};

std::string answer(const std::string& type, const std::string& body, const std::string& extra = {}) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

// What a download saved would hold.
constexpr const char* kDownloaded = "velorin-downloaded-body";

// Every file below the folder that holds what a download would.
std::vector<std::string> downloads(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find(kDownloaded) != std::string::npos || entry.path().filename().string().find("saved") != std::string::npos)
            found.push_back(entry.path().string());
    }
    return found;
}

// The real server sends neither, but a page that asks to be saved, or is sent on to a file, must
// leave nothing on disk and not end the program.
TEST_F(WebViewProgram, SavesNoDownloadAndOutlivesAPageSentOnToAFile) {
    const std::string body = kDownloaded;
    TestPages pages({
        {"/page", answer("text/html", "<!DOCTYPE html><title>page</title><p>page</p>")},
        {"/attachment", answer("text/html", body, "Content-Disposition: attachment; filename=saved.html\r\n")},
        {"/binary", answer("application/octet-stream", body)},
        {"/click", answer("text/html", "<!DOCTYPE html><a href=\"/linked\" download=\"saved-link.txt\">x</a>"
                                       "<script>document.querySelector('a').click()</script>")},
        {"/linked", answer("text/plain", body)},
        {"/file", "HTTP/1.1 302 Found\r\nLocation: file:///etc/hostname\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
        {"/after", answer("text/html", "<!DOCTYPE html><title>after</title><p>after</p>")},
    });
    vn::test::TempFolder home("velorin-web-view-home");
    const auto homeText = home.path().string();
    // With no folder named for downloads, WebKit saves them in the home folder.
    ASSERT_EQ(start({"HOME=" + homeText, "XDG_CONFIG_HOME=" + homeText + "/config"}).rfind("window ", 0), 0u);
    const auto open = [&](const std::string& path) {
        const auto line = "open " + pages.address(path) + "\n";
        return ::write(sockets_[0], line.data(), line.size()) == ssize_t(line.size());
    };
    const auto loaded = [&] { return readLine(sockets_[0], 30s) == "loaded"; };

    for (const char* path : {"/page", "/attachment", "/binary", "/click"}) {
        ASSERT_TRUE(open(path) && loaded()) << path;
        EXPECT_TRUE(pages.asked(path, 1, 30s)) << path;
    }
    ASSERT_TRUE(open("/page") && loaded());
    EXPECT_EQ(downloads(home.path()), std::vector<std::string>{});

    // WebKit refuses the file, ending the page's renderer: the page shown before comes back.
    ASSERT_TRUE(open("/file") && loaded());
    EXPECT_TRUE(pages.asked("/page", 3, 30s)) << "the page shown before came back";
    ASSERT_TRUE(open("/after") && loaded()) << "the program still shows pages";
    EXPECT_TRUE(pages.asked("/after", 1, 30s));
    EXPECT_EQ(waitEnd(0ms), -1) << "still running";
    EXPECT_EQ(downloads(home.path()), std::vector<std::string>{});
}

namespace fs = std::filesystem;

// Sets the permission bits of a path, as they are written (0755).
void setMode(const fs::path& path, unsigned mode) { fs::permissions(path, fs::perms(mode), fs::perm_options::replace); }

// The renderer's module folder is used only when no one else could have put a module into it, and it
// holds the one module alone.
TEST(RendererFolder, OnlyTheModuleAloneInAFolderNoOneElseCanWriteIsUsed) {
    const struct {
        const char* what;
        std::function<void(const fs::path& folder)> change;
        const char* refusal;  // part of the reason; empty: used
    } cases[] = {
        {"as shipped", [](const fs::path&) {}, ""},
        {"a folder its group may write", [](const fs::path& f) { setMode(f, 0775); }, "other users may write to"},
        {"a folder anyone may write", [](const fs::path& f) { setMode(f, 0777); }, "other users may write to"},
        {"a module anyone may write", [](const fs::path& f) { setMode(f / velorin::webview_program::kRendererModule, 0666); },
         "other users may write to"},
        {"another module beside it", [](const fs::path& f) { std::ofstream(f / "other.so") << "x"; }, "holds other.so beside the module"},
        {"any other file beside it", [](const fs::path& f) { std::ofstream(f / "notes.txt") << "x"; }, "holds notes.txt"},
        {"no module", [](const fs::path& f) { fs::remove(f / velorin::webview_program::kRendererModule); }, "is missing"},
        {"the module a link", [](const fs::path& f) {
             const auto module = f / velorin::webview_program::kRendererModule;
             fs::rename(module, f.parent_path() / "elsewhere.so");
             fs::create_symlink(f.parent_path() / "elsewhere.so", module);
         }, "is not a file"},
    };
    for (const auto& c : cases) {
        vn::test::TempFolder root("velorin-renderer-folder");
        const auto folder = root.path() / "velorin-web-view-renderer";
        fs::create_directory(folder);
        std::ofstream(folder / velorin::webview_program::kRendererModule) << "module";
        setMode(folder, 0755);
        setMode(folder / velorin::webview_program::kRendererModule, 0644);
        c.change(folder);
        const auto why = velorin::webview_program::rendererFolderRefusal(folder.string());
        if (std::string(c.refusal).empty())
            EXPECT_EQ(why, "") << c.what;
        else
            EXPECT_NE(why.find(c.refusal), std::string::npos) << c.what << ": " << why;
    }
    vn::test::TempFolder root("velorin-renderer-folder");
    fs::create_directory(root.path() / "real");
    std::ofstream(root.path() / "real" / velorin::webview_program::kRendererModule) << "module";
    fs::create_directory_symlink(root.path() / "real", root.path() / "linked");
    EXPECT_NE(velorin::webview_program::rendererFolderRefusal((root.path() / "linked").string()).find("is not a folder"), std::string::npos);
}

#ifdef VELORIN_RENDERER_MODULE_FILE
// Whether a process below `top` has the file mapped.
bool mappedBelow(pid_t top, const std::string& file) {
    std::map<pid_t, pid_t> parents;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const auto name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        parents[pid_t(std::stol(name))] = parent;
    }
    for (const auto& [pid, parent] : parents) {
        bool below = false;
        for (pid_t p = pid; p > 1 && !below; p = parents.count(p) ? parents[p] : 0) below = p == top;
        if (!below) continue;
        std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
        for (std::string line; std::getline(maps, line);)
            if (line.find(file) != std::string::npos) return true;
    }
    return false;
}

// The program run from a bundle as installed has WebKit load the module shipped beside it into the
// page's renderer, and a module folder others may write is not loaded from.
TEST_F(WebViewProgram, ThePagesRendererLoadsTheModuleOfTheBundleAsInstalled) {
    TestPages pages({{"/page", answer("text/html", "<!DOCTYPE html><title>page</title><p>page</p>")}});
    for (const bool othersMayWrite : {false, true}) {
        vn::test::TempFolder bundle("velorin-web-view-bundle");
        const auto program = bundle.path() / fs::path(VELORIN_WEB_VIEW_PROGRAM).filename();
        const auto folder = bundle.path() / "velorin-web-view-renderer";
        const auto module = folder / velorin::webview_program::kRendererModule;
        fs::copy_file(VELORIN_WEB_VIEW_PROGRAM, program);
        fs::create_directory(folder);
        fs::copy_file(VELORIN_RENDERER_MODULE_FILE, module);
        setMode(bundle.path(), 0755);
        setMode(program, 0755);
        setMode(folder, othersMayWrite ? 0777 : 0755);
        setMode(module, 0644);
        programPath_ = program.string();
        const auto window = start();
        ASSERT_EQ(window.rfind("window ", 0), 0u) << window;
        const auto line = "open " + pages.address("/page") + "\n";
        ASSERT_EQ(::write(sockets_[0], line.data(), line.size()), ssize_t(line.size()));
        ASSERT_EQ(readLine(sockets_[0], 30s), "loaded");
        if (!othersMayWrite) {
            const auto deadline = Clock::now() + 30s;
            while (!mappedBelow(program_, module.string()) && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
            EXPECT_TRUE(mappedBelow(program_, module.string())) << "the renderer loaded the bundle's module";
        } else {
            // The page loaded, in a renderer, without the module.
            EXPECT_FALSE(mappedBelow(program_, module.string())) << "a folder others may write is not loaded from";
        }
        ::shutdown(sockets_[0], SHUT_WR);
        ASSERT_NE(waitEnd(30s), -1) << "still running";
        ::close(sockets_[0]);
        sockets_[0] = -1;
        // The X server ends with its last client: the next run gets one of its own.
        xvfb_.stop();
        ASSERT_EQ(xvfb_.start(), PrivateXServer::Start::running);
        display_ = "DISPLAY=" + xvfb_.display();
    }
}
#endif

}  // namespace
