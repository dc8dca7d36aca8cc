#pragma once
// The factory bank written out as read-only patch files into the folder's "Factory", with the stamp
// ".bank-version" that says which bank and build wrote them. The bank is cut out of the module
// text the first time it is needed; the worker alone uses this.

#include <juce_core/juce_core.h>

#include "PatchFilesParts.h"

class PatchFolder;

class FactoryExport {
public:
    // moduleText: the text of "presets/factory-bank.mjs".
    FactoryExport(PatchFolder& folder, const patch_files::StopSignal& stop, const juce::String& moduleText);

    // [worker] Writes the factory bank (and, when forced, the page's entries) into "Factory" unless
    // its stamp is current. True when the folder is current.
    bool exportIfStale(bool force, const juce::var& pageEntries, int& written, juce::String& error);
    // [worker] The version of the compiled bank (bankVersionOf), 0 when it does not parse.
    int compiledBankVersion();

private:
    struct Run;  // what one export has written so far
    const juce::var& compiledBank();
    void writeFile(const juce::var& entry, const juce::String& id, const juce::String& name, Run& state);

    PatchFolder& folder;
    const patch_files::StopSignal& stop;
    const juce::String moduleText;
    juce::var parsedBank;
    bool bankParsed = false;
};
