#include "PageWindow.h"

#include <gtk/gtkx.h>

#include <cstring>

#include "../WebViewProtocol.h"
#include "RenderNode.h"

namespace velorin::webview_program {

namespace {

bool startsWith(const char* text, const std::string& prefix) {
    return text != nullptr && std::strncmp(text, prefix.c_str(), prefix.size()) == 0;
}

// The page's server listens on the loopback address only.
constexpr const char* kServerPrefix = "http://127.0.0.1:";

// "http://127.0.0.1:<port>/" of an address on the page's server, or "" for any other address.
std::string originOf(const std::string& address) {
    const std::string prefix = kServerPrefix;
    if (address.compare(0, prefix.size(), prefix) != 0) return {};
    const auto slash = address.find('/', prefix.size());
    const auto port = address.substr(prefix.size(), slash == std::string::npos ? std::string::npos : slash - prefix.size());
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return {};
    return prefix + port + "/";
}

// Nothing on disk: the plug-in keeps what the page stores and the page's origin changes with each
// run (its script is kept in memory across reloads). Without a GPU the page is drawn straight into
// its window: its live displays cost the engine's processes about a third of what compositing them
// in layers does.
WebKitWebView* makeView() {
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    g_object_unref(context);
    if (!hasRenderNode())
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return view;
}

}  // namespace

PageWindow::PageWindow(Report report) : report_(std::move(report)) {
    // An unembedded plug: the plug-in reparents it into its own window (XEmbed).
    plug_ = gtk_plug_new(0);
    view_ = makeView();
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onRendererGone), this);
    // The plug goes with this object, or before: when the plug-in lets go of it, GTK closes it.
    g_signal_connect(plug_, "destroy", G_CALLBACK(onWindowGone), this);
    gtk_container_add(GTK_CONTAINER(plug_), GTK_WIDGET(view_));
    gtk_widget_show_all(plug_);
}

PageWindow::~PageWindow() {
    if (plug_ != nullptr) gtk_widget_destroy(plug_);
}

unsigned long PageWindow::windowId() const { return plug_ != nullptr ? gtk_plug_get_id(GTK_PLUG(plug_)) : 0; }

bool PageWindow::open(const std::string& address) {
    const auto origin = originOf(address);
    if (view_ == nullptr || origin.empty() || (!origin_.empty() && origin != origin_)) return false;
    origin_ = origin;
    webkit_web_view_load_uri(view_, address.c_str());
    return true;
}

bool PageWindow::allowed(const char* uri) const { return !origin_.empty() && startsWith(uri, origin_); }

gboolean PageWindow::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (static_cast<PageWindow*>(self)->allowed(uri)) return FALSE;  // the default: load it
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // The page opens links through the plug-in, never in a window of this program.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        default:
            return FALSE;
    }
}

void PageWindow::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<PageWindow*>(self)->report_(webview_protocol::kLoaded);
}

void PageWindow::onWindowGone(GtkWidget*, gpointer self) {
    auto& window = *static_cast<PageWindow*>(self);
    g_signal_handlers_disconnect_by_data(window.view_, &window);
    // The page's renderer ends with the page: left to notice that on its own, it runs on, busy,
    // for seconds.
    webkit_web_view_terminate_web_process(window.view_);
    window.view_ = nullptr;
    window.plug_ = nullptr;
    // Nothing is left to show: the program ends, as it does when its input closes.
    if (gtk_main_level() > 0) gtk_main_quit();
}

void PageWindow::onRendererGone(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "the page's renderer ran out of memory"
                                                                        : "the page's renderer stopped";
    static_cast<PageWindow*>(self)->report_(webview_protocol::kFailed + std::string(why));
    gtk_main_quit();
}

}  // namespace velorin::webview_program
