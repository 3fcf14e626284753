#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumendesk {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions; // without the dot: "zip", "json"
};

struct OpenDialogOptions {
    std::string title;
    std::optional<std::filesystem::path> default_path;
    std::vector<FileFilter> filters;
    bool directory = false;
    bool multiple = false;
};

struct SaveDialogOptions {
    std::string title;
    std::optional<std::filesystem::path> default_path; // a folder, or a proposed file
    std::vector<FileFilter> filters;
};

enum class MessageKind { Info, Warning, Error };
enum class MessageButtons { Ok, OkCancel, YesNo };

struct MessageDialogOptions {
    std::string title;
    std::string message;
    MessageKind kind = MessageKind::Info;
    MessageButtons buttons = MessageButtons::Ok;
    std::optional<std::string> ok_label;
    std::optional<std::string> cancel_label;
};

// The system's file and message dialogs. Every call returns at once; the
// dialog shows without blocking the window and the answer comes back through
// the callback on the main thread. The calls may be made from any thread.
class DialogService {
public:
    virtual ~DialogService() = default;
    // The chosen paths; empty when the user cancels.
    virtual void open(OpenDialogOptions options, std::function<void(std::vector<std::filesystem::path>)> done) = 0;
    // The chosen path; none when the user cancels.
    virtual void save(SaveDialogOptions options, std::function<void(std::optional<std::filesystem::path>)> done) = 0;
    // True for OK or Yes, false for Cancel, No or a closed dialog.
    virtual void message(MessageDialogOptions options, std::function<void(bool)> done) = 0;
};

} // namespace lumendesk
