/*
 * Turns the page's dialog commands into option structs for DialogService, and the service's
 * answers back into JSON. The arguments a command uses are checked first, so a bad one is answered
 * with an error before a dialog shows. call() then returns while the dialog is still up, and the
 * callback answers later through its own copy of the reply.
 */
#include "facilities/dialog_facility.h"

#include "common/paths.h"
#include "facilities/facility_args.h"

namespace lumendesk {

namespace {

Result<std::vector<FileFilter>> read_filters(const FacilityArgs& args)
{
    std::vector<FileFilter> filters;
    const Json* given = args.find("filters");
    // No filters at all is valid and gives an empty list.
    if (!given)
        return filters;
    if (!given->is_array())
        return args.invalid("filters", "a list of {name, extensions}");
    for (const auto& entry : *given) {
        FacilityArgs filter(entry, args.key());
        auto name = filter.optional_text("name");
        auto extensions = filter.texts("extensions");
        // Reading a non-object entry merely finds nothing, so its type can be checked here
        // together with the members. A failure in one entry rejects the whole list with one common
        // text.
        if (!entry.is_object() || !name || !extensions)
            return args.invalid("filters", "a list of {name, extensions}");
        filters.push_back({ name->value_or(""), std::move(*extensions) });
    }
    return filters;
}

Result<MessageKind> read_kind(const FacilityArgs& args)
{
    auto kind = args.optional_text("kind");
    if (!kind)
        return kind.error();
    // An absent kind means "info"; a name outside the three is an error and does not fall back.
    std::string name = kind->value_or("info");
    if (name == "info")
        return MessageKind::Info;
    if (name == "warning")
        return MessageKind::Warning;
    if (name == "error")
        return MessageKind::Error;
    return args.invalid("kind", "\"info\", \"warning\" or \"error\"");
}

} // namespace

DialogFacility::DialogFacility(DialogService* dialogs, ChosenPaths* chosen)
    : m_dialogs(dialogs)
    , m_chosen(chosen)
{
}

void DialogFacility::call(FacilityCall call, Reply reply)
{
    if (!m_dialogs)
        return reply(not_supported(call.key));
    FacilityArgs args(call.args, call.key);
    auto title = args.optional_text("title");
    if (!title)
        return reply(title.error());
    const std::string& command = call.command;

    if (command == "open" || command == "save") {
        auto default_path = args.optional_text("defaultPath");
        auto filters = read_filters(args);
        if (!default_path)
            return reply(default_path.error());
        if (!filters)
            return reply(filters.error());
        auto directory = args.flag("directory", false);
        if (!directory)
            return reply(directory.error());
        // Without a place of its own a save or folder dialog would start in
        // the program's working folder, which means nothing to the user (a
        // file dialog starts on the recent files); a bare name is proposed
        // in the home folder.
        std::optional<fs::path> start;
        // The outer value is the Result and the inner one the optional text. An empty string
        // counts as no path.
        if (*default_path && !(*default_path)->empty())
            start = fs::path(**default_path);
        const bool needs_place = command == "save" || *directory;
        // With a home folder, "report.zip" becomes a file inside it, and a save without a path
        // starts in the folder itself. An absolute path stays as given, as does everything when no
        // home folder is known.
        if ((start && start->is_relative()) || (!start && needs_place)) {
            if (auto home = home_dir())
                start = start ? *home / *start : *home;
        }
        // The callbacks take this pointer and not the facility, so the ChosenPaths object must
        // still exist when the user answers.
        ChosenPaths* remember = m_chosen;
        if (command == "save") {
            SaveDialogOptions options { title->value_or(""), start, std::move(*filters) };
            m_dialogs->save(std::move(options), [reply, remember](std::optional<fs::path> chosen) {
                // Recorded before the reply, so that a file command the page sends on hearing the
                // answer already finds the path admitted.
                if (chosen && remember)
                    remember->record(*chosen);
                reply.ok(chosen ? OrderedJson(path_text(*chosen)) : OrderedJson(nullptr));
            });
            return;
        }
        auto multiple = args.flag("multiple", false);
        if (!multiple)
            return reply(multiple.error());
        OpenDialogOptions options { title->value_or(""), start, std::move(*filters), *directory, *multiple };
        bool many = *multiple;
        m_dialogs->open(std::move(options), [reply, many, remember](std::vector<fs::path> chosen) {
            if (remember) {
                for (const auto& path : chosen)
                    remember->record(path);
            }
            // A cancelled dialog gives null even when multiple was asked for, never an empty list.
            if (chosen.empty())
                return reply.ok(nullptr);
            if (!many)
                return reply.ok(path_text(chosen.front()));
            OrderedJson list = OrderedJson::array();
            for (const auto& path : chosen)
                list.push_back(path_text(path));
            reply.ok(std::move(list));
        });
        return;
    }

    if (command == "ask" || command == "confirm" || command == "message") {
        auto message = args.text("message");
        auto kind = read_kind(args);
        auto ok_label = args.optional_text("okLabel");
        auto cancel_label = args.optional_text("cancelLabel");
        // Collects the failed reads as pointers, null for those that succeeded, and reports the
        // first in this order. It must come before the values are dereferenced below.
        for (const Error* error : { message ? nullptr : &message.error(), kind ? nullptr : &kind.error(),
                                    ok_label ? nullptr : &ok_label.error(), cancel_label ? nullptr : &cancel_label.error() }) {
            if (error)
                return reply(*error);
        }
        MessageDialogOptions options;
        options.title = title->value_or("");
        options.message = std::move(*message);
        options.kind = *kind;
        options.buttons = command == "ask" ? MessageButtons::YesNo : command == "confirm" ? MessageButtons::OkCancel : MessageButtons::Ok;
        options.ok_label = *ok_label;
        options.cancel_label = *cancel_label;
        // Stored as a bool because the callback runs after this call, and its command string, are
        // gone.
        bool answers_choice = command != "message";
        m_dialogs->message(std::move(options), [reply, answers_choice](bool accepted) {
            reply.ok(answers_choice ? OrderedJson(accepted) : OrderedJson(nullptr));
        });
        return;
    }
    reply(not_supported(call.key));
}

} // namespace lumendesk
