#pragma once
// Permission bits for tests that run as the superuser, as CI containers do.

#include <unistd.h>

#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

namespace vn::test {

// Permission bits bind the superuser too while this lives: on Linux a process running as root
// drops, for this thread only, the capabilities that override them. Threads started meanwhile
// inherit that. active() is false when permissions cannot be made to bind.
class PermissionsBind {
public:
    PermissionsBind() {
        if (::geteuid() != 0) {
            active_ = true;
            return;
        }
#if defined(__linux__)
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct dropped[2] = {saved_[0], saved_[1]};
        dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        active_ = restore_ = ::syscall(SYS_capset, &header_, dropped) == 0;
#endif
    }
    ~PermissionsBind() {
#if defined(__linux__)
        if (restore_) ::syscall(SYS_capset, &header_, saved_);
#endif
    }
    bool active() const { return active_; }

private:
    bool active_ = false;
    bool restore_ = false;
#if defined(__linux__)
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
#endif
};

}  // namespace vn::test
