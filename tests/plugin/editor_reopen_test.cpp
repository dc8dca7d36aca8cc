// The editor closed and opened again in one host process, as a host that keeps running does, on a
// private X server. The test is the host: its own connection and top-level window (HostXWindow),
// with the editor inside as a plug-in's is. Each time, the page comes up in the real web-view
// program embedded in the editor, and closing the editor ends the program and every process of the
// web engine at once; the test is the subreaper of everything below it, so an orphan comes to it
// and is seen. An X error ends the process (Xlib's own handler), as in a host whose toolkit treats
// X errors as fatal; so the program, or the page's renderer in it, ending while the editor is open
// must not cost the host anything.
// A host may also hide the editor without closing it (its window unmapped, or the editor hidden):
// then the page gets no live display frames, however the sound goes on, and it gets them at once
// when shown again.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "PluginEditor.h"
#include "editor_test_rig.h"
#include "host_x_window.h"
#include "message_pump.h"
#include "private_x_server.h"
#include "temp_folder.h"
#include "webview/AddressView.h"
#include "webview/EmbeddedWebView.h"

namespace {

using namespace std::chrono_literals;
using velorin::test::PrivateXServer;

// The page boots in a few seconds; the machine may be busy with other tests.
constexpr int kReadyTimeoutMs = 60000;
// The web engine's own processes end with the page, a moment after the editor closes (left to
// themselves they ran on for 1 to 5 s).
constexpr std::chrono::milliseconds kOrphanGrace = 500ms;
// Those of a program that was killed have no page to end them: they end on their own, in seconds.
constexpr std::chrono::milliseconds kOrphanedEngineGrace = 10s;

// The children of `parent` (by default this process's) but `except`, with their names, ended ones
// not yet reaped included.
std::vector<std::pair<pid_t, std::string>> children(pid_t except, pid_t parent = ::getpid()) {
    std::vector<std::pair<pid_t, std::string>> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const auto close = stat.rfind(')');
        const auto open = stat.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        char state = 0;
        int itsParent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &itsParent) != 2 || itsParent != parent) continue;
        const pid_t pid = std::stoi(name);
        if (pid != except) out.emplace_back(pid, stat.substr(open + 1, close - open - 1) + (state == 'Z' ? " (ended)" : ""));
    }
    return out;
}

// Reaps the children that end within the timeout; those still running then, as "pid name". A child
// that has ended but cannot be reaped yet is a process whose other threads are still finishing its
// exit (on a busy machine that can take a second or more): it has its own, longer wait.
std::string childrenLeft(pid_t except, std::chrono::milliseconds timeout) {
    constexpr std::chrono::milliseconds kExitingGrace = 10s;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        auto left = children(except);
        for (const auto& [pid, name] : left) ::waitpid(pid, nullptr, WNOHANG);
        left = children(except);
        if (left.empty()) return {};
        const bool onlyExiting = std::all_of(left.begin(), left.end(), [](const auto& child) {
            return child.second.ends_with(" (ended)");
        });
        if (std::chrono::steady_clock::now() - start > (onlyExiting ? kExitingGrace : timeout)) {
            std::string text;
            for (const auto& [pid, name] : left) text += std::to_string(pid) + " " + name + "; ";
            return text;
        }
        std::this_thread::sleep_for(20ms);
    }
}

// JUCE keeps its display open until it shuts down, and Xlib ends the process when its server goes
// first: one server for every test, which lives until the process exits. JUCE stays on the first
// display it opened.
PrivateXServer& server() {
    static PrivateXServer xvfb;
    return xvfb;
}

// Starts the server if no test has; false (with the reason recorded) when there is none.
bool serverRunning() {
    if (server().display().empty()) {
        const auto started = server().start("1400x900x24");
        if (started == PrivateXServer::Start::notInstalled) return false;
        EXPECT_EQ(started, PrivateXServer::Start::running) << "Xvfb did not start";
        if (started != PrivateXServer::Start::running) return false;
    }
    // Before JUCE opens its display, which it does once, when the first window is made.
    ::setenv("DISPLAY", server().display().c_str(), 1);
    return true;
}

