#include "EditorTrace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velorin {

bool editorTracing() {
    static const bool on = [] {
        const char* value = std::getenv("VELORIN_EDITOR_TRACE");
        return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
    }();
    return on;
}

void editorTrace(const juce::String& text, bool always) {
    if (!always && !editorTracing()) return;
    // One write per line, so lines from several editors do not interleave.
    const auto line = ("Velorin editor: " + text + "\n").toStdString();
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace velorin
