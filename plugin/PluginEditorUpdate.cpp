// The page's "checkForUpdate": one release check at a time on its own thread; the answer is
// delivered on the message thread while the editor lives.

#include "PluginEditor.h"
#include "ReleaseCheck.h"

void VelorinAudioProcessorEditor::startUpdateCheck() {
    updateCheck_.start(velorin_update::releaseEndpoint(), [this, life = std::weak_ptr<Life>(life_)](juce::String callText) {
        juce::MessageManager::callAsync([this, life, callText = std::move(callText)] {
            if (life.expired()) return;
            updateCheck_.delivered();
            if (webView_ != nullptr) evaluate(callText);
        });
    });
}
