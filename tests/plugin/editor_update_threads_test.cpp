// The page's "checkForUpdate" through the editor: one check at a time, its answer delivered on the
// message thread as one updateInfo call, and closing the editor cancels a check that waits on the
// network instead of leaving its thread behind.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "editor_test_rig.h"
#include "release_server.h"

namespace {

using namespace editor_test;

const std::string kUpdateInfo = kGuard + "updateInfo && window.velorinFromHost.updateInfo(";

struct ReleaseUrl {
    explicit ReleaseUrl(const juce::String& url) { setenv("VELORIN_RELEASE_URL", url.toRawUTF8(), 1); }
    ~ReleaseUrl() { unsetenv("VELORIN_RELEASE_URL"); }
};

TEST(EditorUpdateCheck, TwoRequestsGiveOneAnswer) {
    const release_test::TempFolder folder;
    const auto doc = folder.dir.getChildFile("release.json");
    release_test::Server::writeBytes(doc, release_test::document("fresh"));
    const ReleaseUrl url(juce::URL(doc).toString(false));
    Rig rig;
    rig.send(R"({"type": "checkForUpdate"})");
    rig.send(R"({"type": "checkForUpdate"})");

    // Run the message loop until the answer has been delivered, or for at most 20 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::function<void()> poll = [&] {
        if (!EditorTestAccess::updateCheck(*rig.editor).inFlight() || std::chrono::steady_clock::now() > deadline) {
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }
        juce::Timer::callAfterDelay(20, poll);
    };
    juce::Timer::callAfterDelay(20, poll);
    juce::MessageManager::getInstance()->runDispatchLoop();

    std::vector<std::string> answers;
    for (const auto& s : rig.fresh())
        if (startsWith(s, kUpdateInfo)) answers.push_back(s);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].find(R"("ok": true, "current": "0.5.0", "version": "1.2.3")"), std::string::npos) << answers[0];
    EXPECT_NE(answers[0].find(R"("notes": "fresh")"), std::string::npos);
}

TEST(EditorUpdateCheck, ClosingTheEditorCancelsAWaitingCheck) {
    const release_test::TempFolder folder;
    const release_test::Server server(folder.dir.getChildFile("server"), false);
    const ReleaseUrl url(server.url("/slow"));
    Rig rig;
    rig.send(R"({"type": "checkForUpdate"})");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(EditorTestAccess::updateCheck(*rig.editor).inFlight());
    const auto started = std::chrono::steady_clock::now();
    rig.editor.reset();
    // The server answers after a minute; the close sees the cancel within about a second.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
}

}  // namespace
