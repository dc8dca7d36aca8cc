// The Standalone program's entry point. Its window needs an X display; without one JUCE would fail
// deep inside the window's creation, so the program first checks that it can open the display
// named by DISPLAY, and otherwise says why it cannot run and exits with an error. A termination
// signal ends it as closing its window does.

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <juce_events/juce_events.h>

// Defined by JUCE's Standalone application wrapper.
juce::JUCEApplicationBase* juce_CreateApplication();

namespace {

// Opens and closes the display named by DISPLAY, which JUCE then opens.
bool displayOpens(const char* name) {
    // JUCE loads the X library at run time too; it stays loaded for JUCE to use.
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr) return false;
    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    const auto open = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
    const auto close = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
    if (open == nullptr || close == nullptr) return false;
    void* display = open(name);
    if (display == nullptr) return false;
    close(display);
    return true;
}

// SIGTERM, SIGINT and SIGHUP quit as closing the window does: the settings and the plug-in's state
// are saved and the editor's web view ends with the editor. The signals are blocked in every
// thread (those made later inherit it) and taken by one of ours; a second one ends the program at
// once.
void quitOnSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        bool asked = false;
        for (;;) {
            int received = 0;
            if (sigwait(&signals, &received) != 0) continue;
            auto* messages = juce::MessageManager::getInstanceWithoutCreating();
            if (asked || messages == nullptr) std::_Exit(128 + received);
            asked = true;
            juce::MessageManager::callAsync([] {
                if (auto* app = juce::JUCEApplicationBase::getInstance()) app->systemRequestedQuit();
            });
        }
    }).detach();
}

}  // namespace

int main(int argc, char* argv[]) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        std::fprintf(stderr,
                     "Velorin: the Standalone program needs a graphical display, and DISPLAY is not set. Start it in "
                     "a desktop session (or set DISPLAY); without a display, use the plug-in in a host or render "
                     "with velorin-render.\n");
        return 1;
    }
    if (!displayOpens(name)) {
        std::fprintf(stderr,
                     "Velorin: the Standalone program needs a graphical display, and display '%s' could not be "
                     "opened. Start it in a desktop session (or set DISPLAY); without a display, use the plug-in "
                     "in a host or render with velorin-render.\n",
                     name);
        return 1;
    }
    quitOnSignals();
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
