// The pages' server's storage: what the page stores is kept by the plug-in, written back over its
// socket, and comes with its next load.

#include "page_server_fixture.h"

#include "webview/PageStorage.h"
#include "webview/PageStorageFile.h"

namespace {

using namespace velorin::test::page_server;

// What the page stores goes over its socket to the plug-in, which answers each change once it is
// on disk (or says why not), hands it to the page's next load in the document with the limits the
// page must keep, and keeps it in the user's configuration folder for the next run.
TEST_F(PageServer, WhatThePageStoresIsKeptByThePlugInAndComesWithItsNextLoad) {
    auto page = openPage();
    const char* changes[] = {R"({"kind":"store","seq":1,"key":"velorin-theme","value":"light"})",
                             R"({"kind":"store","seq":2,"key":"velorin.author","value":"</script><script>alert(1)</script>"})",
                             R"({"kind":"store","seq":3,"key":"velorin-gone","value":"1"})",
                             R"({"kind":"store","seq":4,"key":"velorin-gone","value":null})",
                             R"({"kind":"store","seq":5,"key":"velorin-theme"})",
                             R"({"kind":"store","seq":6,"key":"elsewhere","value":"x"})"};
    for (const auto* m : changes) page->send(m);
    std::map<int, juce::var> answers;
    while (answers.size() < std::size(changes)) {
        const auto answer = page->receive();
        ASSERT_EQ(answer["kind"].toString(), "stored");
        answers[int(answer["seq"])] = answer;
    }
    for (int seq = 1; seq <= 4; ++seq) EXPECT_FALSE(answers[seq].hasProperty("error")) << seq;
    EXPECT_EQ(answers[5]["error"].toString(), "a stored value is a text or null");
    EXPECT_EQ(answers[6]["error"].toString(), R"(a key must begin "velorin-" or "velorin.")");

    const auto boot = [this](const std::string& html) {
        const std::string open = R"(<script type="application/json" id="velorin-stored">)";
        const auto from = html.find(open) + open.size();
        const auto block = html.substr(from, html.find("</script>", from) - from);
        EXPECT_EQ(block.find('<'), std::string::npos) << "nothing in the block can end it";
        return juce::JSON::parse(juce::String(block));
    };
    const auto stored = [&](const std::string& html) { return boot(html)["entries"]; };
    const auto firstBoot = boot(get(folder() + "/", {cookie().c_str()}).body());
    const auto first = firstBoot["entries"];
    EXPECT_EQ(first["velorin-theme"].toString(), "light");
    EXPECT_EQ(first["velorin.author"].toString(), "</script><script>alert(1)</script>");
    EXPECT_FALSE(first.hasProperty("velorin-gone"));
    EXPECT_FALSE(first.hasProperty("elsewhere"));
    // The one source of the page's limits.
    const auto limits = firstBoot["limits"];
    EXPECT_EQ(juce::int64(limits["quota"]), juce::int64(velorin::PageStorage::kQuotaUnits));
    EXPECT_EQ(int(limits["maxKeyChars"]), velorin::PageStorage::kMaxKeyChars);
    EXPECT_EQ(int(limits["maxKeys"]), velorin::PageStorage::kMaxEntries);
    EXPECT_EQ(firstBoot["unsaved"].toString(), "");

    // The last view gone, the server goes and writes what it was told; the next server hands it on.
    page.reset();
    view.reset();
    const auto file = velorin::page_storage_file::defaultFolder().getChildFile(velorin::page_storage_file::kFileName);
    ASSERT_TRUE(file.existsAsFile());
    view = makeView(events, &closes);
    EXPECT_EQ(juce::JSON::toString(stored(get(folder() + "/", {cookie().c_str()}).body()), true),
              juce::JSON::toString(first, true));
}

}  // namespace
