// The web-view back end on the pages' server: asked for in the environment, the editor's window
// shows the session's address to copy into a browser.

#include "page_server_fixture.h"

#include <cstdlib>

#include "webview/AddressView.h"
#include "webview/EmbeddedWebView.h"

namespace {

using namespace velorin::test::page_server;

// Asked for in the environment, the editor's window holds the page's address, ready to copy into a
// browser, and that address is the session's own.
TEST(EditorInBrowser, TheWindowShowsTheSessionsAddressToCopy) {
    for (const char* wanted : {"1", "0"}) {
        ::setenv("VELORIN_EDITOR_IN_BROWSER", wanted, 1);
        velorin::LoopbackWebBackend* backend = nullptr;
        WebBrowserComponent::ScopedBackend scope{[&backend](WebBrowserComponent& owner) {
            auto b = std::make_unique<velorin::LoopbackWebBackend>(owner, true);
            backend = b.get();
            return std::unique_ptr<WebBrowserComponent::Backend>(std::move(b));
        }};
        WebBrowserComponent view(WebBrowserComponent::Options{}.withResourceProvider(provide));
        ASSERT_TRUE(view.goToURL(WebBrowserComponent::getResourceProviderRoot()));
        ::unsetenv("VELORIN_EDITOR_IN_BROWSER");
        auto* text = dynamic_cast<juce::TextEditor*>(backend->view());
        if (std::string(wanted) == "0") {
            // The page itself, in the web-view program's window, which starts only on screen.
            auto* embedded = dynamic_cast<velorin::EmbeddedWebView*>(backend->view());
            ASSERT_NE(embedded, nullptr);
            EXPECT_EQ(embedded->programPid(), 0);
            EXPECT_FALSE(embedded->showsAddress());
            continue;
        }
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->isReadOnly());
        auto* shown = dynamic_cast<velorin::AddressView*>(text);
        ASSERT_NE(shown, nullptr);
        const auto first = shown->address();
        EXPECT_TRUE(first.startsWith(backend->server().origin() + "/.session/"));
        EXPECT_TRUE(text->getText().endsWith(first)) << text->getText();

        // An address opens the page once: the view offers a fresh one once it was used, and after
        // it was copied, and each one it offers opens the page.
        const auto enter = [&](const juce::String& address) {
            const auto& server = backend->server();
            Connection c({net::ip::make_address_v4(server.address()), std::uint16_t(server.port())});
            http::request<http::empty_body> req{http::verb::get, address.fromFirstOccurrenceOf(server.origin(), false, false).toStdString(), 11};
            req.set(http::field::host, server.address() + ":" + std::to_string(server.port()));
            http::write(c.socket, req);
            beast::flat_buffer buffer;
            http::response<http::string_body> res;
            http::read(c.socket, buffer, res);
            return res.result_int();
        };
        EXPECT_EQ(enter(first), 303u);
        ASSERT_TRUE(pumpMessagesUntil([&] { return shown->address() != first; }));
        EXPECT_TRUE(text->getText().endsWith(shown->address())) << text->getText();
        EXPECT_EQ(enter(first), 403u) << "a used address is refused";
        const auto second = shown->address();
        text->selectAll();
        EXPECT_TRUE(text->keyPressed(juce::KeyPress('c', juce::ModifierKeys::commandModifier, 0)));
        EXPECT_NE(shown->address(), second);
        EXPECT_EQ(enter(second), 303u) << "the copied address";
        EXPECT_EQ(enter(shown->address()), 303u) << "the one offered after the copy";
    }
}

}  // namespace
