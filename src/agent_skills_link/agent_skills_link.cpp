#include "agent_skills_link/agent_skills_link.h"

#include "common/clock.h"
#include "common/console_line.h"
#include "common/paths.h"
#include "common/rename_no_replace.h"

#include <fmt/format.h>

#include <iostream>
#include <system_error>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

// True when the path resolves (links followed) to something that exists.
bool resolves(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::status(path, ec)) && !ec;
}

} // namespace

VoidResult create_junction(const fs::path& target, const fs::path& link, std::ostream& out)
{
    std::error_code ec;
    if (resolves(link)) {
        fs::path fallback = link;
        fallback += ".backup";
        if (fs::symlink_status(fallback, ec).type() != fs::file_type::not_found && !ec) {
            fs::remove_all(fallback, ec); // a link there goes, not what it points to
            if (ec)
                return Error("Failed to remove old backup");
        }
        if (rename_no_replace(link, fallback))
            return Error("Failed to backup existing directory");
        write_console_line(out, "✓ Backed up existing directory to " + path_text(fallback));
    }
    if (link.has_parent_path()) {
        fs::create_directories(link.parent_path(), ec);
        if (ec)
            return Error("Failed to create parent directory");
    }
    fs::create_directory_symlink(target, link, ec);
    if (ec)
        return Error(fmt::format("Failed to create directory symlink {} -> {}: {}", path_text(link), path_text(target), ec.message()));
    write_console_line(out, fmt::format("✓ Created junction: {} -> {}", path_text(link), path_text(target)));
    return {};
}

void link_claude_skills_dir(const std::optional<fs::path>& home, std::ostream& out, std::ostream& err)
{
    if (!home) {
        write_console_line(err, "[Skills] Warning: Unable to determine home directory");
        return;
    }
    const fs::path target = data_dir_in(*home) / "skills";
    const fs::path link = *home / ".claude" / "skills";
    write_console_line(out, "[Skills] Setting up directory mapping...");
    write_console_line(out, "[Skills]   Lumendesk: " + path_text(target));
    write_console_line(out, "[Skills]   Claude:    " + path_text(link));

    std::error_code ec;
    if (!resolves(target)) {
        fs::create_directories(target, ec);
        if (ec) {
            write_console_line(err, fmt::format("[Skills] Failed to create {}: {}", path_text(target), ec.message()));
            return;
        }
        write_console_line(out, "[Skills] Created " + path_text(target));
    }

    // Looked at without following links, so a link whose target is gone is
    // replaced like any other instead of blocking the new link at every start.
    fs::file_status place = fs::symlink_status(link, ec);
    if (!ec && fs::is_symlink(place)) {
        write_console_line(out, "[Skills] Removing existing junction/symlink");
        fs::remove(link, ec); // the link itself; a failure leaves it to create_junction
    } else if (!ec && fs::exists(place)) {
        // A folder, or a file: both may hold the user's work and are moved
        // aside; a name already taken is never replaced.
        fs::path aside = link.parent_path() / ("skills.backup." + compact_local_underscore(now()));
        bool folder = fs::is_directory(place);
        write_console_line(out, fmt::format("[Skills] Backing up existing {} to {}", folder ? "directory" : "file", path_text(aside)));
        if (std::error_code moved = rename_no_replace(link, aside)) {
            write_console_line(err, "[Skills] Failed to backup: " + moved.message());
            return;
        }
    }

    if (auto made = create_junction(target, link, out); !made) {
        write_console_line(err, "[Skills] Failed to create junction: " + made.error().message());
        return;
    }
    write_console_line(out, "[Skills] ✅ Directory junction created successfully");
}

void link_claude_skills_dir()
{
    link_claude_skills_dir(home_dir(), std::cout, std::cerr);
}

} // namespace lumendesk
