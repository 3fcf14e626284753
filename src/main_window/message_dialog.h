#pragma once

// Native message dialogs with buttons of our own texts. They have no owner
// window and do not block: the window stays usable while one is open.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumendesk {

enum class MessageDialogKind { Info, Warning, Error };

struct MessageDialogRequest {
    MessageDialogKind kind = MessageDialogKind::Info;
    std::string title;
    std::string message;
    std::vector<std::string> buttons; // texts, in the order shown
};

// How a dialog ended: a plain answer, or the text of the button pressed.
// A dialog closed without a choice answers Cancel.
struct DialogAnswer {
    enum class Kind { Yes, No, Ok, Cancel, Button };

    Kind kind = Kind::Cancel;
    std::string button; // Button only

    static DialogAnswer pressed(std::string text) { return { Kind::Button, std::move(text) }; }
};

class MessageDialogs {
public:
    virtual ~MessageDialogs() = default;
    // Opens the dialog and returns at once; `on_answer` runs once, on the
    // main thread, when it closes. Main thread only.
    virtual void show(MessageDialogRequest request, std::function<void(DialogAnswer)> on_answer) = 0;
};

// GTK message dialogs.
std::unique_ptr<MessageDialogs> make_message_dialogs();

} // namespace lumendesk
