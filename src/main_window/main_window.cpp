/*
 * Brings the main window forward and puts a confirmation between a close request and the exit. The
 * window is looked up by label at the time of the call, so attach_close_confirmation has to run
 * after the window exists.
 */
#include "main_window/main_window.h"

#include "host/window.h"
#include "main_window/close_confirmation.h"
#include "manifest/manifest.h"

namespace lumendesk {

void show_main_window(AppHandle& app)
{
    Window* window = app.window(MAIN_WINDOW_LABEL);
    if (!window)
        return;
    // Failures change nothing the user could act on; the next request is
    // still worth sending.
    (void)window->restore();
    (void)window->show();
    (void)window->focus();
}

void on_second_instance(AppHandle& app, const std::vector<std::string>&, const std::string&)
{
    show_main_window(app);
}

void attach_close_confirmation(AppHandle& app, MessageDialogs& dialogs)
{
    Window* window = app.window(MAIN_WINDOW_LABEL);
    if (!window)
        return;
    // The handler keeps references, so app and dialogs must outlive it and the callbacks of
    // dialogs still open.
    window->set_close_request_handler([&app, &dialogs] {
        confirm_close(dialogs, [&app](int code) { app.request_exit(code); });
        return CloseDecision::KeepOpen;
    });
}

} // namespace lumendesk
