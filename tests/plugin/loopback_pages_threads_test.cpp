// The pages' server's pages: which socket is a session's page, where the session's evaluations and
// frames go, and how the page's end is told, whether the page, a newer window, the view or the
// editor ends it.

#include "page_server_fixture.h"

#include <atomic>
#include <thread>

#include "PluginEditor.h"

namespace {

using namespace velorin::test::page_server;

TEST_F(PageServer, AnEvaluationWithoutAPageOrWhosePageGoesAnswersAnError) {
    std::vector<juce::String> errors;
    auto record = [&errors](WebBrowserComponent::EvaluationResult r) {
        errors.push_back(r.getError() != nullptr ? r.getError()->message : "a value");
    };
    view->evaluateJavascript("1", record);
    ASSERT_TRUE(pumpMessagesUntil([&] { return errors.size() == 1; }));
    EXPECT_EQ(errors[0], "no page");

    // A newer page socket replaces the older one, whose open evaluations fail and which is told why.
    auto older = openPage();
    view->evaluateJavascript("2", record);
    older->receive();
    auto newer = openPage();
    ASSERT_TRUE(pumpMessagesUntil([&] { return errors.size() == 2; }));
    EXPECT_EQ(errors[1], "the page is gone");
    EXPECT_THROW(older->receive(), beast::system_error);  // closed by the server
    EXPECT_EQ(older->ws.reason().code, velorin::LoopbackServer::kReplacedCode);
    EXPECT_EQ(std::string(older->ws.reason().reason.c_str()), "replaced by a newer window");

    view->evaluateJavascript("3", record);
    EXPECT_EQ(newer->receive()["script"].toString(), "3");
    newer.reset();  // the page goes away without answering
    ASSERT_TRUE(pumpMessagesUntil([&] { return errors.size() == 3; }));
    EXPECT_EQ(errors[2], "the page is gone");
}

// A page the view drops leaves its session without one: what the session sends then fails or goes
// nowhere, and is not kept for the next page; a newer page that proves itself is the session's.
TEST_F(PageServer, ADroppedPageLeavesItsSessionWithoutOneUntilANewerPageProvesItself) {
    std::vector<juce::String> answers;
    auto record = [&answers](WebBrowserComponent::EvaluationResult r) {
        answers.push_back(r.getError() != nullptr ? r.getError()->message : juce::JSON::toString(*r.getResult(), true));
    };
    auto page = openPage();
    view->evaluateJavascript("1", record);
    EXPECT_EQ(page->receive()["script"].toString(), "1");
    view->stop();
    ASSERT_TRUE(pumpMessagesUntil([&] { return answers.size() == 1 && closes == 1; }));
    EXPECT_EQ(answers[0], "the page is gone");
    EXPECT_THROW(page->receive(), beast::system_error);
    EXPECT_EQ(page->ws.reason().code, websocket::close_code::going_away);

    view->stop();  // no page: nothing more to tell
    view->evaluateJavascript("window.velorinFromHost && window.velorinFromHost.analysis({});");
    view->evaluateJavascript("2", record);
    ASSERT_TRUE(pumpMessagesUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[1], "no page");

    auto newer = openPage();
    view->evaluateJavascript("3", record);
    const auto third = newer->receive();
    EXPECT_EQ(third["script"].toString(), "3") << "nothing sent while the session had no page";
    newer->send(R"({"kind":"result","id":)" + juce::String(juce::int64(third["id"])).toStdString() + R"(,"value":3})");
    ASSERT_TRUE(pumpMessagesUntil([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers[2], "3");
    pumpMessagesUntil([] { return false; }, 50);
    EXPECT_EQ(closes, 1);
}

TEST_F(PageServer, TheViewIsToldOnceWhenItsPageGoes) {
    const struct {
        const char* how;
        std::function<void(std::unique_ptr<Socket>&)> end;
        bool leavesAPage;
    } ends[] = {
        {"the page closes its socket", [](auto& page) { page->ws.close(websocket::close_code::going_away); }, false},
        {"the connection is cut, as when the browser dies", [](auto& page) { page.reset(); }, false},
        {"a newer window takes its place",
         [this](auto& page) {
             const int before = closes;
             page = openPage();
             EXPECT_EQ(closes, before + 1) << "the older page's end comes before the newer one's load";
         },
         true},
        {"the view drops the page", [this](auto&) { view->stop(); }, false},
    };
    auto page = openPage();
    int expected = 0;
    for (const auto& e : ends) {
        e.end(page);
        ++expected;
        EXPECT_TRUE(pumpMessagesUntil([&] { return closes >= expected; })) << e.how;
        pumpMessagesUntil([] { return false; }, 50);
        EXPECT_EQ(closes, expected) << e.how;
        // A page that connects again is a new page, announced by its load.
        if (!e.leavesAPage) page = openPage();
    }
    view.reset();  // with a page open: the view's own end is not told as the page's
    pumpMessagesUntil([] { return false; }, 100);
    EXPECT_EQ(closes, expected);
}

// The editor closing tells its page so (the session's closed code), so that the page stops at once
// instead of taking a dropped connection for a fault and trying again.
TEST_F(PageServer, AClosedEditorsPageHearsItWasClosed) {
    VelorinAudioProcessor processor;
    auto editor = std::make_unique<VelorinAudioProcessorEditor>(processor);  // its view is the session's now
    auto page = provedSocket(secrets());
    page->send(R"({"kind":"loaded","url":"opened"})");
    // The editor answers the page's load once the socket is its page's.
    std::atomic<bool> answered{false};
    std::thread reader([&] {
        try {
            page->receive();
            answered = true;
        } catch (...) {
        }
    });
    pumpMessagesUntil([&] { return answered.load(); });
    reader.join();
    ASSERT_TRUE(answered);
    editor.reset();
    EXPECT_THROW(for (;;) page->receive(), beast::system_error);
    EXPECT_EQ(page->ws.reason().code, velorin::LoopbackServer::kClosedCode);
    EXPECT_EQ(std::string(page->ws.reason().reason.c_str()), velorin::LoopbackServer::kClosedReason);
}

}  // namespace
