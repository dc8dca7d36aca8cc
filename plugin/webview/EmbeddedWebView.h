#pragma once
// The page in the web-view program's window (WebViewProcess), embedded into the editor's window by
// XEmbed. The program starts once the view is on screen: it needs the window, and a host may make
// an editor it never shows (to ask its size, for one). Until the program's window arrives the view
// is blank. Where the program cannot run, or ends while the view lives, the view shows the page's
// address and why (AddressView); it does not start the program again until the editor reopens.
// The program's window may go at any moment, so every X call the embedding makes on it runs in a
// ForeignWindowTrap: a host whose X errors are fatal outlives the program.
//
// Message thread only.

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

#include "AddressView.h"
#include "WebViewProcess.h"

namespace velorin {

class EmbeddedWebView final : public juce::Component {
public:
    // program: the web-view program; why: when not empty, the program is not run and the address
    // is shown with this reason.
    EmbeddedWebView(juce::File program, juce::String why = {});
    ~EmbeddedWebView() override;

    // Shows the page, at a fresh address of the session's (each one opens the page once): the
    // program gets one for each load asked of it, and the address shown in its place renews.
    void show(AddressView::Source fresh);
    // A browser spent an entry address: the one shown in place of the page is no longer good.
    void entered();

    // The program beside the plug-in's binary in its bundle, or why there is none.
    static juce::File bundledProgram(juce::String& why);

    // What the view holds now, for tests and the trace.
    int programPid() const noexcept { return process_ != nullptr ? process_->pid() : 0; }
    bool embedded() const noexcept { return embedded_ != nullptr; }
    unsigned long programWindow() const noexcept { return window_; }
    juce::String fallbackReason() const { return address_ != nullptr ? address_->reason() : juce::String(); }
    bool showsAddress() const noexcept { return address_ != nullptr; }

    void resized() override;
    void visibilityChanged() override { start(); }
    void parentHierarchyChanged() override { start(); }

private:
    struct Alive {};
    void start();
    void embed(unsigned long window);
    void unembed();
    void fallBack(const juce::String& why);
    template <typename F>
    void onMessageThread(F f) {
        juce::MessageManager::callAsync([alive = std::weak_ptr<Alive>(alive_), f = std::move(f)] {
            if (!alive.expired()) f();
        });
    }

    const juce::File program_;
    const juce::String why_;
    AddressView::Source fresh_;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
    unsigned long window_ = 0;  // the program's window while it is embedded
    std::unique_ptr<juce::XEmbedComponent> embedded_;
    std::unique_ptr<AddressView> address_;
    // Last, so it ends first: its thread posts to the members above until then.
    std::unique_ptr<WebViewProcess> process_;
};

}  // namespace velorin
