#pragma once
// A program the plug-in starts takes nothing of the host's signal set-up: no signal blocked, and
// every handler at its default.

#include <signal.h>
#include <spawn.h>

namespace velorin {

// Sets that on the attributes a program is spawned with, and the other flags given.
inline void withDefaultSignals(posix_spawnattr_t& attributes, short flags = 0) {
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, short(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | flags));
}

}  // namespace velorin
