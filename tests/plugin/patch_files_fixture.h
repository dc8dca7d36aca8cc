#pragma once
// Runs the patch library headless: a temporary library folder, the message loop pumped by the test
// (this thread is the message thread), the replies the sink receives, and small file helpers.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <functional>
#include <memory>
#include <vector>

#include "JsonLimits.h"
#include "PatchFiles.h"
#include "permissions_bind.h"
#include "temp_folder.h"

namespace patch_test {

inline juce::var json(const juce::String& text) {
    juce::var v;
    const auto r = juce::JSON::parse(text, v);
    EXPECT_TRUE(r.wasOk()) << text;
    return v;
}

// JUCE frees a nested value by recursion, one call per level: a test's deliberately deep value is
// taken apart level by level instead, so that freeing it cannot exhaust the stack.
inline void releaseNested(juce::var& v) {
    std::vector<juce::var> pending{v};
    v = juce::var();
    while (!pending.empty()) {
        const juce::var next = pending.back();
        pending.pop_back();
        if (auto* object = next.getDynamicObject()) {
            for (const auto& property : object->getProperties()) pending.push_back(property.value);
            object->clear();
        } else if (auto* array = next.getArray()) {
            for (const auto& element : *array) pending.push_back(element);
            array->clear();
        }
    }
}

inline juce::String oneLine(const juce::var& v) { return juce::JSON::toString(v, true); }

// The module text the library cuts a bank out of, laid out as the shipped module is.
inline juce::String moduleText(const juce::String& bankJson) {
    return "// the shipped patches\n\nexport const FACTORY_BANK =\n" + bankJson + "\n;\n\nexport default FACTORY_BANK;\n";
}

// Two entries whose names give one slug, and a third entry.
inline const juce::String kTestBankJson = R"({
  "schema": "velorin.factory-bank", "schemaVersion": 1, "presetFormat": 4,
  "engine": {"paramCount": 547, "modRouteCount": 64},
  "presets": [
    {"id": "factory:glass-pad", "format": 4, "name": "Glass Pad", "author": "Velorin", "values": {"cutoff": 900}, "routes": []},
    {"id": "factory:glass-pad-2", "format": 9, "name": "Glass  Pad!", "author": "Velorin", "values": {}, "routes": []},
    {"id": "factory:iron-bass", "format": 4, "name": "Iron Bass", "author": "Velorin", "values": {"osc1_wave": "SAW"}, "routes": []}
  ]
})";

inline void setModTimeMs(const juce::File& f, juce::int64 ms) {
    timeval times[2];
    for (auto& t : times) {
        t.tv_sec = static_cast<time_t>(ms / 1000);
        t.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    }
    ASSERT_EQ(::utimes(f.getFullPathName().toRawUTF8(), times), 0);
}

