#pragma once
// The processor's patch-library member. The library's own class takes this place as soon as its
// sources are part of the build; until then the member is an idle worker of the same name that
// the processor builds and stops exactly as it will the library.

#if __has_include("PatchFiles.h")
#include "PatchFiles.h"
#else
#include <juce_core/juce_core.h>

class PatchFiles : public juce::Thread {
public:
    PatchFiles() : juce::Thread("Velorin patch files") {}
    ~PatchFiles() override { stopThread(2000); }
    void run() override {
        while (!threadShouldExit()) wait(-1);
    }
};
#endif
