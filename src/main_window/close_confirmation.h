#pragma once

#include "main_window/message_dialog.h"

#include <functional>
#include <string_view>

namespace lumendesk {

inline constexpr std::string_view CLOSE_DIALOG_TITLE = "退出 Lumendesk";
inline constexpr std::string_view CLOSE_DIALOG_MESSAGE = "关闭窗口将退出 Lumendesk。是否立即退出程序？";
inline constexpr std::string_view CLOSE_DIALOG_CONFIRM = "退出程序";
inline constexpr std::string_view CLOSE_DIALOG_CANCEL = "取消";

// The warning shown when the main window is asked to close; the confirming
// button comes first.
MessageDialogRequest close_confirmation_request();

// Only the confirming button, or a plain yes or ok, confirms; the cancelling
// button and a dialog closed without a choice do not.
bool is_confirming_answer(const DialogAnswer& answer);

// The dialog's answer: on confirmation the program ends with code 0.
void on_close_confirmed(const DialogAnswer& answer, const std::function<void(int)>& request_exit);

// Opens the confirmation and returns at once; the window stays open and
// usable, and every further close request opens a further dialog.
void confirm_close(MessageDialogs& dialogs, std::function<void(int)> request_exit);

} // namespace lumendesk
