/*
 * Shows GTK file choosers and message boxes and reports each answer through a callback instead of
 * blocking. Every request is first passed to the main thread, where a small heap object holding
 * the callback is tied to the dialog's "response" signal. A chooser's request is freed by its
 * response handler, a message's by the signal connection's destroy notify, so that closing the
 * parent still produces an answer. A cancelled chooser reports an empty list, which saving turns
 * into no path.
 */
#include "platform/dialog_service_gtk.h"

#include "platform/gobject_ptr_gtk.h"
#include "platform/main_thread_gtk.h"

#include <cctype>
#include <memory>

namespace lumendesk {

namespace {

// "zip" → "*.[zZ][iI][pP]": file-chooser patterns compare case.
std::string extension_pattern(const std::string& extension)
{
    std::string pattern = "*.";
    // Unsigned, because std::isalpha and its relatives are undefined for negative values.
    for (unsigned char c : extension) {
        if (std::isalpha(c)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(c));
            pattern += static_cast<char>(std::toupper(c));
            // Brackets make a wildcard literal: "a*" becomes "*.[aA][*]".
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            pattern += '[';
            pattern += static_cast<char>(c);
            pattern += ']';
        } else {
            pattern += static_cast<char>(c);
        }
    }
    return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters)
{
    for (const auto& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        // A lone "*" means any file. Through extension_pattern it would become "*.[*]", which
        // matches only names ending in ".*".
        for (const auto& extension : filter.extensions)
            gtk_file_filter_add_pattern(gtk_filter, extension == "*" ? "*" : extension_pattern(extension).c_str());
        gtk_file_chooser_add_filter(chooser, gtk_filter); // takes the floating reference
    }
}

// An existing folder is opened as it is. Otherwise the path is split: with "/home/u/new.zip" the
// chooser starts in "/home/u" if that exists, and a save dialog also suggests "new.zip". The
// error_code overloads make an unreadable path count as no folder instead of throwing.
void apply_default_path(GtkFileChooser* chooser, const std::optional<std::filesystem::path>& path, bool saving)
{
    if (!path)
        return;
    std::error_code ec;
    if (std::filesystem::is_directory(*path, ec)) {
        gtk_file_chooser_set_current_folder(chooser, path->c_str());
        return;
    }
    if (path->has_parent_path() && std::filesystem::is_directory(path->parent_path(), ec))
        gtk_file_chooser_set_current_folder(chooser, path->parent_path().c_str());
    if (saving && path->has_filename())
        gtk_file_chooser_set_current_name(chooser, path->filename().c_str());
}

// Keeps a native chooser alive while it is shown, since no other owner holds it for us. It passes
// from show_chooser to on_chooser_response through the signal's data pointer.
struct ChooserRequest {
    GObjectPtr<GtkFileChooserNative> dialog;
    std::function<void(std::vector<std::filesystem::path>)> done;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    // Takes back the ownership released in show_chooser, so this handler may run only once per
    // request.
    std::unique_ptr<ChooserRequest> request(static_cast<ChooserRequest*>(data));
    // Stays empty for any response but accept, which is how the caller learns of a cancel.
    std::vector<std::filesystem::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        for (std::string& path : chosen_paths(GTK_FILE_CHOOSER(dialog)))
            chosen.emplace_back(std::move(path));
    }
    // Moved out because the request is freed before the call. The callback runs last, when the
    // dialog is already gone, and may open another one.
    auto done = std::move(request->done);
    gtk_native_dialog_destroy(dialog);
    request.reset(); // drops our reference to the dialog
    done(std::move(chosen));
}

void show_chooser(GtkWindow* parent, GtkFileChooserAction action, const std::string& title,
                  const std::optional<std::filesystem::path>& default_path, const std::vector<FileFilter>& filters,
                  bool multiple, std::function<void(std::vector<std::filesystem::path>)> done)
{
    bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
    auto request = std::make_unique<ChooserRequest>();
    // A null title leaves the choice to GTK. The underscores mark the keyboard mnemonics.
    request->dialog.reset(gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), parent, action,
        saving ? "_Save" : "_Open", "_Cancel"));
    request->done = std::move(done);
    auto* chooser = GTK_FILE_CHOOSER(request->dialog.get());
    // GTK does not allow multiple selection in save mode.
    gtk_file_chooser_set_select_multiple(chooser, multiple && !saving);
    if (saving)
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, filters);
    apply_default_path(chooser, default_path, saving);
    auto* native = GTK_NATIVE_DIALOG(request->dialog.get());
    gtk_native_dialog_set_modal(native, TRUE);
    // From here the signal handler owns the request; `native` stays valid through the reference
    // held inside it.
    g_signal_connect(native, "response", G_CALLBACK(on_chooser_response), request.release());
    gtk_native_dialog_show(native);
}

