#pragma once
// The pointer as a person moves it, for checks and benchmarks that press the page in the plug-in's
// own web view: real presses and drags through the X server's test extension (XTest), which reach
// whatever window lies under the pointer, as a person's do. Kept apart so that Xlib's macros reach
// no other header.

typedef struct _XDisplay Display;

namespace velorin::test {

// Whether the display offers the test extension.
bool canFakePointer(Display* display);

// Button 1 pressed and released at (x, y) on the screen.
void pressAt(Display* display, int x, int y);

// Button 1 pressed at (x0, y0), moved to (x1, y1) in `steps` equal moves, released there.
void dragAlong(Display* display, int x0, int y0, int x1, int y1, int steps);

}  // namespace velorin::test
