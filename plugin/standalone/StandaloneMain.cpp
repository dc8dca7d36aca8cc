// The Standalone program's entry point. Its window needs an X display; without one JUCE would fail
// deep inside the window's creation, so the program first checks that it can open the display JUCE
// will open, and otherwise says why it cannot run and exits with an error.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include <juce_events/juce_events.h>

// Defined by JUCE's Standalone application wrapper.
juce::JUCEApplicationBase* juce_CreateApplication();

namespace {

// Opens and closes the display JUCE would use: $DISPLAY, or ":0.0" when it is empty.
bool displayAvailable(const char*& name) {
    name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') name = ":0.0";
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

}  // namespace

int main(int argc, char* argv[]) {
    const char* name = nullptr;
    if (!displayAvailable(name)) {
        std::fprintf(stderr,
                     "Velorin: the Standalone program needs a graphical display, and display '%s' could not be "
                     "opened. Start it in a desktop session (or set DISPLAY); without a display, use the plug-in "
                     "in a host or render with velorin-render.\n",
                     name);
        return 1;
    }
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
