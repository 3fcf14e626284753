#include "dispatch/shell_commands.h"

#include "dispatch/dispatcher.h"
#include "host/app_handle.h"
#include "host/window.h"

#include <fmt/format.h>
#include <future>
#include <memory>

namespace lumendesk {

namespace {

constexpr int REQUESTED_EXIT_CODE = 0;

Result<OrderedJson> set_always_on_top(const CommandCall& call)
{
    auto failure = [](std::string_view reason) { return Error(fmt::format("Failed to set always on top: {}", reason)); };
    const bool always_on_top = call.args.boolean("alwaysOnTop");
    // The body runs on a worker; the window is changed on the main thread and
    // the worker waits for the outcome so a failure reaches the page.
    auto outcome = std::make_shared<std::promise<VoidResult>>();
    auto done = outcome->get_future();
    AppHandle& app = call.app;
    auto posted = app.run_on_main_thread([&app, label = call.window_label, always_on_top, outcome] {
        Window* window = app.window(label);
        if (!window) {
            outcome->set_value(Error(fmt::format("window {} not found", label)));
            return;
        }
        outcome->set_value(window->set_always_on_top(always_on_top));
    });
    if (!posted)
        return failure(posted.error().message());
    try {
        VoidResult changed = done.get();
        if (!changed)
            return failure(changed.error().message());
    } catch (const std::future_error&) {
        return failure("the event loop stopped before the window could be changed");
    }
    return OrderedJson(nullptr);
}

} // namespace

std::string_view desktop_arch()
{
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "x86";
#elif defined(__arm__)
    return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
#error "Unknown processor architecture: add its name here"
#endif
}

std::string greeting_for(std::string_view name)
{
    return fmt::format("Hello, {}! You've been greeted from the native side.", name);
}

void register_shell_commands(CommandDispatcher& dispatcher)
{
    dispatcher.register_body("greet", [](const CommandCall& call) -> Result<OrderedJson> {
        return OrderedJson(greeting_for(call.args.text("name")));
    });
    dispatcher.register_body("get_desktop_arch", [](const CommandCall&) -> Result<OrderedJson> {
        return OrderedJson(std::string(desktop_arch()));
    });
    dispatcher.register_body("quit_application", [](const CommandCall& call) -> Result<OrderedJson> {
        // Queued on the event loop, so this answer goes out before the loop
        // ends (the page may still miss it when the process ends first).
        call.app.request_exit(REQUESTED_EXIT_CODE);
        return OrderedJson(nullptr);
    });
    dispatcher.register_body("set_always_on_top", set_always_on_top);
}

} // namespace lumendesk
