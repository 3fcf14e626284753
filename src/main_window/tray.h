#pragma once

// The notification-area icon with its menu. Without a status-notifier host
// on the desktop the icon simply does not show; that is not an error.

#include "common/result.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumendesk {

struct TrayMenuItem {
    std::string id;
    std::string text;
};

struct TraySpec {
    std::string id;              // the icon's identifier on the desktop's bus
    // A PNG file the desktop's host reads the icon from; when empty the
    // host shows its own placeholder.
    std::filesystem::path icon;
    std::vector<TrayMenuItem> items;
    // The item a secondary activation of the icon (a middle click) stands
    // for; the host itself opens the menu on the other clicks.
    std::string secondary_activate_item;
    // Called on the main thread with the chosen item's id.
    std::function<void(const std::string& id)> on_menu_item;
};

// Lives until destroyed; destroying it removes the icon.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
};

// Builds the items, the menu and the icon, in that order; fails with the
// first one that cannot be built. Main thread only.
Result<std::unique_ptr<TrayIcon>> create_tray_icon(TraySpec spec);

} // namespace lumendesk