// The flag is shared by the response handler and the destroy notify, so `done` is called exactly
// once, whichever comes first.
struct MessageRequest {
    std::function<void(bool)> done;
    bool answered = false;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data)
{
    // Not owned here: release_message_request frees it once the connection is gone.
    auto* request = static_cast<MessageRequest*>(data);
    if (!request->answered) {
        // Set before the callback, so a dialog destroyed while it runs does not answer again.
        request->answered = true;
        // Closing the box by its window button or Escape sends another response, which counts as
        // false.
        request->done(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
    }
    // Drops the signal connection and with it the request, so `request` must not be used after
    // this.
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Also runs when the dialog goes with its parent window before an answer.
void release_message_request(gpointer data, GClosure*)
{
    std::unique_ptr<MessageRequest> request(static_cast<MessageRequest*>(data));
    if (!request->answered)
        request->done(false);
}

// The queued work captures `this`, so the service must still exist when the main thread runs it.
// The parent is read only then, not when the request is made.
class GtkDialogService final : public DialogService {
public:
    explicit GtkDialogService(GtkWindow* parent)
        : m_parent(parent)
    {
        // GTK sets m_parent to null when the window goes, and later dialogs then open without a
        // parent. The address of the field is registered, so the object must stay where it was
        // built.
        if (m_parent)
            g_object_add_weak_pointer(G_OBJECT(m_parent), reinterpret_cast<gpointer*>(&m_parent));
    }
    ~GtkDialogService() override
    {
        // Otherwise GObject would write null into freed memory when the window ends after the
        // service.
        if (m_parent)
            g_object_remove_weak_pointer(G_OBJECT(m_parent), reinterpret_cast<gpointer*>(&m_parent));
    }

    void open(OpenDialogOptions options, std::function<void(std::vector<std::filesystem::path>)> done) override
    {
        run_on_main_thread([this, options = std::move(options), done = std::move(done)]() mutable {
            auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
            show_chooser(m_parent, action, options.title, options.default_path, options.filters, options.multiple, std::move(done));
        });
    }

    void save(SaveDialogOptions options, std::function<void(std::optional<std::filesystem::path>)> done) override
    {
        run_on_main_thread([this, options = std::move(options), done = std::move(done)]() mutable {
            show_chooser(m_parent, GTK_FILE_CHOOSER_ACTION_SAVE, options.title, options.default_path, options.filters, false,
                [done = std::move(done)](std::vector<std::filesystem::path> chosen) {
                    // A save yields at most one path, so the first is the answer.
                    done(chosen.empty() ? std::nullopt : std::optional(chosen.front()));
                });
        });
    }

    void message(MessageDialogOptions options, std::function<void(bool)> done) override
    {
        run_on_main_thread([this, options = std::move(options), done = std::move(done)]() mutable {
            // The kind decides before the buttons: an error with Yes and No keeps the error type,
            // and only the remaining kinds become a question when there is a choice to make.
            GtkMessageType type = options.kind == MessageKind::Error ? GTK_MESSAGE_ERROR
                : options.kind == MessageKind::Warning              ? GTK_MESSAGE_WARNING
                : options.buttons == MessageButtons::Ok             ? GTK_MESSAGE_INFO
                                                                    : GTK_MESSAGE_QUESTION;
            // The text goes through "%s" so that a percent sign in it is not read as a format. No
            // stock buttons are requested because the labels may be the caller's own.
            GtkWidget* dialog = gtk_message_dialog_new(m_parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                type, GTK_BUTTONS_NONE, "%s", options.message.c_str());
            if (!options.title.empty())
                gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
            auto* box = GTK_DIALOG(dialog);
            switch (options.buttons) {
            case MessageButtons::Ok:
                gtk_dialog_add_button(box, options.ok_label.value_or("_OK").c_str(), GTK_RESPONSE_OK);
                gtk_dialog_set_default_response(box, GTK_RESPONSE_OK);
                break;
            case MessageButtons::OkCancel:
                gtk_dialog_add_button(box, options.cancel_label.value_or("_Cancel").c_str(), GTK_RESPONSE_CANCEL);
                gtk_dialog_add_button(box, options.ok_label.value_or("_OK").c_str(), GTK_RESPONSE_OK);
                gtk_dialog_set_default_response(box, GTK_RESPONSE_OK);
                break;
            case MessageButtons::YesNo:
                // The same two optional labels serve here, cancel_label for No and ok_label for
                // Yes.
                gtk_dialog_add_button(box, options.cancel_label.value_or("_No").c_str(), GTK_RESPONSE_NO);
                gtk_dialog_add_button(box, options.ok_label.value_or("_Yes").c_str(), GTK_RESPONSE_YES);
                gtk_dialog_set_default_response(box, GTK_RESPONSE_YES);
                break;
            }
            // The destroy notify makes the connection the owner of the request, covering a dialog
            // that ends without a response.
            g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response), new MessageRequest { std::move(done) },
                release_message_request, static_cast<GConnectFlags>(0));
            gtk_widget_show(dialog);
        });
    }

private:
    GtkWindow* m_parent;
};

} // namespace

std::unique_ptr<DialogService> make_gtk_dialog_service(GtkWindow* parent)
{
    return std::make_unique<GtkDialogService>(parent);
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser)
{
    std::vector<std::string> paths;
    // The caller owns both the list and a reference to each file, hence the full free below.
    GSList* files = gtk_file_chooser_get_files(chooser);
    for (GSList* item = files; item; item = item->next) {
        // Null for a file without a local path, which is skipped. If none has one, the result is
        // empty and looks like a cancel to the chooser's callback.
        if (char* path = g_file_get_path(G_FILE(item->data))) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    g_slist_free_full(files, g_object_unref);
    return paths;
}

} // namespace lumendesk
