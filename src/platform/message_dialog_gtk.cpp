/*
 * Shows message dialogs without blocking and reports the chosen button by its label. show() gives
 * each button its index as the GTK response, and on_response turns that index back into the label.
 * A PendingDialog, owned by the signal connection, keeps the labels and the callback until then.
 */
#include "main_window/message_dialog.h"

#include <gtk/gtk.h>

namespace lumendesk {

namespace {

// Lives as long as its dialog; freed by the signal's destroy notification.
struct PendingDialog {
    std::vector<std::string> buttons;
    std::function<void(DialogAnswer)> on_answer;
    bool answered = false;
};

GtkMessageType message_type(MessageDialogKind kind)
{
    switch (kind) {
    case MessageDialogKind::Info: return GTK_MESSAGE_INFO;
    case MessageDialogKind::Warning: return GTK_MESSAGE_WARNING;
    case MessageDialogKind::Error: return GTK_MESSAGE_ERROR;
    }
    // Reached only by a value outside the enumerators.
    return GTK_MESSAGE_INFO;
}

void on_response(GtkDialog* dialog, gint response, gpointer data)
{
    auto* pending = static_cast<PendingDialog*>(data);
    // One dialog gives one answer, even if another response arrives before it is gone.
    if (pending->answered)
        return;
    pending->answered = true;
    DialogAnswer answer;
    // GTK's own responses, such as closing the window, are negative and leave the answer as
    // constructed. With the buttons Yes and No, response 1 gives No, while
    // GTK_RESPONSE_DELETE_EVENT (-4) matches no button.
    if (response >= 0 && static_cast<std::size_t>(response) < pending->buttons.size())
        answer = DialogAnswer::pressed(pending->buttons[static_cast<std::size_t>(response)]);
    // Take the callback out first: destroying the dialog frees `pending`.
    auto on_answer = std::move(pending->on_answer);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Called last, when neither the dialog nor its pending data is used any more, so the callback
    // may itself show another dialog.
    if (on_answer)
        on_answer(std::move(answer));
}

void free_pending(gpointer data, GClosure*)
{
    delete static_cast<PendingDialog*>(data);
}

class GtkMessageDialogs final : public MessageDialogs {
public:
    void show(MessageDialogRequest request, std::function<void(DialogAnswer)> on_answer) override
    {
        // No owner window and not modal: the main window stays usable.
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), message_type(request.kind), GTK_BUTTONS_NONE, "%s",
            request.message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
        // The index serves as the response id, so the buttons must be added in the order in which
        // PendingDialog stores them.
        for (std::size_t index = 0; index < request.buttons.size(); ++index)
            gtk_dialog_add_button(GTK_DIALOG(dialog), request.buttons[index].c_str(), static_cast<gint>(index));
        // The labels are moved out only now, as the loop above still reads them.
        auto* pending = new PendingDialog { std::move(request.buttons), std::move(on_answer) };
        g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), pending, free_pending, GConnectFlags(0));
        gtk_window_present(GTK_WINDOW(dialog));
    }
};

} // namespace

std::unique_ptr<MessageDialogs> make_message_dialogs()
{
    return std::make_unique<GtkMessageDialogs>();
}

} // namespace lumendesk
