#pragma once

#include "main_window/shell_actions.h"
#include "main_window/tray.h"

#include <filesystem>
#include <string_view>

namespace lumendesk {

inline constexpr std::string_view TRAY_ICON_ID = "lumendesk";
inline constexpr std::string_view TRAY_SHOW_ITEM = "show";
inline constexpr std::string_view TRAY_QUIT_ITEM = "quit";

// The tray icon with its two items, "显示窗口" then "退出"; a middle click on
// the icon stands for "show".
TraySpec tray_spec(std::filesystem::path icon, ShellActions actions);

// "show" brings the main window forward, "quit" ends the program with code 0
// without asking; other ids are ignored.
void handle_menu_event(std::string_view id, const ShellActions& actions);

} // namespace lumendesk