inline int permissionsOf(const juce::File& f) {
    struct stat st;
    return ::lstat(f.getFullPathName().toRawUTF8(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

inline void setPermissions(const juce::File& f, int mode) {
    ASSERT_EQ(::chmod(f.getFullPathName().toRawUTF8(), static_cast<mode_t>(mode)), 0);
}

using PermissionsBind = vn::test::PermissionsBind;

// A temporary folder of this test's own, removed (write bits restored first) at the end of the test.
class TempFolder {
public:
    TempFolder() : root_(juce::String(made_.path().string())) {}
    ~TempFolder() {
        restoreWrite(root_);
        root_.deleteRecursively();
    }
    const juce::File& root() const { return root_; }

private:
    static void restoreWrite(const juce::File& dir) {
        ::chmod(dir.getFullPathName().toRawUTF8(), 0755);
        for (const auto& child : dir.findChildFiles(juce::File::findDirectories, false))
            if (!child.isSymbolicLink()) restoreWrite(child);
    }
    vn::test::TempFolder made_{"velorin-patch-test"};
    juce::File root_;
};

struct Reply {
    juce::String name;
    juce::var body;
};

// A library on a temporary folder with a sink that records its replies. Requests run as the worker
// would run them, on this thread, unless the test starts the worker through handleMessage.
class LibraryTest : public ::testing::Test {
protected:
    LibraryTest() { makeLibrary(moduleText(kTestBankJson)); }

    template <typename Library = PatchFiles>
    void makeLibrary(const juce::String& module) {
        library_.reset();
        library_ = std::make_unique<Library>(folder(), module);
        const juce::ScopedLock sl(library_->sinkLock);
        library_->sink = [this](const juce::String& name, const juce::String& text) {
            EXPECT_TRUE(juce::MessageManager::getInstance()->isThisTheMessageThread());
            // Read as the page reads it: an escaped surrogate pair is one character.
            juce::var body;
            juce::String error;
            EXPECT_TRUE(velorin::json_limits::parse(text, body, error)) << error;
            replies_.push_back({name, body});
        };
    }

    PatchFiles& library() { return *library_; }
    juce::File folder() const { return temp_.root().getChildFile("Presets"); }
    juce::File fileIn(const juce::String& name) const { return folder().getChildFile(name); }

    // Runs one request as a job on this thread and returns the replies it produced.
    std::vector<Reply> request(const juce::var& message) {
        if (const auto kind = PatchFiles::jobKindOf(message["type"].toString())) library_->runJob({*kind, message});
        return takeReplies();
    }
    std::vector<Reply> request(const char* messageJson) { return request(json(messageJson)); }
    std::vector<Reply> request(const juce::String& messageJson) { return request(json(messageJson)); }

    // The one reply a request answers with.
    juce::var answer(const char* messageJson) { return answer(json(messageJson)); }
    juce::var answer(const juce::String& messageJson) { return answer(json(messageJson)); }
    juce::var answer(const juce::var& message) {
        const auto replies = request(message);
        EXPECT_EQ(replies.size(), 1u) << oneLine(message);
        return replies.empty() ? juce::var() : replies.front().body;
    }

    // Delivers every reply posted so far: a marker posted now runs after them.
    std::vector<Reply> takeReplies() {
        bool delivered = false;
        juce::MessageManager::callAsync([&delivered] { delivered = true; });
        for (int i = 0; i < 10000 && !delivered; ++i) juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        EXPECT_TRUE(delivered);
        auto out = std::move(replies_);
        replies_.clear();
        return out;
    }

    // Pumps messages until the predicate holds over the replies received so far, or the time is up.
    bool waitFor(const std::function<bool(const std::vector<Reply>&)>& done, int timeoutMs = 5000) {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
        while (!done(replies_)) {
            if (juce::Time::getMillisecondCounter() > end) return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        }
        return true;
    }

    void writeText(const juce::String& name, const juce::String& text) {
        ASSERT_TRUE(folder().createDirectory().wasOk());
        ASSERT_TRUE(fileIn(name).replaceWithText(text));
    }
    void writePatchFile(const juce::String& name, const juce::String& id, const juce::String& patchName = "P") {
        writeText(name, R"({"schema": "velorin.patch", "format": 12, "id": ")" + id + R"(", "name": ")" + patchName +
                            R"(", "values": {"cutoff": 500}, "routes": []})");
    }

    // The patchesListed entries of a list push, in order, and its last chunk.
    static std::vector<juce::var> listedEntries(const std::vector<Reply>& replies, juce::var* lastChunk = nullptr) {
        std::vector<juce::var> entries;
        for (const auto& r : replies) {
            if (r.name != "patchesListed") continue;
            for (const auto& e : *r.body["entries"].getArray()) entries.push_back(e);
            if (lastChunk != nullptr) *lastChunk = r.body;
        }
        return entries;
    }

    juce::ScopedJuceInitialiser_GUI juce_;
    TempFolder temp_;
    std::vector<Reply> replies_;
    std::unique_ptr<PatchFiles> library_;
};

}  // namespace patch_test
