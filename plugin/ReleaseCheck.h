#pragma once
// The release check: on the page's request, fetch the maker's release document, validate it and
// build the page's "updateInfo" call. The fetch runs on a thread of its own (CheckThread); the
// editor posts the finished call text to the message thread. Server text reaches the page only as
// JSON string data (JsonText.h).

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <thread>

namespace vn {

// Three groups of 1 to 9 ASCII decimal digits separated by single dots, and nothing else.
bool isValidVersion(const char* text) noexcept;

}  // namespace vn

namespace velorin_update {

inline constexpr int kMaxDocumentBytes = 65536;
inline constexpr int kConnectTimeoutMs = 8000;
// The whole request, redirects included: bounds how long a check (and the editor's close) can wait.
inline constexpr int kTotalTimeoutMs = 20000;
inline constexpr int kMaxRedirects = 3;
// The maker's release server. The .invalid name never resolves: a build for release sets the real
// host here; until then a check answers "network" unless VELORIN_RELEASE_URL names another address.
inline constexpr const char* kBuiltInEndpoint = "https://releases.tessaline.invalid/api/products/velorin/release";

struct ReleaseInfo {
    juce::String version, downloadUrl, notes, publishedAt, minimumVersion;
};

// What one request produced: no stream (stream false), or a final status and the body read so far.
struct Fetched {
    bool stream = false;
    int status = 0;  // 0 for a local file
    juce::MemoryBlock body;
};

// Test seam: a file of trust anchors used instead of the system's. The editor passes none.
struct FetchOptions {
    juce::String caFile;
};

// VELORIN_RELEASE_URL, trimmed, when it holds anything; otherwise the built-in endpoint.
juce::String releaseEndpoint();

// A "file" URL is read from disk; anything else is an HTTP(S) GET with the User-Agent
// "Velorin/<version>", certificate verification on, at most kMaxRedirects redirects (never from
// https to http) and the two deadlines. At most kMaxDocumentBytes are read. Setting `cancel` ends
// the request within about a second; the result is then "no stream".
Fetched fetchRelease(const juce::String& url, const std::atomic<bool>& cancel, const FetchOptions& options = {});

// Applies the document rules; `out` is assigned only when the whole document passes.
bool parseReleaseDocument(const juce::String& text, ReleaseInfo& out);

// The "updateInfo" object as one-line JSON: ok when error is empty.
juce::String updateInfoJson(const ReleaseInfo& info, const juce::String& error);
// The call into the page that carries it.
juce::String updateInfoCall(const juce::String& json);

// One whole check, as its thread runs it: fetch, validate, and the call text for the page.
juce::String checkRelease(const juce::String& url, const std::atomic<bool>& cancel, const FetchOptions& options = {});

// The editor's check thread: at most one check in flight, and no thread outlives its owner.
// Message thread only, except `post`, which runs on the check's thread.
class CheckThread {
public:
    using Post = std::function<void(juce::String callText)>;

    CheckThread() = default;
    ~CheckThread() { stop(); }
    CheckThread(const CheckThread&) = delete;
    CheckThread& operator=(const CheckThread&) = delete;

    // Starts a check of `url` unless one is in flight (then false: the running check answers).
    // `post` receives the call text once, unless the check was stopped first.
    bool start(const juce::String& url, Post post);
    // The check's answer has been delivered: the next start may run.
    void delivered() noexcept { inFlight_.store(false, std::memory_order_relaxed); }
    bool inFlight() const noexcept { return inFlight_.load(std::memory_order_relaxed); }
    // Cancels a running check and joins its thread; bounded by the fetch's deadlines.
    void stop();

private:
    std::thread thread_;
    // Set by start's exchange and cleared by delivered(), both on the message thread.
    std::atomic<bool> inFlight_{false};
    // Written: the message thread (stop); read: the check's thread.
    std::atomic<bool> cancel_{false};
};

}  // namespace velorin_update
