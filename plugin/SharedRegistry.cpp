#include "SharedRegistry.h"

#include "capi.h"

namespace velorin {

const juce::var& sharedRegistry() {
    // A function-local static: hosts make instances on several threads, and the first one parses.
    static const juce::var parsed = [] {
        juce::var result;
        if (vn_handle engine = vn_create_unprepared()) {
            result = juce::JSON::parse(juce::String::fromUTF8(vn_params_json(engine)));
            vn_destroy(engine);
        }
        return result;
    }();
    return parsed;
}

}  // namespace velorin
