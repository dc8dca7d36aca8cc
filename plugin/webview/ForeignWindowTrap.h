#pragma once
// X calls on a window another process owns fail once that process ends and its windows go with it
// (BadWindow and the like), and Xlib's default error handler, which a host may keep, ends the whole
// process on such an error. Calls that may reach such a window run while a trap lives: it swallows
// the errors about that window on the editor's X connection and passes every other error to the
// handler that was in place, which it puts back when it ends. Traps nest.
//
// Message thread only.

namespace velorin {

class ForeignWindowTrap {
public:
    explicit ForeignWindowTrap(unsigned long window);
    ~ForeignWindowTrap();
    ForeignWindowTrap(const ForeignWindowTrap&) = delete;
    ForeignWindowTrap& operator=(const ForeignWindowTrap&) = delete;

private:
    friend struct ForeignWindowTraps;
    const unsigned long window_;
    ForeignWindowTrap* const outer_;
};

// Whether X shows the window `nativeHandle` (an X window id): it is mapped and so is every window
// above it. A host that hides an editor may unmap its own window, the editor's parent, which the
// editor's toolkit does not notice. True without a display.
bool windowViewable(void* nativeHandle);

}  // namespace velorin
