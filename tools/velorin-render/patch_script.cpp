/*
 * Runs the page's patch code in a JavaScriptCore context and exchanges text with it. start creates
 * the context, evaluates the bundled script and looks up its global object; call then passes one
 * string to a function of that object and takes one string back. Exceptions are collected after
 * each step and become the error text. Without JavaScriptCore the same interface is built, but
 * start and call both refuse.
 */
#include "patch_script.h"

#if VELORIN_RENDER_HAS_JSC
#include <jsc/jsc.h>
#endif

namespace velorin_render {

#if VELORIN_RENDER_HAS_JSC

extern const char kPatchScriptText[];  // patch_script_text.cpp, written by the build

// Owns one reference to the context and, once start has looked it up, one to api, which stays null
// if the script failed to evaluate.
struct PatchScript::Context {
    JSCContext* js = jsc_context_new();
    JSCValue* api = nullptr;  // the script's global object of entry points
    ~Context() {
        if (api != nullptr) g_object_unref(api);
        g_object_unref(js);
    }
    // The pending exception's message, cleared; empty when none.
    std::string takeException() {
        JSCException* e = jsc_context_get_exception(js);
        if (e == nullptr) return {};
        // The exception belongs to the context, so its message is copied before the context is
        // cleared.
        std::string message = jsc_exception_get_message(e);
        jsc_context_clear_exception(js);
        // An empty return means no exception, so one without a message needs some text to be
        // noticed.
        return message.empty() ? "an exception" : message;
    }
};

// Constructor and destructor are defined here because unique_ptr needs the complete Context to
// delete it.
PatchScript::PatchScript() = default;
PatchScript::~PatchScript() = default;

bool PatchScript::start(const std::string& registryJson, std::string& error) {
    context_ = std::make_unique<Context>();
    if (JSCValue* done = jsc_context_evaluate(context_->js, kPatchScriptText, -1)) g_object_unref(done);
    if (std::string e = context_->takeException(); !e.empty()) {
        error = "the patch reader does not run: " + e;
        return false;
    }
    // A missing global comes back as an undefined value, not as null, so call tests for an object
    // too.
    context_->api = jsc_context_get_value(context_->js, "velorinPatches");
    std::string answer;
    return call("start", registryJson, answer, error);
}

bool PatchScript::call(const char* function, const std::string& argument, std::string& result, std::string& error) {
    result.clear();
    if (context_ == nullptr || context_->api == nullptr || !jsc_value_is_object(context_->api)) {
        error = "the patch reader is not running";
        return false;
    }
    JSCValue* answer = jsc_value_object_invoke_method(context_->api, function, G_TYPE_STRING, argument.c_str(), G_TYPE_NONE);
    const std::string thrown = context_->takeException();
    if (answer != nullptr && thrown.empty() && jsc_value_is_string(answer)) {
        char* text = jsc_value_to_string(answer);
        result = text;
        g_free(text);
    }
    if (answer != nullptr) g_object_unref(answer);
    // An empty or non-string answer counts as a failure, so each entry point, "start" included,
    // must return some text.
    if (!thrown.empty() || result.empty()) {
        error = std::string("the patch reader failed in ") + function + ": " + (thrown.empty() ? "no answer" : thrown);
        return false;
    }
    return true;
}

#else

struct PatchScript::Context {};

PatchScript::PatchScript() = default;
PatchScript::~PatchScript() = default;

bool PatchScript::start(const std::string&, std::string& error) {
    error = "this build reads no patches: JavaScriptCore (libjavascriptcoregtk-4.0-dev, which scripts/setup.sh installs) was "
            "missing when it was built";
    return false;
}

bool PatchScript::call(const char*, const std::string&, std::string&, std::string& error) {
    error = "the patch reader is not running";
    return false;
}

#endif

}  // namespace velorin_render
