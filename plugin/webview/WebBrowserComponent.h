#pragma once
// The editor's web view: a component that shows one page served from memory, passes the page's
// events to listeners and evaluates scripts in it. The page and the plug-in meet only here, so a
// back end can be swapped: the loopback server with a browser for the plug-in, a headless double
// for the tests.
//
// Threads: every member function, listener, completion, page-finished and page-closed call runs on
// the message thread. The resource provider may be called on a back end's own thread and must
// therefore be a plain function of its argument.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velorin {

class WebBrowserComponent : public juce::Component {
public:
    struct Resource {
        std::vector<std::byte> data;
        juce::String mimeType;
    };
    // Given the path below the resource root ("" or "/index.html" for the page itself).
    using ResourceProvider = std::function<std::optional<Resource>(const juce::String& path)>;
    using EventListener = std::function<void(juce::var payload)>;

    struct EvaluationError {
        juce::String message;
    };

    // What an evaluation produced: the script's value, or why it has none.
    class EvaluationResult {
    public:
        static EvaluationResult value(juce::var v) { return EvaluationResult(std::move(v), {}); }
        static EvaluationResult error(juce::String message) { return EvaluationResult({}, EvaluationError{std::move(message)}); }
        const juce::var* getResult() const noexcept { return error_ ? nullptr : &value_; }
        const EvaluationError* getError() const noexcept { return error_ ? &*error_ : nullptr; }

    private:
        EvaluationResult(juce::var v, std::optional<EvaluationError> e) : value_(std::move(v)), error_(std::move(e)) {}
        juce::var value_;
        std::optional<EvaluationError> error_;
    };
    using EvaluationCallback = std::function<void(EvaluationResult)>;

    class Options {
    public:
        // The page gets window.__JUCE__.backend.emitEvent(name, object).
        Options withNativeIntegrationEnabled(bool on = true) const { return with(&Options::nativeIntegration, on); }
        // Only the page's own origin is ever allowed; a back end refuses every other one.
        Options withResourceProvider(ResourceProvider p) const { return with(&Options::provider, std::move(p)); }
        Options withEventListener(const juce::Identifier& event, EventListener l) const {
            auto o = *this;
            o.listeners.emplace_back(event, std::move(l));
            return o;
        }

        bool nativeIntegration = false;
        ResourceProvider provider;
        std::vector<std::pair<juce::Identifier, EventListener>> listeners;

    private:
        template <typename T, typename V>
        Options with(T Options::*member, V&& v) const {
            auto o = *this;
            o.*member = std::forward<V>(v);
            return o;
        }
    };

    class Backend;
    // Makes the back end of every web view created while it is installed (see ScopedBackend).
    using BackendFactory = std::function<std::unique_ptr<Backend>(WebBrowserComponent&)>;

    explicit WebBrowserComponent(const Options& options);
    ~WebBrowserComponent() override;

    // Loads a page below getResourceProviderRoot(); any other address is refused (false).
    bool goToURL(const juce::String& url);
    // The completion, when given, gets the script's value or an error; none runs once the view is gone.
    void evaluateJavascript(const juce::String& script, EvaluationCallback completion = nullptr);
    // Stops loading and drops the page's connection.
    void stop();
    // The editor is closing: the page is told so, and stops instead of reconnecting; nothing
    // reaches it afterwards. Before stop(), whose dropped connection the page would take for a fault.
    void closePage();
    // Called after every completed page load, reloads included.
    virtual void pageFinishedLoading(const juce::String& url);
    // Called when the page's connection ends while the view lives: the browser's tab closed,
    // crashed or lost it, a newer window took its place, or stop() dropped it. A page that
    // connects again is announced by pageFinishedLoading.
    virtual void pageClosed();

    // The address of the page's own documents; a path below it goes to the resource provider.
    static juce::String getResourceProviderRoot();

    const Options& options() const noexcept { return options_; }
    Backend& backend() noexcept { return *backend_; }

    void resized() override;

    // Installs a factory for the web views created during its lifetime (the tests' headless
    // double, a host that wants the server without a window); the previous one returns after it.
    class ScopedBackend {
    public:
        explicit ScopedBackend(BackendFactory f);
        ~ScopedBackend();
        ScopedBackend(const ScopedBackend&) = delete;
        ScopedBackend& operator=(const ScopedBackend&) = delete;

    private:
        BackendFactory previous_;
    };

private:
    friend class Backend;
    void deliverEvent(const juce::String& name, const juce::var& payload);

    Options options_;
    std::unique_ptr<Backend> backend_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WebBrowserComponent)
};

// What a back end does for the view. Its calls into the view (serve, emit, finished, closed) are
// made on the message thread, except serve, which a back end may call on its own thread.
class WebBrowserComponent::Backend {
public:
    explicit Backend(WebBrowserComponent& owner) : owner_(owner) {}
    virtual ~Backend() = default;

    // path: below the root, starting with "/" ("/" for the page itself).
    virtual void navigate(const juce::String& path) = 0;
    virtual void evaluate(const juce::String& script, EvaluationCallback completion) = 0;
    virtual void stop() = 0;
    // The view's page ends for good (WebBrowserComponent::closePage).
    virtual void close() {}
    // The component that shows the page, laid over the whole view; none when headless.
    virtual juce::Component* view() { return nullptr; }
    // Whether the page is shown in the view itself, so that nobody sees it while the view's window
    // is hidden (not when it is in a browser of its own, or nowhere).
    virtual bool pageInView() const { return false; }

protected:
    std::optional<Resource> serve(const juce::String& path) const;
    void emit(const juce::String& name, const juce::var& payload) { owner_.deliverEvent(name, payload); }
    void finished(const juce::String& url) { owner_.pageFinishedLoading(url); }
    void closed() { owner_.pageClosed(); }
    WebBrowserComponent& owner() noexcept { return owner_; }

private:
    WebBrowserComponent& owner_;
};

}  // namespace velorin