template <typename T>
T* findIn(juce::Component& c) {
    if (auto* found = dynamic_cast<T*>(&c)) return found;
    for (auto* child : c.getChildren())
        if (auto* found = findIn<T>(*child)) return found;
    return nullptr;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class EditorReopen : public ::testing::Test {
protected:
    void SetUp() override {
        juce::String why;
        if (velorin::EmbeddedWebView::bundledProgram(why) == juce::File()) GTEST_SKIP() << "no web view: " << why;
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        // The editor's first size fits on the server's screen.
        if (!serverRunning()) {
            if (!HasFailure()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh --tests installs it)";
            return;
        }
        ::unsetenv("VELORIN_EDITOR_IN_BROWSER");
        // What the page and the web engine keep, and the page's release check, stay in this test.
        const std::pair<const char*, const char*> folders[] = {
            {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}, {"VELORIN_PATCH_DIR", "patches"}};
        for (const auto& [key, sub] : folders) ::setenv(key, (temp_.path() / sub).c_str(), 1);
        ::setenv("VELORIN_RELEASE_URL", ("file://" + (temp_.path() / "no-release.json").string()).c_str(), 1);
        host_ = std::make_unique<velorin::test::HostXWindow>(server().display(), VelorinAudioProcessorEditor::kInitialWidth,
                                                             VelorinAudioProcessorEditor::kInitialHeight);
        ASSERT_NE(host_->handle(), nullptr) << "cannot open " << server().display();
    }
    void TearDown() override {
        // Whatever a failed check left running.
        for (const auto& [pid, name] : children(server().pid())) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Opens the processor's editor in the host's window and waits for the page in its web view.
    void open(VelorinAudioProcessor& processor, std::unique_ptr<juce::AudioProcessorEditor>& editor,
              velorin::EmbeddedWebView*& view) {
        editor.reset(processor.createEditorIfNeeded());
        auto* ours = dynamic_cast<VelorinAudioProcessorEditor*>(editor.get());
        ASSERT_NE(ours, nullptr);
        view = findIn<velorin::EmbeddedWebView>(*editor);
        ASSERT_NE(view, nullptr) << "the editor has no embedded web view";
        editor->setVisible(true);
        editor->addToDesktop(0, host_->handle());
        ASSERT_NE(editor->getPeer(), nullptr);

        const bool settled = velorin::test::pumpMessagesUntil(
            [&] { return (EditorTestAccess::readyDelivered(*ours) && view->embedded()) || view->showsAddress(); },
            kReadyTimeoutMs);
        ASSERT_FALSE(view->showsAddress()) << "the web view fell back to the address: " << view->fallbackReason();
        ASSERT_TRUE(settled) << "the page did not report ready (embedded: " << view->embedded() << ")";
        ASSERT_GT(view->programPid(), 0);
    }

    vn::test::TempFolder temp_{"velorin-editor-reopen-test"};
    std::unique_ptr<velorin::test::HostXWindow> host_;
};

TEST_F(EditorReopen, ClosingTheEditorEndsItsWebViewAndItOpensAgain) {
    VelorinAudioProcessor processor;
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening));
        pid_t program = 0;
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor;
            velorin::EmbeddedWebView* view = nullptr;
            open(processor, editor, view);
            if (HasFatalFailure()) return;
            program = view->programPid();
        }
        errno = 0;
        EXPECT_TRUE(::kill(program, 0) != 0 && errno == ESRCH) << "the web-view program " << program << " outlived the editor";
        const auto left = childrenLeft(server().pid(), kOrphanGrace);
        EXPECT_TRUE(left.empty()) << "left running after the editor closed: " << left;
    }
}

// The program's window goes from under the embedding, which then fails on it, before the editor
// acts on the program's end.
TEST_F(EditorReopen, TheWebViewEndingWhileTheEditorIsOpenLeavesTheHostRunning) {
    struct Case {
        const char* what;
        bool renderer;    // the page's renderer is killed, else the program
        const char* why;  // what the editor says
        std::chrono::milliseconds grace;  // for the web engine's processes to end once the editor closed
    };
    const Case cases[] = {{"the program killed", false, "it was stopped by signal KILL", kOrphanedEngineGrace},
                          {"the page's renderer killed three times", true, "the page's renderer stopped", kOrphanGrace}};
    VelorinAudioProcessor processor;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(velorin::test::HostXWindow::errorsAreFatal()) << "the host's X errors must end it, as Xlib's own handler does";
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        velorin::EmbeddedWebView* view = nullptr;
        open(processor, editor, view);
        if (HasFatalFailure()) return;
        const auto window = view->programWindow();
        ASSERT_TRUE(host_->exists(window));

        pid_t victim = view->programPid();
        if (c.renderer) {
            // A renderer that ends is replaced and the page shown again, twice within a minute; the
            // third end is the program's too.
            const auto renderer = [&] {
                pid_t found = 0;
                for (const auto& [pid, name] : children(0, view->programPid()))
                    if (name.rfind("WebKitWebProc", 0) == 0 && !name.ends_with(" (ended)")) found = pid;
                return found;
            };
            auto& ours = dynamic_cast<VelorinAudioProcessorEditor&>(*editor);
            for (int end = 1; end < 3; ++end) {
                const pid_t current = renderer();
                ASSERT_GT(current, 0) << "the program has no renderer";
                ASSERT_EQ(::kill(current, SIGKILL), 0);
                ASSERT_TRUE(velorin::test::pumpMessagesUntil([&] { return !EditorTestAccess::readyDelivered(ours); }, 20000))
                    << "the page is not loaded again after " << end << " ended";
                ASSERT_TRUE(velorin::test::pumpMessagesUntil([&] { return EditorTestAccess::readyDelivered(ours); }, kReadyTimeoutMs))
                    << "the page loaded again does not take the ready message";
                EXPECT_FALSE(view->showsAddress());
                EXPECT_TRUE(host_->exists(window));
            }
            victim = renderer();
            ASSERT_GT(victim, 0) << "the program has no renderer";
        }
        ASSERT_EQ(::kill(victim, SIGKILL), 0);
        ASSERT_TRUE(waitUntil([&] { return !host_->exists(window); }, 10s)) << "the program's window stayed";
        // The host resizes the editor meanwhile, which resizes the program's window.
        editor->setSize(editor->getWidth() - 160, editor->getHeight() - 60);

        ASSERT_TRUE(velorin::test::pumpMessagesUntil([&] { return view->showsAddress(); }, 10000))
            << "the editor did not fall back to the page's address";
        EXPECT_EQ(view->fallbackReason(), c.why);
        auto* address = findIn<velorin::AddressView>(*editor);
        ASSERT_NE(address, nullptr);
        EXPECT_TRUE(address->isVisible());
        const auto text = address->getText();
        EXPECT_TRUE(text.contains("http://127.") && text.contains(c.why)) << text;
        EXPECT_EQ(view->programPid(), 0);

        editor.reset();
        const auto left = childrenLeft(server().pid(), c.grace);
        EXPECT_TRUE(left.empty()) << "left running after the editor closed: " << left;
    }
}

