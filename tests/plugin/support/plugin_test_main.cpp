// main() of the plug-in tests: JUCE's message machinery lives as long as the tests (the processor's
// parameter tree runs a timer), without a display. The user's configuration folder is a fresh
// temporary one, so that the page's storage (page-storage.json) never lands in the real user's
// folder, nor is shared with another test process.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <stdlib.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "temp_folder.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A death test's child runs main again and inherits the folder its parent made.
    const std::string prefix = "velorin-config";
    const char* inherited = ::getenv("XDG_CONFIG_HOME");
    const bool own = inherited == nullptr || std::filesystem::path(inherited).filename().string().rfind(prefix + "-", 0) != 0;
    // Removed after JUCE has shut down.
    std::optional<vn::test::TempFolder> config;
    if (own) {
        try {
            config.emplace(prefix);
        } catch (const std::exception&) {
            return 1;
        }
        if (::setenv("XDG_CONFIG_HOME", config->path().c_str(), 1) != 0) return 1;
    }
    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juceRuntime;
        result = RUN_ALL_TESTS();
    }
    return result;
}
