// A host without a window for the editor's browser test: it makes the processor and its editor
// with the page's real server, prints the page's address, and runs the message loop.
//   stdout: "address <url>", then "param <id> <value>" whenever a host parameter changes
//   stdin:  "set <id> <value>" sets a host parameter as host automation does; end of input quits

#include <iostream>
#include <mutex>
#include <thread>

#include "PluginEditor.h"
#include "webview/LoopbackWebBackend.h"

int main() {
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    velorin::LoopbackWebBackend* backend = nullptr;
    const velorin::WebBrowserComponent::ScopedBackend scope([&backend](velorin::WebBrowserComponent& owner) {
        auto b = std::make_unique<velorin::LoopbackWebBackend>(owner, false);
        backend = b.get();
        return std::unique_ptr<velorin::WebBrowserComponent::Backend>(std::move(b));
    });

    VelorinAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    std::cout << "address " << backend->address() << std::endl;

    auto& tree = processor.parameterTree();
    struct Printer final : juce::AudioProcessorValueTreeState::Listener {
        void parameterChanged(const juce::String& id, float value) override {
            // Any thread; one line at a time.
            const std::lock_guard lock(mutex);
            std::cout << "param " << id << " " << value << std::endl;
        }
        std::mutex mutex;
    } printer;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p)) tree.addParameterListener(ranged->paramID, &printer);

    std::thread commands([&tree] {
        std::string line;
        while (std::getline(std::cin, line)) {
            const auto words = juce::StringArray::fromTokens(juce::String(line), false);
            if (words.size() != 3 || words[0] != "set") continue;
            juce::MessageManager::callAsync([&tree, id = words[1], value = words[2].getFloatValue()] {
                if (auto* p = tree.getParameter(id)) p->setValueNotifyingHost(p->convertTo0to1(value));
            });
        }
        juce::MessageManager::callAsync([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    commands.join();

    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p)) tree.removeParameterListener(ranged->paramID, &printer);
    editor.reset();
    return 0;
}
