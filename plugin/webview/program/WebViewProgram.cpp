// The editor's web view as a program of its own. The plug-in starts it by exec (never a fork of the
// host) with one end of a socket pair on its standard input and output, hands it the page's address
// there and embeds the window it reports there (WebViewProtocol.h). It ends with the plug-in: when
// the socket closes, and, should the plug-in's process die first, by the signal the kernel sends
// then.

#include <fcntl.h>
#include <glib-unix.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../WebViewProtocol.h"
#include "PageWindow.h"

namespace {

namespace protocol = velorin::webview_protocol;
using velorin::webview_program::PageWindow;

int reportFd = -1;
bool failed = false;

void report(const std::string& line) {
    const std::string failure = protocol::kFailed;
    failed = failed || line.compare(0, failure.size(), failure) == 0;
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const auto n = ::write(reportFd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the plug-in is gone; its end reaches us through the input
        done += std::size_t(n);
    }
}

// The socket moves off the standard descriptors, which the web engine's own processes inherit:
// held open there, it would hide this program's end from the plug-in.
bool takeSocket(int& input) {
    input = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    reportFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0 || reportFd < 0 || none < 0) return false;
    ::dup2(none, STDIN_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    ::close(none);
    return ::fcntl(input, F_SETFL, ::fcntl(input, F_GETFL) | O_NONBLOCK) == 0;
}

struct Input {
    int fd = -1;
    std::string pending;
    bool overlong = false;
    PageWindow* window = nullptr;
};

void handleLine(Input& in, const std::string& line) {
    const std::string open = protocol::kOpen;
    if (line.compare(0, open.size(), open) == 0 && in.window != nullptr) in.window->open(line.substr(open.size()));
}

gboolean onInput(gint, GIOCondition, gpointer data) {
    auto& in = *static_cast<Input*>(data);
    char buffer[4096];
    for (;;) {
        const auto n = ::read(in.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
        if (n <= 0) {  // the plug-in closed the editor, or is gone
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                if (in.pending.size() < protocol::kMaxLine) in.pending.push_back(buffer[i]);
                else in.overlong = true;
                continue;
            }
            if (!in.overlong) handleLine(in, in.pending);
            in.pending.clear();
            in.overlong = false;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // --parent PID: the plug-in's process, which this one must not outlive.
    pid_t parent = 0;
    if (argc == 3 && std::strcmp(argv[1], protocol::kParentOption) == 0) parent = pid_t(std::atol(argv[2]));
    if (parent <= 1) {
        std::fprintf(stderr, "%s: started by the Velorin plug-in only (%s PID)\n", protocol::kProgramName,
                     protocol::kParentOption);
        return 2;
    }
    // The kernel's signal comes when the thread that started us ends; the plug-in keeps that
    // thread for exactly as long as it wants us. A parent gone before this call leaves us adopted.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) return 3;

    Input input;
    if (!takeSocket(input.fd)) return 4;

    // The plug-in's window is an X11 window: only an X11 plug can go inside it.
    gdk_set_allowed_backends("x11");
    int gtkArgc = 1;
    char** gtkArgv = argv;
    if (!gtk_init_check(&gtkArgc, &gtkArgv)) {
        const char* display = std::getenv("DISPLAY");
        report(std::string(protocol::kFailed) + "it could not open display '" + (display != nullptr ? display : "") + "'");
        return 5;
    }

    {
        PageWindow window(report);
        input.window = &window;
        const auto id = window.windowId();
        if (id == 0) {
            report(std::string(protocol::kFailed) + "it could not make its window");
            return 6;
        }
        report(protocol::kWindow + std::to_string(id));
        g_unix_fd_add(input.fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, &input);
        gtk_main();
        input.window = nullptr;
    }
    return failed ? 7 : 0;
}
