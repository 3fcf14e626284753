/*
 * Describes the tray menu and maps a chosen item's id to an action. The ids set in tray_spec are
 * those handle_menu_event compares, so a new item needs a branch there too.
 */
#include "main_window/tray_menu.h"

namespace lumendesk {

TraySpec tray_spec(std::filesystem::path icon, ShellActions actions)
{
    TraySpec spec;
    spec.id = std::string(TRAY_ICON_ID);
    spec.icon = std::move(icon);
    spec.items = {
        { std::string(TRAY_SHOW_ITEM), "显示窗口" },
        { std::string(TRAY_QUIT_ITEM), "退出" },
    };
    spec.secondary_activate_item = std::string(TRAY_SHOW_ITEM);
    // The handler owns the actions because it is called after tray_spec has returned.
    spec.on_menu_item = [actions = std::move(actions)](const std::string& id) { handle_menu_event(id, actions); };
    return spec;
}

void handle_menu_event(std::string_view id, const ShellActions& actions)
{
    if (id == TRAY_SHOW_ITEM)
        actions.show_main_window();
    else if (id == TRAY_QUIT_ITEM)
        actions.request_exit(0);
}

} // namespace lumendesk
