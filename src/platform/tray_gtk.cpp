/*
 * Builds a tray icon with a menu through the Ayatana indicator library and reports an activated
 * item by its id to one callback. A click travels from the GTK signal through an ItemBinding to
 * the callback stored in the tray object. create_tray_icon() hands the menu and the indicator to
 * that object as soon as they exist, so its destructor releases them if a later step fails.
 */
#include "main_window/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <vector>

namespace lumendesk {

namespace {

// The data pointer of a click handler. It refers to the callback inside the tray object, so it
// must not be used after that object is gone.
struct ItemBinding {
    std::string id;
    const std::function<void(const std::string&)>* on_menu_item;
};

void on_item_activated(GtkMenuItem*, gpointer data)
{
    const auto* binding = static_cast<const ItemBinding*>(data);
    // The callback may be empty; calling an empty std::function would throw.
    if (*binding->on_menu_item)
        (*binding->on_menu_item)(binding->id);
}

class AyatanaTrayIcon final : public TrayIcon {
public:
    AyatanaTrayIcon(std::function<void(const std::string&)> on_menu_item) : m_on_menu_item(std::move(on_menu_item)) {}

    // The handlers are disconnected first, while our menu reference keeps the items alive.
    // Otherwise a menu kept by someone else could still send clicks to freed bindings.
    ~AyatanaTrayIcon() override
    {
        for (auto& [item, handler] : m_handlers)
            g_signal_handler_disconnect(item, handler);
        if (m_indicator) {
            app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_PASSIVE);
            g_object_unref(m_indicator);
        }
        if (m_menu)
            g_object_unref(m_menu);
    }

    // The menu stays ours (a reference of our own) whatever the indicator does.
    void own_menu(GtkWidget* menu) { m_menu = GTK_WIDGET(g_object_ref_sink(menu)); }
    // Takes over the caller's reference, which the destructor gives back.
    void own_indicator(AppIndicator* indicator) { m_indicator = indicator; }

    void bind(GtkWidget* item, std::string id)
    {
        // Each binding is allocated separately because GTK keeps its address, which must not
        // change when the vector grows.
        m_bindings.push_back(std::make_unique<ItemBinding>(ItemBinding { std::move(id), &m_on_menu_item }));
        const gulong handler = g_signal_connect(item, "activate", G_CALLBACK(on_item_activated), m_bindings.back().get());
        m_handlers.emplace_back(item, handler);
    }

private:
    std::function<void(const std::string&)> m_on_menu_item;
    std::vector<std::unique_ptr<ItemBinding>> m_bindings;
    std::vector<std::pair<GtkWidget*, gulong>> m_handlers;
    GtkWidget* m_menu = nullptr;
    AppIndicator* m_indicator = nullptr;
};

} // namespace

Result<std::unique_ptr<TrayIcon>> create_tray_icon(TraySpec spec)
{
    auto tray = std::make_unique<AyatanaTrayIcon>(std::move(spec.on_menu_item));

    std::vector<GtkWidget*> items;
    GtkWidget* secondary = nullptr;
    for (const TrayMenuItem& entry : spec.items) {
        GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
        if (!item) {
            for (GtkWidget* made : items)
                gtk_widget_destroy(made);
            return Error("Failed to create tray menu item " + entry.id);
        }
        // A new widget has a floating reference; sinking it makes the item ours until the menu
        // holds it.
        g_object_ref_sink(item);
        items.push_back(item);
        // If several entries share this id, the last one is used.
        if (entry.id == spec.secondary_activate_item)
            secondary = item;
    }

    GtkWidget* menu = gtk_menu_new();
    if (!menu) {
        for (GtkWidget* made : items)
            g_object_unref(made);
        return Error("Failed to create tray menu");
    }
    tray->own_menu(menu);
    for (std::size_t index = 0; index < items.size(); ++index) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), items[index]);
        tray->bind(items[index], spec.items[index].id);
        g_object_unref(items[index]); // the menu holds it now
    }
    gtk_widget_show_all(menu);

    // The host shows the icon by name from its folder.
    const std::string icon_name = spec.icon.empty() ? spec.id : spec.icon.stem().string();
    // For "/opt/app/tray.png" the name is "tray" and the folder "/opt/app"; without an icon path,
    // the id serves as the icon name.
    const std::string icon_folder = spec.icon.parent_path().string();
    AppIndicator* indicator = spec.icon.empty()
        ? app_indicator_new(spec.id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
        : app_indicator_new_with_path(spec.id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_folder.c_str());
    if (!indicator)
        return Error("Failed to create tray icon");
    tray->own_indicator(indicator);
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    if (secondary)
        app_indicator_set_secondary_activate_target(indicator, secondary);
    // A new indicator starts out passive, so it appears only now, with its menu in place.
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return std::unique_ptr<TrayIcon>(std::move(tray));
}

} // namespace lumendesk
