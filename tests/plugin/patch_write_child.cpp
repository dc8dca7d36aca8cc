// Saves one patch file over and over, alternating between two bodies of the same id, until it is
// killed. The texts are formatted once, so nearly all of its time is spent inside the writes.
// usage: patch_write_child FOLDER PAD_BYTES
// Prints "ready" once the first save is on disk.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "PatchFiles.h"
#include "PatchFilesDisk.h"
#include "PatchFilesRules.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const juce::File folder(juce::String::fromUTF8(argv[1]));
    if (!folder.createDirectory().wasOk()) return 1;
    const int padBytes = std::atoi(argv[2]);
    std::string texts[2];
    for (int i = 0; i < 2; ++i) {
        auto* values = new juce::DynamicObject();
        values->setProperty("pad", juce::String::repeatedString(i == 0 ? "A" : "B", padBytes));
        auto* body = new juce::DynamicObject();
        body->setProperty("schema", "velorin.patch");
        body->setProperty("id", "victim");
        body->setProperty("name", "Victim");
        body->setProperty("values", juce::var(values));
        texts[i] = patch_files_detail::fileBytes(patch_files_detail::multiLineJson(juce::var(body)));
    }
    const auto target = folder.getChildFile(PatchFiles::slugFor("Victim") + ".victim.json");
    for (long n = 0;; ++n) {
        juce::String error;
        if (!patch_files_detail::writeFileAtomically(target, texts[n & 1], patch_files_detail::kOrdinaryPermissions, error)) {
            std::fprintf(stderr, "patch_write_child: %s\n", error.toRawUTF8());
            return 1;
        }
        if (n == 0) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
