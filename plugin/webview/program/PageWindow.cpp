#include "PageWindow.h"

#include <gtk/gtkx.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "../WebViewProtocol.h"
#include "RenderNode.h"
#include "RendererFolder.h"

namespace velorin::webview_program {

namespace {

bool startsWith(const char* text, const std::string& prefix) {
    return text != nullptr && std::strncmp(text, prefix.c_str(), prefix.size()) == 0;
}

// Whether an answer asks to be saved rather than shown ("Content-Disposition: attachment; ...").
bool isAttachment(WebKitURIResponse* response) {
    auto* headers = webkit_uri_response_get_http_headers(response);
    const char* disposition = headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    if (disposition == nullptr) return false;
    std::string type(disposition, std::strcspn(disposition, ";"));
    type.erase(0, type.find_first_not_of(" \t"));
    type.erase(type.find_last_not_of(" \t") + 1);
    return g_ascii_strcasecmp(type.c_str(), "attachment") == 0;
}

// The page's server listens on an address of the loopback block, 127.a.b.c, written plainly.
bool isLoopbackAddress(const std::string& host) {
    int octets = 0;
    std::size_t at = 0;
    while (at <= host.size()) {
        const auto end = std::min(host.find('.', at), host.size());
        const auto octet = host.substr(at, end - at);
        if (octet.empty() || octet.size() > 3 || octet.find_first_not_of("0123456789") != std::string::npos ||
            (octet.size() > 1 && octet[0] == '0') || std::stoi(octet) > 255 || (octets == 0 && octet != "127"))
            return false;
        ++octets;
        at = end + 1;
    }
    return octets == 4;
}

// "http://127.a.b.c:<port>/" of an address on the page's server, or "" for any other address.
std::string originOf(const std::string& address) {
    const std::string scheme = "http://";
    if (address.compare(0, scheme.size(), scheme) != 0) return {};
    const auto colon = address.find(':', scheme.size());
    if (colon == std::string::npos || !isLoopbackAddress(address.substr(scheme.size(), colon - scheme.size()))) return {};
    const auto slash = address.find('/', colon);
    const auto port = address.substr(colon + 1, slash == std::string::npos ? std::string::npos : slash - colon - 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return {};
    return address.substr(0, colon + 1) + port + "/";
}

// The renderer's memory watch. Each rebuild of the console (a page switch, a patch load, an undo)
// leaves WebKit's renderer holding 8 to 16 MB until its next collection: with its own limits it
// climbed past a gigabyte over an evening. It measures its memory (its anonymous dirty pages; the
// page alone starts with about 110 MB) every 30 s: from 5/16 of this limit (160 MB) it releases all
// it can, and from a quarter its caches. That release only asks for a collection, which waits for
// the page to allocate: a page at rest gives nothing back this way, which the renderer's module
// sees to (RendererRelease.cpp). A release costs about 0.1 s of the renderer's time; nothing polled
// below the thresholds costs anything. The renderer is never ended for its memory.
constexpr guint kRendererMemoryLimitMb = 512;
constexpr double kCachesReleasedFrom = 0.25;
constexpr double kAllReleasedFrom = 0.3125;
constexpr double kPollSeconds = 30.0;

// The folder beside this program that holds the module WebKit loads into the page's renderer
// (RendererRelease.cpp), so that a page at rest gives back what it let go of. Only that folder is
// named: WebKit loads every module in it, and the folder of the program holds the plug-in's own.
// A folder others could put a module into is not used (RendererFolder.h); the page runs without.
std::string rendererModules() {
    gchar* self = g_file_read_link("/proc/self/exe", nullptr);
    if (self == nullptr) return {};
    gchar* folder = g_path_get_dirname(self);
    gchar* modules = g_build_filename(folder, webview_protocol::kRendererModules, nullptr);
    // A build without WebKit's module headers ships no folder.
    std::string path = g_file_test(modules, G_FILE_TEST_EXISTS) ? modules : "";
    g_free(modules);
    g_free(folder);
    g_free(self);
    if (path.empty()) return {};
    if (const auto why = rendererFolderRefusal(path); !why.empty()) {
        std::fprintf(stderr, "Velorin editor: the page's renderer goes without its module: %s\n", why.c_str());
        return {};
    }
    return path;
}

// Nothing on disk: the plug-in keeps what the page stores and the page's origin changes with each
// run (its script is kept in memory across reloads). Without a GPU the page is drawn straight into
// its window: its live displays cost the engine's processes about a third of what compositing them
// in layers does.
WebKitWebView* makeView() {
    auto* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, kRendererMemoryLimitMb);
    webkit_memory_pressure_settings_set_conservative_threshold(memory, kCachesReleasedFrom);
    webkit_memory_pressure_settings_set_strict_threshold(memory, kAllReleasedFrom);
    webkit_memory_pressure_settings_set_kill_threshold(memory, 0.0);
    webkit_memory_pressure_settings_set_poll_interval(memory, kPollSeconds);
    auto* data = webkit_website_data_manager_new_ephemeral();
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                    "memory-pressure-settings", memory, nullptr));
    g_object_unref(data);
    webkit_memory_pressure_settings_free(memory);
    if (const auto modules = rendererModules(); !modules.empty())
        webkit_web_context_set_web_extensions_directory(context, modules.c_str());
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
    g_signal_connect(webkit_web_view_get_context(view_), "download-started", G_CALLBACK(onDownload), this);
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
    if (shown_.empty()) shown_ = address;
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
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            // What the view can show is shown; anything else (an attachment, a type it cannot show)
            // would be saved as a download by default, and is refused instead.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (webkit_response_policy_decision_is_mime_type_supported(response) &&
                !isAttachment(webkit_response_policy_decision_get_response(response)))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        default:
            webkit_policy_decision_ignore(decision);
            return TRUE;
    }
}

void PageWindow::onDownload(WebKitWebContext*, WebKitDownload* download, gpointer) {
    // However it began (a link with a download attribute, a script), nothing is saved.
    webkit_download_cancel(download);
}

void PageWindow::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto& window = *static_cast<PageWindow*>(self);
    if (event == WEBKIT_LOAD_COMMITTED) {
        const char* uri = webkit_web_view_get_uri(view);
        if (window.allowed(uri)) window.shown_ = uri;
    }
    if (event == WEBKIT_LOAD_FINISHED) window.report_(webview_protocol::kLoaded);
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

void PageWindow::onRendererGone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto& window = *static_cast<PageWindow*>(self);
    // WebKit ends the renderer of a page sent on to an address it refuses to load (a file: one,
    // through the server's redirect) instead of only refusing it: the page is shown again in a new
    // renderer, unless renderers keep ending.
    const auto now = g_get_monotonic_time();
    auto& ends = window.rendererEnds_;
    ends.erase(std::remove_if(ends.begin(), ends.end(), [now](gint64 at) { return now - at > kRendererEndsWindowUs; }), ends.end());
    ends.push_back(now);
    if (reason == WEBKIT_WEB_PROCESS_CRASHED && int(ends.size()) < kMaxRendererEnds && !window.shown_.empty()) {
        webkit_web_view_load_uri(view, window.shown_.c_str());
        return;
    }
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "the page's renderer ran out of memory"
                                                                        : "the page's renderer stopped";
    window.report_(webview_protocol::kFailed + std::string(why));
    gtk_main_quit();
}

}  // namespace velorin::webview_program
