#pragma once
// The page's address in place of the page, for a browser of the user's choosing: read-only text
// that can be selected and copied, with the reason when the web view could not show the page. Where
// the page has no address at all, the reason alone.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velorin {

class AddressView final : public juce::TextEditor {
public:
    AddressView();
    // why: empty when the address was asked for (VELORIN_EDITOR_IN_BROWSER), else why the web
    // view is not showing the page; without an address ever given, the whole text to show.
    void show(const juce::String& address, const juce::String& why = {});
    const juce::String& reason() const noexcept { return why_; }

private:
    juce::String address_, why_;
};

}  // namespace velorin
