/*
 * Opens a path through xdg-open in a separate process and returns without waiting for it. Session
 * and program are checked first, so the usual obstacles give a clear message. Success means that
 * the opener started, not that it managed to show the file.
 */
#include "system_open.h"

#include "common/paths.h"
#include "home_paths.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace lumendesk::api {

namespace {

bool has_desktop_session()
{
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// No shell is involved, so spaces and special characters in the path reach the program unchanged.
// The standard streams go to /dev/null, which keeps the program's output out of the server's own.
VoidResult spawn_detached(const std::filesystem::path& program, const std::filesystem::path& argument)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : { 0, 1, 2 })
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    std::string program_text = program.string();
    std::string argument_text = argument.string();
    std::vector<char*> argv = { program_text.data(), argument_text.data(), nullptr };
    pid_t pid = 0;
    // posix_spawn returns the error number itself, hence strerror(failed) and not errno. It does
    // not search PATH, so the program must be given as a path.
    int failed = posix_spawn(&pid, program_text.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return Error("Failed to start " + program_text + ": " + std::strerror(failed));
    // Reaped in the background so no zombie stays behind.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

} // namespace

VoidResult open_with_system(const std::filesystem::path& path)
{
    if (!has_desktop_session())
        return Error("No desktop session to open " + path_text(path) + " in");
    auto opener = find_program("xdg-open");
    if (!opener)
        return Error("Failed to open " + path_text(path) + ": xdg-open is not installed");
    return spawn_detached(*opener, path);
}

Result<std::string> open_in_editor(const std::filesystem::path& path)
{
    if (auto opened = open_with_system(path); !opened)
        return opened.error();
    return std::string("default application");
}

} // namespace lumendesk::api
