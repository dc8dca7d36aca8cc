#pragma once
// The top of every thread the plug-in starts. An exception that leaves a thread's function ends the
// whole process, which is the host: the player's session, with whatever they had not saved. Each
// thread's work runs under caughtAtTop instead, which writes one line to the standard error stream
// and tells the thread whether to carry on or end as its owner decides.

#include <cstdio>
#include <exception>
#include <string>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace velorin {

// Runs work; true when it returned, false when it threw (then one line names the thread and what
// was thrown, and `thrown`, when given, says it too). A thread being cancelled (JUCE kills one that
// will not stop) is let through: that unwinding must not be caught.
template <typename Work>
bool caughtAtTop(const char* thread, Work&& work, std::string* thrown = nullptr) {
    const auto report = [thread, thrown](const char* what) {
        std::fprintf(stderr, "Velorin: %s: %s\n", thread, what);
        if (thrown != nullptr) *thrown = what;
    };
    try {
        work();
        return true;
#if defined(__GLIBCXX__)
    } catch (abi::__forced_unwind&) {
        throw;
#endif
    } catch (const std::exception& e) {
        report(e.what());
    } catch (...) {
        report("an exception of unknown type");
    }
    return false;
}

}  // namespace velorin
