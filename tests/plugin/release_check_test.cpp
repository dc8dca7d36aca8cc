// The release check from address to the page's call text: version and document rules, the answer's
// JSON, local files and a loopback server (status codes, size cap, redirects, the User-Agent) and
// HTTPS with certificate verification.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "HttpsLink.h"
#include "ReleaseCheck.h"
#include "release_server.h"

namespace {

using namespace velorin_update;
using release_test::document;

// The guard lets the call pass quietly while the page has not yet defined its functions. The text
// ends with the opening bracket, so the argument starts at kPrefix.length().
const juce::String kPrefix = "window.velorinFromHost && window.velorinFromHost.updateInfo && window.velorinFromHost.updateInfo(";

juce::String callText(const juce::String& url, const FetchOptions& options = {}) {
    // The flag stays false, so the check runs to its end on the test's own thread and hands back
    // the text.
    std::atomic<bool> cancel{false};
    return checkRelease(url, cancel, options);
}

// The call's argument, checked to be the whole call's only variable part and parsed back.
juce::var answer(const juce::String& url, const FetchOptions& options = {}) {
    const auto text = callText(url, options);
    // EXPECT and not ASSERT: a failed ASSERT returns without a value, which a function returning a
    // var cannot do.
    EXPECT_TRUE(text.startsWith(kPrefix) && text.endsWith(");")) << text;
    juce::var v;
    // Cutting two characters from the end drops the closing ");" and leaves the bare JSON.
    EXPECT_TRUE(juce::JSON::parse(text.substring(kPrefix.length(), text.length() - 2), v).wasOk()) << text;
    return v;
}

juce::String fileUrl(const juce::File& f) { return juce::URL(f).toString(false); }

TEST(ReleaseCheckVersion, ThreeGroupsOfOneToNineDigits) {
    // Leading zeros are allowed and count as digits. Nine digits a group is the most that fits a
    // signed 32-bit integer whatever the digits are: 999999999 is below 2147483647.
    for (const char* good : {"0.5.0", "0.10.0", "000000001.0.0", "01.002.3", "999999999.999999999.999999999"})
        EXPECT_TRUE(vn::isValidVersion(good)) << good;
    // Neither spaces, signs nor suffixes are skipped over: the whole text has to match.
    // "1234567890.0.0" fails for its tenth digit alone.
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "1.2.3-beta", " 1.2.3", "1.2.3 ", "1..3", ".1.2", "1.2.",
                            "1234567890.0.0", "+1.2.3", "1.a.3", "1.2.3."})
        EXPECT_FALSE(vn::isValidVersion(bad)) << bad;
    // A null pointer is an invalid version like any other, so callers need no check of their own.
    EXPECT_FALSE(vn::isValidVersion(nullptr));
}

