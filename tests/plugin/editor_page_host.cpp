// A host without a window for the editor's browser test: it makes the processor and its editor
// with the pages' real server, prints the page's address, and runs the message loop.
//   stdout: "address <url>" whenever an editor opens, "param <id> <value>" whenever a host
//           parameter changes, "closed" once the editor is closed
//   stdin:  "set <id> <value>" sets a host parameter as host automation does; "close" closes the
//           editor and "open" opens a new one, as a host does with the editor's window; "drop"
//           drops the page's connection as a network fault would; end of input quits

#include <functional>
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

    std::mutex printing;  // one line at a time, from any thread
    const auto print = [&printing](const juce::String& line) {
        const std::lock_guard lock(printing);
        std::cout << line << std::endl;
    };

    VelorinAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    const auto open = [&] {
        editor.reset(processor.createEditor());
        print("address " + backend->address());
    };
    open();

    auto& tree = processor.parameterTree();
    struct Printer final : juce::AudioProcessorValueTreeState::Listener {
        explicit Printer(std::function<void(const juce::String&)> p) : print(std::move(p)) {}
        void parameterChanged(const juce::String& id, float value) override { print("param " + id + " " + juce::String(value)); }
        std::function<void(const juce::String&)> print;
    } printer(print);
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p)) tree.addParameterListener(ranged->paramID, &printer);

    std::thread commands([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            const auto words = juce::StringArray::fromTokens(juce::String(line), false);
            if (words.size() == 3 && words[0] == "set") {
                juce::MessageManager::callAsync([&tree, id = words[1], value = words[2].getFloatValue()] {
                    if (auto* p = tree.getParameter(id)) p->setValueNotifyingHost(p->convertTo0to1(value));
                });
            } else if (words.size() == 1 && words[0] == "close") {
                juce::MessageManager::callAsync([&] {
                    editor.reset();
                    print("closed");
                });
            } else if (words.size() == 1 && words[0] == "drop") {
                juce::MessageManager::callAsync([&] {
                    if (editor != nullptr) backend->stop();
                });
            } else if (words.size() == 1 && words[0] == "open") {
                juce::MessageManager::callAsync([&] {
                    if (editor == nullptr) open();
                });
            }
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
