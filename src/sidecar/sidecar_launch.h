#pragma once

// Starting the local API server during setup and ending it at exit.
//
// The program wires it like this (on the main thread):
//
//     auto launcher = make_child_process_launcher();
//     auto sweeper = make_port_sweeper();
//     ApiSidecar sidecar;                         // registered empty
//     SidecarOptions options { *launcher, *sweeper, API_SIDECAR_PORT, {} };
//     ...
//     // in the setup sequence, right after the Python task was started:
//     if (launch_api_sidecar(sidecar, options) == SetupFlow::Stop)
//         return success; // no tray, no close confirmation
//     ...
//     // on the exit event, and also before a fatal exit (code 101) once
//     // the launch has run, so no server outlives us holding the port:
//     cleanup_api_sidecar_on_exit(sidecar, options);
//
// The launch must run on the main thread: the server is tied to the thread
// that started it and is killed by the kernel when that thread ends.

#include "sidecar/api_sidecar.h"
#include "sidecar/child_process.h"
#include "sidecar/port_sweep.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace lumendesk {

inline constexpr std::string_view API_SIDECAR_PROGRAM = "lumendesk-api";
// The port the web interface expects the server on.
inline constexpr std::uint16_t API_SIDECAR_PORT = 2620;

struct SidecarOptions {
    ChildProcessLauncher& launcher;
    PortSweeper& port_sweeper;
    std::uint16_t port;
    // The folder holding the server program; empty: the folder of the
    // running executable.
    std::filesystem::path program_folder;
};

enum class SetupFlow { Continue, Stop };

// Frees the port, starts the server with PORT and NODE_ENV added to our
// environment, stores its handle in `sidecar` and starts the output task;
// every step is printed and logged. Stop when the server's command could not
// be created (the setup sequence ends there), Continue otherwise, also when
// the spawn failed.
SetupFlow launch_api_sidecar(ApiSidecar& sidecar, const SidecarOptions& options);

// The exit handling: kills the server in `sidecar` (if any), then sweeps the
// port, then gives the output task a short while to write its last records.
// Safe to call when the launch never ran or failed, and more than once.
void cleanup_api_sidecar_on_exit(ApiSidecar& sidecar, const SidecarOptions& options);

} // namespace lumendesk
