#pragma once

#include "host/app_handle.h"
#include "host/link_opener.h"
#include "main_window/message_dialog.h"
#include "main_window/tray.h"
#include "platform/single_instance.h"
#include "sidecar/api_sidecar.h"
#include "sidecar/child_process.h"
#include "sidecar/port_sweep.h"
#include "sidecar/sidecar_launch.h"

#include <future>
#include <memory>

namespace lumendesk {

// What the setup sequence, the window and tray handlers, the navigation
// guard and the exit event share for the application's whole life. Made on
// the main thread before the application is built.
struct ShellState {
    static std::shared_ptr<ShellState> create();

    // Slot of the local API server: empty (no server) until the setup
    // sequence fills it; the exit event empties it.
    ApiSidecar sidecar;
    std::unique_ptr<ChildProcessLauncher> launcher;
    std::unique_ptr<PortSweeper> port_sweeper;
    SidecarOptions sidecar_options() const { return { *launcher, *port_sweeper, API_SIDECAR_PORT, {} }; }

    std::unique_ptr<LinkOpener> links;        // external addresses of the navigation guard
    std::unique_ptr<MessageDialogs> dialogs;  // the close confirmation
    std::unique_ptr<TrayIcon> tray;           // built by the setup sequence

    // The port sweep and the server's start, which the setup sequence runs
    // beside the main thread; ready once the server is started (or not).
    // The exit event waits for it before its own clean-up.
    std::shared_future<void> sidecar_launch;

    // This process's claim as the running instance; released at exit.
    std::unique_ptr<SingleInstance> instance;

    // Set once the application is built (main thread); second starts and
    // hooks reach the window through it.
    AppHandle* app = nullptr;
};

} // namespace lumendesk
