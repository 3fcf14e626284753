#pragma once

// Process file descriptors. Debian 12's <sys/pidfd.h> declares these without
// C linkage, so C++ code calls the system calls directly.

#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace lumendesk {

// A descriptor that refers to process `pid` (close-on-exec); -1 with errno.
inline int open_pidfd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Sends `signal` to the process behind `pidfd`; 0, or -1 with errno.
inline int signal_pidfd(int pidfd, int signal)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

} // namespace lumendesk
