#pragma once
// One run of the editor's web-view program (WebViewProtocol.h): started by exec, never a fork of
// the host, with one socket for its input and its reports and no other descriptor of the host;
// watched and reaped by a thread of its own, which is also the thread that starts it, so the
// kernel's parent-death signal (tied to that thread) comes exactly when this object ends or the
// process dies. Destroying the object closes the program's input, gives it kExitGrace to end,
// then kills it, unless someone else has reaped it (KillChild.h); it never outlives the object.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace velorin {

class WebViewProcess {
public:
    // Called on the watcher thread, never after the destructor has returned.
    struct Events {
        std::function<void(unsigned long window)> window;  // the X11 window to embed
        std::function<void()> loaded;                        // a page load finished
        // The last call: why the program ended or could not start. Not called when this object
        // ended it.
        std::function<void(const std::string& why)> ended;
    };

    static constexpr std::chrono::milliseconds kExitGrace{1500};

    // Starts `program` with `--parent <this process>`, in what it needs of this process's
    // environment (display, runtime folder, home, locale, the session's bus; DISPLAY added as
    // ":0.0" when unset, the display JUCE opens then).
    WebViewProcess(std::string program, Events events);
    ~WebViewProcess();
    WebViewProcess(const WebViewProcess&) = delete;
    WebViewProcess& operator=(const WebViewProcess&) = delete;

    // Any one thread at a time: asks the program to load an address. Never blocks; a line the
    // socket cannot take at once is dropped (it holds far more than any address).
    void open(const std::string& address);
    // The program's process id; 0 before it started and once it has been reaped.
    int pid() const noexcept { return pid_.load(std::memory_order_acquire); }

private:
    void watch();
    bool spawn(std::string& why);
    void readReports(bool& endOfInput);
    std::string reap(bool asked);
    void dispatch(const std::string& line);

    const std::string program_;
    const Events events_;
    std::vector<std::string> environment_;
    int socket_ = -1;       // ours; the program's end is childSocket_ until it is started
    int childSocket_ = -1;  // closed by the watcher once the program holds it
    int wake_ = -1;         // eventfd: the destructor wakes the watcher through it
    std::atomic<int> pid_{0};                // written: watcher thread; read: any
    std::atomic<bool> stopping_{false};      // written: destructor; read: watcher thread
    std::string pending_;                    // watcher thread only
    std::string failure_;                    // watcher thread only: the program's own "failed" text
    std::thread watcher_;
};

}  // namespace velorin
