/*
 * Fills the user's data directory with the bundled prompt documents. Each target is read and
 * classified first: text with content is kept, an unreadable file is kept with a message, and a
 * missing or blank one is written from the bundled copy. The first failure to read a bundled copy
 * or write a target ends the run with an error. The overload without parameters supplies the real
 * directories and console output.
 */
#include "prompt_documents/prompt_documents.h"

#include "common/paths.h"
#include "common/whole_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace lumendesk {

namespace {

constexpr const char* DOCUMENTS[] = { "AGENTS.md", "SOUL.md" };

// Missing and Unreadable stay apart because the caller fills in a missing document but must leave
// an unreadable one alone.
enum class ReadState { Missing, Read, Unreadable };

struct ReadOutcome {
    ReadState state;
    std::string text;
    // Set only for Unreadable; text is set only for Read.
    std::string reason;
};

ReadOutcome read_text(const std::filesystem::path& file)
{
    std::error_code ec;
    // Follows symbolic links, so a dangling link counts as Missing. A file that does not exist may
    // also set ec, which is why that one code is let through to the exists test.
    auto status = std::filesystem::status(file, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return { ReadState::Unreadable, {}, ec.message() };
    if (!std::filesystem::exists(status))
        return { ReadState::Missing, {}, {} };
    if (std::filesystem::is_directory(status))
        return { ReadState::Unreadable, {}, "Is a directory" };
    auto text = read_whole_file(file);
    if (!text)
        return { ReadState::Unreadable, {}, text.error().message() };
    if (!is_valid_utf8(*text))
        return { ReadState::Unreadable, {}, "stream did not contain valid UTF-8" };
    return { ReadState::Read, std::move(*text), {} };
}

bool is_blank(const std::string& text)
{
    // Unicode white space at both ends; ASCII white space and the common
    // non-ASCII spaces are what an empty editor leaves behind.
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The range from tab to carriage return covers codes 9 to 13, including newline, vertical
        // tab and form feed.
        if (c == ' ' || (c >= '\t' && c <= '\r')) { ++i; continue; }
        static const char* const wide[] = { "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
            "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
            "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
            "\xE2\x81\x9F", "\xE3\x80\x80" };
        bool matched = false;
        for (const char* space : wide) {
            size_t length = std::strlen(space);
            // Skips the whole byte sequence at once, so i always rests on the start of a
            // character. A sequence cut short by the end of the text does not match and counts as
            // content.
            if (text.compare(i, length, space) == 0) { i += length; matched = true; break; }
        }
        if (!matched)
            return false;
    }
    // Empty text also ends here, so an empty document is treated as blank and filled again.
    return true;
}

VoidResult write_text(const std::filesystem::path& file, const std::string& text)
{
    // Binary mode writes the bytes unchanged, and truncation drops the blank content being
    // replaced.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        return Error(std::strerror(errno));
    out << text;
    // Pushes buffered data out before the check, since a full disk may show up only at this point.
    out.flush();
    if (!out)
        return Error(std::strerror(errno));
    return {};
}

} // namespace

VoidResult init_prompt_documents(const PromptDocumentsContext& context)
{
    if (!context.home)
        return Error("Unable to determine home directory");
    auto data = data_dir_in(*context.home);
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    if (ec)
        return Error("Failed to create " + path_text(data) + ": " + ec.message());
    if (!context.resource_dir)
        return Error("Failed to get resource directory: " + context.resource_dir.error().message());
    auto source_dir = context.resource_dir.value() / "resources" / "client-defaults";

    // Documents are handled one by one without rollback. If the second fails, the first stays
    // written, and a later run skips it as long as it has content.
    for (const char* name : DOCUMENTS) {
        auto target = data / name;
        auto current = read_text(target);
        if (current.state == ReadState::Read && !is_blank(current.text))
            continue;
        if (current.state == ReadState::Unreadable) {
            // Replacing it would lose whatever the user kept there.
            if (context.print_stderr)
                context.print_stderr("[PromptDocuments] Keeping " + path_text(target) + ", which cannot be read: " + current.reason);
            continue;
        }
        auto source = source_dir / name;
        auto bundled = read_text(source);
        // The bundled copy must be readable, so here even Missing is an error. Its reason is empty
        // in that case, and the message supplies its own text.
        if (bundled.state != ReadState::Read)
            return Error("Failed to read bundled prompt document " + path_text(source) + ": "
                + (bundled.state == ReadState::Missing ? std::string("No such file or directory") : bundled.reason));
        if (auto written = write_text(target, bundled.text); !written)
            return Error("Failed to write prompt document " + path_text(target) + ": " + written.error().message());
        if (context.print_stdout)
            context.print_stdout("[PromptDocuments] Initialized " + path_text(target) + " from " + path_text(source));
    }
    return {};
}

VoidResult init_prompt_documents()
{
    PromptDocumentsContext context;
    context.home = home_dir();
    // The bundled documents are therefore looked up in resources/client-defaults beside the
    // executable.
    context.resource_dir = executable_dir();
    context.print_stdout = [](const std::string& line) { std::cout << line << std::endl; };
    context.print_stderr = [](const std::string& line) { std::cerr << line << std::endl; };
    return init_prompt_documents(context);
}

} // namespace lumendesk