TEST(ReleaseCheckDocument, RulesDecideOkOrParse) {
    struct Case {
        const char* release;  // the members of "release", or a whole document when it starts with '!'
        bool ok;
    };
    const Case cases[] = {
        {R"("version": 1, "downloadUrl": "https://x")", false},
        {R"("version": "1.2", "downloadUrl": "https://x")", false},
        {R"("version": "1.2.3.4", "downloadUrl": "https://x")", false},
        {R"("version": "1.2.3-beta", "downloadUrl": "https://x")", false},
        {R"("version": " 1.2.3", "downloadUrl": "https://x")", false},
        {R"("version": "1234567890.0.0", "downloadUrl": "https://x")", false},
        {R"("downloadUrl": "https://x")", false},
        {R"("version": "0.10.0", "downloadUrl": "http://x")", false},
        {R"("version": "0.10.0", "downloadUrl": "ftp://x")", false},
        {R"("version": "0.10.0", "downloadUrl": "https://")", false},
        {R"("version": "0.10.0", "downloadUrl": "  https://  ")", false},
        {R"("version": "0.10.0")", false},
        {R"("version": "0.10.0", "downloadUrl": "https://x")", true},
        {R"("version": "000000001.0.0", "downloadUrl": "https://x")", true},
        {"!not json", false},
        {"![1, 2]", false},
        {R"(!{"other": {}})", false},
        {R"(!{"release": "1.2.3"})", false},
    };
    for (const auto& c : cases) {
        // A leading '!' is dropped and the rest is the document as it stands. Other entries are
        // wrapped, so "version": 1 becomes {"release": {"version": 1}}; this lets the table also
        // hold texts that are no object or lack a usable "release".
        const juce::String text = c.release[0] == '!' ? juce::String(c.release + 1) : "{\"release\": {" + juce::String(c.release) + "}}";
        ReleaseInfo info;
        // A marker no case contains, so a parser that fills the result before it has checked
        // everything is caught.
        info.version = "untouched";
        EXPECT_EQ(parseReleaseDocument(text, info), c.ok) << text;
        if (!c.ok) {
            EXPECT_EQ(info.version, "untouched") << "a refused document changes nothing";
        }
    }
}

TEST(ReleaseCheckDocument, OptionalFieldsAndTrimmedUrl) {
    ReleaseInfo info;
    // Only the required fields can refuse a document. Here notes is an array and minimumVersion
    // has two groups, and both come out empty, while publishedAt is taken as free text. The tab
    // and newline are JSON escapes inside the raw string; they are trimmed off the link, whose
    // upper-case scheme is kept.
    ASSERT_TRUE(parseReleaseDocument(
        R"({"release": {"version": "2.0.1", "downloadUrl": " \tHTTPS://a \n", "notes": ["x"], "publishedAt": "soon",
            "minimumVersion": "1.0"}, "more": 1})",
        info));
    EXPECT_EQ(info.downloadUrl, "HTTPS://a");
    EXPECT_EQ(info.notes, "");
    EXPECT_EQ(info.publishedAt, "soon");
    EXPECT_EQ(info.minimumVersion, "");
    ASSERT_TRUE(parseReleaseDocument(R"({"release": {"version": "2.0.1", "downloadUrl": "https://a", "minimumVersion": 1}})", info));
    EXPECT_EQ(info.minimumVersion, "");
}

// The rule every opened link passes: the page's "openUrl" and a release's download link.
TEST(ReleaseCheckLink, WellFormedHttpsOnlyWithShellCharactersEncoded) {
    const struct {
        const char* text;
        const char* link;  // nullptr: refused
    } cases[] = {
        {"https://x", "https://x"},
        {"HTTPS://Example.invalid:8443/a/b?c=1&d=2;e+f,g#h", "HTTPS://Example.invalid:8443/a/b?c=1&d=2;e+f,g#h"},
        {"https://192.0.2.1/%7Ea", "https://192.0.2.1/%7Ea"},
        {"https://[2001:db8::1]:443/", "https://[2001:db8::1]:443/"},
        {"https://example.invalid/Foo_(bar)!*", "https://example.invalid/Foo_%28bar%29%21%2A"},
        {"https://example.invalid/$(id)'x'", "https://example.invalid/%24%28id%29%27x%27"},
        {"https://example.invalid/$(touch${IFS}marker)", nullptr},
        {"https://example.invalid/\";cmd;\"", nullptr},
        {"https://example.invalid/`cmd`", nullptr},
        {"https://example.invalid/a\\b", nullptr},
        {"https://example.invalid/a|b", nullptr},
        {"https://example.invalid/<a>", nullptr},
        {"https://example.invalid/a b", nullptr},
        {"https://example.invalid/a\tb", nullptr},
        {"https://example.invalid/caf\xc3\xa9", nullptr},
        {"https://example.invalid/%zz", nullptr},
        {"https://example.invalid/%2", nullptr},
        {"https://user:pw@example.invalid/", nullptr},
        {"https://exa_mple.invalid/", nullptr},
        {"https://example..invalid/", nullptr},
        {"https://example.invalid:0/", nullptr},
        {"https://example.invalid:65536/", nullptr},
        {"https://example.invalid:/", nullptr},
        {"https:///path", nullptr},
        {"https://", nullptr},
        {"http://example.invalid/", nullptr},
        {"javascript:alert(1)", nullptr},
        {" https://x", nullptr},
        // The player's own machine, in every form a browser reads as it, is no release page.
        {"https://127.0.0.1:1/", nullptr},
        {"https://127.44.3.2/", nullptr},
        {"https://localhost/", nullptr},
        {"https://LocalHost:8443/", nullptr},
        {"https://editor.localhost/", nullptr},
        {"https://0.0.0.0/", nullptr},
        {"https://127.1/", nullptr},
        {"https://2130706433/", nullptr},
        {"https://0x7f000001/", nullptr},
        {"https://0177.0.0.1/", nullptr},
        {"https://1.2.3.4.5/", nullptr},
        {"https://[::1]/", nullptr},
        {"https://[0:0:0:0:0:0:0:1]/", nullptr},
        {"https://[::]/", nullptr},
        {"https://[::ffff:127.0.0.1]/", nullptr},
        {"https://[::ffff:7f00:1]/", nullptr},
        {"https://[1::2::3]/", nullptr},
        {"https://128.0.0.1/", "https://128.0.0.1/"},
        {"https://localhost.example/", "https://localhost.example/"},
        {"https://x.127/a", nullptr},
        {"https://127.example/", "https://127.example/"},
        {"https://[::ffff:192.0.2.1]/", "https://[::ffff:192.0.2.1]/"},
    };
    for (const auto& c : cases) {
        // The table holds UTF-8 bytes, as in "caf\xc3\xa9", which have to be decoded as such to
        // become one non-ASCII character.
        const auto link = httpsLink(juce::String::fromUTF8(c.text));
        if (c.link == nullptr)
            EXPECT_FALSE(link.has_value()) << c.text;
        else
            EXPECT_EQ(link.value_or("(refused)"), juce::String(c.link)) << c.text;
    }
    // A release document's link passes the same rule and is reported as it would be opened.
    ReleaseInfo info;
    // The raw string needs the delimiter j, because the link's own )" would end a plain one. The
    // braces in this link refuse the whole document.
    EXPECT_FALSE(parseReleaseDocument(R"j({"release": {"version": "1.2.3", "downloadUrl": "https://x/$(a${IFS}b)"}})j", info));
    // httpsLink itself refuses a leading space, as the table shows, but the document's link is
    // trimmed before it gets there. Then '$', '(' and ')' become %24, %28 and %29.
    ASSERT_TRUE(parseReleaseDocument(R"j({"release": {"version": "1.2.3", "downloadUrl": " https://x/$(a) "}})j", info));
    EXPECT_EQ(info.downloadUrl, "https://x/%24%28a%29");
}

TEST(ReleaseCheckDocument, DeepNestingIsRefusedWithoutRecursion) {
    // A parser that calls itself for each bracket would use up the stack at this depth, so such a
    // fault shows as a crash of the test program and not as a failed expectation.
    const auto deep = juce::String::repeatedString("[", 60000);
    ReleaseInfo info;
    EXPECT_FALSE(parseReleaseDocument(R"({"release": {"version": "1.2.3", "downloadUrl": "https://x", "n": )" + deep, info));
}

TEST(ReleaseCheckAnswer, ExactTextsForOkAndError) {
    ReleaseInfo info{"1.2.3", "https://example.invalid/v", "n", "2026-01-02", "1.0.0"};
    // Key order and spacing are part of the comparison, so a change to the writer's layout has to
    // be made here too.
    EXPECT_EQ(updateInfoCall(updateInfoJson(info, {})),
              kPrefix + R"({"ok": true, "current": "0.5.0", "version": "1.2.3", "downloadUrl": "https://example.invalid/v", )"
                        R"("notes": "n", "publishedAt": "2026-01-02", "minimumVersion": "1.0.0", "error": null});)");
    // An empty minimum version is written as null and not as an empty string, so the page can tell
    // that there is none.
    info.minimumVersion = {};
    EXPECT_EQ(updateInfoJson(info, {}).fromFirstOccurrenceOf("\"minimumVersion\"", true, false),
              R"("minimumVersion": null, "error": null})");
    // The info is still filled in here, yet an error blanks every release field; only the running
    // version stays.
    EXPECT_EQ(updateInfoJson(info, "http 404"),
              R"({"ok": false, "current": "0.5.0", "version": "", "downloadUrl": "", "notes": "", "publishedAt": "", )"
              R"("minimumVersion": null, "error": "http 404"})");
}

TEST(ReleaseCheckAnswer, ServerTextStaysStringData) {
    // Quotes, a closing call, a script end tag, line and paragraph separators and control bytes.
    const juce::String hostile = juce::String("\");alert(1);//</script>\n\r\t") + juce::String::charToString(0x2028) +
                                 juce::String::charToString(0x2029) + "\\";
    // A character beyond 16 bits goes as a surrogate pair, which JUCE's parser cannot read back.
    ReleaseInfo info{"1.2.3", "https://x", hostile, hostile + juce::String::charToString(0x1F3B9), {}};
    const auto text = updateInfoCall(updateInfoJson(info, {}));
    // The loop steps by whole characters, so a character left unescaped is seen as one value above
    // 126 and fails.
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        ASSERT_TRUE(*p >= 32 && *p < 127) << "only printable ASCII reaches the script: " << (int)*p;
    // 0x1F3B9 less 0x10000 is 0xF3B9. Its upper ten bits, 0x3C, give d83c and its lower ten,
    // 0x3B9, give dfb9.
    EXPECT_TRUE(text.contains("\\ud83c\\udfb9")) << text;
    // The character beyond 16 bits has to go before the text can be parsed back and compared.
    info.publishedAt = hostile;
    juce::var v;
    const auto readable = updateInfoCall(updateInfoJson(info, {}));
    ASSERT_TRUE(juce::JSON::parse(readable.substring(kPrefix.length(), readable.length() - 2), v).wasOk());
    EXPECT_EQ(v["notes"].toString(), hostile);
    EXPECT_EQ(v["publishedAt"].toString(), hostile);
}

// The page reads the call's argument with JSON.parse, which knows only JSON's own escapes: one it
// refuses (BEL written "\a") sends the whole call down the page's slow evaluating path.
TEST(ReleaseCheckAnswer, EveryControlCharacterLeavesAsAJsonEscape) {
    juce::String controls;
    // Starts at 1, since a zero character would end the string.
    for (juce::juce_wchar c = 1; c < 32; ++c) controls += juce::String::charToString(c);
    controls += juce::String::charToString(0x7f);
    const auto notes = controls + "\\a";  // a backslash before an "a" stays what it is
    ReleaseInfo info{"1.2.3", "https://x", notes, {}, {}};
    const auto text = updateInfoJson(info, {});
    for (int i = 0; i < text.length(); ++i) {
        if (text[i] != '\\') continue;
        ASSERT_LT(i + 1, text.length());
        // Stepping onto the escaped character keeps the second backslash of a pair from being read
        // as a new escape: in \\a the pair is one escape and the "a" is plain text.
        const auto escaped = text[++i];
        EXPECT_TRUE(juce::String("\"\\/bfnrtu").containsChar(escaped)) << "not a JSON escape: \\" << juce::String::charToString(escaped);
    }
    EXPECT_TRUE(text.contains("\\u0007")) << text;
    juce::var v;
    ASSERT_TRUE(juce::JSON::parse(text, v).wasOk());
    EXPECT_EQ(v["notes"].toString(), notes);
}

TEST(ReleaseCheckEndpoint, EnvironmentReplacesTheBuiltInAddressWhenNotBlank) {
    const struct {
        const char* value;
        const char* expected;
    } cases[] = {{nullptr, kBuiltInEndpoint}, {"", kBuiltInEndpoint}, {"   \t", kBuiltInEndpoint},
                 {"  http://127.0.0.1:9/x  ", "http://127.0.0.1:9/x"}};
    // The variable belongs to the whole process, so each case sets or clears it itself and does
    // not rely on the one before.
    for (const auto& c : cases) {
        if (c.value == nullptr)
            unsetenv("VELORIN_RELEASE_URL");
        else
            setenv("VELORIN_RELEASE_URL", c.value, 1);
        EXPECT_EQ(releaseEndpoint(), c.expected) << (c.value ? c.value : "(unset)");
    }
    // Leaves the variable unset for the tests that run after this one.
    unsetenv("VELORIN_RELEASE_URL");
}

TEST(ReleaseCheckFile, ReadsALocalFileUpToTheCap) {
    release_test::TempFolder folder;
    // document("") is the wrapping alone, so padding the notes by the cap less its length gives a
    // file of exactly the cap. The sum counts characters, which equal bytes only for ASCII; the
    // next line checks that.
    const auto exact = document(juce::String::repeatedString("a", kMaxDocumentBytes - document("").length()));
    ASSERT_EQ(exact.getNumBytesAsUTF8(), static_cast<size_t>(kMaxDocumentBytes));
    release_test::Server::writeBytes(folder.dir.getChildFile("exact.json"), exact);
    release_test::Server::writeBytes(folder.dir.getChildFile("over.json"), document(juce::String::repeatedString("a", kMaxDocumentBytes)));

    const auto whole = answer(fileUrl(folder.dir.getChildFile("exact.json")));
    EXPECT_TRUE(static_cast<bool>(whole["ok"]));
    EXPECT_EQ(whole["notes"].toString().length(), kMaxDocumentBytes - document("").length());
    // Too large a document is reported as "parse", while a file that cannot be read is "network".
    EXPECT_EQ(answer(fileUrl(folder.dir.getChildFile("over.json")))["error"], juce::var("parse"));
    EXPECT_EQ(answer(fileUrl(folder.dir.getChildFile("missing.json")))["error"], juce::var("network"));
}

// One plain and one HTTPS server for the whole suite.
class ReleaseCheckServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<release_test::TempFolder>();
        plain_ = std::make_unique<release_test::Server>(folder_->dir.getChildFile("plain"), false);
        tls_ = std::make_unique<release_test::Server>(folder_->dir.getChildFile("tls"), true);
        for (auto* s : {plain_.get(), tls_.get()}) {
            s->put("valid.json", document("served"));
            s->put("exact.json", document(juce::String::repeatedString("a", kMaxDocumentBytes - document("").length())));
            s->put("over.json", document(juce::String::repeatedString("a", kMaxDocumentBytes)));
        }
    }
    static void TearDownTestSuite() {
        // The servers go before the folder, because their own folders lie inside it.
        tls_.reset();
        plain_.reset();
        folder_.reset();
    }
    // The server's own certificate is handed over as the one to trust; without it the HTTPS server
    // is an unknown issuer.
    static FetchOptions trusting() { return {tls_->certificate().getFullPathName()}; }

    // Static, because the framework builds a new fixture object for each test while the servers
    // have to last for the suite.
    static inline std::unique_ptr<release_test::TempFolder> folder_;
    static inline std::unique_ptr<release_test::Server> plain_, tls_;
};

TEST_F(ReleaseCheckServer, StatusCodesSizeCapAndUserAgent) {
    // 204 is a success code in HTTP, yet it is reported as an error here because it brings no
    // document.
    const struct {
        const char* path;
        const char* error;  // nullptr: ok
    } cases[] = {{"/doc/valid.json", nullptr}, {"/status/404", "http 404"}, {"/status/503", "http 503"},
                 {"/status/204", "http 204"}, {"/doc/exact.json", nullptr}, {"/doc/over.json", "parse"}};
    for (const auto& c : cases) {
        const auto a = answer(plain_->url(c.path));
        EXPECT_EQ(a["error"], c.error ? juce::var(c.error) : juce::var()) << c.path;
        EXPECT_EQ(static_cast<bool>(a["ok"]), c.error == nullptr) << c.path;
    }
    EXPECT_EQ(answer(plain_->url("/agent"))["notes"], juce::var("Velorin/0.5.0"));
    EXPECT_EQ(answer("http://127.0.0.1:1/closed")["error"], juce::var("network"));
    EXPECT_EQ(answer("gopher://127.0.0.1/x")["error"], juce::var("network"));
}

TEST_F(ReleaseCheckServer, FollowsAtMostThreeRedirects) {
    // A chain that is too long ends with the status of the redirect not followed, "http 302", and
    // not with "network".
    EXPECT_TRUE(static_cast<bool>(answer(plain_->url("/redirect/2/valid.json"))["ok"]));
    EXPECT_EQ(answer(plain_->url("/redirect/2/valid.json"))["notes"], juce::var("served"));
    EXPECT_EQ(answer(plain_->url("/redirect/3/valid.json"))["error"], juce::var("http 302"));
}

TEST_F(ReleaseCheckServer, HttpsVerifiesTheCertificate) {
    EXPECT_EQ(answer(tls_->url("/doc/valid.json"))["error"], juce::var("network")) << "an unknown issuer is refused";
    EXPECT_TRUE(static_cast<bool>(answer(tls_->url("/doc/valid.json"), trusting())["ok"]));
    EXPECT_TRUE(static_cast<bool>(answer(tls_->url("/redirect/1/valid.json"), trusting())["ok"]));
}

TEST_F(ReleaseCheckServer, NoRedirectFromHttpsToHttp) {
    // Escaped so that the address's own colon and slashes do not mix with the path it is put into.
    const auto target = juce::URL::addEscapeChars(plain_->url("/doc/valid.json"), false);
    EXPECT_EQ(answer(tls_->url("/to/" + target), trusting())["error"], juce::var("network"));
    // The control for the line above: the same target is reached from http, so the refusal comes
    // from the step down from HTTPS.
    EXPECT_TRUE(static_cast<bool>(answer(plain_->url("/to/" + target))["ok"])) << "the same redirect from http";
}

}  // namespace
