/*
 * Turns a release server's answer into one line of script for the page. CheckThread::start runs
 * checkRelease on its own thread, which fetches the body, validates it into a ReleaseInfo and
 * wraps the outcome as JSON inside a call. A failed fetch or parse takes the same path with an
 * error word, so the page sees the same keys either way. The in-flight flag stays up from start
 * until delivered(), or until thread creation fails.
 */
#include "ReleaseCheck.h"

#include "HttpsLink.h"
#include "JsonText.h"
#include "PatchFilesRules.h"
#include "ThreadTop.h"

#include <system_error>

namespace vn {

// Each pass reads one group and the character that ends it. "1.20.3" reaches the terminator with
// groups at 3 and passes; "1.2" reaches it at 2, and "1..2" meets a group without digits, so both
// fail.
bool isValidVersion(const char* text) noexcept {
    if (text == nullptr) return false;
    int groups = 0;
    for (const char* p = text;;) {
        int digits = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            if (++digits > 9) return false;
        if (digits == 0) return false;
        ++groups;
        if (*p == '\0') return groups == 3;
        if (*p != '.' || groups == 3) return false;
        ++p;
    }
}

}  // namespace vn

namespace velorin_update {

using patch_files_detail::kPluginVersion;

juce::String releaseEndpoint() {
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable("VELORIN_RELEASE_URL", {}).trim();
    return fromEnvironment.isNotEmpty() ? fromEnvironment : juce::String(kBuiltInEndpoint);
}

bool parseReleaseDocument(const juce::String& text, ReleaseInfo& out) {
    juce::var root;
    juce::String error;
    // The depth guard keeps a hostile document from exhausting the check thread's stack.
    if (!patch_files_detail::parseJson(text, root, error) || !root.isObject()) return false;
    const auto release = root.getProperty("release", {});
    if (!release.isObject()) return false;

    const auto version = release.getProperty("version", {});
    if (!version.isString() || !vn::isValidVersion(version.toString().toRawUTF8())) return false;

    const auto url = release.getProperty("downloadUrl", {});
    if (!url.isString()) return false;
    // The page offers this link to be opened: it must pass the same rule as every link opened.
    const auto link = httpsLink(url.toString().trim());
    if (!link) return false;

    // Optional fields: a missing or non-string value becomes empty text instead of refusing the
    // document.
    const auto textOf = [&release](const char* key) {
        const auto v = release.getProperty(key, {});
        return v.isString() ? v.toString() : juce::String();
    };
    ReleaseInfo parsed;
    parsed.version = version.toString();
    parsed.downloadUrl = *link;
    parsed.notes = textOf("notes");
    parsed.publishedAt = textOf("publishedAt");
    parsed.minimumVersion = textOf("minimumVersion");
    // A malformed minimum is dropped, not fatal; updateInfoJson then sends it as null.
    if (!vn::isValidVersion(parsed.minimumVersion.toRawUTF8())) parsed.minimumVersion = {};
    out = parsed;
    return true;
}

juce::String updateInfoJson(const ReleaseInfo& info, const juce::String& error) {
    const bool ok = error.isEmpty();
    auto* o = new juce::DynamicObject();
    // The var holds the reference that keeps the object alive, so `o` is usable only while
    // `message` exists.
    const juce::var message(o);
    o->setProperty("ok", ok);
    o->setProperty("current", kPluginVersion);
    o->setProperty("version", ok ? info.version : juce::String());
    o->setProperty("downloadUrl", ok ? info.downloadUrl : juce::String());
    o->setProperty("notes", ok ? info.notes : juce::String());
    o->setProperty("publishedAt", ok ? info.publishedAt : juce::String());
    o->setProperty("minimumVersion", ok && info.minimumVersion.isNotEmpty() ? juce::var(info.minimumVersion) : juce::var());
    o->setProperty("error", ok ? juce::var() : juce::var(error));
    return velorin::json_text::oneLine(message);
}

// The JSON is spliced in unquoted as the argument, so it must already be a complete expression.
// The && chain makes the call do nothing while the page has no handler.
juce::String updateInfoCall(const juce::String& json) {
    return "window.velorinFromHost && window.velorinFromHost.updateInfo && window.velorinFromHost.updateInfo(" + json + ");";
}

juce::String checkRelease(const juce::String& url, const std::atomic<bool>& cancel, const FetchOptions& options) {
    const auto fetched = fetchRelease(url, cancel, options);
    ReleaseInfo info;
    juce::String error;
    // Tested before the status, because a failed fetch also carries status 0, which otherwise
    // means a local file.
    if (!fetched.stream)
        error = "network";
    else if (fetched.status != 0 && fetched.status != 200)
        error = "http " + juce::String(fetched.status);
    else if (!parseReleaseDocument(juce::String::fromUTF8(static_cast<const char*>(fetched.body.getData()),
                                                          static_cast<int>(fetched.body.getSize())),
                                   info))
        error = "parse";
    return updateInfoCall(updateInfoJson(info, error));
}

bool CheckThread::start(const juce::String& url, Post post) {
    if (inFlight_.exchange(true, std::memory_order_relaxed)) return false;
    // The previous check has delivered its answer (that cleared the flag), so this join is short.
    if (thread_.joinable()) thread_.join();
    // Lowered only after the join, so an earlier check can't miss its cancellation.
    cancel_.store(false, std::memory_order_relaxed);
    try {
        thread_ = std::thread([this, url, post = std::move(post)] {
            constexpr const char* name = "the release check";
            juce::String callText;
            // A check that throws answers as one that reached nothing, so that the next may run.
            velorin::caughtAtTop(name, [&] { callText = checkRelease(url, cancel_); });
            velorin::caughtAtTop(name, [&] {
                // Empty only when checkRelease threw, since its normal result always contains the
                // call.
                if (callText.isEmpty()) callText = updateInfoCall(updateInfoJson({}, "network"));
                if (!cancel_.load(std::memory_order_relaxed)) post(std::move(callText));
            });
        });
    } catch (const std::system_error&) {
        // No thread: the page gets no answer, and a later request may try again.
        inFlight_.store(false, std::memory_order_relaxed);
        return false;
    }
    return true;
}

// Cancelling first lets the join return early. The join also waits for a running `post`, so `post`
// must not wait on the thread that calls stop().
void CheckThread::stop() {
    cancel_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
}

}  // namespace velorin_update