// The live display streams the page received since the last look.
struct Frames {
    int analysis = 0, mod = 0, arp = 0, meters = 0;
    int all() const { return analysis + mod + arp + meters; }
};

Frames framesIn(const std::vector<std::string>& scripts) {
    using editor_test::countStarting;
    using editor_test::kGuard;
    return {countStarting(scripts, kGuard + "analysis("), countStarting(scripts, kGuard + "mod(["),
            countStarting(scripts, kGuard + "arp && window.velorinFromHost.arp(["),
            countStarting(scripts, kGuard + "fxMeters(") + countStarting(scripts, editor_test::kFxDescriptionOpen)};
}

// Ticks of the editor with a tick's worth of sound rendered before each.
Frames playFor(editor_test::Rig& rig, int ticks) {
    Frames f;
    for (int t = 0; t < ticks; ++t) {
        for (int b = 0; b < 6; ++b) velorin::test::runBlock(rig.processor, 256);
        rig.tick();
        const auto s = framesIn(rig.fresh());
        f.analysis += s.analysis;
        f.mod += s.mod;
        f.arp += s.arp;
        f.meters += s.meters;
    }
    return f;
}

// The editor on its headless page, which answers that it shows in the editor's window, inside the
// host's window; a chord plays throughout.
TEST(EditorHidden, AHiddenEditorGetsNoFramesWhileANotePlaysAndOneAtOnceWhenShown) {
    if (!serverRunning()) {
        if (!HasFailure()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh --tests installs it)";
        return;
    }
    velorin::test::HostXWindow host(server().display(), VelorinAudioProcessorEditor::kInitialWidth,
                                    VelorinAudioProcessorEditor::kInitialHeight);
    ASSERT_NE(host.handle(), nullptr) << "cannot open " << server().display();
    struct Case {
        const char* what;
        std::function<void(bool)> show;
        bool seenByTheToolkit;  // the editor hears of it at once; else its next tick finds it out
    };
    editor_test::Rig rig;
    const Case cases[] = {{"the host unmaps its window", [&](bool shown) { host.setShown(shown); }, false},
                          {"the host hides the editor", [&](bool shown) { rig.editor->setVisible(shown); }, true}};
    rig.page.inView = true;
    rig.processor.prepareToPlay(48000.0, 256);
    velorin::test::runBlock(rig.processor, 256, {{0, {0x90, 48, 100}}, {0, {0x90, 55, 100}}, {0, {0x90, 60, 100}}});
    rig.editor->setVisible(true);
    rig.editor->addToDesktop(0, host.handle());
    ASSERT_NE(rig.editor->getPeer(), nullptr);
    ASSERT_TRUE(velorin::test::pumpMessagesUntil([&] { return rig.editor->isShowing(); }, 10000));
    rig.loadAndTakeReady();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto shown = playFor(rig, 12);
        EXPECT_GT(shown.analysis, 0);
        EXPECT_GT(shown.mod, 0);

        c.show(false);
        const auto hidden = playFor(rig, 60);
        EXPECT_EQ(hidden.all(), 0) << "analysis " << hidden.analysis << ", mod " << hidden.mod << ", arp " << hidden.arp
                                   << ", meters " << hidden.meters;

        // At once: every stream has its frame together (a tick of the schedule sends only some),
        // without a tick where the editor hears of it (the editor's own timer runs while messages
        // are pumped), else in the first tick.
        c.show(true);
        Frames again;
        if (c.seenByTheToolkit) {
            EXPECT_TRUE(velorin::test::pumpMessagesUntil([&] { return (again = framesIn(rig.fresh())).all() > 0; }, 10000));
        } else {
            again = playFor(rig, 1);
        }
        EXPECT_GE(again.analysis, 1);
        EXPECT_GE(again.mod, 1);
        EXPECT_GE(again.arp, 1);
        EXPECT_GE(again.meters, 1);
    }
}

}  // namespace
