#pragma once

#include "facilities/dialog_service.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

namespace lumendesk {

// File choosers (GtkFileChooserNative, so a desktop portal is used where one
// runs) and message dialogs (GtkMessageDialog), transient for `parent`, shown
// without a nested loop; answers on the main thread.
std::unique_ptr<DialogService> make_gtk_dialog_service(GtkWindow* parent);

// The local paths a file chooser's user accepted.
std::vector<std::string> chosen_paths(GtkFileChooser* chooser);

} // namespace lumendesk
