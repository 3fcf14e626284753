/*
 * Builds the quit warning and turns its answer into an exit. confirm_close passes the request to
 * the dialogs; the answer later reaches on_close_confirmed, which calls request_exit only when
 * is_confirming_answer accepts it.
 */
#include "main_window/close_confirmation.h"

namespace lumendesk {

MessageDialogRequest close_confirmation_request()
{
    return {
        .kind = MessageDialogKind::Warning,
        .title = std::string(CLOSE_DIALOG_TITLE),
        .message = std::string(CLOSE_DIALOG_MESSAGE),
        .buttons = { std::string(CLOSE_DIALOG_CONFIRM), std::string(CLOSE_DIALOG_CANCEL) },
    };
}

bool is_confirming_answer(const DialogAnswer& answer)
{
    switch (answer.kind) {
    case DialogAnswer::Kind::Yes:
    case DialogAnswer::Kind::Ok:
        return true;
    case DialogAnswer::Kind::Button:
        // Buttons are told apart by their text, so the label shown and the one compared must stay
        // the same constant.
        return answer.button == CLOSE_DIALOG_CONFIRM;
    case DialogAnswer::Kind::No:
    case DialogAnswer::Kind::Cancel:
        return false;
    }
    return false;
}

void on_close_confirmed(const DialogAnswer& answer, const std::function<void(int)>& request_exit)
{
    if (is_confirming_answer(answer))
        request_exit(0);
}

void confirm_close(MessageDialogs& dialogs, std::function<void(int)> request_exit)
{
    // The callback owns request_exit because the answer may come after confirm_close has returned.
    dialogs.show(close_confirmation_request(), [request_exit = std::move(request_exit)](DialogAnswer answer) {
        on_close_confirmed(answer, request_exit);
    });
}

} // namespace lumendesk
