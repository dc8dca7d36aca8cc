/*
 * Opens its own Xlib connection, creates and maps one plain top-level window on it, and sends its
 * later requests about windows over that connection. Xlib buffers requests, so the steps that must
 * have taken effect end in XSync, which returns once the server has processed them. A display that
 * does not open leaves display_ null and window_ zero; setShown and exists need an opened one.
 */
#include "host_x_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <iterator>

namespace velorin::test {

namespace {

// What a host's toolkit and a window manager intern on any desktop (ICCCM and EWMH).
const char* const kDesktopAtoms[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "WM_CHANGE_STATE",
                                     "_NET_WM_PING", "_NET_WM_PID", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                     "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_FRAME_EXTENTS"};

}  // namespace

unsigned long internDesktopAtoms(Display* display) {
    Atom atoms[std::size(kDesktopAtoms)];
    // False has the server create the names it lacks instead of answering None for them.
    XInternAtoms(display, const_cast<char**>(kDesktopAtoms), int(std::size(atoms)), False, atoms);
    // Index 1 is the place of WM_DELETE_WINDOW in kDesktopAtoms, so reordering that list changes
    // the result.
    return atoms[1];
}

HostXWindow::HostXWindow(const std::string& display, int width, int height) {
    auto* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return;
    display_ = d;
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, unsigned(width), unsigned(height), 0, 0, 0);
    Atom close = internDesktopAtoms(d);
    XSetWMProtocols(d, window_, &close, 1);
    XStoreName(d, window_, "Velorin test host");
    XMapWindow(d, window_);
    XSync(d, False);
}

void HostXWindow::setShown(bool shown) {
    auto* d = static_cast<Display*>(display_);
    if (shown) XMapWindow(d, window_);
    else XUnmapWindow(d, window_);
    XSync(d, False);
}

bool HostXWindow::exists(unsigned long window) const {
    auto* d = static_cast<Display*>(display_);
    // Errors of earlier requests arrive here, under the previous handler, and are not mistaken for
    // this query's.
    XSync(d, False);
    // Static because a lambda turned into a plain function pointer cannot capture; it is therefore
    // reset on each call.
    static bool failed;
    failed = false;
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) {
        failed = true;
        return 0;
    });
    XWindowAttributes attributes;
    const bool answered = XGetWindowAttributes(d, Window(window), &attributes) != 0;
    XSync(d, False);
    XSetErrorHandler(previous);
    return answered && !failed;
}

bool HostXWindow::errorsAreFatal() {
    // Setting none puts Xlib's own back; what that returns the second time is Xlib's own.
    const auto current = XSetErrorHandler(nullptr);
    const auto xlibs = XSetErrorHandler(current);
    return current == xlibs;
}

HostXWindow::~HostXWindow() {
    auto* d = static_cast<Display*>(display_);
    if (d == nullptr) return;
    XDestroyWindow(d, window_);
    XCloseDisplay(d);
}

}  // namespace velorin::test
