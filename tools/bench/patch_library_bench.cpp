// The patch library over a large folder: the first scan (every file read), a scan of an unchanged
// folder (nothing read), and the list push that serialises the chunks for the page. Each patch is a
// full user save, about 21 kB (every parameter value and a few routes), so a list of thousands also
// runs into the body budget and sends most entries as stubs.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "PatchFiles.h"

namespace {

constexpr int kValuesPerPatch = 880;

std::string patchText(int n) {
    char head[256];
    std::snprintf(head, sizeof head,
                  "{\n  \"schema\": \"velorin.patch\",\n  \"format\": 12,\n  \"id\": \"user-%05d\",\n"
                  "  \"name\": \"Patch %d\",\n  \"author\": \"\",\n  \"tags\": [\"bass\", \"mono\"],\n"
                  "  \"madeWith\": \"0.5.0\",\n  \"bankVersion\": 1,\n  \"basedOn\": null,\n  \"values\": {\n",
                  n, n);
    std::string text = head;
    for (int i = 0; i < kValuesPerPatch; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "    \"param_%03d\": %.6f%s\n", i, (i * 37 + n) % 1000 / 1000.0,
                      i + 1 < kValuesPerPatch ? "," : "");
        text += line;
    }
    text += "  },\n  \"routes\": [\n";
    for (int r = 0; r < 4; ++r) {
        char line[128];
        std::snprintf(line, sizeof line, "    {\"slot\": %d, \"source\": %d, \"destination\": %d, \"depth\": 0.25}%s\n", r,
                      r, r + 3, r < 3 ? "," : "");
        text += line;
    }
    return text + "  ]\n}\n";
}

// One folder per patch count, made on first use and removed when the program ends.
class Folders {
public:
    ~Folders() {
        for (auto& [count, folder] : folders_) folder.deleteRecursively();
    }
    const juce::File& get(int count) {
        auto& folder = folders_[count];
        if (folder == juce::File()) {
            // mkdtemp: two runs at once never share a folder.
            auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                               .getChildFile("velorin-patch-bench-" + juce::String(count) + "-XXXXXX")
                               .getFullPathName()
                               .toStdString();
            if (::mkdtemp(pattern.data()) == nullptr) {
                std::perror(pattern.c_str());
                std::exit(1);
            }
            folder = juce::File(juce::String(pattern));
            for (int n = 0; n < count; ++n) {
                const auto name = "patch-" + juce::String(n) + ".user-" + juce::String(n).paddedLeft('0', 5) + ".json";
                const auto text = patchText(n);
                folder.getChildFile(name).replaceWithData(text.data(), text.size());
            }
        }
        return folder;
    }

private:
    std::map<int, juce::File> folders_;
};

Folders& folders() {
    static Folders f;
    return f;
}

void BM_FirstScan(benchmark::State& state) {
    const auto& folder = folders().get(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        PatchFiles library(folder, {});
        benchmark::DoNotOptimize(library.rescan());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FirstScan)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RescanUnchanged(benchmark::State& state) {
    PatchFiles library(folders().get(static_cast<int>(state.range(0))), {});
    library.rescan();
    for (auto _ : state) benchmark::DoNotOptimize(library.rescan());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RescanUnchanged)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The whole list answer of a warm library: scan, folder status and every chunk serialised (no page
// is attached, so the replies are dropped after serialising).
void BM_ListPush(benchmark::State& state) {
    PatchFiles library(folders().get(static_cast<int>(state.range(0))), {});
    library.probe();
    library.rescan();
    for (auto _ : state) {
        library.rescan();
        library.pushFolderStatus();
        library.pushList();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListPush)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
