#pragma once

#include "host/app_handle.h"
#include "main_window/message_dialog.h"

#include <string>
#include <vector>

namespace lumendesk {

// Restores, shows and focuses the window "main", each request on its own so
// a failing one does not hold back the next; nothing without that window.
void show_main_window(AppHandle& app);

// A later start of the program: its arguments and working folder have no
// effect; the running window comes forward.
void on_second_instance(AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

// Makes every close request of the window "main" open the close
// confirmation while the window stays open; without that window the program
// keeps the layer's default (closing it ends the program).
void attach_close_confirmation(AppHandle& app, MessageDialogs& dialogs);

} // namespace lumendesk
