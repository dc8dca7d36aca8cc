#pragma once
// The page's address in place of the page, for a browser of the user's choosing: read-only text
// that can be selected and copied, with the reason when the web view could not show the page. Where
// the page has no address at all, the reason alone.
//
// An address opens the page once (LoopbackServer.h), and one on screen may be read by others, so
// the view shows a fresh one whenever it comes on screen, after it was copied, and after a browser
// used one (renew).

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velorin {

class AddressView final : public juce::TextEditor {
public:
    // A fresh address on each call.
    using Source = std::function<juce::String()>;

    AddressView();
    // fresh: where addresses come from (none: no address to show); why: empty when the address was
    // asked for (VELORIN_EDITOR_IN_BROWSER), else why the web view is not showing the page; without
    // an address, the whole text to show.
    void show(Source fresh, const juce::String& why = {});
    // Shows a fresh address in place of the one shown, when it shows one.
    void renew();
    const juce::String& reason() const noexcept { return why_; }
    // The address on screen now; empty when none.
    const juce::String& address() const noexcept { return address_; }

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    bool keyPressed(const juce::KeyPress& key) override;
    void performPopupMenuAction(int menuItemId) override;

private:
    void showText();
    Source fresh_;
    juce::String address_, why_;
};

}  // namespace velorin
