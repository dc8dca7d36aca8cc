#pragma once
// A host's top-level X window, made on the host's own connection as a host's toolkit makes one,
// for a plug-in's editor to go inside. It interns the atoms a host's toolkit and a window manager
// intern on any desktop, which a plug-in's toolkit only looks up and then uses unchecked: on a bare
// virtual display they would not exist. Kept apart from the tests so that Xlib's macros reach no
// other header.

#include <string>

namespace velorin::test {

class HostXWindow {
public:
    HostXWindow(const std::string& display, int width, int height);
    ~HostXWindow();
    HostXWindow(const HostXWindow&) = delete;
    HostXWindow& operator=(const HostXWindow&) = delete;

    // The window, as a host hands it to a plug-in's editor; null when the display did not open.
    void* handle() const noexcept { return reinterpret_cast<void*>(window_); }

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
};

}  // namespace velorin::test
