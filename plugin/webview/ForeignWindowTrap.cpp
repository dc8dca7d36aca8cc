// JUCE's X11 layer (its display and its handle on Xlib) is only visible with the X headers, which
// this file alone includes: their macros reach nothing else.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ForeignWindowTrap.h"

#include <atomic>
#include <cstdint>

namespace velorin {

struct ForeignWindowTraps {
    // The editor's connection while a trap is set, else null. Written: message thread; read: the
    // handler, on whichever thread met an error on any connection of the process.
    static inline std::atomic<::Display*> display{nullptr};
    // The handler in place before the outermost trap. Written before ours is set, read by ours.
    static inline std::atomic<XErrorHandler> previous{nullptr};
    // Message thread only; the handler reads it for errors on the editor's connection, which only
    // the message thread uses.
    static inline ForeignWindowTrap* innermost = nullptr;

    static int onError(::Display* d, XErrorEvent* error) {
        if (d == display.load(std::memory_order_acquire))
            for (auto* trap = innermost; trap != nullptr; trap = trap->outer_)
                if (error->resourceid == trap->window_) return 0;
        const auto handler = previous.load(std::memory_order_acquire);
        return handler != nullptr ? handler(d, error) : 0;
    }
};

namespace {

::Display* editorDisplay() {
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}

}  // namespace

ForeignWindowTrap::ForeignWindowTrap(unsigned long window) : window_(window), outer_(ForeignWindowTraps::innermost) {
    ForeignWindowTraps::innermost = this;
    if (outer_ != nullptr) return;
    auto* d = editorDisplay();
    if (d == nullptr) return;
    auto& x = *juce::X11Symbols::getInstance();
    // What was asked before answers to the handler in place.
    x.xSync(d, False);
    ForeignWindowTraps::previous.store(x.xSetErrorHandler(&ForeignWindowTraps::onError), std::memory_order_release);
    ForeignWindowTraps::display.store(d, std::memory_order_release);
}

ForeignWindowTrap::~ForeignWindowTrap() {
    auto* d = ForeignWindowTraps::display.load(std::memory_order_relaxed);
    if (outer_ == nullptr && d != nullptr) {
        auto& x = *juce::X11Symbols::getInstance();
        // The errors of what was asked inside arrive now, while they are still ours to swallow.
        x.xSync(d, False);
        x.xSetErrorHandler(ForeignWindowTraps::previous.load(std::memory_order_relaxed));
        ForeignWindowTraps::display.store(nullptr, std::memory_order_release);
    }
    ForeignWindowTraps::innermost = outer_;
}

bool windowViewable(void* nativeHandle) {
    auto* d = editorDisplay();
    const auto window = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(nativeHandle));
    if (d == nullptr || window == 0) return true;
    // The host may destroy its window, and the editor's with it, at any moment.
    ForeignWindowTrap trap(window);
    XWindowAttributes attributes{};
    if (juce::X11Symbols::getInstance()->xGetWindowAttributes(d, window, &attributes) == 0) return false;
    return attributes.map_state == IsViewable;
}

}  // namespace velorin
