/*
 * Finds the Python runtime below the resource directory, checks it and runs pip for the skills'
 * requirements. setup_python_environment ties the steps together: holding one process-wide mutex,
 * it resolves the paths, has the interpreter and pip answer --version, scans the skills folder and
 * records the failed installs in a JSON file. A broken runtime or an unknown home ends the run
 * with an error, while a failed install becomes a warning and an entry in that file.
 * init_python_environment_task turns the run's result into console lines; get_python_path shares
 * just the path step and takes no lock.
 */
#include "python_env/python_environment.h"

#include "common/atomic_file.h"
#include "common/child_groups.h"
#include "common/console_line.h"
#include "common/json_text.h"
#include "common/paths.h"
#include "common/program_run.h"
#include "common/white_space.h"
#include "skills_registry/skill_paths.h"

#include <fmt/format.h>

#include <fstream>
#include <iostream>
#include <mutex>
#include <string_view>
#include <system_error>

namespace lumendesk {

namespace fs = std::filesystem;

namespace {

// The start-up task and the command may be asked to run at the same time;
// two pips installing into one environment can leave it half-written, so
// whole runs take turns.
std::mutex& python_setup_mutex()
{
    static std::mutex s_mutex;
    return s_mutex;
}

// True when the path's metadata can be read (links followed).
bool can_query(const fs::path& path)
{
    // The error code overload keeps a missing file or a denied folder from throwing; a link whose
    // target is gone counts as absent.
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    return !ec && fs::exists(status);
}

// Runs one `--version` query and prints its answer under `label`.
VoidResult verify_program(const fs::path& program, std::string_view cannot_run, std::string_view failed,
                          std::string_view label, std::ostream& out)
{
    // The two messages tell the cases apart: cannot_run is used when run_program gives no outcome,
    // failed when the program ran but did not succeed.
    auto outcome = run_program({ program, { "--version" }, {}, std::nullopt });
    if (!outcome)
        return Error(std::string(cannot_run));
    if (!outcome->succeeded())
        return Error(std::string(failed));
    std::string version = lossy_utf8(outcome->standard_output);
    write_console_line(out, fmt::format("✓ {} verified: {}", label, trim_white_space(version)));
    return {};
}

// The folder's name for console lines: "unknown" when it is not valid text.
std::string display_name(const fs::path& folder)
{
    std::string name = folder.filename().native();
    return is_valid_utf8(name) ? name : std::string("unknown");
}

// pip's error output can run to pages; its end names what failed.
constexpr std::size_t MAX_FAILURE_TEXT = 2000;

// Trims the text and keeps at most its last 2000 bytes, behind an ellipsis when something was cut.
// For 2500 bytes the cut falls at 500; if a character's continuation bytes (10xxxxxx) stand there,
// start moves on to the next character, so the result stays valid UTF-8.
std::string failure_tail(std::string text)
{
    text = std::string(trim_white_space(text));
    if (text.size() <= MAX_FAILURE_TEXT)
        return text;
    std::size_t start = text.size() - MAX_FAILURE_TEXT;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        ++start; // never begin inside a character
    return "…" + text.substr(start);
}

// One skill's pip run; the error is the text of its warning line, and
// `reason` receives pip's own error output.
VoidResult install_requirements_file(const PythonEnvPaths& paths, const fs::path& requirements,
                                     const std::string& name, std::string& reason)
{
    ProgramRun run;
    run.program = paths.pip_exe;
    // --no-input: pip must never wait for an answer nobody can give.
    run.arguments = { "install", "--quiet", "--no-warn-script-location", "--no-input", "-r", requirements.native() };
    // Set for the pip run alone, and to the base prefix rather than the environment's own folder;
    // python_home tells how it is found.
    run.environment_additions = { { "PYTHONHOME", python_home(paths).native() } };
    auto outcome = run_program(run);
    if (!outcome) {
        reason = "pip could not be started";
        return Error("Failed to install requirements");
    }
    if (!outcome->succeeded()) {
        const std::string text = lossy_utf8(outcome->standard_error);
        // The reason is the shortened text, whereas the returned error carries pip's whole output
        // for the console.
        reason = failure_tail(text);
        // A pip that wrote nothing still needs a reason to show, so the way it ended stands in:
        // the exit code if there is one, otherwise a signal.
        if (reason.empty())
            reason = outcome->exit.code ? fmt::format("pip ended with exit code {}", *outcome->exit.code) : "pip was stopped by a signal";
        return Error(fmt::format("pip install failed for {}: {}", name, text));
    }
    return {};
}

// Fills paths and resources besides returning the interpreter's path. When the resource directory
// is an error, both are left as they were, so callers must check the result before using them.
Result<std::string> resources_python_exe(const Result<fs::path>& resource_directory, PythonEnvPaths& paths,
                                         fs::path& resources)
{
    if (!resource_directory)
        return Error("Failed to get resource directory: " + resource_directory.error().message());
    resources = *resource_directory / "resources";
    paths = python_paths(resources);
    return path_text(paths.python_exe);
}

} // namespace

// Reads pyvenv.cfg line by line up to the first "home" key. "home = /usr/bin" gives /usr. A file
// that is missing, has no such key or has an empty value gives python_dir.
fs::path python_home(const PythonEnvPaths& paths)
{
    std::ifstream config(paths.python_dir / "pyvenv.cfg");
    std::string line;
    while (config && std::getline(config, line)) {
        // Splitting at the first equals sign keeps any later one in the value; the key must match
        // whole, so "homepage = x" is passed over.
        auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        if (trim_white_space(std::string_view(line).substr(0, equals)) != "home")
            continue;
        fs::path home(std::string(trim_white_space(std::string_view(line).substr(equals + 1))));
        if (home.empty())
            break;
        // A trailing slash leaves the path without a filename, and its parent would then be
        // "/usr/bin" instead of "/usr"; this step removes the slash first.
        if (!home.has_filename())
            home = home.parent_path(); // "/usr/bin/" names the folder bin
        return home.parent_path();
    }
    return paths.python_dir;
}

VoidResult verify_python_environment(const PythonEnvPaths& paths, std::ostream& out)
{
    if (!can_query(paths.python_exe))
        return Error("Python executable not found at " + path_text(paths.python_exe));
    if (!can_query(paths.pip_exe))
        return Error("pip executable not found at " + path_text(paths.pip_exe));
    if (auto python = verify_program(paths.python_exe, "Failed to get Python version", "Failed to execute Python", "Python", out); !python)
        return python;
    return verify_program(paths.pip_exe, "Failed to get pip version", "Failed to execute pip", "pip", out);
}

fs::path requirement_failures_file(const fs::path& data_root)
{
    return data_root / "skill-requirements.json";
}

// Walks the folder once, running pip where a requirements.txt is found. An error return drops the
// list of names, but the pip runs made so far stay in effect and failures may already hold
// entries, so the map is complete only on success.
Result<std::vector<std::string>> install_skill_requirements(const PythonEnvPaths& paths, const fs::path& skills_dir,
                                                            std::ostream& out, std::ostream& err,
                                                            std::map<std::string, std::string>* failures)
{
    if (!can_query(skills_dir)) {
        write_console_line(out, "⚠️  Skills directory does not exist: " + path_text(skills_dir));
        return std::vector<std::string> {};
    }
    write_console_line(out, "Scanning Skills directory: " + path_text(skills_dir));

    std::error_code ec;
    fs::directory_iterator entries(skills_dir, ec);
    if (ec)
        return Error("Failed to read skills dir");

    std::vector<std::string> installed;
    // A failed step to the next entry ends the loop with `ec` set.
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        const fs::path folder = entries->path();
        // ec belongs to the listing and is read after the loop, so the kind query reports into a
        // code of its own.
        std::error_code kind_ec;
        if (!fs::is_directory(folder, kind_ec))
            continue; // also when the query fails
        const fs::path requirements = folder / "requirements.txt";
        if (can_query(requirements)) {
            const std::string name = display_name(folder);
            write_console_line(out, "Installing requirements for " + name + "...");
            std::string reason;
            if (auto done = install_requirements_file(paths, requirements, name, reason); !done) {
                // Stopped by the program's exit, pip said nothing about the
                // skill: the scan ends without a verdict.
                if (child_programs_ending())
                    return Error(std::string(STOPPED_BY_EXIT));
                write_console_line(err, fmt::format("⚠️  Failed to install {}: {}", name, done.error().message()));
                if (failures)
                    (*failures)[path_text(folder.filename())] = reason;
                continue;
            }
            write_console_line(out, "  ✓ Dependencies installed for " + name);
        }
        // Reached after a successful pip run and also by folders without a requirements.txt. Of
        // three folders, one failing and one without the file, two names are returned.
        installed.push_back(path_text(folder.filename()));
    }
    if (ec)
        return Error(ec.message());
    if (!installed.empty())
        write_console_line(out, fmt::format("✓ Installed dependencies for {} Skills", installed.size()));
    return installed;
}

