// A module WebKit loads into the page's renderer (the web-view program names its folder): it looks
// at the renderer every ten seconds and, once the page rests, collects the page's garbage and
// gives the freed memory back (RestRelease.h).

#include <JavaScriptCore/JavaScript.h>
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include "RestRelease.h"

namespace {

using velorin::webview_program::RestRelease;

std::set<WebKitWebPage*> pages;
RestRelease rest;

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Resident pages not backed by a file or shared: what the renderer's heaps hold.
double anonymousMb() {
    unsigned long size = 0, resident = 0, shared = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0.0;
    const bool read = std::fscanf(statm, "%lu %lu %lu", &size, &resident, &shared) == 3;
    std::fclose(statm);
    if (!read || shared > resident) return 0.0;
    return double(resident - shared) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A full collection now. The engine's own call for that is exported but not declared in its public
// headers, so it is looked up by name; where a build of the engine lacks it, the public call only
// asks for a collection, which waits for the page to allocate: a page at rest then keeps what it let
// go of. The editor's trace says so.
using Collect = void (*)(JSContextRef);
constexpr const char* kCollectNow = "JSSynchronousGarbageCollectForDebugging";
Collect collectNow = nullptr;

// The editor's trace switch (EditorTrace.h), which the web-view program passes on to its renderer.
bool tracing() {
    const char* trace = std::getenv("VELORIN_EDITOR_TRACE");
    return trace != nullptr && trace[0] != '\0' && std::strcmp(trace, "0") != 0;
}

void collect(JSContextRef context) {
    if (collectNow != nullptr)
        collectNow(context);
    else
        JSGarbageCollect(context);
}

gboolean look(gpointer) {
    if (!rest.look(cpuSeconds(), anonymousMb())) return G_SOURCE_CONTINUE;
    for (auto* page : pages) {
        // Deprecated for the engine's GLib interface, whose context has no collection call; the
        // collection calls above take this C interface's context, which only this call gives.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        auto context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (context != nullptr) collect(context);
    }
    // What the collection freed in the C heap goes back too; the engine's own heaps return theirs
    // within seconds.
    malloc_trim(0);
    return G_SOURCE_CONTINUE;
}

void pageGone(gpointer, GObject* page) { pages.erase(reinterpret_cast<WebKitWebPage*>(page)); }

void pageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    pages.insert(page);
    g_object_weak_ref(G_OBJECT(page), pageGone, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    collectNow = reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, kCollectNow));
    if (tracing()) {
        if (collectNow != nullptr)
            std::fprintf(stderr, "Velorin editor: the page's renderer module is loaded; at rest it collects the page's garbage\n");
        else
            std::fprintf(stderr,
                         "Velorin editor: the page's renderer module is loaded, but this WebKit exports no %s: at rest it only "
                         "asks for a collection, which waits for the page to allocate, so a page at rest keeps what it let go of\n",
                         kCollectNow);
    }
    g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), nullptr);
    g_timeout_add_seconds(guint(RestRelease::kWindowSeconds), look, nullptr);
}
