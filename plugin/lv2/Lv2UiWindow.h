#pragma once
// The LV2 editor's X11 window as a host meets it. JUCE's wrapper makes the window but paints it
// first only later, and its first paint (and the first after an idle spell) puts the window back
// to the size JUCE last knew: a host that resized the window in between, as hosts do right after
// they wrap it, loses its resize, and the editor keeps its opening size inside a smaller window.
// Each such paint also rewrites the window's size hints without the limits, and the wrapper
// declares none anyway: a host that finds no limits takes the opening size for the smallest.
//
// Message thread only.

namespace velorin {

// Right after the wrapper made the editor's window, before the host sees it: paints it once, gives
// it the editor's size limits (kept for as long as the window lives), and waits until the X server
// has done everything asked of it so far.
void settleLv2UiWindow(void* window);

}  // namespace velorin
