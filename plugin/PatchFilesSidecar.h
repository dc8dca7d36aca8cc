#pragma once
// The sidecar "library.json": stars, acknowledgements, banks and the factory version last written
// out, held in memory by the worker and written back whole. Reading drops invalid entries one by
// one; "writeFavorites" is validated all or nothing.

#include <juce_core/juce_core.h>

class PatchFolder;

class PatchSidecar {
public:
    explicit PatchSidecar(PatchFolder& folder);

    // [worker] Replaces everything in memory with what the file holds (nothing when it is missing
    // or unreadable); writes it back, probing a folder not yet found writable. True when written.
    void read();
    bool write();

    // The checks of a "writeFavorites" request; on success the maps to store. bankMap is set only
    // when the request has banks.
    static bool validateFavorites(const juce::var& message, juce::var& favs, juce::var& acks, juce::var& bankMap,
                                  juce::String& error);

    // [worker] In memory only, until the next write.
    void replaceStars(const juce::var& favs, const juce::var& acks);
    void replaceBanks(const juce::var& bankMap);
    // A moved patch's star, when it has none yet; a colour the page may not send reads as none.
    void starMoved(const juce::String& id, const juce::var& colour);
    // The browser store's stars, those with no star here, up to the favourites' limit.
    void mergeStars(const juce::var& stars);
    int factoryExported() const { return factoryExported_; }
    void setFactoryExported(int version) { factoryExported_ = version; }

    // [worker] What a list's last chunk carries of the sidecar, in the order it sends it.
    juce::var listKeys() const;

private:
    PatchFolder& folder;
    juce::var favorites, acknowledged, banks;  // objects, in the order keys were added
    int factoryExported_ = 0;
};
