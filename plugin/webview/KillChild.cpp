#include "KillChild.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velorin {

bool killChild(int pid, int processDescriptor) {
    if (pid <= 0) return false;
#ifdef SYS_pidfd_send_signal
    // It fails only when the child is gone (ESRCH), and then nothing else answers to the descriptor.
    if (processDescriptor >= 0) return ::syscall(SYS_pidfd_send_signal, processDescriptor, SIGKILL, nullptr, 0) == 0;
#endif
    // A look that leaves the child as it is: no child by that id (ECHILD) means someone reaped it.
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    if (info.si_pid == pid) return false;  // ended, and its id stays ours until it is reaped
    return ::kill(pid, SIGKILL) == 0;
}

}  // namespace velorin
