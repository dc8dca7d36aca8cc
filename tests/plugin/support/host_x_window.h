#pragma once
// A host's top-level X window, made on the host's own connection as a host's toolkit makes one,
// for a plug-in's editor to go inside. It interns the atoms a host's toolkit and a window manager
// intern on any desktop, which a plug-in's toolkit only looks up and then uses unchecked: on a bare
// virtual display they would not exist. Kept apart from the tests so that Xlib's macros reach no
// other header.

#include <string>

typedef struct _XDisplay Display;

namespace velorin::test {

// Interns on the display the atoms a host's toolkit and a window manager intern on any desktop;
// returns WM_DELETE_WINDOW's, which a host's window asks to be told of.
unsigned long internDesktopAtoms(Display* display);

class HostXWindow {
public:
    HostXWindow(const std::string& display, int width, int height);
    ~HostXWindow();
    HostXWindow(const HostXWindow&) = delete;
    HostXWindow& operator=(const HostXWindow&) = delete;

    // The window, as a host hands it to a plug-in's editor; null when the display did not open.
    void* handle() const noexcept { return reinterpret_cast<void*>(window_); }
    // Maps or unmaps the window, as a host shows or hides it (the editor inside goes with it), and
    // waits until the server has done it.
    void setShown(bool shown);
    // Whether any window (another process's too) exists on the server now; asked inside an error
    // trap of its own, as a host that asks about foreign windows does.
    bool exists(unsigned long window) const;
    // Whether an X error ends this process: Xlib's default handler is in place, as in a host that
    // sets none.
    static bool errorsAreFatal();

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
};

}  // namespace velorin::test
