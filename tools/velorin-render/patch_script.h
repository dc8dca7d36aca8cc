#pragma once
// The page's own patch code (patch-reading.js, bundled into the program when it is built) run in
// a JavaScriptCore context, the engine of the editor's web view. Used on one thread.

#include <memory>
#include <string>

namespace velorin_render {

class PatchScript {
public:
    PatchScript();
    ~PatchScript();
    PatchScript(const PatchScript&) = delete;
    PatchScript& operator=(const PatchScript&) = delete;

    // Runs the script and starts it with the registry as JSON. False with a one-line reason, also
    // when this build has no JavaScriptCore.
    bool start(const std::string& registryJson, std::string& error);
    // Calls one of the script's entry points with one text; its JSON answer goes to `result`.
    // False with the script's exception.
    bool call(const char* function, const std::string& argument, std::string& result, std::string& error);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace velorin_render
