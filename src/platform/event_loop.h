#pragma once

#include "common/result.h"

#include <chrono>
#include <functional>
#include <memory>

namespace lumendesk {

// The window event loop, which owns the main thread while the program runs.
class EventLoop {
public:
    // Initialises the toolkit; fails without a display. The program's own
    // options are none: the command line is only passed to the toolkit.
    static Result<std::unique_ptr<EventLoop>> create(int& argc, char**& argv);

    virtual ~EventLoop() = default;

    // Runs until an exit is requested; `on_ready` runs once, first thing inside
    // the loop. Returns the requested exit code.
    virtual int run(std::function<void()> on_ready) = 0;

    // Queues `work` for the main thread. Safe from any thread; fails once the
    // loop has ended.
    virtual VoidResult post(std::function<void()> work) = 0;

    // Ends the loop with `code` (the first request wins). Safe from any
    // thread; SIGINT and SIGTERM request exit code 0.
    virtual void request_exit(int code) = 0;

    // After run() has returned: keeps delivering events for `budget`, so
    // answers already sent to a page (and the web view's storage writes) get
    // through before the process ends.
    virtual void deliver_pending(std::chrono::milliseconds budget) = 0;

    virtual bool is_main_thread() const = 0;
};

} // namespace lumendesk
