/*
 * Fakes pointer input through XTest in small steps, each sent, synchronised and followed by a
 * short pause. Presses and drags both move first, so the button goes down at the intended spot.
 */
#include "x_pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace velorin::test {

namespace {

// A person's moves come some milliseconds apart; a toolkit may merge moves that come at once.
void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(8)); }

void moveTo(Display* display, int x, int y) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    // Waits until the server has handled the request, so the pause starts after the move and not
    // while it is still queued.
    XSync(display, False);
    pause();
}

void button(Display* display, bool down) {
    XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
    XSync(display, False);
    pause();
}

}  // namespace

bool canFakePointer(Display* display) {
    int event = 0, error = 0, major = 0, minor = 0;
    return display != nullptr && XTestQueryExtension(display, &event, &error, &major, &minor);
}

void pressAt(Display* display, int x, int y) {
    moveTo(display, x, y);
    button(display, true);
    button(display, false);
}

void dragAlong(Display* display, int x0, int y0, int x1, int y1, int steps) {
    // Zero or fewer steps would skip the loop and release at the start point.
    steps = std::max(1, steps);
    moveTo(display, x0, y0);
    button(display, true);
    // Multiplying before dividing keeps the integer path exact at its end: 0 to 10 in 3 steps
    // gives 3, 6, 10.
    for (int i = 1; i <= steps; ++i) moveTo(display, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
    button(display, false);
}

}  // namespace velorin::test
