#pragma once
// The library folder: where it is, and the probe that finds out whether it exists and can be
// written. Its paths never change; the probe's findings are the worker's alone.

#include <juce_core/juce_core.h>

class PatchFolder {
public:
    explicit PatchFolder(const juce::File& folder);

    // VELORIN_PATCH_DIR (trimmed; "~" or "/" makes it absolute, else it is taken from the working
    // folder), else "Library/Audio/Presets/Tessaline/Velorin" in the user's home folder.
    static juce::File fromEnvironment();

    const juce::File root;     // the folder itself
    const juce::File factory;  // its child "Factory"
    const juce::File sidecar;  // its child "library.json"

    // [worker] Creates the folder when missing and tries a probe file in it.
    void probe();
    // [worker] Probes again when the last probe found the folder not writable; true when it is.
    bool ensureWritable();

    // [worker] What the last probe found.
    bool probed() const { return probed_; }
    bool writable() const { return writable_; }
    // [worker] The "folderStatus" reply.
    juce::var status() const;

private:
    bool probed_ = false;
    bool exists_ = false;
    bool writable_ = false;
    juce::String error_;
};
