// The release check's input: a local file, or an HTTP(S) GET through libcurl.

#include <curl/curl.h>

#include <memory>

#include "PatchFilesRules.h"
#include "ReleaseCheck.h"

namespace velorin_update {

namespace {

Fetched readLocalFile(const juce::File& file) {
    Fetched result;
    juce::FileInputStream in(file);
    if (!in.openedOk()) return result;
    result.stream = true;
    char buffer[4096];
    while (result.body.getSize() < static_cast<size_t>(kMaxDocumentBytes)) {
        const auto want = std::min<int>(static_cast<int>(sizeof buffer), kMaxDocumentBytes - static_cast<int>(result.body.getSize()));
        const auto got = in.read(buffer, want);
        if (got <= 0) break;
        result.body.append(buffer, static_cast<size_t>(got));
    }
    return result;
}

struct Transfer {
    juce::MemoryBlock& body;
    const std::atomic<bool>& cancel;
    bool capped = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const size_t room = static_cast<size_t>(kMaxDocumentBytes) - t.body.getSize();
    if (bytes > room) {
        // Keep what fits and end the transfer: nothing past the cap is read.
        t.body.append(data, room);
        t.capped = true;
        return room;
    }
    t.body.append(data, bytes);
    return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->cancel.load(std::memory_order_relaxed) ? 1 : 0;
}

void initialiseOnce() {
    // Thread-safe by the function-local static; the library stays initialised for the process.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    juce::ignoreUnused(initialised);
}

Fetched fetchHttp(const juce::String& url, const std::atomic<bool>& cancel, const FetchOptions& options) {
    initialiseOnce();
    Fetched result;
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (curl == nullptr) return result;
    Transfer transfer{result.body, cancel};
    const auto userAgent = "Velorin/" + patch_files_detail::kPluginVersion;
    // A check that starts on https stays on https; a plain http address (a local test server) may
    // be redirected to either.
    const char* redirectProtocols = url.startsWithIgnoreCase("https://") ? "https" : "http,https";

    auto* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.toRawUTF8());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent.toRawUTF8());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, redirectProtocols);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.caFile.isNotEmpty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.caFile.toRawUTF8());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectTimeoutMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(kTotalTimeoutMs));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // no signals on a thread of the host's process
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

    const auto code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // A body cut at the cap is a body; too many redirects leave the last redirect's status.
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.capped) || code == CURLE_TOO_MANY_REDIRECTS) {
        result.stream = status != 0;
        result.status = static_cast<int>(status);
    }
    if (!result.stream) result.body.reset();
    return result;
}

}  // namespace

Fetched fetchRelease(const juce::String& url, const std::atomic<bool>& cancel, const FetchOptions& options) {
    const juce::URL parsed(url);
    if (parsed.isLocalFile()) return readLocalFile(parsed.getLocalFile());
    return fetchHttp(url, cancel, options);
}

}  // namespace velorin_update
