#pragma once

// Frees a local TCP port held by a leftover process of ours (a server of an
// earlier run that did not end), so our own server can listen there.

#include <cstdint>
#include <memory>

namespace lumendesk {

class PortSweeper {
public:
    virtual ~PortSweeper() = default;
    // Kills the process tree of every listener on exactly this local port
    // that belongs to our user and is neither pid 1, this process nor one of
    // its ancestors (others are reported on the console and left alone),
    // then pauses 500 ms so the port is free again. Blocks the caller.
    virtual void kill_process_on_port(std::uint16_t port) = 0;
};

// The Linux sweeper (/proc/net/tcp, /proc/net/tcp6, /proc/<pid>/fd).
std::unique_ptr<PortSweeper> make_port_sweeper();

} // namespace lumendesk