Result<std::string> setup_python_environment(const Result<fs::path>& resource_directory, std::ostream& out,
                                             std::ostream& err)
{
    // Held until the function returns, so the checks, the pip runs and the writing of the record
    // form one turn. The mutex is not recursive: nothing called from here may start another setup.
    std::lock_guard turn(python_setup_mutex());
    write_console_line(out, "[Python] Initializing Python environment...");

    PythonEnvPaths paths;
    fs::path resources;
    auto python_exe = resources_python_exe(resource_directory, paths, resources);
    if (!python_exe)
        return python_exe;
    write_console_line(out, "[Python] Resource directory: " + path_text(resources));

    if (auto verified = verify_python_environment(paths, out); !verified)
        return Error("Python environment verification failed: " + verified.error().message());
    write_console_line(out, "[Python] Python environment verified successfully");

    auto home = home_dir();
    if (!home)
        return Error(std::string(NO_HOME_DIRECTORY));
    const fs::path skills_dir = skill_paths(*home).skills_dir;
    // Without a skills folder there is nothing to install: the run still succeeds, and a record
    // from an earlier run is left untouched.
    if (can_query(skills_dir)) {
        write_console_line(out, "[Python] Installing dependencies for active Skills...");
        std::map<std::string, std::string> failures;
        auto installed = install_skill_requirements(paths, skills_dir, out, err, &failures);
        // A scan that broke off knows only part of the failures, so it is reported and the
        // previous record stays in place. The setup itself goes on to succeed.
        if (!installed) {
            write_console_line(err, "[Python] ⚠️  Failed to install active Skills: " + installed.error().message());
        } else {
            if (!installed->empty())
                write_console_line(out, fmt::format("[Python] ✓ Installed dependencies for {} active Skills", installed->size()));
            // The skills page shows these on the cards of the skills concerned.
            OrderedJson record = { { "failures", OrderedJson::object() } };
            // With no failures the record keeps its empty object and is still written, which
            // clears the entries of skills that have since been installed.
            for (const auto& [folder, reason] : failures)
                record["failures"][folder] = reason;
            const fs::path file = requirement_failures_file(skill_paths(*home).root);
            // A record that cannot be written costs only a warning, since the installs themselves
            // are done.
            if (auto written = write_file_atomic(file, json_pretty(record) + "\n"); !written)
                write_console_line(err, "[Python] ⚠️  " + written.error().message());
        }
    }
    write_console_line(out, "[Python] ✅ Python environment ready: " + *python_exe);
    return python_exe;
}

void init_python_environment_task(const Result<fs::path>& resource_directory, std::ostream& out, std::ostream& err,
                                  const std::function<void()>& before_work)
{
    write_console_line(out, "[Python] Starting Python environment initialization...");
    // Called before setup_python_environment takes the mutex, so a start held back here does not
    // keep a setup requested meanwhile waiting.
    if (before_work)
        before_work();
    auto ready = setup_python_environment(resource_directory, out, err);
    if (ready) {
        write_console_line(out, "[Python] ✅ Python environment initialized: " + *ready);
        return;
    }
    write_console_line(err, "[Python] ❌ Python environment setup failed: " + ready.error().message());
    write_console_line(err, "[Python] Application will continue without Python support");
}

void init_python_environment_task(const std::function<void()>& before_work)
{
    init_python_environment_task(executable_dir(), std::cout, std::cerr, before_work);
}

// Takes no turn on the mutex, so it answers at once even while a pip run is under way; the filled
// paths are discarded.
Result<std::string> get_python_path(const Result<fs::path>& resource_directory)
{
    PythonEnvPaths paths;
    fs::path resources;
    return resources_python_exe(resource_directory, paths, resources);
}

} // namespace lumendesk
