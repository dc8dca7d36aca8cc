#pragma once
// One line on the standard error stream per step of the editor's page (the web view started,
// embedded, loaded, ended; the page ready), when the environment sets VELORIN_EDITOR_TRACE to
// anything but "0": what a host's console shows of an editor that does not appear. Failures of the
// web view are written whether or not it is set.

#include <juce_core/juce_core.h>

namespace velorin {

// Writes "Velorin editor: <text>" when tracing is on, or always when `always`.
void editorTrace(const juce::String& text, bool always = false);
// Whether tracing is on.
bool editorTracing();

}  // namespace velorin
