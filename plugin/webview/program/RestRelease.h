#pragma once
// When the page's renderer gives back what the page let go of. WebKit collects the page's garbage
// only as the page allocates: once the editor rests, what its last rebuilds left (tens to hundreds
// of megabytes) stays held however long the session lasts. A renderer that has been quiet for a
// while (every window under 2 % of a core) and has grown since it last gave memory back collects
// then, once: about a quarter of a second of its time, out of any measure of the editor at rest,
// and not again until it has been busy and grown once more.

namespace velorin::webview_program {

class RestRelease {
public:
    static constexpr double kWindowSeconds = 10.0;  // how often the renderer looks
    static constexpr int kQuietWindows = 3;         // quiet this long before it collects
    static constexpr double kQuietShare = 0.02;     // of a core, in every one of those windows
    static constexpr double kGrowthMb = 32.0;       // grown at least this much since it last gave back

    // One look, every kWindowSeconds: the process's CPU seconds so far and its anonymous resident
    // memory. True when it should collect now.
    bool look(double cpuSeconds, double anonymousMb) {
        const bool first = !looked_;
        looked_ = true;
        const double used = cpuSeconds - lastCpu_;
        lastCpu_ = cpuSeconds;
        // Growth counts from the least it has held since it last collected, taken once that
        // collection has given its pages back.
        if (first || settling_ || anonymousMb < settled_) settled_ = anonymousMb;
        settling_ = false;
        if (first) return false;
        quiet_ = used < kQuietShare * kWindowSeconds ? quiet_ + 1 : 0;
        if (quiet_ < kQuietWindows || anonymousMb - settled_ < kGrowthMb) return false;
        quiet_ = 0;
        settling_ = true;
        return true;
    }

private:
    bool looked_ = false;
    double lastCpu_ = 0.0;
    double settled_ = 0.0;
    int quiet_ = 0;
    bool settling_ = false;
};

}  // namespace velorin::webview_program
