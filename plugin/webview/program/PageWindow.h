#pragma once
// The web-view program's window: an XEmbed plug holding one WebKitGTK view, kept on the origin of
// the first address it opens: links elsewhere, new windows and downloads are refused, and a page
// whose renderer WebKit ends is shown again.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

namespace velorin::webview_program {

class PageWindow {
public:
    // report: one protocol line (WebViewProtocol.h), without its line end.
    using Report = std::function<void(const std::string& line)>;

    explicit PageWindow(Report report);
    ~PageWindow();
    PageWindow(const PageWindow&) = delete;
    PageWindow& operator=(const PageWindow&) = delete;

    // The plug's X11 window, for the plug-in to embed; 0 when it has none.
    unsigned long windowId() const;
    // Loads an address on this machine's page server; false (nothing loaded) for any other, or once
    // the window is gone.
    bool open(const std::string& address);

private:
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static void onRendererGone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static void onDownload(WebKitWebContext*, WebKitDownload*, gpointer self);
    static void onWindowGone(GtkWidget*, gpointer self);
    bool allowed(const char* uri) const;

    Report report_;
    // A renderer that ends this many times within the window ends the program.
    static constexpr int kMaxRendererEnds = 3;
    static constexpr gint64 kRendererEndsWindowUs = 60 * G_USEC_PER_SEC;

    std::string origin_;  // "http://127.a.b.c:<port>/" once an address was opened
    std::string shown_;   // the page last shown (or opened, before any was)
    std::vector<gint64> rendererEnds_;  // when renderers ended, monotonic microseconds
    GtkWidget* plug_ = nullptr;
    WebKitWebView* view_ = nullptr;
};

}  // namespace velorin::webview_program
