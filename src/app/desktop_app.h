#pragma once

#include "app/managed_state.h"
#include "app/run_events.h"
#include "bridge/invoke_router.h"
#include "common/result.h"
#include "dispatch/dispatcher.h"
#include "host/app_handle.h"
#include "host/window.h"
#include "manifest/app_context.h"
#include "platform/event_loop.h"
#include "platform/web_window.h"
#include "runtime/worker_pool.h"
#include "startup/facility_registrations.h"

#include <functional>
#include <memory>
#include <vector>

namespace lumendesk {

using SetupHook = std::function<VoidResult(AppHandle& app)>;
using CommandRegistration = std::function<void(CommandDispatcher& dispatcher)>;
using RunEventHandler = std::function<void(AppHandle& app, const RunEvent& event)>;

// What the builder hands over when the application is built.
struct AppParts {
    std::vector<FacilityRegistration> facilities;
    ManagedState state;
    // Start-up work that needs no window: it runs on a thread of its own
    // while the main window is built, and is done before `setup` runs.
    std::function<void()> setup_files;
    SetupHook setup;
    CommandRegistration commands;
};

// The running application: event loop, windows, command dispatch and the
// facility host behind the page's message channel.
class DesktopApp final : public AppHandle {
public:
    static Result<std::unique_ptr<DesktopApp>> create(AppContext context, AppParts parts, int& argc, char**& argv);

    // Runs the event loop and ends the process with the requested exit code.
    [[noreturn]] void run(RunEventHandler on_run_event);

    void request_exit(int code) override;
    VoidResult run_on_main_thread(std::function<void()> work) override;
    Window* window(std::string_view label) override;

    ManagedState& state() { return m_parts.state; }
    const AppContext& context() const { return m_context; }
    // The facilities behind "plugin:" keys; until one is set, every facility
    // command is answered with a clear error. The page facilities are set up
    // with the main window; this replaces them (tests).
    void set_facility_host(std::unique_ptr<FacilityHost> host);

private:
    DesktopApp(AppContext context, AppParts parts, std::unique_ptr<EventLoop> loop);

    void on_ready();
    VoidResult create_main_window();
    [[noreturn]] void fail(const std::string& line);

    AppContext m_context;
    AppParts m_parts;
    std::unique_ptr<EventLoop> m_loop;
    WorkerPool m_workers;
    // The skills commands, one after another in message order, off the main
    // thread: a validator or a held skills lock never stalls the window.
    WorkerPool m_skills_queue { 1 };
    CommandDispatcher m_commands;
    UnavailableFacilityHost m_unavailable_facilities;
    std::unique_ptr<WindowFacilityServices> m_facility_services; // outlives m_facilities
    std::unique_ptr<FacilityHost> m_facilities;
    InvokeRouter m_router;
    std::vector<std::unique_ptr<Window>> m_windows;
    RunEventHandler m_on_run_event;
};

} // namespace lumendesk
